// The driver and the minimal network peer against the register behind
// Debian's ser2net on 127.0.0.1: one server with a raw TCP port and an
// RFC 2217 port, each in front of a pseudo-terminal whose master side the
// benchmark plays as the register, and the two programs taking turns on
// each port.
#pragma once

#include <string>
#include <vector>

#include "bench/e2e/exchange_run.h"

namespace velmorat::bench {

struct NetworkSchemeRuns {
  std::string scheme;  // "socket" or "rfc2217"
  std::vector<RunResult> velmorat;
  std::vector<RunResult> minimal;
  std::vector<std::string> problems;
  // Connect to the first byte of the frame written, as the minimal peer
  // reports it on standard error (seconds).
  std::vector<double> minimalReady;
  // The driver's own trace, from its first line to the line that names the
  // opened port: the connect and the settle time or the negotiation (seconds).
  std::vector<double> velmoratReady;
};

struct NetworkExchanges {
  std::string skipped;  // why nothing was measured; empty when measured
  std::vector<NetworkSchemeRuns> schemes;
};

struct NetworkBenchOptions {
  std::string ser2net;  // the server's path
  std::string velmorat;
  std::string minimalNetworkPeer;
  std::string command;
  std::string transmission;  // frame and CR
  std::vector<std::string> baseEnvironment;
  int runs = 100;       // per program and port, after warm-up runs
  int tracedRuns = 20;  // of the driver with a trace, per port, for its own timing
};

NetworkExchanges RunNetworkExchanges(const NetworkBenchOptions& options);

}  // namespace velmorat::bench
