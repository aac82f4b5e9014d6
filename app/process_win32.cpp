#include <windows.h>

#include <cstdlib>

#include "app/process.h"

namespace velmorat {

// Windows hands out no handle in place of a missing standard one.
void KeepStandardStreamsOpen() {}

bool StandardInputIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

namespace {

std::string Utf8FromWide(const wchar_t* wide) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string utf8(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), size, nullptr, nullptr);
  utf8.pop_back();  // the terminating NUL
  return utf8;
}

// CommandLineToArgvW's array, given back with LocalFree. shell32 is loaded
// only for a run that asks for a code page: linked, it would be loaded at
// the start of every run.
struct WideArguments {
  wchar_t** words = nullptr;
  int count = 0;
  HMODULE shell = nullptr;
  WideArguments() {
    shell = ::LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (shell == nullptr) return;
    using Splitter = wchar_t**(WINAPI*)(const wchar_t*, int*);
    // Through void (*)(), the one function type any other converts from
    // without a warning about incompatible types.
    const auto split = reinterpret_cast<Splitter>(
        reinterpret_cast<void (*)()>(::GetProcAddress(shell, "CommandLineToArgvW")));
    if (split != nullptr) words = split(::GetCommandLineW(), &count);
  }
  ~WideArguments() {
    if (words != nullptr) ::LocalFree(words);
    if (shell != nullptr) ::FreeLibrary(shell);
  }
  WideArguments(const WideArguments&) = delete;
  WideArguments& operator=(const WideArguments&) = delete;
};

}  // namespace

// A wide command line that splits into other words than argv has is not
// trusted: argv stays as it is.
std::optional<std::vector<std::string>> ArgumentsInUtf8(int argc, char**) {
  const WideArguments wide;
  if (wide.words == nullptr || wide.count != argc) return std::nullopt;
  std::vector<std::string> arguments;
  for (int i = 1; i < wide.count; ++i) arguments.push_back(Utf8FromWide(wide.words[i]));
  return arguments;
}

// The system's own lookup, name by name: it matches names without regard to
// case, as Windows does.
std::map<int, std::string> NumberedVariables(std::string_view prefix, int highest) {
  std::map<int, std::string> found;
  for (int number = 1; number <= highest; ++number) {
    const std::string name = std::string(prefix) + std::to_string(number);
    if (const char* value = std::getenv(name.c_str())) found.emplace(number, value);
  }
  return found;
}

}  // namespace velmorat
