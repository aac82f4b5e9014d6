#include "app/status_line.h"

#include <cmath>

namespace velmorat {

std::string WaitingText(int port, double secondsLeft, int resends) {
  const long seconds = secondsLeft <= 0.0 ? 0 : std::lround(std::ceil(secondsLeft));
  std::string text = "velmorat: COM" + std::to_string(port) + ": waiting for the register, " +
                     std::to_string(seconds) + " s left";
  if (resends > 0) {
    text += ", " + std::to_string(resends) + (resends == 1 ? " resend" : " resends");
  }
  return text;
}

}  // namespace velmorat
