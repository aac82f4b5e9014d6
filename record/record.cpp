#include "record/record.h"

#include "base/process_id.h"
#include "base/signal_safe_text.h"
#include "base/system_error_text.h"
#include "record/record_system.h"

namespace velmorat {

namespace {

constexpr std::string_view kUnfinishedPrefix = "velmorat-unfinished-";

// Attempts at the new file when another run removed it before it took the
// name (that run thought it a leftover).
constexpr int kAttempts = 3;

}  // namespace

bool ComposeRecordFile(std::string_view name, std::string_view content, RecordFile& record) {
  record = RecordFile{};
  if (content.size() > sizeof record.content) return false;
  std::size_t length = 0;
  if (!AppendText(record.name, sizeof record.name, length, name)) return false;
  length = 0;
  if (!AppendText(record.unfinishedName, sizeof record.unfinishedName, length, kUnfinishedPrefix) ||
      !AppendText(record.unfinishedName, sizeof record.unfinishedName, length, name) ||
      !AppendText(record.unfinishedName, sizeof record.unfinishedName, length, ".") ||
      !AppendNumber(record.unfinishedName, sizeof record.unfinishedName, length,
                    CurrentProcessId())) {
    return false;
  }
  for (std::size_t i = 0; i < content.size(); ++i) record.content[i] = content[i];
  record.contentLength = content.size();
  return true;
}

std::string UnfinishedRecordPrefix(std::string_view name) {
  return std::string(kUnfinishedPrefix) + std::string(name) + ".";
}

std::string UnfinishedRecordName(std::string_view name, long pid) {
  return UnfinishedRecordPrefix(name) + std::to_string(pid);
}

long LeftoverProcessId(std::string_view entry, std::string_view prefix) {
  if (entry.size() <= prefix.size() || entry.substr(0, prefix.size()) != prefix) return 0;
  long pid = 0;
  for (const char c : entry.substr(prefix.size())) {
    if (c < '0' || c > '9' || pid > 100'000'000) return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

RecordOutcome WriteRecordFile(const RecordFile& record) {
  RecordAttempt attempt;
  for (int tried = 0; tried < kAttempts; ++tried) {
    attempt = TryNewRecordFile(record);
    if (!attempt.again) break;
  }
  return attempt.outcome;
}

void RemoveUnfinishedRecords(std::string_view name) {
  const std::string prefix = UnfinishedRecordPrefix(name);
  const long self = CurrentProcessId();
  for (const std::string& entry : EntriesStartingWith(prefix)) {
    const long pid = LeftoverProcessId(entry, prefix);
    // A run that is still writing its record keeps its file.
    if (pid <= 0 || pid == self || !ProcessGone(pid)) continue;
    RemoveIfPlainFile(entry);
  }
}

std::string RecordLossText(const RecordOutcome& outcome) {
  std::string why;
  switch (outcome.loss) {
    case RecordLoss::kNone:
      return {};
    case RecordLoss::kNoNewFileAndNoOldOne:
      why = "the directory takes no new file";
      break;
    case RecordLoss::kNoNewFileAndOldOneUnsafe:
      why = "the directory takes no new file, and the old one is no plain file of one link";
      break;
    case RecordLoss::kNoNewFileAndOldOneRefused:
      why = "the directory takes no new file, and the old one cannot be rewritten";
      break;
    case RecordLoss::kNewFileRefused:
      why = "no new file";
      break;
    case RecordLoss::kDirectoryOfThatName:
      why = "a directory of that name is never replaced";
      break;
    case RecordLoss::kNameNotTaken:
      why = "the new file could not take the name";
      break;
    case RecordLoss::kWriteFailed:
      why = "the rewrite failed";
      break;
  }
  return why + ": " + SystemErrorText(outcome.error);
}

}  // namespace velmorat
