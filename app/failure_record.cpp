#include "app/failure_record.h"

#include "frames/encoders.h"
#include "lifecycle/run_end.h"
#include "record/record.h"

namespace velmorat {

std::string FailureRecordContent() { return FormatInteger(kFailureRecordCode) + " \r\n"; }

void PrepareFailureRecordForSignals() {
  PrepareFailureRecord(kFailureRecordName, FailureRecordContent());
  EnterRunPhase(RunPhase::kDelivering);
}

std::optional<std::string> WriteFailureRecord() {
  std::optional<RecordOutcome> outcome;
  if (PrepareFailureRecord(kFailureRecordName, FailureRecordContent())) {
    outcome = LeaveFailureRecord();
  }
  if (outcome && outcome->way != RecordWay::kLost) return std::nullopt;
  const std::string why = outcome ? RecordLossText(*outcome) : "the name does not fit";
  return std::string(kFailureRecordName) + " could not be written: " + why;
}

}  // namespace velmorat
