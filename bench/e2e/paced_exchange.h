// The article exchange against the simulator playing the register at the
// wire's pace (`velmorat-sim --pace`): the driver's whole run, from just
// before the fork to its end, which the line itself bounds from below.
#pragma once

#include <string>
#include <vector>

namespace velmorat::bench {

struct PacedExchanges {
  std::vector<double> startToExit;  // seconds, one per good run
  std::vector<std::string> problems;
};

// Starts `simulator` once and runs the driver `runs` times against it, after
// one warm-up run. Throws std::system_error or std::runtime_error when the
// simulator cannot be started.
PacedExchanges RunPacedExchanges(const std::string& simulator, const std::string& velmorat,
                                 const std::string& command,
                                 const std::vector<std::string>& baseEnvironment, int runs);

}  // namespace velmorat::bench
