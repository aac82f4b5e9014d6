// The article exchange against the simulator playing the register at the
// wire's pace (`velmorat-sim --pace`): each subject's whole run, from just
// before the fork to its end, which the line itself bounds from below.
//
// The driver and the minimal peer take turns against the one simulator, so
// that what the line, the simulator's own reaction and a process start cost
// falls on both alike: the peer's figure is the floor that any program
// started per receipt operation meets on this machine.
#pragma once

#include <string>
#include <vector>

namespace velmorat::bench {

struct PacedExchanges {
  std::vector<double> velmoratStartToExit;  // seconds, one per good run
  std::vector<double> minimalStartToExit;
  // The benchmark's own transmission, written and answered with no process
  // started: the wire's time plus the simulator's reaction.
  std::vector<double> simulatorTurnaround;
  std::vector<std::string> problems;
};

// Starts `simulator` once and runs the driver and the minimal peer `runs`
// times each against it, in turn, after one warm-up run of each, and after
// each pair sends `transmission` itself. Throws
// std::system_error or std::runtime_error when the simulator cannot be
// started.
PacedExchanges RunPacedExchanges(const std::string& simulator, const std::string& velmorat,
                                 const std::string& minimalPeer, const std::string& command,
                                 const std::string& transmission,
                                 const std::vector<std::string>& baseEnvironment, int runs);

}  // namespace velmorat::bench
