// What the record laid down ahead costs a run that the register accepts:
// the lay-down before the frame goes out and the take-back after the ESC,
// each alone and under the directory's lock, beside the durable write of
// a failure record and the keep that replaces it. Each figure is the
// median of 1000 single runs in a directory of the system's temporary
// folder, on whatever disk holds it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <variant>

#include "record/failure_record.h"
#include "record/laid_down_record.h"
#include "record/record_lock.h"

namespace {

namespace fs = std::filesystem;
using velmorat::LaidDownRecord;
using velmorat::LayDown;
using velmorat::RecordFile;
using velmorat::Result;

// A directory of the benchmark's own as the current one, for the whole run.
class BenchDirectory {
 public:
  BenchDirectory()
      : previous_(fs::current_path()),
        directory_(fs::temp_directory_path() /
                   ("velmorat-record-bench-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(directory_);
    fs::current_path(directory_);
  }
  ~BenchDirectory() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
    fs::remove_all(directory_, ignored);
  }
  BenchDirectory(const BenchDirectory&) = delete;
  BenchDirectory& operator=(const BenchDirectory&) = delete;

 private:
  fs::path previous_;
  fs::path directory_;
};

const RecordFile& Record() {
  static const BenchDirectory directory;
  static const RecordFile record = [] {
    Result<RecordFile> prepared = velmorat::PrepareFailureRecord();
    if (!prepared) std::abort();
    return *prepared;
  }();
  return record;
}

LaidDownRecord LaidDown() {
  Result<LayDown> laid = velmorat::LayDownRecord(Record());
  if (!laid || !std::holds_alternative<LaidDownRecord>(*laid)) std::abort();
  return std::move(std::get<LaidDownRecord>(*laid));
}

void TakenBack(const LaidDownRecord& laid) {
  const Result<velmorat::TakeBack> taken = velmorat::TakeBackRecord(Record(), laid);
  if (!taken || *taken != velmorat::TakeBack::kRemoved) std::abort();
}

void LayDownRecord(benchmark::State& state) {
  for (auto _ : state) {
    LaidDownRecord laid = LaidDown();
    state.PauseTiming();
    TakenBack(laid);
    state.ResumeTiming();
  }
}

void TakeBackRecord(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    LaidDownRecord laid = LaidDown();
    state.ResumeTiming();
    TakenBack(laid);
  }
}

void LayDownRecordLocked(benchmark::State& state) {
  for (auto _ : state) {
    std::optional<LaidDownRecord> laid;
    {
      const Result<velmorat::RecordDirectoryLock> lock = velmorat::LockRecordDirectory();
      if (!lock) std::abort();
      laid.emplace(LaidDown());
    }
    state.PauseTiming();
    TakenBack(*laid);
    state.ResumeTiming();
  }
}

void TakeBackRecordLocked(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    LaidDownRecord laid = LaidDown();
    state.ResumeTiming();
    const Result<velmorat::RecordDirectoryLock> lock = velmorat::LockRecordDirectory();
    if (!lock) std::abort();
    TakenBack(laid);
  }
}

// A failing run: the laid-down record made durable in place of a new one.
void KeepLaidDownRecord(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    LaidDownRecord laid = LaidDown();
    state.ResumeTiming();
    if (!velmorat::KeepLaidDownRecord(Record(), laid)) std::abort();
    state.PauseTiming();
    TakenBack(laid);
    state.ResumeTiming();
  }
}

// The failure record as a failing run writes it today, flushed to the disk.
void WriteRecordFile(benchmark::State& state) {
  for (auto _ : state) {
    if (!velmorat::WriteRecordFile(Record())) std::abort();
    state.PauseTiming();
    fs::remove(Record().name);
    state.ResumeTiming();
  }
}

// One run each, a thousand times: the median stands for a run, whatever
// the noisy machine did to a few.
void Singly(benchmark::internal::Benchmark* b) {
  b->Iterations(1)->Repetitions(1000)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(LayDownRecord)->Apply(Singly);
BENCHMARK(TakeBackRecord)->Apply(Singly);
BENCHMARK(LayDownRecordLocked)->Apply(Singly);
BENCHMARK(TakeBackRecordLocked)->Apply(Singly);
BENCHMARK(KeepLaidDownRecord)->Apply(Singly);
BENCHMARK(WriteRecordFile)->Apply(Singly);

}  // namespace
