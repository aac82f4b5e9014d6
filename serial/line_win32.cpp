#include "serial/line_win32.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/clock.h"
#include "base/failure.h"
#include "base/handle_win32.h"
#include "base/system_error_text.h"
#include "lifecycle/run_end.h"
#include "serial/line_drain.h"

namespace velmorat {

namespace {

constexpr std::string_view kDevicePrefix = "\\\\.\\";
// The queues that the register's line settings name.
constexpr DWORD kQueueBytes = 512;
// A wait bound that WaitForSingleObject can take (a day): longer waits go
// round again.
constexpr double kLongestWaitSeconds = 86400.0;
// How often a port held by another program is tried again.
constexpr double kExclusiveUseRetrySeconds = 0.05;
// How often a port that cannot wait for events is looked at while the line
// waits for input: an answer is taken at most this late.
constexpr double kEventlessLookSeconds = 0.005;
// Reads per look, and bytes per read.
constexpr int kMostReadsPerTake = 16;
constexpr DWORD kReadChunk = 4096;
// What the port's events wake a waiting line for.
constexpr DWORD kWakingEvents = EV_RXCHAR | EV_ERR | EV_BREAK;
constexpr DWORD kDamageErrors = CE_FRAME | CE_BREAK;
constexpr DWORD kLossErrors = CE_OVERRUN | CE_RXOVER;

constexpr char kMark = '\xFF';
constexpr char kErrorFollows = '\x00';

std::string SystemText(DWORD error) { return SystemErrorText(static_cast<int>(error)); }

// Why the device cannot serve as the register's line: the device, then the
// reason, as the caller is told it.
Problem Unavailable(const std::string& device, const std::string& why) {
  return Problem{failures::kDeviceUnavailable, device + ": " + why};
}

// A manual-reset event for one kind of overlapped request.
Result<UniqueHandle> NewEvent(const std::string& device) {
  UniqueHandle event(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid()) return Unavailable(device, SystemText(::GetLastError()));
  return event;
}

// Milliseconds for a wait of `seconds`, rounded up so that a wait never ends
// before its bound.
DWORD WaitMilliseconds(double seconds) {
  if (!(seconds > 0.0)) return 0;
  return static_cast<DWORD>(std::ceil(std::min(seconds, kLongestWaitSeconds) * 1000.0));
}

// A modem-control request; false when the port has no modem lines (a
// virtual port may refuse them).
bool SetModemLine(HANDLE port, DWORD function) { return ::EscapeCommFunction(port, function) != 0; }

// Another run that holds the port keeps it for its whole exchange; wait for
// it rather than mix two frames on one line.
Result<UniqueHandle> OpenPort(const std::string& device, const Deadline& end) {
  const std::string path = Win32DevicePath(device);
  for (;;) {
    UniqueHandle port(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (port.valid()) return port;
    const DWORD error = ::GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) {
      Problem refused = Unavailable(device, SystemText(error));
      // No port of that name (an adapter unplugged): it may come back
      // while the run waits.
      refused.transient = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
      return refused;
    }
    const double left = end.Left();
    if (left <= 0.0) return Unavailable(device, "in use by another program");
    SleepSeconds(std::min(left, kExclusiveUseRetrySeconds));
  }
}

// Once the port is ours, a setup that fails part-way must not leave DTR up:
// the register would take the line for open.
class DtrDroppedUnlessKept {
 public:
  explicit DtrDroppedUnlessKept(HANDLE port) : port_(port) {}
  DtrDroppedUnlessKept(const DtrDroppedUnlessKept&) = delete;
  DtrDroppedUnlessKept& operator=(const DtrDroppedUnlessKept&) = delete;
  ~DtrDroppedUnlessKept() {
    if (!kept_) SetModemLine(port_, CLRDTR);
  }
  void Keep() { kept_ = true; }

 private:
  HANDLE port_;
  bool kept_ = false;
};

// Reads return at once with what has arrived; writes have no bound of the
// driver's own (the line bounds them itself).
COMMTIMEOUTS ReadsNeverWait() {
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = 0;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = 0;
  return timeouts;
}

class Win32Line final : public SerialLine {
 public:
  Win32Line(UniqueHandle port, bool hasModemLines, LineFacts facts, UniqueHandle readEvent,
            UniqueHandle writeEvent, UniqueHandle waitEvent)
      : port_(std::move(port)),
        hasModemLines_(hasModemLines),
        facts_(std::move(facts)),
        readEvent_(std::move(readEvent)),
        writeEvent_(std::move(writeEvent)),
        waitEvent_(std::move(waitEvent)) {}

  LineFacts Facts() const override { return facts_; }

  LineInput TakeArrived() override {
    LineInput input;
    for (int reads = 0; !hungUp_ && reads < kMostReadsPerTake; ++reads) {
      const std::optional<COMSTAT> status = Look();
      if (!status || status->cbInQue == 0) break;
      std::string chunk = Read(std::min(status->cbInQue, kReadChunk));
      if (chunk.empty()) break;
      input.bytes += MarkedInput(chunk, std::exchange(damaged_, false));
    }
    if (damaged_) {
      // The damaged byte never reached the queue (a break without its zero
      // byte): what is left to tell is that something was lost.
      damaged_ = false;
      ++lost_;
    }
    input.hungUp = hungUp_;
    return input;
  }

  LineEvent AwaitInput(double timeoutSeconds) override {
    const Deadline end =
        std::isfinite(timeoutSeconds) ? Deadline::FromNow(timeoutSeconds) : Deadline::Never();
    for (;;) {
      if (hungUp_) return LineEvent::kHungUp;
      const std::optional<COMSTAT> status = Look();
      if (!status) return LineEvent::kHungUp;
      if (status->cbInQue > 0 || damaged_) return LineEvent::kReadable;
      const double left = std::min(end.Left(), kLongestWaitSeconds);
      if (left <= 0.0) return LineEvent::kTimedOut;
      // An event that came before the wait started (for a byte already
      // taken, say) ends it at once; the look above then tells.
      WaitForEvent(WaitMilliseconds(left));
    }
  }

  LineOutput Transmit(std::string_view bytes, double boundSeconds) override {
    LineOutput output;
    const Deadline end =
        std::isfinite(boundSeconds) ? Deadline::FromNow(boundSeconds) : Deadline::Never();
    while (!hungUp_ && output.written < bytes.size()) {
      DiscardInput();
      const std::string_view rest = bytes.substr(output.written);
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), kQueueBytes));
      const DWORD taken = WriteChunk(rest.data(), chunk, end.Left());
      if (taken == 0) break;
      output.written += taken;
    }
    output.hungUp = hungUp_;
    return output;
  }

  std::optional<std::uint64_t> OverrunCount() override {
    if (hungUp_ || !Look()) return std::nullopt;
    return lost_;
  }

  std::size_t Release(bool frameAccepted) override {
    if (!port_.valid()) return 0;
    std::size_t left = 0;
    if (!hungUp_) {
      ClosingLine closing;
      closing.drained = {[this] { return QueuedOutput(); }, hasModemLines_, MonotonicSeconds,
                         [](double seconds) { WaitUnlessEndRequested(seconds); },
                         [] { return EndRequestSignal() != 0; }};
      // Untransmitted bytes would otherwise hold the flush for as long as
      // the port takes to send them.
      closing.discardQueued = [this] { ::PurgeComm(port_.get(), PURGE_TXABORT | PURGE_TXCLEAR); };
      closing.finishQueued = [this] { ::FlushFileBuffers(port_.get()); };
      closing.dropDtr = [this] { SetModemLine(port_.get(), CLRDTR); };
      left = DrainForClose(closing, frameAccepted);
    }
    port_.Reset();
    hungUp_ = true;
    return left;
  }

 private:
  // The port's state since the last look: its error flags become marks,
  // losses and the hang-up; nothing when the port has gone away.
  std::optional<COMSTAT> Look() {
    if (hungUp_) return std::nullopt;
    DWORD errors = 0;
    COMSTAT status{};
    if (::ClearCommError(port_.get(), &errors, &status) == 0) {
      hungUp_ = true;  // an adapter that was unplugged
      return std::nullopt;
    }
    if ((errors & kDamageErrors) != 0) damaged_ = true;
    if ((errors & kLossErrors) != 0) ++lost_;
    return status;
  }

  // Completes an overlapped request on `event`, waiting at most
  // `milliseconds`; a request still pending then is cancelled. Returns the
  // bytes it moved, or nothing when the port failed.
  std::optional<DWORD> Complete(BOOL started, OVERLAPPED& request, DWORD milliseconds) {
    DWORD moved = 0;
    if (started != 0) {
      ::GetOverlappedResult(port_.get(), &request, &moved, FALSE);
      return moved;
    }
    if (::GetLastError() != ERROR_IO_PENDING) return std::nullopt;
    if (::WaitForSingleObject(request.hEvent, milliseconds) != WAIT_OBJECT_0) {
      ::CancelIoEx(port_.get(), &request);
    }
    if (::GetOverlappedResult(port_.get(), &request, &moved, TRUE) == 0) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_OPERATION_ABORTED) return std::nullopt;
    }
    return moved;
  }

  std::string Read(DWORD count) {
    std::string chunk(count, '\0');
    OVERLAPPED request{};
    request.hEvent = readEvent_.get();
    ::ResetEvent(request.hEvent);
    const BOOL started = ::ReadFile(port_.get(), chunk.data(), count, nullptr, &request);
    const std::optional<DWORD> read = Complete(started, request, INFINITE);
    if (!read) {
      hungUp_ = true;
      return {};
    }
    chunk.resize(*read);
    return chunk;
  }

  // Waits for the port's next event. A port that cannot wait for events
  // (wine's on a pseudo-terminal ends every wait at once, unfinished) is
  // looked at again after a short sleep instead: that costs a look per
  // kEventlessLookSeconds, never a spin.
  void WaitForEvent(DWORD milliseconds) {
    if (eventsWork_) {
      DWORD events = 0;
      OVERLAPPED request{};
      request.hEvent = waitEvent_.get();
      ::ResetEvent(request.hEvent);
      const double began = MonotonicSeconds();
      const BOOL started = ::WaitCommEvent(port_.get(), &events, &request);
      const bool completed = Complete(started, request, milliseconds).has_value();
      const bool boundPassed =
          MonotonicSeconds() - began >= static_cast<double>(milliseconds) / 1000.0;
      // A wait that ends early must say which event ended it.
      if (completed && (events != 0 || boundPassed)) return;
      eventsWork_ = false;
    }
    SleepSeconds(std::min(static_cast<double>(milliseconds) / 1000.0, kEventlessLookSeconds));
  }

  DWORD WriteChunk(const char* bytes, DWORD count, double boundSeconds) {
    OVERLAPPED request{};
    request.hEvent = writeEvent_.get();
    ::ResetEvent(request.hEvent);
    const BOOL started = ::WriteFile(port_.get(), bytes, count, nullptr, &request);
    const std::optional<DWORD> written = Complete(started, request, WaitMilliseconds(boundSeconds));
    if (!written) {
      hungUp_ = true;
      return 0;
    }
    return *written;
  }

  // Bytes handed over and not yet transmitted; 0 when the port cannot tell.
  std::size_t QueuedOutput() {
    const std::optional<COMSTAT> status = Look();
    return status ? static_cast<std::size_t>(status->cbOutQue) : 0;
  }

  // Whatever came in up to here came before the transmission about to be
  // queued, damage and losses included: none of it answers that
  // transmission. The port's queue is purged right before each write, not
  // after the last one, so that an answer right behind the CR is kept.
  void DiscardInput() {
    if (::PurgeComm(port_.get(), PURGE_RXCLEAR) == 0) {
      hungUp_ = true;
      return;
    }
    DWORD staleErrors = 0;
    ::ClearCommError(port_.get(), &staleErrors, nullptr);
    damaged_ = false;
  }

  UniqueHandle port_;
  bool hasModemLines_;
  LineFacts facts_;
  UniqueHandle readEvent_;
  UniqueHandle writeEvent_;
  UniqueHandle waitEvent_;
  bool hungUp_ = false;
  bool eventsWork_ = true;
  bool damaged_ = false;    // a byte still to be taken came damaged
  std::uint64_t lost_ = 0;  // looks that found received bytes lost
};

}  // namespace

std::string Win32DevicePath(const std::string& device) {
  const bool isPath = device.find_first_of("\\/:") != std::string::npos;
  return isPath ? device : std::string(kDevicePrefix) + device;
}

DCB RegisterLineSettings(const DCB& current) {
  DCB settings = current;
  settings.DCBlength = sizeof(DCB);
  settings.BaudRate = CBR_9600;
  settings.ByteSize = 8;
  settings.Parity = NOPARITY;
  settings.StopBits = ONESTOPBIT;
  settings.fBinary = TRUE;
  settings.fParity = FALSE;
  settings.fOutxCtsFlow = FALSE;
  settings.fOutxDsrFlow = FALSE;
  settings.fDtrControl = DTR_CONTROL_ENABLE;
  settings.fDsrSensitivity = FALSE;
  settings.fTXContinueOnXoff = TRUE;
  settings.fOutX = FALSE;
  settings.fInX = FALSE;
  settings.fErrorChar = FALSE;
  // A break's zero byte is kept: it is what the line marks as damaged.
  settings.fNull = FALSE;
  settings.fRtsControl = RTS_CONTROL_DISABLE;
  // An error must not stop the port until it is cleared: the line clears
  // the flags at every look anyway, and input goes on meanwhile.
  settings.fAbortOnError = FALSE;
  return settings;
}

bool RegisterSettingsHold(const DCB& applied, bool hasModemLines) {
  // A port without modem lines (a pseudo-terminal behind wine, say) has no
  // RTS to raise, and what it reads back for RTS means nothing.
  const bool rtsHeld = !hasModemLines || applied.fRtsControl == RTS_CONTROL_DISABLE;
  return applied.BaudRate == CBR_9600 && applied.ByteSize == 8 && applied.Parity == NOPARITY &&
         applied.StopBits == ONESTOPBIT && applied.fBinary && !applied.fParity &&
         !applied.fOutxCtsFlow && !applied.fOutxDsrFlow && !applied.fDsrSensitivity &&
         !applied.fOutX && !applied.fInX && !applied.fNull && rtsHeld;
}

std::string MarkedInput(std::string_view bytes, bool damaged) {
  std::string marked;
  marked.reserve(bytes.size() * (damaged ? 3 : 1));
  for (const char byte : bytes) {
    if (damaged) {
      marked += kMark;
      marked += kErrorFollows;
      marked += byte;
    } else if (byte == kMark) {
      marked += kMark;
      marked += kMark;
    } else {
      marked += byte;
    }
  }
  return marked;
}

Result<std::unique_ptr<SerialLine>> OpenWin32Line(const std::string& device,
                                                  const Win32LineOptions& options) {
  const double openStart = MonotonicSeconds();
  Result<UniqueHandle> opened =
      OpenPort(device, Deadline::FromNow(options.exclusiveUseWaitSeconds));
  if (!opened) return opened.problem();
  UniqueHandle port = std::move(*opened);
  const HANDLE handle = port.get();
  LineFacts facts;
  facts.exclusiveUseWaitSeconds = MonotonicSeconds() - openStart;

  if (::GetFileType(handle) != FILE_TYPE_CHAR) return Unavailable(device, "not a serial device");
  // The port may have raised RTS with the open; take it back before
  // anything else.
  SetModemLine(handle, CLRRTS);
  DtrDroppedUnlessKept dtr(handle);

  DCB current{};
  current.DCBlength = sizeof(DCB);
  if (::GetCommState(handle, &current) == 0) return Unavailable(device, "not a serial device");
  if (::SetupComm(handle, kQueueBytes, kQueueBytes) == 0) {
    return Unavailable(device, SystemText(::GetLastError()));
  }
  DCB wanted = RegisterLineSettings(current);
  if (::SetCommState(handle, &wanted) == 0)
    return Unavailable(device, SystemText(::GetLastError()));

  // Some drivers reset the modem lines when the settings change.
  const bool rtsTakenBack = SetModemLine(handle, CLRRTS);
  const bool hasModemLines = SetModemLine(handle, SETDTR) && rtsTakenBack;

  DCB applied{};
  applied.DCBlength = sizeof(DCB);
  if (::GetCommState(handle, &applied) == 0 || !RegisterSettingsHold(applied, hasModemLines)) {
    return Unavailable(device, "does not take 9600 baud, 8N1, binary");
  }
  // The settings just checked, in a technician's words.
  facts.settings = std::string("9600 baud 8N1, no flow control") +
                   (hasModemLines ? ", DTR on, RTS off" : ", no modem lines");
  COMMTIMEOUTS timeouts = ReadsNeverWait();
  if (::SetCommTimeouts(handle, &timeouts) == 0 || ::SetCommMask(handle, kWakingEvents) == 0) {
    return Unavailable(device, SystemText(::GetLastError()));
  }

  // A late answer to an earlier run must not pass for this run's answer, nor
  // its error flags for this run's.
  if (::PurgeComm(handle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR) == 0) {
    return Unavailable(device, SystemText(::GetLastError()));
  }
  DWORD staleErrors = 0;
  ::ClearCommError(handle, &staleErrors, nullptr);

  Result<UniqueHandle> readEvent = NewEvent(device);
  if (!readEvent) return readEvent.problem();
  Result<UniqueHandle> writeEvent = NewEvent(device);
  if (!writeEvent) return writeEvent.problem();
  Result<UniqueHandle> waitEvent = NewEvent(device);
  if (!waitEvent) return waitEvent.problem();
  auto line = std::make_unique<Win32Line>(std::move(port), hasModemLines, std::move(facts),
                                          std::move(*readEvent), std::move(*writeEvent),
                                          std::move(*waitEvent));
  dtr.Keep();
  return std::unique_ptr<SerialLine>(std::move(line));
}

}  // namespace velmorat
