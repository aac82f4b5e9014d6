/*
 * Prepares the failure record in fixed buffers and puts the loss of one into words.
 * ComposeRecordFile fills a RecordFile with the final name, the unfinished name and the content,
 * through append steps that check the room before they write, so that WriteRecordFile has no
 * strings left to build. RecordLossText turns the RecordOutcome of that write into text for a
 * message.
 */
#include "lifecycle/failure_record.h"

namespace velmorat {

namespace {

constexpr std::string_view kUnfinishedPrefix = "velmorat-unfinished-";

// Appends `text` at `length`, keeping a terminating zero; false when it
// does not fit.
bool Append(char* out, std::size_t room, std::size_t& length, std::string_view text) {
  // The 1 is for the terminating zero: with room 8 and length 5, two more characters fit and three
  // do not. A text that does not fit leaves buffer and length as they were.
  if (length + text.size() + 1 > room) return false;
  for (const char c : text) out[length++] = c;
  out[length] = '\0';
  return true;
}

// Digits come out lowest first, 507 as 7, 0, 5, and are turned round before the append. A negative
// number is written as 0.
bool AppendNumber(char* out, std::size_t room, std::size_t& length, long number) {
  char digits[24];
  std::size_t count = 0;
  unsigned long rest = number < 0 ? 0ul : static_cast<unsigned long>(number);
  do {
    digits[count++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  char reversed[24];
  for (std::size_t i = 0; i < count; ++i) reversed[i] = digits[count - 1 - i];
  return Append(out, room, length, std::string_view(reversed, count));
}

}  // namespace

bool ComposeRecordFile(std::string_view name, std::string_view content, RecordFile& record) {
  record = RecordFile{};
  if (content.size() > sizeof record.content) return false;
  std::size_t length = 0;
  if (!Append(record.name, sizeof record.name, length, name)) return false;
  length = 0;
  // KASA.ERR in process 4120 gives velmorat-unfinished-KASA.ERR.4120; the id keeps two running
  // processes from sharing one unfinished file.
  if (!Append(record.unfinishedName, sizeof record.unfinishedName, length, kUnfinishedPrefix) ||
      !Append(record.unfinishedName, sizeof record.unfinishedName, length, name) ||
      !Append(record.unfinishedName, sizeof record.unfinishedName, length, ".") ||
      !AppendNumber(record.unfinishedName, sizeof record.unfinishedName, length,
                    CurrentProcessId())) {
    return false;
  }
  for (std::size_t i = 0; i < content.size(); ++i) record.content[i] = content[i];
  record.contentLength = content.size();
  return true;
}

// The allocating twin of the name built in ComposeRecordFile; both must keep the same spelling.
std::string UnfinishedRecordName(std::string_view name, long pid) {
  return std::string(kUnfinishedPrefix) + std::string(name) + "." + std::to_string(pid);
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
  return why + ": " + SystemReasonText(outcome.error);
}

}  // namespace velmorat
