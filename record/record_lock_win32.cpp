// The record's lock on Windows: a named mutex for the current directory,
// which the system releases (abandoned) when a run dies holding it.
#include <windows.h>

#include <cstddef>

#include "record/record_system.h"

namespace velmorat {

namespace {

constexpr wchar_t kMutexPrefix[] = L"Local\\velmorat-record-";
constexpr wchar_t kHexDigits[] = L"0123456789ABCDEF";
// A directory of a longer path goes without the lock.
constexpr DWORD kLongestDirectory = 4096;

// FNV-1a over the UTF-16 code units, low byte first.
std::uint64_t HashOf(const wchar_t* text, std::size_t length) {
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (std::size_t i = 0; i < length; ++i) {
    const auto unit = static_cast<unsigned>(static_cast<std::uint16_t>(text[i]));
    for (const unsigned byte : {unit & 0xFFu, unit >> 8u}) {
      hash ^= byte;
      hash *= 0x100000001B3ULL;
    }
  }
  return hash;
}

}  // namespace

std::intptr_t OpenRecordLock(int& error) {
  wchar_t directory[kLongestDirectory];
  const DWORD length = ::GetCurrentDirectoryW(kLongestDirectory, directory);
  if (length == 0 || length >= kLongestDirectory) {
    error = length == 0 ? static_cast<int>(::GetLastError()) : ERROR_FILENAME_EXCED_RANGE;
    return kNoRecordLock;
  }
  wchar_t upper[kLongestDirectory];
  const int upperLength =
      ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, directory, static_cast<int>(length),
                      upper, kLongestDirectory, nullptr, nullptr, 0);
  if (upperLength <= 0) {
    error = static_cast<int>(::GetLastError());
    return kNoRecordLock;
  }
  wchar_t name[sizeof kMutexPrefix / sizeof kMutexPrefix[0] + 16];
  std::size_t at = 0;
  for (const wchar_t* c = kMutexPrefix; *c != L'\0'; ++c) name[at++] = *c;
  const std::uint64_t hash = HashOf(upper, static_cast<std::size_t>(upperLength));
  for (int shift = 60; shift >= 0; shift -= 4) name[at++] = kHexDigits[(hash >> shift) & 0xF];
  name[at] = L'\0';
  const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name);
  if (mutex == nullptr) {
    error = static_cast<int>(::GetLastError());
    return kNoRecordLock;
  }
  return reinterpret_cast<std::intptr_t>(mutex);
}

// An abandoned mutex was left by a run that died holding it: it is ours now.
RecordLockTry TryTakeRecordLock(std::intptr_t lock, int& error) {
  switch (::WaitForSingleObject(reinterpret_cast<HANDLE>(lock), 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
      return RecordLockTry::kTaken;
    case WAIT_TIMEOUT:
      return RecordLockTry::kBusy;
    default:
      error = static_cast<int>(::GetLastError());
      return RecordLockTry::kFailed;
  }
}

void CloseRecordLock(std::intptr_t lock, bool taken) {
  const HANDLE mutex = reinterpret_cast<HANDLE>(lock);
  if (taken) ::ReleaseMutex(mutex);
  ::CloseHandle(mutex);
}

}  // namespace velmorat
