#include "record/failure_record.h"

#include <new>

namespace velmorat {

Result<RecordFile> PrepareFailureRecord() {
  return ComposeRecordFile(kFailureRecordName, kFailureRecordContent);
}

Result<RecordWay> LeaveFailureRecord(const Result<RecordFile>& prepared) {
  if (!prepared) return prepared.problem();
  const RecordWriteResult written = WriteRecordFile(*prepared);
  if (!written) return Problem{failures::kDeviceIoError, RecordLossText(written.loss())};
  try {
    RemoveUnfinishedRecords(prepared->name);
  } catch (const std::bad_alloc&) {
    // The record's own catch, apart from the run's: the record is whole once
    // written, and the removal of what killed runs left is only tidying.
    // Memory that runs out there must not pass for a record that was not
    // left, nor keep the run from moving its phase on; the leftovers wait
    // for the next record.
  }
  return *written;
}

std::string FailureRecordLossLine(const Problem& problem) {
  return std::string(kFailureRecordName) + " could not be written: " + problem.detail;
}

}  // namespace velmorat
