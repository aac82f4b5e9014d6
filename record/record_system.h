// The system's half of the record writer (record.h): one attempt at the
// new file, what the scan for leftovers needs to see and remove, and the
// directory's lock (record_lock.h). Only record/ uses it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "record/record.h"

namespace velmorat {

// One attempt at the record through the new file `unfinished`, or the
// rewrite in place where the directory takes no new file. `again`: try
// another name; something already held this one (left as it is), or
// another run removed the new file before it took the name (that run
// thought it a leftover). `outcome` says what is left if no attempt is made
// any more. Calls only what a signal handler may.
struct RecordAttempt {
  bool again = false;
  RecordWriteResult outcome;
};
RecordAttempt TryNewRecordFile(const RecordFile& record, const char* unfinished);

// The names in the current directory that start with `prefix`.
std::vector<std::string> EntriesStartingWith(std::string_view prefix);

// Whether no process of that id runs any more.
bool ProcessGone(long pid);

// Removes `name` when it is a plain file; a link, a directory or a device
// stays.
void RemoveIfPlainFile(const std::string& name);

// The current directory's lock (record_lock.h), opened but not yet taken:
// the directory's descriptor, or the mutex's handle; kNoRecordLock, with
// the system's code in `error`, when it cannot be opened. What these three
// call a signal handler may call too.
inline constexpr std::intptr_t kNoRecordLock = -1;
std::intptr_t OpenRecordLock(int& error);

enum class RecordLockTry { kTaken, kBusy, kFailed };
RecordLockTry TryTakeRecordLock(std::intptr_t lock, int& error);

// Releases the lock when `taken`, and closes what OpenRecordLock opened.
void CloseRecordLock(std::intptr_t lock, bool taken);

}  // namespace velmorat
