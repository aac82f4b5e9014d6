// The record on a Windows file system. A file opened without sharing
// cannot be removed by another run while this one writes it; the new file
// takes the name with MoveFileEx, written through to the disk.
#include <windows.h>

#include <system_error>

#include "lifecycle/failure_record.h"

namespace velmorat {

namespace {

constexpr int kAttempts = 3;

RecordOutcome Lost(RecordLoss loss, DWORD error) {
  return {RecordWay::kLost, loss, static_cast<int>(error)};
}

// Errors that stand against a new file but not necessarily against rewriting the one already
// there: they send TryNewFile to WriteInPlace.
bool TakesNoNewFile(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT || error == ERROR_DISK_FULL ||
         error == ERROR_HANDLE_DISK_FULL;
}

bool DiskFull(DWORD error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

// Returns 0, or the error of the write that failed.
DWORD WriteAll(HANDLE file, const char* bytes, std::size_t length) {
  while (length > 0) {
    DWORD written = 0;
    if (::WriteFile(file, bytes, static_cast<DWORD>(length), &written, nullptr) == 0) {
      return ::GetLastError();
    }
    // A success that wrote nothing would repeat for ever, so it counts as a full disk.
    if (written == 0) return ERROR_DISK_FULL;
    bytes += written;
    length -= written;
  }
  return 0;
}

// The fallback when no new file can be had: the old record is overwritten where it lies. The error
// that led here is reported when the old file is absent or unfit; when a plain file refuses the
// opening or the rewrite, its own error is reported instead.
RecordOutcome WriteInPlace(const RecordFile& record, DWORD whyNoNewFile) {
  const DWORD attributes = ::GetFileAttributesA(record.name);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return Lost(RecordLoss::kNoNewFileAndNoOldOne, whyNoNewFile);
  }
  // The link itself is opened, never what it leads to.
  const HANDLE file = ::CreateFileA(record.name, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // A directory cannot be opened without backup semantics, so the attributes read beforehand
    // tell that case from a plain file that refuses.
    const bool unsafe =
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0;
    return unsafe ? Lost(RecordLoss::kNoNewFileAndOldOneUnsafe, whyNoNewFile)
                  : Lost(RecordLoss::kNoNewFileAndOldOneRefused, error);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  // Checked again on the open handle, because the name may have come to mean another file since
  // its attributes were read. With a second link, the rewrite would also change the file under its
  // other name.
  if (::GetFileType(file) != FILE_TYPE_DISK || ::GetFileInformationByHandle(file, &info) == 0 ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      info.nNumberOfLinks != 1) {
    ::CloseHandle(file);
    return Lost(RecordLoss::kNoNewFileAndOldOneUnsafe, whyNoNewFile);
  }
  DWORD error = 0;
  LARGE_INTEGER start{};
  // Emptied first, so that a shorter record leaves no tail of the old one; after this a failed
  // write cannot bring the old content back.
  if (::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) == 0 || ::SetEndOfFile(file) == 0) {
    error = ::GetLastError();
  }
  if (error == 0) error = WriteAll(file, record.content, record.contentLength);
  if (error == 0 && ::FlushFileBuffers(file) == 0) error = ::GetLastError();
  ::CloseHandle(file);
  if (error != 0) return Lost(RecordLoss::kWriteFailed, error);
  return {RecordWay::kWrittenInPlace, RecordLoss::kNone, 0};
}

enum class Attempt { kDone, kAgain };

HANDLE CreateNew(const char* name) {
  return ::CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Writes and flushes the record under its unfinished name and only then moves it onto the final
// one, so on this path the old record stays until the new one is complete. kDone comes with
// outcome set; kAgain leaves it untouched.
Attempt TryNewFile(const RecordFile& record, RecordOutcome& outcome) {
  HANDLE file = CreateNew(record.unfinishedName);
  if (file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS) {
    // The name carries this process's id: what holds it is a leftover.
    ::DeleteFileA(record.unfinishedName);
    file = CreateNew(record.unfinishedName);
  }
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    outcome = TakesNoNewFile(error) ? WriteInPlace(record, error)
                                    : Lost(RecordLoss::kNewFileRefused, error);
    return Attempt::kDone;
  }
  DWORD error = WriteAll(file, record.content, record.contentLength);
  if (error == 0 && ::FlushFileBuffers(file) == 0) error = ::GetLastError();
  ::CloseHandle(file);
  if (error != 0) {
    ::DeleteFileA(record.unfinishedName);
    // The partial file is already deleted here, so its space can serve the rewrite of the old
    // record.
    outcome =
        DiskFull(error) ? WriteInPlace(record, error) : Lost(RecordLoss::kNewFileRefused, error);
    return Attempt::kDone;
  }
  // A read-only file gives way to the record as it does on POSIX systems,
  // where only the directory's permissions decide.
  const DWORD attributes = ::GetFileAttributesA(record.name);
  const bool directory =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool readOnlyFile = attributes != INVALID_FILE_ATTRIBUTES && !directory &&
                            (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  // MoveFileEx does not replace a read-only file; the attribute is put back below if the move
  // fails.
  if (readOnlyFile) ::SetFileAttributesA(record.name, attributes & ~FILE_ATTRIBUTE_READONLY);
  if (!directory && ::MoveFileExA(record.unfinishedName, record.name,
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
    outcome = {RecordWay::kReplaced, RecordLoss::kNone, 0};
    return Attempt::kDone;
  }
  // No move is tried onto a directory, so there is no last error to read and one is supplied.
  // Otherwise it is read now, before the calls below can overwrite it.
  error = directory ? ERROR_ACCESS_DENIED : ::GetLastError();
  if (readOnlyFile) ::SetFileAttributesA(record.name, attributes);
  ::DeleteFileA(record.unfinishedName);
  // The unfinished file vanished between its closing and the move, so it is worth writing anew.
  if (error == ERROR_FILE_NOT_FOUND) return Attempt::kAgain;
  outcome = Lost(directory ? RecordLoss::kDirectoryOfThatName : RecordLoss::kNameNotTaken, error);
  return Attempt::kDone;
}

bool ProcessGone(long pid) {
  const HANDLE process =
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // Windows gives this error for an id that no process has. Any other refusal, such as denied
  // access, counts as still running, and the leftover stays.
  if (process == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool gone = ::GetExitCodeProcess(process, &code) != 0 && code != STILL_ACTIVE;
  ::CloseHandle(process);
  return gone;
}

}  // namespace

RecordOutcome WriteRecordFile(const RecordFile& record) {
  // The answer if all three attempts end in kAgain.
  RecordOutcome outcome = Lost(RecordLoss::kNameNotTaken, ERROR_FILE_NOT_FOUND);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (TryNewFile(record, outcome) == Attempt::kDone) return outcome;
  }
  return outcome;
}

void RemoveUnfinishedRecords(std::string_view name) {
  const std::string prefix = UnfinishedRecordPrefix(name);
  WIN32_FIND_DATAA found{};
  const HANDLE search = ::FindFirstFileA((prefix + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  const long self = CurrentProcessId();
  do {
    const long pid = LeftoverProcessId(found.cFileName, prefix);
    // The own id is passed over so that this run's unfinished file is not taken for a leftover. In
    // a do loop, continue still evaluates the condition, so the search moves on.
    if (pid <= 0 || pid == self || !ProcessGone(pid)) continue;
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
      // A file that a running process still holds open refuses to go.
      ::DeleteFileA(found.cFileName);
    }
  } while (::FindNextFileA(search, &found) != 0);
  ::FindClose(search);
}

long CurrentProcessId() { return static_cast<long>(::GetCurrentProcessId()); }

std::string SystemReasonText(int error) { return std::system_category().message(error); }

}  // namespace velmorat
