// A record laid down before the command can reach the register and taken
// back when the register accepts it, so that a run that dies on the way
// (killed, or ended by a fault) still leaves it.
//
// Laying down writes the record's bytes to a new file of the unfinished
// name (record.h) and moves that file to the name only while the name is
// free: a name that holds anything already (a record of an earlier run, a
// link, a directory) is left as it is. Nothing is flushed to the disk: this
// guards against the end of the process, not of the machine, and costs
// tens of microseconds. The file's identity and its change and write times
// are kept, and on POSIX systems its descriptor stays open until the
// record is given up, so that no other file can take the same identity.
//
// Taking back removes the name only while it still holds that very file,
// unchanged: a record that another run wrote since, or that something
// rewrote where it stands, stays.
//
// Keeping makes the laid-down file durable (flushed, with its directory)
// instead of writing a new one, and writes the whole record anew
// (WriteRecordFile) when the name no longer holds the file laid down.
// KeepLaidDownRecord calls nothing that allocates or takes a lock, so
// that the handler of a fault or of a signal may use it.
//
// Runs in one directory make these moves under the directory's lock
// (record_lock.h).
#pragma once

#include <cstdint>
#include <utility>
#include <variant>

#include "base/result.h"
#include "record/record.h"

namespace velmorat {

// What tells the file laid down from any other at the same name.
struct LaidDownIdentity {
  std::uint64_t volume = 0;     // st_dev; the volume's serial number on Windows
  std::uint64_t file = 0;       // st_ino; the file index on Windows
  std::int64_t changeTime = 0;  // st_ctim in ns; ChangeTime in 100 ns on Windows
  std::int64_t writeTime = 0;   // st_mtim in ns; LastWriteTime in 100 ns on Windows

  friend bool operator==(const LaidDownIdentity&, const LaidDownIdentity&) = default;
};

class LaidDownRecord;

// The name held something already when the record was to be laid down: it
// is left alone, and a run that fails leaves the record as it does without
// one laid down.
struct RecordAlreadyThere {};

using LayDown = std::variant<LaidDownRecord, RecordAlreadyThere>;

enum class TakeBack {
  kRemoved,        // the name held the file laid down, and it is gone
  kGoneAlready,    // the name held nothing any more
  kNotOursAnyMore  // another file holds the name, or the file was rewritten: it stays
};

// Lays `record` down at its name. A Problem when the directory takes no
// new file (read-only, full, no permission) or the file cannot be written;
// the run goes on without the record laid down.
Result<LayDown> LayDownRecord(const RecordFile& record);

// Removes the record laid down while the name still holds that file as it
// was laid down. A Problem with the system's reason when it would not go:
// on Windows after trying again for kTakeBackPatienceSeconds while a
// sharing violation or a removal left pending (another program has the
// file open) holds it.
Result<TakeBack> TakeBackRecord(const RecordFile& record, const LaidDownRecord& laid);

inline constexpr double kTakeBackPatienceSeconds = 0.5;

// Makes the record laid down durable when the name still holds it as it
// was laid down (RecordWay::kKeptLaidDown); otherwise writes `record` as
// WriteRecordFile does. Calls only what a signal handler may.
RecordWriteResult KeepLaidDownRecord(const RecordFile& record, const LaidDownRecord& laid);

// The file a run laid down at the record's name, made by LayDownRecord
// alone; moved, never copied. On POSIX systems it holds the file's
// descriptor, closed when it goes.
class LaidDownRecord {
 public:
  LaidDownRecord(LaidDownRecord&& other) noexcept
      : identity_(other.identity_), kept_(std::exchange(other.kept_, -1)) {}
  LaidDownRecord& operator=(LaidDownRecord&& other) noexcept {
    if (this != &other) {
      Close();
      identity_ = other.identity_;
      kept_ = std::exchange(other.kept_, -1);
    }
    return *this;
  }
  LaidDownRecord(const LaidDownRecord&) = delete;
  LaidDownRecord& operator=(const LaidDownRecord&) = delete;
  ~LaidDownRecord() { Close(); }

  const LaidDownIdentity& identity() const { return identity_; }

 private:
  LaidDownRecord(LaidDownIdentity identity, int kept) : identity_(identity), kept_(kept) {}
  void Close();

  friend Result<LayDown> LayDownRecord(const RecordFile& record);
  friend Result<TakeBack> TakeBackRecord(const RecordFile& record, const LaidDownRecord& laid);
  friend RecordWriteResult KeepLaidDownRecord(const RecordFile& record, const LaidDownRecord& laid);

  LaidDownIdentity identity_;
  int kept_ = -1;  // the file's descriptor on POSIX systems; none on Windows
};

}  // namespace velmorat
