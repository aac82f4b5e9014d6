/*
 * Puts together the JSON text of each log event by hand and appends finished lines to a file. The
 * Logged functions only build strings; EventLog::Write adds the newline and flushes, so a caller
 * passes the result of one to the other. Hex text and numbers go in as they are, while paths and
 * answer descriptions pass through JsonString, which brings its own quotes.
 */
#include "tools/sim/event_log.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tools/sim/report.h"
#include "tools/sim/shown_bytes.h"

namespace velmorat::sim {

namespace {

std::string PlainHex(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) text += HexByte(static_cast<unsigned char>(c));
  return text;
}

std::string Bool(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string MonotonicSeconds(Instant at) {
  const long long nanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
  char text[32];
  // The remainder is padded to nine digits: 12 s and 5 ns must read 12.000000005, not 12.5.
  std::snprintf(text, sizeof text, "%lld.%09lld", nanoseconds / 1'000'000'000,
                nanoseconds % 1'000'000'000);
  return text;
}

std::string LoggedServing(std::string_view path, Instant at) {
  return "{\"event\":\"serving\",\"path\":" + JsonString(path) + ",\"at\":" + MonotonicSeconds(at) +
         "}";
}

std::string LoggedTransmission(const Arrived& arrived) {
  return "{\"event\":\"transmission\",\"n\":" + std::to_string(arrived.number) + ",\"frame\":\"" +
         PlainHex(arrived.bytes) + "\",\"bytes\":" + std::to_string(arrived.bytes.size()) +
         ",\"whole\":" + Bool(arrived.whole) +
         ",\"answer\":" + JsonString(DescribeAnswer(arrived.answer)) +
         ",\"esc\":" + Bool(AnswersEsc(arrived.answer)) +
         ",\"at\":" + MonotonicSeconds(arrived.at) + "}";
}

std::string LoggedAnswerByte(int number, unsigned char byte, Instant at) {
  return "{\"event\":\"answer\",\"n\":" + std::to_string(number) + ",\"byte\":\"" + HexByte(byte) +
         "\",\"at\":" + MonotonicSeconds(at) + "}";
}

std::string LoggedEnd(std::string_view waiting, Instant at) {
  return "{\"event\":\"end\",\"waiting\":\"" + PlainHex(waiting) +
         "\",\"at\":" + MonotonicSeconds(at) + "}";
}

// Mode "w" empties a log that is already there, and "e" keeps the descriptor from passing to an
// executed program.
EventLog::EventLog(const std::string& path) : file_(std::fopen(path.c_str(), "we")) {
  if (file_ == nullptr) {
    throw std::runtime_error("opening the log " + path + ": " + std::strerror(errno));
  }
}

EventLog::~EventLog() {
  if (file_ != nullptr) std::fclose(file_);
}

bool EventLog::Write(const std::string& line) {
  std::fputs(line.c_str(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
  // The stream's error flag stays set, so after one failed line later calls return false too.
  return !std::ferror(file_);
}

}  // namespace velmorat::sim
