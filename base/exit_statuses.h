// Every exit status the driver ends with, each number once. What each one
// tells the caller, and which wins when two apply, is the table of
// README.md's "Exit statuses" (in full: docs/exit-status.md); a number
// changed here changes what a point-of-sale program reads from the driver,
// so the table changes with it.
#pragma once

namespace velmorat {

inline constexpr int kExitNormal = 0;
// The failure record was owed and could not be written: the caller would
// otherwise read the missing "KASA.ERR" as success.
inline constexpr int kExitRecordLost = 1;
inline constexpr int kExitOptionsError = 2;

// With --exit-status, the codes of <sysexits.h> that fit the outcome.
inline constexpr int kExitRefused = 65;         // EX_DATAERR: nothing sent
inline constexpr int kExitDeviceUnusable = 69;  // EX_UNAVAILABLE: nothing sent
inline constexpr int kExitNotAccepted = 74;     // EX_IOERR: sent, not taken

// A run ended by signal N exits 128 + N, as a shell tells a program that
// the signal ended.
inline constexpr int kExitSignalBase = 128;

// The run could not go on: the internal failure report, or a failed start.
inline constexpr int kExitUnexpectedFailure = 255;

}  // namespace velmorat
