// The failure record "KASA.ERR" that the register's callers look for when
// the register did not take a command: its name, its six bytes, the copy
// composed ahead and the one order in which it is left, the same on every
// system.
//
// The copy is composed before the command starts on its way, so that
// leaving it allocates nothing until the record is whole. Leaving it writes
// the copy (record.h: the name only ever holds the whole record), then
// removes what killed runs left; only once both are done may the run count
// the record as left. A run that must not be ended halfway holds its ending
// signals around the whole of it (lifecycle/end_signals.h).
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "record/laid_down_record.h"
#include "record/record.h"

namespace velmorat {

inline constexpr std::string_view kFailureRecordName = "KASA.ERR";

// One line of a text file, as the callers read it: the code 20 with the
// blank a number keeps for its sign, one blank, CR LF.
inline constexpr std::string_view kFailureRecordContent = " 20 \r\n";

// The record composed for this process, ready to be left; a Problem when
// it cannot be (a name that does not fit).
Result<RecordFile> PrepareFailureRecord();

// Writes the prepared record, then removes what killed runs left of
// earlier ones. When `prepared` holds a Problem, that is the answer.
Result<RecordWay> LeaveFailureRecord(const Result<RecordFile>& prepared);

// Keeps the record laid down before the command went out
// (laid_down_record.h), or writes the prepared one where the name no
// longer holds it, then removes what killed runs left, as
// LeaveFailureRecord does. When `prepared` holds a Problem, that is the
// answer.
Result<RecordWay> KeepFailureRecord(const Result<RecordFile>& prepared, const LaidDownRecord& laid);

// The one line for a user when the record was lost:
// "KASA.ERR could not be written: <why>".
std::string FailureRecordLossLine(const Problem& problem);

// The words after "accepted; " when the record laid down would not go:
// "KASA.ERR could not be removed: <why>".
std::string FailureRecordRemovalLine(const Problem& problem);

}  // namespace velmorat
