// The wiring check (--check PORT): a run up to its first byte. The port's
// device is opened as a run opens it (the port's lock and the wait for it,
// a device that is not there tried again within the answer window, 9600 8N1
// without flow control read back, DTR on and RTS off), what the open found
// is told on standard error one step a line, and the line is closed as a
// run closes it. Nothing is sent, and the failure record is neither written
// nor removed, whatever happens. The run ends the check as it ends every
// course (app/ending.h): its status is its own, 0 when a run could use the
// device and 69 when not, with or without --exit-status.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "frontend/options.h"
#include "serial/line.h"

namespace velmorat {

// What the check came to, filled in by the run once the line is closed
// again; the ending reads it.
struct CheckFindings {
  bool portServed = true;        // false: no device stands for the port
  bool opened = false;           // the line was opened and set up: a run could use it
  std::optional<int> endSignal;  // the signal that ended the check before it was done

  friend bool operator==(const CheckFindings&, const CheckFindings&) = default;
};

// The course of a run under --check.
struct WiringCheck {
  int port = 0;
  std::string device;           // the one a run on `port` opens; empty: none stands for it
  bool portFromDevice = false;  // --device names the device, so any port from 1 is one
  CheckFindings findings;

  friend bool operator==(const WiringCheck&, const WiringCheck&) = default;
};

// The check that `options` ask for (options.checkPort), its port read as a
// command's port field is read; or why the options do not make one: PORT
// is no port a run takes (1 to 99, any from 1 with --device), a command
// follows, or a dry run is asked for too (a check sends nothing already,
// and a dry run touches no device). The device is not looked up here.
std::variant<WiringCheck, OptionsError> PlanWiringCheck(const Options& options);

// What the open of the line found, one step a line for standard error:
// "COM2: /dev/ttyUSB0: opened", the settings read back, the modem-control
// lines; for a network port the address connected to, and what the settle
// time (raw TCP) or the server's confirmations (RFC 2217) showed.
std::vector<std::string> OpenedLines(int port, const std::string& device, const LineFacts& facts);

}  // namespace velmorat
