#include "record/record.h"

#include <chrono>
#include <cstdint>

#include "base/process_id.h"
#include "base/signal_safe_text.h"
#include "base/system_error_text.h"
#include "base/system_random.h"
#include "record/record_system.h"

namespace velmorat {

namespace {

constexpr std::string_view kUnfinishedPrefix = "velmorat-unfinished-";
constexpr char kHexDigits[] = "0123456789abcdef";

// The largest process id either system hands out is far below this.
constexpr long kLargestProcessId = 999'999'999;

// Bytes for the random parts when the system gives none: the name can then
// be guessed by one who knows the moment of the start, and still the
// writer tries the other parts before it gives up.
void FillFromTheClock(unsigned char* bytes, std::size_t count) {
  std::uint64_t state =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  state ^= static_cast<std::uint64_t>(CurrentProcessId()) << 32;
  state ^= reinterpret_cast<std::uintptr_t>(bytes);
  for (std::size_t i = 0; i < count; ++i) {
    // splitmix64, one byte of each step.
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    bytes[i] = static_cast<unsigned char>(z ^ (z >> 31));
  }
}

bool IsRandomPart(std::string_view part) {
  if (part.size() != kRandomPartLength) return false;
  for (const char c : part) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

Result<RecordFile> ComposeRecordFile(std::string_view name, std::string_view content) {
  const Problem doesNotFit{failures::kBadFileNameOrNumber, "the name does not fit"};
  RecordFile record;
  if (content.size() > sizeof record.content) return doesNotFit;
  std::size_t length = 0;
  if (AppendText(record.name, sizeof record.name, length, name) != TextFit::kFits)
    return doesNotFit;
  length = 0;
  const auto fits = [](TextFit fit) { return fit == TextFit::kFits; };
  char* const stem = record.unfinishedStem;
  const std::size_t room = sizeof record.unfinishedStem;
  if (!fits(AppendText(stem, room, length, kUnfinishedPrefix)) ||
      !fits(AppendText(stem, room, length, name)) || !fits(AppendText(stem, room, length, ".")) ||
      !fits(AppendNumber(stem, room, length, CurrentProcessId())) ||
      !fits(AppendText(stem, room, length, ".")) ||
      length + kRandomPartLength + 1 > kRecordNameRoom) {
    return doesNotFit;
  }
  unsigned char random[kUnfinishedNameChoices * kRandomPartLength / 2];
  if (!FillWithSystemRandom(random, sizeof random)) FillFromTheClock(random, sizeof random);
  for (int choice = 0; choice < kUnfinishedNameChoices; ++choice) {
    for (std::size_t i = 0; i < kRandomPartLength; ++i) {
      const unsigned char byte =
          random[(static_cast<std::size_t>(choice) * kRandomPartLength + i) / 2];
      record.randomParts[choice][i] = kHexDigits[i % 2 == 0 ? byte >> 4 : byte & 0x0F];
    }
  }
  for (std::size_t i = 0; i < content.size(); ++i) record.content[i] = content[i];
  record.contentLength = content.size();
  return record;
}

void UnfinishedNameOf(const RecordFile& record, int choice, char (&unfinished)[kRecordNameRoom]) {
  std::size_t length = 0;
  unfinished[0] = '\0';
  // Fits: ComposeRecordFile left room for the random part.
  AppendText(unfinished, sizeof unfinished, length, record.unfinishedStem);
  AppendText(unfinished, sizeof unfinished, length,
             std::string_view(record.randomParts[choice], kRandomPartLength));
}

std::string UnfinishedRecordPrefix(std::string_view name) {
  return std::string(kUnfinishedPrefix) + std::string(name) + ".";
}

std::string UnfinishedRecordName(std::string_view name, long pid, std::string_view randomPart) {
  return UnfinishedRecordPrefix(name) + std::to_string(pid) + "." + std::string(randomPart);
}

long LeftoverProcessId(std::string_view entry, std::string_view prefix) {
  if (entry.size() <= prefix.size() || entry.substr(0, prefix.size()) != prefix) return 0;
  const std::string_view rest = entry.substr(prefix.size());
  const std::size_t dot = rest.find('.');
  if (dot == std::string_view::npos || dot == 0 || rest[0] == '0') return 0;
  if (!IsRandomPart(rest.substr(dot + 1))) return 0;
  long pid = 0;
  for (const char c : rest.substr(0, dot)) {
    if (c < '0' || c > '9' || pid > kLargestProcessId / 10) return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

RecordWriteResult WriteRecordFile(const RecordFile& record) {
  RecordAttempt attempt{false, RecordLossCause{}};
  for (int choice = 0; choice < kUnfinishedNameChoices; ++choice) {
    char unfinished[kRecordNameRoom];
    UnfinishedNameOf(record, choice, unfinished);
    attempt = TryNewRecordFile(record, unfinished);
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

std::string RecordLossText(const RecordLossCause& loss) {
  std::string why;
  switch (loss.kind) {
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
  return why + ": " + SystemErrorText(loss.error);
}

}  // namespace velmorat
