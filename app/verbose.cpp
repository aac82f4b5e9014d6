#include "app/verbose.h"

#include <memory>

namespace velmorat {

TraceSink VerboseTrace(VerboseWriter writer) {
  auto dropping = std::make_shared<bool>(false);
  return [writer = std::move(writer), dropping](std::string_view line) {
    if (*dropping) return;
    std::string text = "velmorat: ";
    text += line;
    text += '\n';
    const double start = writer.clock();
    writer.write(text);
    if (writer.clock() - start >= writer.stallSeconds) *dropping = true;
  };
}

}  // namespace velmorat
