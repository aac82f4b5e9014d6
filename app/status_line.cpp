/*
 * Words the status texts of a waiting run, one for each thing it can wait for, all with the
 * seconds rounded by WholeSecondsLeft.
 */
#include "app/status_line.h"

#include <cmath>

namespace velmorat {

namespace {

long WholeSecondsLeft(double secondsLeft) {
  // Rounded up, so that 0 s shows only once no time is left: 0.2 gives 1, 22.4 gives 23, and -0.5
  // gives 0.
  return secondsLeft <= 0.0 ? 0 : std::lround(std::ceil(secondsLeft));
}

}  // namespace

std::string DeviceWaitingText(int port, double secondsLeft) {
  return "velmorat: COM" + std::to_string(port) + ": waiting for the device, " +
         std::to_string(WholeSecondsLeft(secondsLeft)) + " s left";
}

std::string PortInUseText(int port, double secondsLeft) {
  return "velmorat: COM" + std::to_string(port) + ": in use by another program, " +
         std::to_string(WholeSecondsLeft(secondsLeft)) + " s left";
}

std::string WaitingText(int port, double secondsLeft, int resends) {
  const long seconds = WholeSecondsLeft(secondsLeft);
  std::string text = "velmorat: COM" + std::to_string(port) + ": waiting for the register, " +
                     std::to_string(seconds) + " s left";
  if (resends > 0) {
    text += ", " + std::to_string(resends) + (resends == 1 ? " resend" : " resends");
  }
  return text;
}

}  // namespace velmorat
