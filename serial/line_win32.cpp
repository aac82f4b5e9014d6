#include "serial/line_win32.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/clock.h"
#include "base/end_request.h"
#include "base/handle_win32.h"
#include "base/result.h"
#include "base/system_error_text.h"
#include "base/wait_win32.h"
#include "serial/line_drain.h"
#include "serial/port_claim.h"

namespace velmorat {

namespace {

constexpr std::string_view kDevicePrefix = "\\\\.\\";
// The queues that the register's line settings name.
constexpr DWORD kQueueBytes = 512;
// How often a port that cannot wait for events is looked at while the line
// waits for input: an answer is taken at most this late.
constexpr double kEventlessLookSeconds = 0.005;
// Reads per look, and bytes per read.
constexpr int kMostReadsPerTake = 16;
constexpr DWORD kReadChunk = 4096;
// A read of bytes that the port says have arrived finishes at once; one
// that does not within this is a port that no longer works.
constexpr DWORD kReadBoundMilliseconds = 1000;
// How long a cancelled request may take to finish. Wine cannot cancel its
// wait for a serial device's events (only an event or a new mask ends it):
// past this bound a request counts as stuck.
constexpr DWORD kCancelGraceMilliseconds = 200;
// Wakes in a row for an event after which the port has nothing to take:
// a port that keeps waking for nothing (wine's emulation of a device that
// reports errors) is looked at on the eventless schedule instead.
constexpr int kMostIdleWakes = 8;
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

// One overlapped request on the port. It lives on the heap beside the line
// and is reused: a wait for the port's events may stay pending from one
// wait of the line to the next, and a request that the system could not
// cancel must still find its storage when it finishes.
struct PortRequest {
  OVERLAPPED overlapped{};
  UniqueHandle event;
  DWORD events = 0;                       // what a wait for the port's events reports
  std::array<char, kReadChunk> buffer{};  // what a read fills or a write sends
  bool pending = false;
};

Result<std::unique_ptr<PortRequest>> NewRequest(const std::string& device) {
  Result<UniqueHandle> event = NewEvent(device);
  if (!event) return event.problem();
  auto request = std::make_unique<PortRequest>();
  request->event = std::move(*event);
  return request;
}

enum class RequestWait { kFinished, kTimedOut, kEndRequested, kFailed };

// Waits for `request` to finish, for at most `milliseconds`, or until
// `endRequest` is set (the default one never is).
RequestWait AwaitRequest(const PortRequest& request, DWORD milliseconds,
                         const EndRequest& endRequest = {}) {
  const HANDLE event = request.overlapped.hEvent;
  const auto waitable = endRequest.waitable;
  DWORD woke = 0;
  if (!waitable) {
    woke = ::WaitForSingleObject(event, milliseconds);
  } else {
    const std::array<HANDLE, 2> handles = {event, reinterpret_cast<HANDLE>(*waitable)};
    woke = ::WaitForMultipleObjects(2, handles.data(), FALSE, milliseconds);
  }
  if (woke == WAIT_OBJECT_0) return RequestWait::kFinished;
  if (woke == WAIT_OBJECT_0 + 1) return RequestWait::kEndRequested;
  if (woke == WAIT_TIMEOUT) return RequestWait::kTimedOut;
  return RequestWait::kFailed;
}

// A modem-control request; false when the port has no modem lines (a
// virtual port may refuse them).
bool SetModemLine(HANDLE port, DWORD function) { return ::EscapeCommFunction(port, function) != 0; }

// One try at the port: a port has one user at a time, and another program
// that holds it makes the open refuse. The port goes to `port` when it is
// ours.
Result<bool> TryOpenPort(const std::string& device, UniqueHandle& port) {
  port.Reset(::CreateFileA(Win32DevicePath(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
  if (port.valid()) return true;
  return OpenRefusal(device, ::GetLastError());
}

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
  Win32Line(UniqueHandle port, bool hasModemLines, LineFacts facts,
            std::unique_ptr<PortRequest> read, std::unique_ptr<PortRequest> write,
            std::unique_ptr<PortRequest> eventWait, const EndRequest& endRequest)
      : port_(std::move(port)),
        hasModemLines_(hasModemLines),
        facts_(std::move(facts)),
        endRequest_(endRequest),
        read_(std::move(read)),
        write_(std::move(write)),
        eventWait_(std::move(eventWait)) {}

  Win32Line(const Win32Line&) = delete;
  Win32Line& operator=(const Win32Line&) = delete;
  ~Win32Line() override { ClosePort(); }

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

  // Every round ends in a wait that lasts until an event, the end request
  // or the bound; a wait that ends early without telling why sends the
  // line onto the eventless schedule, so no round is ever a spin.
  LineEvent AwaitInput(double timeoutSeconds) override {
    const Deadline end =
        std::isfinite(timeoutSeconds) ? Deadline::FromNow(timeoutSeconds) : Deadline::Never();
    for (;;) {
      if (hungUp_) return LineEvent::kHungUp;
      const std::optional<COMSTAT> status = Look();
      if (!status) return LineEvent::kHungUp;
      if (status->cbInQue > 0 || damaged_) {
        idleWakes_ = 0;
        return LineEvent::kReadable;
      }
      if (endRequest_.Requested()) return LineEvent::kEndRequested;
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
      const ChunkWritten taken = WriteChunk(rest.substr(0, chunk), end.Left());
      output.written += taken.bytes;
      if (taken.endRequested) {
        output.endRequested = true;
        break;
      }
      if (taken.bytes == 0) break;
    }
    output.hungUp = hungUp_;
    return output;
  }

  std::optional<std::uint64_t> OverrunCount() override {
    if (hungUp_ || !Look()) return std::nullopt;
    return lost_;
  }

  Result<Done> Release(bool answered) override {
    if (!port_.valid()) return Done{};
    std::size_t left = 0;
    if (!hungUp_) {
      ClosingLine closing;
      closing.drained = {[this] { return QueuedOutput(); }, hasModemLines_, MonotonicSeconds,
                         [this](double seconds) { WaitUnlessEndRequested(endRequest_, seconds); },
                         [this] { return endRequest_.Requested(); }};
      // Untransmitted bytes would otherwise hold the flush for as long as
      // the port takes to send them.
      closing.discardQueued = [this] { ::PurgeComm(port_.get(), PURGE_TXABORT | PURGE_TXCLEAR); };
      closing.finishQueued = [this] { ::FlushFileBuffers(port_.get()); };
      closing.dropDtr = [this] { SetModemLine(port_.get(), CLRDTR); };
      left = DrainForClose(closing, answered);
    }
    ClosePort();
    return EveryByteLeft(left);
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

  void Begin(PortRequest& request) {
    request.overlapped = OVERLAPPED{};
    request.overlapped.hEvent = request.event.get();
    request.events = 0;
    ::ResetEvent(request.overlapped.hEvent);
  }

  // What a request begun with `started` (what ReadFile, WriteFile or
  // WaitCommEvent returned) has come to: false when the port failed it.
  // Only a request that has not finished at once is left pending.
  bool Started(PortRequest& request, BOOL started) {
    if (started != 0) return true;
    if (::GetLastError() != ERROR_IO_PENDING) return false;
    request.pending = true;
    return true;
  }

  // The bytes a finished request moved; nothing when it failed.
  std::optional<DWORD> Collect(PortRequest& request) {
    request.pending = false;
    DWORD moved = 0;
    if (::GetOverlappedResult(port_.get(), &request.overlapped, &moved, FALSE) == 0 &&
        ::GetLastError() != ERROR_OPERATION_ABORTED) {
      return std::nullopt;
    }
    return moved;
  }

  // Cancels a pending request and collects it; nothing, and the request
  // left pending, when it does not finish within the grace.
  std::optional<DWORD> CancelAndCollect(PortRequest& request) {
    if (!request.pending) return Collect(request);
    ::CancelIoEx(port_.get(), &request.overlapped);
    if (AwaitRequest(request, kCancelGraceMilliseconds) != RequestWait::kFinished) {
      return std::nullopt;
    }
    return Collect(request);
  }

  std::string Read(DWORD count) {
    PortRequest& request = *read_;
    Begin(request);
    const BOOL started =
        ::ReadFile(port_.get(), request.buffer.data(), count, nullptr, &request.overlapped);
    std::optional<DWORD> read;
    if (Started(request, started)) {
      const bool finished = !request.pending ||
                            AwaitRequest(request, kReadBoundMilliseconds) == RequestWait::kFinished;
      read = finished ? Collect(request) : CancelAndCollect(request);
    }
    if (!read) {
      hungUp_ = true;
      return {};
    }
    return std::string(request.buffer.data(), *read);
  }

  // Waits for the port's next event, the end request, or `milliseconds`.
  // The request stays pending when the bound passes: the next wait goes on
  // with it, so that it never needs cancelling (wine cannot). A port that
  // cannot wait for events (wine's on a pseudo-terminal ends every wait at
  // once, unfinished) is looked at again after a short sleep instead: that
  // costs a look per kEventlessLookSeconds, never a spin.
  void WaitForEvent(DWORD milliseconds) {
    if (eventsWork_) {
      PortRequest& request = *eventWait_;
      const double began = MonotonicSeconds();
      bool finished = false;
      if (!request.pending) {
        Begin(request);
        const BOOL started = ::WaitCommEvent(port_.get(), &request.events, &request.overlapped);
        if (!Started(request, started)) {
          eventsWork_ = false;
        } else {
          finished = !request.pending;
        }
      }
      if (request.pending) {
        const RequestWait woke = AwaitRequest(request, milliseconds, endRequest_);
        if (woke == RequestWait::kTimedOut || woke == RequestWait::kEndRequested) return;
        if (woke == RequestWait::kFailed) eventsWork_ = false;
        finished = woke == RequestWait::kFinished;
      }
      if (finished) {
        const bool collected = Collect(request).has_value();
        const bool boundPassed =
            MonotonicSeconds() - began >= static_cast<double>(milliseconds) / 1000.0;
        // A wait that ends early must say which event ended it, and a port
        // that keeps waking for events that bring nothing is not waited on.
        if (collected && boundPassed) return;
        if (collected && request.events != 0 && ++idleWakes_ < kMostIdleWakes) return;
        eventsWork_ = false;
      }
    }
    WaitUnlessEndRequested(
        endRequest_, std::min(static_cast<double>(milliseconds) / 1000.0, kEventlessLookSeconds));
  }

  struct ChunkWritten {
    DWORD bytes = 0;
    bool endRequested = false;
  };

  // Queues `chunk`, waiting at most `boundSeconds` for the port to take it,
  // or until the run is asked to end; a write still pending then is
  // cancelled, and what it took by then counts.
  ChunkWritten WriteChunk(std::string_view chunk, double boundSeconds) {
    PortRequest& request = *write_;
    Begin(request);
    std::copy(chunk.begin(), chunk.end(), request.buffer.begin());
    const BOOL started =
        ::WriteFile(port_.get(), request.buffer.data(), static_cast<DWORD>(chunk.size()), nullptr,
                    &request.overlapped);
    ChunkWritten written;
    std::optional<DWORD> moved;
    if (Started(request, started)) {
      RequestWait woke = RequestWait::kFinished;
      if (request.pending)
        woke = AwaitRequest(request, WaitMilliseconds(boundSeconds), endRequest_);
      written.endRequested = woke == RequestWait::kEndRequested;
      moved = woke == RequestWait::kFinished ? Collect(request) : CancelAndCollect(request);
    }
    if (!moved) {
      hungUp_ = true;
      return written;
    }
    written.bytes = *moved;
    return written;
  }

  // Closes the port. A wait for its events that is still pending is ended
  // first by a new mask (which also ends wine's), then cancelled; a request
  // that still has not finished keeps its storage for the rest of the
  // process, since the system may yet write into it.
  void ClosePort() {
    if (port_.valid()) {
      if (eventWait_ && eventWait_->pending) {
        ::SetCommMask(port_.get(), 0);
        CancelAndCollect(*eventWait_);
      }
      for (PortRequest* request : {read_.get(), write_.get()}) {
        if (request != nullptr && request->pending) CancelAndCollect(*request);
      }
    }
    port_.Reset();
    hungUp_ = true;
    for (std::unique_ptr<PortRequest>* request : {&read_, &write_, &eventWait_}) {
      if (*request && (*request)->pending) static_cast<void>(request->release());
    }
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
  EndRequest endRequest_;
  std::unique_ptr<PortRequest> read_;
  std::unique_ptr<PortRequest> write_;
  std::unique_ptr<PortRequest> eventWait_;
  bool hungUp_ = false;
  bool eventsWork_ = true;
  int idleWakes_ = 0;       // wakes in a row after which the look found nothing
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

Result<bool> OpenRefusal(const std::string& device, DWORD error) {
  // Windows refuses a port that another program has open with "access
  // denied": a port has one user at a time.
  if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) return false;
  Problem refused = Unavailable(device, SystemText(error));
  // No port of that name (an adapter unplugged): it may come back while
  // the run waits. Anything else will not pass by itself.
  refused.transient = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  return refused;
}

Result<std::unique_ptr<SerialLine>> OpenWin32Line(const std::string& device,
                                                  const Win32LineOptions& options) {
  UniqueHandle port;
  ExclusiveUseWait exclusiveUse;
  exclusiveUse.end = Deadline::FromNow(options.exclusiveUseWaitSeconds);
  exclusiveUse.endRequest = options.endRequest;
  exclusiveUse.held = options.portHeld;
  const Result<double> waited = WaitForExclusiveUse(
      device, exclusiveUse, [&device, &port] { return TryOpenPort(device, port); });
  if (!waited) return waited.problem();
  const HANDLE handle = port.get();
  LineFacts facts;
  facts.exclusiveUseWaitSeconds = *waited;

  if (::GetFileType(handle) != FILE_TYPE_CHAR) return Unavailable(device, "not a serial device");
  // The port may have raised RTS with the open; take it back before
  // anything else.
  SetModemLine(handle, CLRRTS);
  DtrDroppedUnlessKept dtr([handle] { SetModemLine(handle, CLRDTR); });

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
  facts.settingsReadBack = true;
  facts.modemLines = hasModemLines;
  if (hasModemLines) {
    // The port tells no state of its own output lines: the settings read
    // back and the requests it took are what can be known of them.
    facts.dtrOn = applied.fDtrControl != DTR_CONTROL_DISABLE;
    facts.rtsOn = applied.fRtsControl != RTS_CONTROL_DISABLE;
  }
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

  Result<std::unique_ptr<PortRequest>> read = NewRequest(device);
  if (!read) return read.problem();
  Result<std::unique_ptr<PortRequest>> write = NewRequest(device);
  if (!write) return write.problem();
  Result<std::unique_ptr<PortRequest>> eventWait = NewRequest(device);
  if (!eventWait) return eventWait.problem();
  auto line = std::make_unique<Win32Line>(std::move(port), hasModemLines, std::move(facts),
                                          std::move(*read), std::move(*write),
                                          std::move(*eventWait), options.endRequest);
  dtr.Keep();
  return std::unique_ptr<SerialLine>(std::move(line));
}

}  // namespace velmorat
