#include <windows.h>

#include <memory>

#include "app/setup_problem.h"
#include "app/trace_file.h"
#include "base/handle_win32.h"
#include "base/system_error_text.h"

namespace velmorat {

namespace {

// Closes the trace file when the last copy of the sink goes.
struct TraceFile {
  UniqueHandle handle;
};

std::string FileTypeRefusal(DWORD type) {
  switch (type) {
    case FILE_TYPE_CHAR:
      return TraceTargetRefusal(TraceTarget::kCharacterDevice);
    case FILE_TYPE_PIPE:
      return "a pipe or a socket, which would hold every write";
    default:
      return TraceTargetRefusal(TraceTarget::kOther);
  }
}

}  // namespace

// With append access alone the system puts every write whole at the end of
// the file, whoever else appends; other runs may open it meanwhile.
Result<TraceSink> AppendingFile(const std::string& path) {
  // Opening a device may act on it (a serial port raises its modem lines):
  // a device's name is refused before anything is opened.
  if (IsWindowsDeviceName(path)) return SetupProblem(TraceTargetRefusal(TraceTarget::kDeviceName));
  auto file = std::make_shared<TraceFile>();
  // A link is opened as itself, and then refused: the trace goes to no file
  // that a link planted at the name leads to. Only a disk file: a pipe
  // whose reader does not read would hold every write.
  file->handle.Reset(::CreateFileA(path.c_str(), FILE_APPEND_DATA,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file->handle.valid()) {
    const DWORD error = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return SetupProblem(TraceTargetRefusal(TraceTarget::kDirectory));
    }
    return SetupProblem(SystemErrorText(static_cast<int>(error)));
  }
  const DWORD type = ::GetFileType(file->handle.get());
  if (type != FILE_TYPE_DISK) return SetupProblem(FileTypeRefusal(type));
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(file->handle.get(), &info) != 0 &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return SetupProblem(TraceTargetRefusal(TraceTarget::kSymbolicLink));
  }
  return TraceSink([file](std::string_view text) {
    DWORD written = 0;
    ::WriteFile(file->handle.get(), text.data(), static_cast<DWORD>(text.size()), &written,
                nullptr);
  });
}

}  // namespace velmorat
