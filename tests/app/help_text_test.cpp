// The end of --help, where a person at the terminal learns what the run's
// bounds add up to.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "frontend/program_texts.h"
#include "protocol/bounds.h"
#include "serial/bounds.h"

namespace velmorat {
namespace {

// The longest a run can take, from every bound it may meet: a device not
// there for the whole window, found at its end and held by another program
// for the whole wait for the port; then every transmission queued just
// within its send bound and refused just before its window ends; then the
// close's drain of all the frames sent (at most 128 bytes and a CR each).
double LongestRunSeconds() {
  const double frames = kMaxTransmissions * 129.0;
  return kAnswerWindowSeconds + kExclusiveUseWaitSeconds +
         kMaxTransmissions * (kSendBoundSeconds + kAnswerWindowSeconds) +
         frames / kLineBytesPerSecond + kTransmitterMarginSeconds + kDrainMarginSeconds;
}

// A person at the terminal learns that the interrupt keys do nothing on
// purpose, and how long a run may last, in whole minutes rounded up.
TEST(HelpText, EndsWithTheInterruptKeysAndTheLongestRun) {
  const std::string text = HelpText("\n");
  const std::string minutes =
      std::to_string(static_cast<int>(std::ceil(LongestRunSeconds() / 60.0)));
  const std::string ending =
      "\nCtrl-C and Ctrl-\\ neither end a run nor show anything: a run ends by itself,\n"
      "at most about " +
      minutes + " minutes after it starts.\n";
  ASSERT_GE(text.size(), ending.size());
  EXPECT_EQ(text.substr(text.size() - ending.size()), ending);
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LT(end - start, 80u) << text.substr(start, end - start);
  }
}

}  // namespace
}  // namespace velmorat
