// --json: what a run came to, as one JSON object on one line of standard
// output, for a program to read instead of the console's text and the
// exit status (the keys and their meaning: docs/json.md).
//
// The report is decided from the same ending the run carries out
// (app/ending.h), after the exit status, so that it can never tell another
// outcome than the record and the status do. A question to the program, the
// usage screen of a run without a command and the fault reports write no
// report: their text stands on standard output as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/ending.h"
#include "protocol/exchange.h"
#include "serial/port_devices.h"

namespace velmorat {

struct RunReport {
  std::string outcome;                // "accepted", "refused", "not accepted", ...
  int status = 0;                     // the status that --exit-status gives, whatever the run's is
  bool record = false;                // "KASA.ERR" is there because this run left it
  std::optional<std::string> reason;  // the standard-error line, without "velmorat: "
  std::optional<int> port;
  std::optional<std::string> device;
  int transmissions = 0;
  int naks = 0;
  double seconds = 0;
  std::optional<int> signal;  // the signal that asked the run to end
  std::string version;
  bool dryRun = false;               // only then is `frame` written
  std::optional<std::string> frame;  // the bytes a dry run would send, in hex

  friend bool operator==(const RunReport&, const RunReport&) = default;
};

// What the exchange showed of the bytes on the line.
class ExchangeCount final : public ExchangeObserver {
 public:
  void Sent(const Text& bytes, int transmission) override;
  void Received(unsigned char byte) override;

  int transmissions = 0;
  int naks = 0;
};

// What a run ended as, and what it met on its way.
struct RunFacts {
  const Course* course = nullptr;
  const std::optional<ExchangeResult>* exchange = nullptr;
  const Ending* ending = nullptr;
  const std::optional<RecordWriting>* record = nullptr;
  std::optional<int> endSignal;          // heeded by the ending, or none
  const PortDevices* devices = nullptr;  // the run's, with the device that --device names
  int transmissions = 0;
  int naks = 0;
  double seconds = 0;
  bool accepted = false;  // the register's ESC came: a record lost then is one not removed
};

// Whether a run on `course` writes a report: all but a question to the
// program and the usage screen of a run without a command (also under
// --dry-run), whose text stands instead.
bool WritesRunReport(const Course& course);

// The report of a run, or none for a course that writes none.
std::optional<RunReport> ReportRun(const RunFacts& facts);

// The report of a look at a port that sends nothing (--check): "check
// passed", or "device unusable" with the reason told on standard error.
RunReport CheckReport(bool passed, int status, std::optional<std::string> reason, int port,
                      std::optional<std::string> device, double seconds);

// The report as one line, LF at its end on every system.
std::string RunReportLine(const RunReport& report);

// Whether standard output is the device `device` itself (the same
// terminal, whatever name it goes by); false when either cannot be looked
// at. A report there would reach the register amid the frames.
bool StandardOutputIsDevice(const std::string& device);

}  // namespace velmorat
