// The record on a Windows file system. A file opened without sharing
// cannot be removed by another run while this one writes it; the new file
// takes the name with MoveFileEx, written through to the disk.
#include <windows.h>

#include <memory>
#include <utility>

#include "base/handle_win32.h"
#include "record/record_system.h"
#include "record/whole_write_win32.h"

namespace velmorat {

namespace {

RecordWriteResult Lost(RecordLoss loss, DWORD error) {
  return RecordLossCause{loss, static_cast<int>(error)};
}

bool TakesNoNewFile(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT || error == ERROR_DISK_FULL ||
         error == ERROR_HANDLE_DISK_FULL;
}

bool DiskFull(DWORD error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

RecordWriteResult WriteInPlace(const RecordFile& record, DWORD whyNoNewFile) {
  const DWORD attributes = ::GetFileAttributesA(record.name);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return Lost(RecordLoss::kNoNewFileAndNoOldOne, whyNoNewFile);
  }
  // The link itself is opened, never what it leads to.
  const UniqueHandle file(::CreateFileA(record.name, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) {
    const DWORD error = ::GetLastError();
    const bool unsafe =
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0;
    return unsafe ? Lost(RecordLoss::kNoNewFileAndOldOneUnsafe, whyNoNewFile)
                  : Lost(RecordLoss::kNoNewFileAndOldOneRefused, error);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(file.get()) != FILE_TYPE_DISK ||
      ::GetFileInformationByHandle(file.get(), &info) == 0 ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      info.nNumberOfLinks != 1) {
    return Lost(RecordLoss::kNoNewFileAndOldOneUnsafe, whyNoNewFile);
  }
  DWORD error = 0;
  LARGE_INTEGER start{};
  if (::SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN) == 0 ||
      ::SetEndOfFile(file.get()) == 0) {
    error = ::GetLastError();
  }
  if (error == 0) error = WriteAll(file.get(), record.content, record.contentLength);
  if (error == 0 && ::FlushFileBuffers(file.get()) == 0) error = ::GetLastError();
  if (error != 0) return Lost(RecordLoss::kWriteFailed, error);
  return RecordWay::kWrittenInPlace;
}

RecordAttempt Final(RecordWriteResult outcome) { return {false, outcome}; }

UniqueHandle CreateNew(const char* name) {
  return UniqueHandle(
      ::CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The content written and flushed to the new file, which is closed
// before it takes the name. Returns 0, or the error that stopped it.
DWORD WriteNewFile(UniqueHandle file, const RecordFile& record) {
  DWORD error = WriteAll(file.get(), record.content, record.contentLength);
  if (error == 0 && ::FlushFileBuffers(file.get()) == 0) error = ::GetLastError();
  return error;
}

}  // namespace

RecordAttempt TryNewRecordFile(const RecordFile& record, const char* unfinished) {
  UniqueHandle file = CreateNew(unfinished);
  if (!file.valid()) {
    const DWORD error = ::GetLastError();
    // Whatever holds the name is someone else's: it stays, and another
    // random part is tried. A directory of that name refuses with "access
    // denied".
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
        (error == ERROR_ACCESS_DENIED &&
         ::GetFileAttributesA(unfinished) != INVALID_FILE_ATTRIBUTES)) {
      return {true, Lost(RecordLoss::kNewFileRefused, error)};
    }
    return Final(TakesNoNewFile(error) ? WriteInPlace(record, error)
                                       : Lost(RecordLoss::kNewFileRefused, error));
  }
  DWORD error = WriteNewFile(std::move(file), record);
  if (error != 0) {
    ::DeleteFileA(unfinished);
    return Final(DiskFull(error) ? WriteInPlace(record, error)
                                 : Lost(RecordLoss::kNewFileRefused, error));
  }
  // A read-only file gives way to the record as it does on POSIX systems,
  // where only the directory's permissions decide.
  const DWORD attributes = ::GetFileAttributesA(record.name);
  const bool directory =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool readOnlyFile = attributes != INVALID_FILE_ATTRIBUTES && !directory &&
                            (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnlyFile) ::SetFileAttributesA(record.name, attributes & ~FILE_ATTRIBUTE_READONLY);
  if (!directory && ::MoveFileExA(unfinished, record.name,
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
    return Final(RecordWay::kReplaced);
  }
  error = directory ? ERROR_ACCESS_DENIED : ::GetLastError();
  if (readOnlyFile) ::SetFileAttributesA(record.name, attributes);
  ::DeleteFileA(unfinished);
  if (error == ERROR_FILE_NOT_FOUND) return {true, Lost(RecordLoss::kNameNotTaken, error)};
  return Final(
      Lost(directory ? RecordLoss::kDirectoryOfThatName : RecordLoss::kNameNotTaken, error));
}

std::vector<std::string> EntriesStartingWith(std::string_view prefix) {
  std::vector<std::string> found;
  WIN32_FIND_DATAA entry{};
  const HANDLE search = ::FindFirstFileA((std::string(prefix) + "*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return found;
  // A search is closed with FindClose, not CloseHandle.
  const std::unique_ptr<void, BOOL(WINAPI*)(HANDLE)> closed(search, ::FindClose);
  do {
    found.emplace_back(entry.cFileName);
  } while (::FindNextFileA(search, &entry) != 0);
  return found;
}

bool ProcessGone(long pid) {
  const UniqueHandle process(
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  if (!process.valid()) return ::GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  return ::GetExitCodeProcess(process.get(), &code) != 0 && code != STILL_ACTIVE;
}

// A file that a running process still holds open refuses to go.
void RemoveIfPlainFile(const std::string& name) {
  const DWORD attributes = ::GetFileAttributesA(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
    ::DeleteFileA(name.c_str());
  }
}

}  // namespace velmorat
