#include "record/failure_record.h"

#include <new>

namespace velmorat {

Result<RecordFile> PrepareFailureRecord() {
  return ComposeRecordFile(kFailureRecordName, kFailureRecordContent);
}

namespace {

// The record as it was left, and then what killed runs left of earlier
// ones removed.
Result<RecordWay> LeftThenTidied(const RecordFile& record, const RecordWriteResult& written) {
  if (!written) return Problem{failures::kDeviceIoError, RecordLossText(written.loss())};
  try {
    RemoveUnfinishedRecords(record.name);
  } catch (const std::bad_alloc&) {
    // The record's own catch, apart from the run's: the record is whole once
    // written, and the removal of what killed runs left is only tidying.
    // Memory that runs out there must not pass for a record that was not
    // left, nor keep the run from moving its phase on; the leftovers wait
    // for the next record.
  }
  return *written;
}

}  // namespace

Result<RecordWay> LeaveFailureRecord(const Result<RecordFile>& prepared) {
  if (!prepared) return prepared.problem();
  return LeftThenTidied(*prepared, WriteRecordFile(*prepared));
}

Result<RecordWay> KeepFailureRecord(const Result<RecordFile>& prepared,
                                    const LaidDownRecord& laid) {
  if (!prepared) return prepared.problem();
  return LeftThenTidied(*prepared, KeepLaidDownRecord(*prepared, laid));
}

std::string FailureRecordLossLine(const Problem& problem) {
  return std::string(kFailureRecordName) + " could not be written: " + problem.detail;
}

std::string FailureRecordRemovalLine(const Problem& problem) {
  return std::string(kFailureRecordName) + " could not be removed: " + problem.detail;
}

}  // namespace velmorat
