// The simulator's event log (--log FILE): what the register saw and did on
// the line, one JSON object per line, each with the moment it happened on
// the monotonic clock, so that a test can hold a driver run's outcome
// against what the register really took and when.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "tools/sim/simulated_register.h"

namespace velmorat::sim {

// Seconds since the monotonic clock's start, to the nanosecond.
std::string MonotonicSeconds(Instant at);

// {"event":"serving","path":"/dev/pts/3","at":12.000000000}
std::string LoggedServing(std::string_view path, Instant at);
// {"event":"transmission","n":1,"frame":"02FE..","bytes":33,"whole":true,
//  "answer":"ESC","esc":true,"at":...}
std::string LoggedTransmission(const Arrived& arrived);
// {"event":"answer","n":1,"byte":"1B","at":...}
std::string LoggedAnswerByte(int number, unsigned char byte, Instant at);
// {"event":"end","waiting":"02FE","at":...}
std::string LoggedEnd(std::string_view waiting, Instant at);

// The log file, open for as long as the object lives; each line is flushed
// as it is written, so that a reader follows the line as it happens.
class EventLog {
 public:
  explicit EventLog(const std::string& path);  // throws std::runtime_error
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;
  ~EventLog();

  // False once the log can no longer be written.
  bool Write(const std::string& line);

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace velmorat::sim
