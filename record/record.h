// record/: writing a small record file in the current directory so that the name
// only ever holds the whole record, never follows a link, never writes
// through to another file or a device, and never waits on a pipe or a lock.
//
// The record goes to a new file of its own (created exclusively, never
// through a link, 0666 less the umask), is flushed to the disk, and then
// takes the name, replacing whatever the name held: a file, a link, a pipe,
// a device node. A directory of that name is never replaced. Only when the
// directory takes no new file (no permission, a read-only or full file
// system, a quota) is an existing plain file of that name with no other
// link rewritten in place.
//
// WriteRecordFile calls nothing that allocates or takes a lock, so that the
// handler of a signal that ends the run may use it too.
//
// The failure record that the register's callers look for, composed ahead
// and left in one order on every system, is failure_record.h; the record
// laid down before a command goes out and taken back when it is accepted,
// laid_down_record.h, with the directory's lock, record_lock.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velmorat {

enum class RecordWay {
  kReplaced,        // a new file took the name
  kWrittenInPlace,  // the directory takes no new file: the old file was rewritten
  kKeptLaidDown,    // the file laid down ahead (laid_down_record.h) stays, made durable
};

// Why a record was lost.
enum class RecordLoss {
  kNoNewFileAndNoOldOne,       // the directory takes no new file, the name holds nothing
  kNoNewFileAndOldOneUnsafe,   // ... and what the name holds is no plain file of one link
  kNoNewFileAndOldOneRefused,  // ... and the old file refuses the rewrite
  kNewFileRefused,             // the new file could not be made or written
  kDirectoryOfThatName,
  kNameNotTaken,  // the new file could not take the name
  kWriteFailed,   // the rewrite in place failed after it began
};

// What kept a record from its name. The writer runs inside a signal
// handler too, where a Problem (base/result.h) cannot be made: its reason
// is a string, and a string allocates. So the writer keeps this error of
// its own, the kind and the system's code and no text; RecordLossText puts
// it into words afterwards, outside the handler.
struct RecordLossCause {
  RecordLoss kind = RecordLoss::kNewFileRefused;
  int error = 0;  // the system's own code: errno, or GetLastError() on Windows
};

// The way the record took its name, or what kept it from it: a Result
// (base/result.h) whose failure holds no string.
class [[nodiscard]] RecordWriteResult {
 public:
  RecordWriteResult(RecordWay way) : way_(way) {}  // NOLINT: implicit on purpose
  RecordWriteResult(RecordLossCause loss) : loss_(loss), lost_(true) {}  // NOLINT

  bool ok() const { return !lost_; }
  explicit operator bool() const { return ok(); }

  // Only when ok().
  RecordWay value() const { return way_; }
  RecordWay operator*() const { return way_; }

  // Only when not ok().
  const RecordLossCause& loss() const { return loss_; }

 private:
  RecordWay way_ = RecordWay::kReplaced;
  RecordLossCause loss_;
  bool lost_ = false;
};

// Room for the names and the content of a record, fixed so that the
// handler of a signal finds them without allocating.
inline constexpr std::size_t kRecordNameRoom = 96;
inline constexpr std::size_t kRecordContentRoom = 32;

// The new file's name ends in a random part of this many lower-case hex
// digits, drawn from the system's randomness when the record is composed:
// another user of the directory cannot plant the name ahead. A name that
// is taken all the same is left as it is and the next part is tried.
inline constexpr std::size_t kRandomPartLength = 16;
inline constexpr int kUnfinishedNameChoices = 8;

// What to write. Both names are file names in the current directory.
struct RecordFile {
  char name[kRecordNameRoom] = {};
  // The new file, before it takes the name, is `unfinishedStem` and one of
  // the random parts: "velmorat-unfinished-<name>.<pid>.<random>". It
  // carries the process id and says what it is, for the rare one that a
  // killed process leaves.
  char unfinishedStem[kRecordNameRoom] = {};
  char randomParts[kUnfinishedNameChoices][kRandomPartLength] = {};
  char content[kRecordContentRoom] = {};
  std::size_t contentLength = 0;
};

// A record for `name` holding `content`, for this process, with random
// parts of its own; a Problem when either does not fit. Not for a signal
// handler: compose the record ahead.
Result<RecordFile> ComposeRecordFile(std::string_view name, std::string_view content);

// The name of the new file at try `choice` (0 to kUnfinishedNameChoices - 1),
// put together without allocating.
void UnfinishedNameOf(const RecordFile& record, int choice, char (&unfinished)[kRecordNameRoom]);

// The name of an unfinished record of `name` made by process `pid` with
// `randomPart`, and what the names of all of them start with.
std::string UnfinishedRecordName(std::string_view name, long pid, std::string_view randomPart);
std::string UnfinishedRecordPrefix(std::string_view name);

// The process id in the name `entry` of an unfinished record, or 0 when it
// is not exactly a name the writer makes: `prefix` (UnfinishedRecordPrefix),
// the id in digits without a leading zero, ".", and a random part in the
// writer's form.
long LeftoverProcessId(std::string_view entry, std::string_view prefix);

RecordWriteResult WriteRecordFile(const RecordFile& record);

// Removes what killed runs left of unfinished records of `name` in the
// current directory: files of another process that no longer runs. Not for
// a signal handler (it reads the directory). It has nothing to report:
// what it cannot remove waits for the next record.
void RemoveUnfinishedRecords(std::string_view name);

// Words for a user: why the record was lost, with the system's reason.
std::string RecordLossText(const RecordLossCause& loss);

}  // namespace velmorat
