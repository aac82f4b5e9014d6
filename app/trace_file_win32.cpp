#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <system_error>

#include "app/trace_file.h"

namespace velmorat {

namespace {

constexpr std::uint64_t kFileTimeTicksPerMicrosecond = 10;
constexpr std::uint64_t kFileTimeTicksPerSecond = 10'000'000;

// Closes the trace file when the last copy of the sink goes.
struct TraceFile {
  HANDLE handle = INVALID_HANDLE_VALUE;
  ~TraceFile() {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};

std::uint64_t Ticks(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

// With append access alone the system puts every write whole at the end of
// the file, whoever else appends; other runs may open it meanwhile.
TraceSink AppendingFile(const std::string& path, std::string& reason) {
  auto file = std::make_shared<TraceFile>();
  // A link is opened as itself, and then refused: the trace goes to no file
  // that a link planted at the name leads to. Only a disk file: a pipe
  // whose reader does not read would hold every write.
  file->handle =
      ::CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file->handle == INVALID_HANDLE_VALUE) {
    reason = std::system_category().message(static_cast<int>(::GetLastError()));
    return {};
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(file->handle, &info) != 0 &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    reason = "a symbolic link, which the trace does not follow";
    return {};
  }
  if (::GetFileType(file->handle) != FILE_TYPE_DISK) {
    reason = "not a plain file";
    return {};
  }
  return [file](std::string_view text) {
    DWORD written = 0;
    ::WriteFile(file->handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  };
}

std::string LocalTimestamp() {
  FILETIME universal{};
  ::GetSystemTimePreciseAsFileTime(&universal);
  FILETIME local{};
  SYSTEMTIME parts{};
  if (::FileTimeToLocalFileTime(&universal, &local) == 0 ||
      ::FileTimeToSystemTime(&local, &parts) == 0) {
    return "0000-00-00 00:00:00.000000";
  }
  const auto microseconds = static_cast<unsigned long>(Ticks(local) % kFileTimeTicksPerSecond /
                                                       kFileTimeTicksPerMicrosecond);
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%06lu",
                static_cast<unsigned>(parts.wYear), static_cast<unsigned>(parts.wMonth),
                static_cast<unsigned>(parts.wDay), static_cast<unsigned>(parts.wHour),
                static_cast<unsigned>(parts.wMinute), static_cast<unsigned>(parts.wSecond),
                microseconds);
  return text;
}

long ProcessId() { return static_cast<long>(::GetCurrentProcessId()); }

}  // namespace velmorat
