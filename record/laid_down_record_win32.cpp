// The record laid down on a Windows file system. The new file takes the
// name with MoveFileEx without leave to replace, so that a taken name
// refuses it. Nothing stays open: a handle of ours would keep another
// program from removing or replacing the record, and the file's index
// with its times tells it apart well enough.
#include <windows.h>

#include <string>

#include "base/clock.h"
#include "base/handle_win32.h"
#include "base/system_error_text.h"
#include "record/laid_down_record.h"
#include "record/whole_write_win32.h"

namespace velmorat {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::int64_t Ticks(const LARGE_INTEGER& at) { return static_cast<std::int64_t>(at.QuadPart); }

// The file's volume and index, and its change and write times; false, with
// the system's code in `error`, when the system will not tell them.
bool IdentityOf(HANDLE file, LaidDownIdentity& identity, DWORD& error) {
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO times{};
  if (::GetFileInformationByHandle(file, &info) == 0 ||
      ::GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times) == 0) {
    error = ::GetLastError();
    return false;
  }
  identity.volume = info.dwVolumeSerialNumber;
  identity.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity.changeTime = Ticks(times.ChangeTime);
  identity.writeTime = Ticks(times.LastWriteTime);
  return true;
}

// The name itself, never what a link at it leads to; a directory refuses.
UniqueHandle OpenName(const char* name, DWORD access) {
  return UniqueHandle(::CreateFileA(name, access, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

bool NameHoldsNothing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

Problem NotLaidDown(const char* why, DWORD error) {
  return Problem{failures::kDeviceIoError,
                 std::string(why) + ": " + SystemErrorText(static_cast<int>(error))};
}

// Whether `file`, open at the name, is the file laid down as it was laid
// down.
bool IsLaidDown(HANDLE file, const LaidDownIdentity& laid) {
  LaidDownIdentity seen;
  DWORD error = 0;
  return ::GetFileType(file) == FILE_TYPE_DISK && IdentityOf(file, seen, error) && seen == laid;
}

enum class Removal { kRemoved, kGoneAlready, kNotOurs, kHeldUp };

// One try at the removal: the name opened, its file compared, marked for
// removal and closed, and the name looked at again. `kHeldUp`, with the
// reason in `error`: a sharing violation, or a removal that another
// program's handle keeps pending; `marked` once this run's removal is
// pending, so that the name's going later is this run's removal.
Removal TryRemoval(const char* name, const LaidDownIdentity& laid, bool& marked, DWORD& error) {
  UniqueHandle file = OpenName(name, DELETE | FILE_READ_ATTRIBUTES);
  if (!file.valid()) {
    error = ::GetLastError();
    if (NameHoldsNothing(error)) return marked ? Removal::kRemoved : Removal::kGoneAlready;
    const DWORD attributes = ::GetFileAttributesA(name);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return Removal::kNotOurs;
    }
    return Removal::kHeldUp;
  }
  if (!IsLaidDown(file.get(), laid)) return Removal::kNotOurs;
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (::SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition,
                                   sizeof disposition) == 0) {
    error = ::GetLastError();
    return Removal::kHeldUp;
  }
  marked = true;
  file.Reset();
  if (::GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES && NameHoldsNothing(::GetLastError())) {
    return Removal::kRemoved;
  }
  // Another program's handle keeps the removal pending until it closes.
  error = ERROR_SHARING_VIOLATION;
  return Removal::kHeldUp;
}

constexpr DWORD kRemovalPollMilliseconds = 10;

}  // namespace

Result<LayDown> LayDownRecord(const RecordFile& record) {
  if (::GetFileAttributesA(record.name) != INVALID_FILE_ATTRIBUTES) {
    return LayDown(RecordAlreadyThere{});
  }
  for (int choice = 0; choice < kUnfinishedNameChoices; ++choice) {
    char unfinished[kRecordNameRoom];
    UnfinishedNameOf(record, choice, unfinished);
    UniqueHandle file(::CreateFileA(unfinished, GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
      const DWORD error = ::GetLastError();
      // Whatever holds that name is someone else's: another part is tried.
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
          (error == ERROR_ACCESS_DENIED &&
           ::GetFileAttributesA(unfinished) != INVALID_FILE_ATTRIBUTES)) {
        continue;
      }
      return NotLaidDown("no new file", error);
    }
    DWORD error = WriteAll(file.get(), record.content, record.contentLength);
    LaidDownIdentity written;
    if (error == 0) IdentityOf(file.get(), written, error);
    // Closed before the move, so that the times are final when read again.
    file.Reset();
    if (error != 0) {
      ::DeleteFileA(unfinished);
      return NotLaidDown("the new file could not be written", error);
    }
    if (::MoveFileExA(unfinished, record.name, 0) == 0) {
      error = ::GetLastError();
      ::DeleteFileA(unfinished);
      if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ||
          ::GetFileAttributesA(record.name) != INVALID_FILE_ATTRIBUTES) {
        return LayDown(RecordAlreadyThere{});
      }
      // Another run took the new file for a leftover of a killed one.
      if (error == ERROR_FILE_NOT_FOUND) continue;
      return NotLaidDown("the new file could not take the name", error);
    }
    // The name's file is the one written only when its index says so; its
    // times are read after the move.
    LaidDownIdentity laid;
    const UniqueHandle named = OpenName(record.name, FILE_READ_ATTRIBUTES);
    if (!named.valid() || !IdentityOf(named.get(), laid, error) || laid.volume != written.volume ||
        laid.file != written.file) {
      return NotLaidDown("the record laid down cannot be seen",
                         named.valid() ? error : ::GetLastError());
    }
    return LayDown(LaidDownRecord(laid, -1));
  }
  return NotLaidDown("no new file", ERROR_FILE_EXISTS);
}

Result<TakeBack> TakeBackRecord(const RecordFile& record, const LaidDownRecord& laid) {
  const Deadline patience = Deadline::FromNow(kTakeBackPatienceSeconds);
  bool marked = false;
  for (;;) {
    DWORD error = 0;
    switch (TryRemoval(record.name, laid.identity_, marked, error)) {
      case Removal::kRemoved:
        return TakeBack::kRemoved;
      case Removal::kGoneAlready:
        return TakeBack::kGoneAlready;
      case Removal::kNotOurs:
        return TakeBack::kNotOursAnyMore;
      case Removal::kHeldUp:
        break;
    }
    if (patience.Reached()) {
      // A removal left pending still takes the name once the other
      // program lets go of the file.
      return Problem{failures::kDeviceIoError,
                     marked ? "another program holds it open; it goes when that program lets go"
                            : SystemErrorText(static_cast<int>(error))};
    }
    ::Sleep(kRemovalPollMilliseconds);
  }
}

RecordWriteResult KeepLaidDownRecord(const RecordFile& record, const LaidDownRecord& laid) {
  {
    const UniqueHandle file = OpenName(record.name, GENERIC_WRITE | FILE_READ_ATTRIBUTES);
    if (file.valid() && IsLaidDown(file.get(), laid.identity_) &&
        ::FlushFileBuffers(file.get()) != 0) {
      return RecordWay::kKeptLaidDown;
    }
  }
  // Closed first: an open handle would keep the new record from the name.
  return WriteRecordFile(record);
}

// Nothing is held open on Windows.
void LaidDownRecord::Close() { kept_ = -1; }

}  // namespace velmorat
