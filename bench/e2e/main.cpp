// End-to-end costs of one article line: the real driver, the same exchange
// written with pyserial, and a minimal C program, each run many times
// against a register played on a pseudo-terminal; then the driver and the
// minimal program again on a pseudo-terminal whose modem-control requests
// are answered as a UART answers them (bench/e2e/modem_lines.h), the path a
// real port takes. Prints a table of minimum, median and 95th percentile per
// measure for each kind of line, and the ratios.
//
// With --guard, only the driver and the minimal program on the line with
// modem lines, in interleaved pairs: the exit status says whether the
// driver's ESC -> exit there stays within kGuardLimit of the minimal
// program's plus the two character times the close owes the UART (CI).
//
// Usage: velmorat_e2e_bench [--runs N] [--long-runs K] [--no-long]
//          [--velmorat PATH] [--minimal-peer PATH] [--python PATH] [--python-peer PATH]
//          [--paced-simulator PATH] [--ser2net PATH] [--minimal-network-peer PATH]
//        velmorat_e2e_bench --guard [--runs N] [--velmorat PATH] [--minimal-peer PATH]
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/e2e/exchange_run.h"
#include "bench/e2e/modem_lines.h"
#include "bench/e2e/network_exchange.h"
#include "bench/e2e/paced_exchange.h"
#include "bench/e2e/statistics.h"
#include "bench/e2e/subject_process.h"
#include "tests/support/pty_pair.h"
#include "tests/support/register_bytes.h"

// POSIX leaves it to the program to declare this. It stands outside the namespace because it names
// the C library's global variable.
extern char** environ;

namespace velmorat::bench {

namespace {

using testing::kArticleCommand;

// What the driver puts on the line for kArticleCommand: 82 frame bytes and
// the CR. The peers hardcode the same bytes; a subject that sends anything
// else has its run counted as failed.
const std::string kArticleTransmission = testing::kArticleFrame + "\r";

// On a 9600-baud 8N1 line every byte takes ten bit times.
constexpr double kWireBytesPerSecond = 960.0;
// What a correct close owes the CR on a real port after the ESC: the CR may
// still be in the UART's shift register and holding register.
constexpr double kClosingCharacterSeconds = 2.0 / kWireBytesPerSecond;
// Shorter than the silent window, which the report gives as 25 s. The row labels say "ESC after 5
// s" in plain text, so a change here has to reach them too.
constexpr double kAnswerDelaySeconds = 5.0;
constexpr int kWarmUpRuns = 3;

// The guard: pairs of runs by default, and at least; each pair takes a few
// milliseconds.
constexpr int kGuardPairs = 51;
constexpr int kLeastGuardPairs = 25;
// Midway between the 1.05x of a close that waits its two character times
// and the 1.5x of one whose wait is rounded up to whole milliseconds (3 ms
// for 2.08): either side keeps a margin of about half a millisecond.
constexpr double kGuardLimit = 1.3;

// What the command line asked for. Under --guard the default of 200 runs gives way to kGuardPairs,
// which is why runsGiven is kept apart from the count. The VELMORAT_ macros supply the default
// program paths at compile time.
struct Options {
  bool guard = false;
  bool runsGiven = false;
  int runs = 200;
  int longRuns = 3;
  bool longScenarios = true;
  std::string velmorat = VELMORAT_BINARY;
  std::string minimalPeer = VELMORAT_MINIMAL_PEER;
  std::string python = "/usr/bin/python3";
  std::string pythonPeer = VELMORAT_PYTHON_PEER;
  std::string pacedSimulator;  // empty: no paced exchange
  std::string ser2net;         // empty: no network ports
  std::string minimalNetworkPeer = VELMORAT_MINIMAL_NETWORK_PEER;
};

// Runs against the simulator at the wire's pace; each takes about 90 ms.
constexpr int kPacedRuns = 50;
// Runs per program and network port; a raw TCP run takes its 100 ms settle.
constexpr int kNetworkRuns = 100;

// Leaves with status 2, distinct from the 1 of a failed measurement or guard, so a script can tell
// a wrong call from a bad result. Since it does not return, the code after a call may take the
// check as passed.
[[noreturn]] void Usage(const char* problem) {
  std::fprintf(stderr,
               "velmorat_e2e_bench: %s\n"
               "usage: velmorat_e2e_bench [--runs N] [--long-runs K] [--no-long]\n"
               "         [--velmorat PATH] [--minimal-peer PATH] [--python PATH]"
               " [--python-peer PATH]\n"
               "         [--paced-simulator PATH] [--ser2net PATH] [--minimal-network-peer PATH]\n"
               "       velmorat_e2e_bench --guard [--runs N] [--velmorat PATH]"
               " [--minimal-peer PATH]\n",
               problem);
  std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    // The two options without a value are handled first; past them, each option takes the next
    // argument, and that value is consumed before the option's name is checked.
    if (option == "--no-long") {
      options.longScenarios = false;
      continue;
    }
    if (option == "--guard") {
      options.guard = true;
      continue;
    }
    if (i + 1 >= argc) Usage(("missing value after " + option).c_str());
    const std::string value = argv[++i];
    if (option == "--runs" || option == "--long-runs") {
      // atoi gives 0 for text that does not start with a number, so "abc" is refused by the same
      // test as 0 and -5.
      const int count = std::atoi(value.c_str());
      if (count < 1) Usage(("not a positive count: " + value).c_str());
      (option == "--runs" ? options.runs : options.longRuns) = count;
      options.runsGiven = options.runsGiven || option == "--runs";
    } else if (option == "--velmorat") {
      options.velmorat = value;
    } else if (option == "--minimal-peer") {
      options.minimalPeer = value;
    } else if (option == "--python") {
      options.python = value;
    } else if (option == "--python-peer") {
      options.pythonPeer = value;
    } else if (option == "--paced-simulator") {
      options.pacedSimulator = value;
    } else if (option == "--ser2net") {
      options.ser2net = value;
    } else if (option == "--minimal-network-peer") {
      options.minimalNetworkPeer = value;
    } else {
      Usage(("unknown option " + option).c_str());
    }
  }
  // Judged after the loop, so --guard and --runs may come in either order: --runs 10 --guard is
  // refused because 10 is under 25, and --guard alone runs 51 pairs.
  if (options.guard) {
    if (!options.runsGiven) options.runs = kGuardPairs;
    if (options.runs < kLeastGuardPairs) {
      Usage(("the guard needs at least " + std::to_string(kLeastGuardPairs) + " pairs").c_str());
    }
  }
  // Every run has a working directory of its own.
  for (std::string* path :
       {&options.velmorat, &options.minimalPeer, &options.python, &options.pythonPeer,
        &options.pacedSimulator, &options.minimalNetworkPeer}) {
    // A relative path would be looked up from the run's directory instead of the caller's. An
    // empty one stays empty, because an empty simulator path means that this part is switched off.
    if (!path->empty()) *path = std::filesystem::absolute(*path).string();
  }
  return options;
}

// The subjects, in the order of the columns; the last two run on the line
// with modem lines.
enum SubjectIndex : std::size_t {
  kVelmorat,
  kPython,
  kMinimal,
  kVelmoratModem,
  kMinimalModem,
  kSubjectCount
};

// The position of each subject in the returned vector has to match SubjectIndex, which indexes
// results and columns. A subject added here needs its enumerator at the same place.
std::vector<Subject> Subjects(const Options& options) {
  // RunExchange puts the actual device in place of this for each run, so one list serves
  // pseudo-terminals that are opened later.
  const std::string device(kDevicePlaceholder);
  Subject velmorat{"velmorat", {options.velmorat, kArticleCommand}, {}, true};
  velmorat.environment = {{"VELMORAT_COM2", device}, {"VELMORAT_COM1", "/nonexistent/com1"}};
  const Subject minimal{"minimal C", {options.minimalPeer, device}, {}, false};
  // Copied only after the environment is set above, so that it takes over both VELMORAT_ entries.
  Subject velmoratModem = velmorat;
  velmoratModem.name = "velmorat, modem lines";
  velmoratModem.modemLines = true;
  velmoratModem.usesModemLines = true;
  // usesModemLines stays false here: the minimal program's run counts even when it asks nothing of
  // the modem lines, while the driver's run is then a failure.
  Subject minimalModem = minimal;
  minimalModem.name = "minimal C, modem lines";
  minimalModem.modemLines = true;
  return {velmorat,
          Subject{"python + pyserial", {options.python, options.pythonPeer, device}, {}, false},
          minimal, velmoratModem, minimalModem};
}

// The benchmark's own environment, less what would change how the driver
// runs (a trace file costs a write per event).
std::vector<std::string> BaseEnvironment() {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // The driver's own settings come back through Subject::environment, which RunExchange adds
    // behind this list.
    if (text.starts_with("VELMORAT_")) continue;
    environment.push_back(text);
  }
  return environment;
}

// One subject's runs in one scenario. A failed run leaves only its text: its times may be those of
// a timeout or a broken exchange, so they are kept out of the statistics.
struct Runs {
  std::vector<RunResult> good;
  std::vector<std::string> problems;

  void Add(RunResult result) {
    if (result.problem.empty()) {
      good.push_back(std::move(result));
    } else {
      problems.push_back(std::move(result.problem));
    }
  }
};

using Measure = std::function<double(const RunResult&)>;

// The measure picks one number out of a run, so the same good runs serve each row of the tables.
Summary Of(const Runs& runs, const Measure& measure) {
  std::vector<double> values;
  for (const RunResult& run : runs.good) values.push_back(measure(run));
  return Summarise(std::move(values));
}

struct Scenario {
  Answer answer;
  std::vector<Runs> bySubject;  // in the order of Subjects()
};

// The short runs one after another, the subjects taking turns in a rotating
// order so that a slow phase of the machine hits all of them alike.
Scenario RunImmediate(const std::vector<Subject>& subjects, const RunOptions& options, int runs) {
  Scenario scenario{{Answer::Kind::kImmediate, 0.0}, std::vector<Runs>(subjects.size())};
  // One pseudo-terminal per subject, kept for all its rounds; RunExchange drops what an earlier
  // run left in it.
  std::vector<std::unique_ptr<testing::PtyPair>> ptys;
  for (std::size_t s = 0; s < subjects.size(); ++s) {
    ptys.push_back(std::make_unique<testing::PtyPair>());
  }
  for (int warmUp = 0; warmUp < kWarmUpRuns; ++warmUp) {
    for (std::size_t s = 0; s < subjects.size(); ++s) {
      // Nothing of a warm-up is kept. A failure ends the whole program at once, since a subject
      // that cannot do one exchange might otherwise fail in each of the hundreds of rounds that
      // follow.
      const RunResult result = RunExchange(subjects[s], *ptys[s], scenario.answer, options);
      if (!result.problem.empty()) {
        std::fprintf(stderr, "velmorat_e2e_bench: %s: %s\n", subjects[s].name.c_str(),
                     result.problem.c_str());
        std::exit(1);
      }
    }
  }
  for (int round = 0; round < runs; ++round) {
    for (std::size_t k = 0; k < subjects.size(); ++k) {
      // With five subjects, round 0 runs them as 0 1 2 3 4, round 1 as 1 2 3 4 0, and round 5
      // starts over, so in five rounds each subject takes each place once. With the guard's pair
      // the order simply alternates.
      const std::size_t s = (k + static_cast<std::size_t>(round)) % subjects.size();
      scenario.bySubject[s].Add(RunExchange(subjects[s], *ptys[s], scenario.answer, options));
    }
  }
  return scenario;
}

// The long runs all at once, each on a pseudo-terminal of its own: they
// spend their time waiting, so running them side by side changes nothing
// but the wall time.
struct LongRuns {
  std::vector<Scenario> scenarios;  // silent, then answered after kAnswerDelaySeconds
  long forkedCopyRssKiB = 0;        // while the runs' threads were up
};

// Takes the options by value, since it turns on the memory snapshot for these runs alone. Each
// combination of scenario, subject and repetition gets a slot and a thread: 2 x 5 x 3 = 30 with
// the defaults.
LongRuns RunLong(const std::vector<Subject>& subjects, RunOptions options, int repetitions) {
  options.snapshotMemory = true;
  LongRuns runs;
  std::vector<Scenario>& scenarios = runs.scenarios;
  // Main relies on this order: index 0 is the silent scenario, index 1 the delayed one.
  scenarios = {{{Answer::Kind::kSilent, 0.0}, std::vector<Runs>(subjects.size())},
               {{Answer::Kind::kDelayed, kAnswerDelaySeconds}, std::vector<Runs>(subjects.size())}};
  struct Slot {
    std::size_t scenario;
    std::size_t subject;
    RunResult result;
  };
  // All slots are in place before the first thread starts. The threads hold references into this
  // vector, and a later push_back could move its elements.
  std::vector<Slot> slots;
  for (std::size_t c = 0; c < scenarios.size(); ++c) {
    for (std::size_t s = 0; s < subjects.size(); ++s) {
      for (int r = 0; r < repetitions; ++r) slots.push_back({c, s, {}});
    }
  }
  {
    std::vector<std::jthread> threads;
    for (Slot& slot : slots) {
      threads.emplace_back([&slot, &subjects, &scenarios, &options] {
        // An exception that left a thread's function would end the whole program through
        // std::terminate; here it becomes the problem of one run.
        try {
          testing::PtyPair pty;
          slot.result =
              RunExchange(subjects[slot.subject], pty, scenarios[slot.scenario].answer, options);
        } catch (const std::exception& failure) {
          slot.result.problem = failure.what();
        }
      });
    }
    // Has to stand inside the block, because the jthreads join at its end and the figure is meant
    // for the time while they are up. The join also lets the loop below read the slots without a
    // lock.
    runs.forkedCopyRssKiB = ForkedCopyRssKiB();
  }
  for (Slot& slot : slots) scenarios[slot.scenario].bySubject[slot.subject].Add(slot.result);
  return runs;
}

// ---- the table ----

constexpr int kLabelWidth = 40;
// Three cells make a subject's column 27 characters wide; a longer name would push the columns
// after it out of line.
constexpr int kCellWidth = 9;

using Columns = std::vector<std::size_t>;  // indices of Subjects()

// Writes the names, the cell titles and the rule with the widths that PrintRow uses, so a changed
// cell layout has to change in both.
void PrintHeader(const std::vector<Subject>& subjects, const Columns& columns) {
  std::printf("%-*s", kLabelWidth, "");
  for (const std::size_t s : columns)
    std::printf(" | %-*s", 3 * kCellWidth, subjects[s].name.c_str());
  std::printf("\n%-*s", kLabelWidth, "measure");
  for (std::size_t c = 0; c < columns.size(); ++c) {
    std::printf(" | %*s%*s%*s", kCellWidth, "min", kCellWidth, "median", kCellWidth, "p95");
  }
  std::printf("\n%s", std::string(kLabelWidth, '-').c_str());
  for (std::size_t c = 0; c < columns.size(); ++c) {
    std::printf("-+-%s", std::string(3 * kCellWidth, '-').c_str());
  }
  std::printf("\n");
}

void PrintRow(const char* label, const Columns& columns, const Scenario& scenario,
              const Measure& measure, double scale, int decimals) {
  std::printf("%-*s", kLabelWidth, label);
  for (const std::size_t s : columns) {
    const Summary summary = Of(scenario.bySubject[s], measure);
    if (summary.count == 0) {
      std::printf(" | %*s%*s%*s", kCellWidth, "-", kCellWidth, "-", kCellWidth, "-");
      continue;
    }
    std::printf(" | %*.*f%*.*f%*.*f", kCellWidth, decimals, summary.min * scale, kCellWidth,
                decimals, summary.median * scale, kCellWidth, decimals, summary.p95 * scale);
  }
  std::printf("\n");
}

double Median(const Scenario& scenario, std::size_t subject, const Measure& measure) {
  return Of(scenario.bySubject[subject], measure).median;
}

// The goal is only text here and met is worked out by the caller, so a new limit has to be changed
// in both. The verdict is printed and does not reach the exit status.
void PrintGoal(const char* what, double measured, const char* unit, const char* goal, bool met,
               int decimals = 2) {
  std::printf("%-52s %10.*f%-3s %-22s %s\n", what, decimals, measured, unit, goal,
              met ? "met" : "MISSED");
}

// A ratio with an aim and a limit: the aim is what the driver is built to
// reach, the limit what a change may never make it worse than.
void PrintAimAndLimit(const char* what, double measured, double aim, double limit) {
  char goal[32];
  // An aim of 1.05 and a limit of 1.2 make "1.05x, at most 1.2x". Against them a measured 1.04 is
  // met, 1.12 is within the limit and 1.25 is missed.
  std::snprintf(goal, sizeof goal, "%.2fx, at most %.1fx", aim, limit);
  std::printf("%-52s %10.2f%-3s %-22s %s\n", what, measured, "x", goal,
              measured <= aim     ? "met"
              : measured <= limit ? "within the limit"
                                  : "MISSED");
}

// The two lists run in parallel: names[c] is the label of all[c]. Each scenario needs an entry for
// every subject in the list.
void PrintProblems(const std::vector<Subject>& subjects, const std::vector<const Scenario*>& all,
                   const std::vector<const char*>& names) {
  for (std::size_t c = 0; c < all.size(); ++c) {
    for (std::size_t s = 0; s < subjects.size(); ++s) {
      const Runs& runs = all[c]->bySubject[s];
      if (runs.problems.empty()) continue;
      std::printf("%s, %s: %zu of %zu runs failed and are left out; first: %s\n",
                  subjects[s].name.c_str(), names[c], runs.problems.size(),
                  runs.problems.size() + runs.good.size(), runs.problems.front().c_str());
    }
  }
}

// Stricter than the full benchmark, which leaves failed runs out: here one failure is enough, and
// so is a subject without a good run.
bool AnyProblem(const Scenario& scenario) {
  for (const Runs& runs : scenario.bySubject) {
    if (!runs.problems.empty() || runs.good.empty()) return true;
  }
  return false;
}

void PrintSpreadRule() {
  std::printf(
      "the machine counts as too busy to judge a ratio when the minimal C program's own\n"
      "interquartile range is more than %.0f%% of its median\n",
      kBusySpread * 100.0);
}

// The minimal program's spread behind a ratio, and whether it lets the ratio count.
bool PrintBusyVerdict(const char* what, const Summary& minimal) {
  const bool busy = TooBusyToJudge(minimal);
  const std::string limit = "at most " + std::to_string(static_cast<int>(kBusySpread * 100)) + "%";
  std::printf("%-52s %9.0f%%   %-22s %s\n", what, RelativeSpread(minimal) * 100.0, limit.c_str(),
              busy ? "TOO BUSY" : "quiet enough");
  return busy;
}

// Takes a summary in seconds and prints milliseconds. The quartiles are shown because the busy
// verdict rests on the distance between them.
void PrintGuardRow(const char* name, const Summary& summary) {
  std::printf(
      "  %-10s min %7.3f  q1 %7.3f  median %7.3f  q3 %7.3f  max %7.3f ms   spread %3.0f%%\n", name,
      summary.min * 1e3, summary.q1 * 1e3, summary.median * 1e3, summary.q3 * 1e3,
      summary.max * 1e3, RelativeSpread(summary) * 100.0);
}

// The network ports behind ser2net: each measure's medians and their ratio,
// and how long each program took from the connect to its first frame byte.
void PrintNetwork(const Options& options, const NetworkExchanges& network) {
  std::printf("network ports, through ser2net on 127.0.0.1 to a pseudo-terminal:\n");
  // A part that was not asked for and one that was skipped are told apart: the second prints its
  // own reason and also makes Main return 1.
  if (options.ser2net.empty()) {
    std::printf(
        "  not measured: no --ser2net given (bench/run.sh gives it when ser2net is installed)\n");
    return;
  }
  if (!network.skipped.empty()) {
    std::printf("  not measured: %s\n", network.skipped.c_str());
    return;
  }
  // The pointer to member lets one function summarise whichever of the three times the loop below
  // names.
  const auto summary = [](const std::vector<RunResult>& runs, double RunResult::*field) {
    std::vector<double> values;
    for (const RunResult& run : runs) values.push_back(run.*field);
    return Summarise(std::move(values));
  };
  for (const NetworkSchemeRuns& runs : network.schemes) {
    // A scheme other than "socket" is shown as RFC 2217, here and in the choice of the step's name
    // below.
    const char* name = runs.scheme == "socket" ? "raw TCP (socket://)" : "RFC 2217 (rfc2217://)";
    std::printf("  %s, %zu + %zu runs taking turns\n", name, runs.velmorat.size(),
                runs.minimal.size());
    for (const auto& [what, field] :
         {std::pair{"start -> frame + CR received", &RunResult::startToFrame},
          std::pair{"ESC sent -> exit", &RunResult::answerToExit},
          std::pair{"exec -> exit", &RunResult::startToExit}}) {
      const Summary driver = summary(runs.velmorat, field);
      const Summary peer = summary(runs.minimal, field);
      // Without good runs on both sides there is no ratio to form; the other lines of the scheme
      // still print.
      if (driver.count == 0 || peer.count == 0) continue;
      std::printf("    %-30s velmorat %8.3f ms  minimal C %8.3f ms  %6.3fx   (aim 1.05x)\n", what,
                  driver.median * 1e3, peer.median * 1e3, driver.median / peer.median);
    }
    // The two readiness figures come from different sources, the peer's own clock and the driver's
    // trace, so they stand on separate lines without a ratio.
    const Summary peerReady = Summarise(runs.minimalReady);
    const Summary driverReady = Summarise(runs.velmoratReady);
    const char* step = runs.scheme == "socket" ? "settle" : "negotiation";
    if (peerReady.count > 0) {
      std::printf(
          "    connect + %s, minimal C (its own clock): median %.3f ms, min %.3f, p95 %.3f\n", step,
          peerReady.median * 1e3, peerReady.min * 1e3, peerReady.p95 * 1e3);
    }
    if (driverReady.count > 0) {
      std::printf(
          "    connect + %s, velmorat (its trace, first line to \"opened\", %zu runs): median "
          "%.3f ms, min %.3f, p95 %.3f\n",
          step, driverReady.count, driverReady.median * 1e3, driverReady.min * 1e3,
          driverReady.p95 * 1e3);
    }
    if (!runs.problems.empty()) {
      std::printf("    %zu runs failed and are left out; first: %s\n", runs.problems.size(),
                  runs.problems.front().c_str());
    }
  }
}

// Only the pair on the line with modem lines, taking turns; the exit
// status is the verdict: 0 passed (or not judged), 1 failed.
int RunGuard(const Options& options, const RunOptions& runOptions) {
  const std::vector<Subject> all = Subjects(options);
  // In the scenario made from this pair the driver is index 0 and the minimal program index 1; the
  // SubjectIndex values do not apply to its results.
  const std::vector<Subject> pair{all[kVelmoratModem], all[kMinimalModem]};
  std::printf(
      "velmorat modem-line guard: ESC sent -> exit of the driver and of the minimal C program\n"
      "on a line with modem lines, %d interleaved pairs after %d warm-up pairs\n",
      options.runs, kWarmUpRuns);
  // Flushed so that the heading shows before the runs begin, also when the output goes to a file
  // or a pipe.
  std::fflush(stdout);
  // Covers the warm-up pairs too; the time is shown and not judged.
  const double started = MonotonicNow();
  const Scenario scenario = RunImmediate(pair, runOptions, options.runs);
  const double tookSeconds = MonotonicNow() - started;
  const Measure answerToExit = [](const RunResult& r) { return r.answerToExit; };
  const Summary driver = Of(scenario.bySubject[0], answerToExit);
  const Summary minimal = Of(scenario.bySubject[1], answerToExit);
  PrintGuardRow("velmorat", driver);
  PrintGuardRow("minimal C", minimal);
  PrintProblems(pair, {&scenario}, {"immediate ESC"});
  // A failed run decides before the ratio does, since the medians would then cover only part of
  // the pairs.
  if (AnyProblem(scenario)) {
    std::printf("modem-line guard FAILED: runs went wrong (above)\n");
    return 1;
  }
  // Two character times are 2 / 960 s, about 2.083 ms. With a minimal median of 2.0 ms the bound
  // is 4.083 ms: a driver median of 5.3 ms gives 1.298 and passes the limit of 1.3, while 5.4 ms
  // gives 1.322 and does not.
  const double bound = minimal.median + kClosingCharacterSeconds;
  const double ratio = driver.median / bound;
  std::printf(
      "velmorat / (minimal C + 2 character times, %.3f ms) = %.3f / %.3f ms = %.2fx\n"
      "the guard fails above %.1fx; bench/run.sh aims at 1.05x, at most 1.2x\n",
      kClosingCharacterSeconds * 1e3, driver.median * 1e3, bound * 1e3, ratio, kGuardLimit);
  PrintSpreadRule();
  const bool busy = TooBusyToJudge(minimal);
  std::printf("here: %.0f%% (%s); %.1f s\n", RelativeSpread(minimal) * 100.0,
              busy ? "too busy" : "quiet enough", tookSeconds);
  // The ratio is tested before the busy flag, so a good ratio passes even on a busy machine, and a
  // busy machine only turns a failure into a verdict that is not given. Both cases return 0.
  if (ratio <= kGuardLimit) {
    std::printf("modem-line guard passed: %.2fx\n", ratio);
    return 0;
  }
  if (busy) {
    std::printf(
        "modem-line guard NOT JUDGED: %.2fx, but the machine was too busy for it to count\n",
        ratio);
    return 0;
  }
  std::printf("modem-line guard FAILED: %.2fx is above %.1fx\n", ratio, kGuardLimit);
  return 1;
}

// Without --guard it measures first and prints the tables afterwards: once they begin, no subject
// is started any more. Parts that were not asked for leave their results empty, and the sections
// below test for that. Neither a missed goal nor a busy machine changes the exit status.
int Main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  const std::vector<Subject> subjects = Subjects(options);
  RunOptions runOptions;
  runOptions.expectedTransmission = kArticleTransmission;
  runOptions.baseEnvironment = BaseEnvironment();
  // Leaves before the request cost and the other subjects are measured, none of which the guard
  // needs.
  if (options.guard) return RunGuard(options, runOptions);

  // Zeroed first, so that the release prints as empty text if uname fails.
  utsname system{};
  ::uname(&system);
  // 82 frame bytes and the CR are 83 bytes; at 960 a second they take 86.5 ms.
  const double wireMilliseconds =
      static_cast<double>(kArticleTransmission.size()) / kWireBytesPerSecond * 1000.0;
  std::printf("velmorat end-to-end benchmark: %ld cores online, Linux %s\n",
              ::sysconf(_SC_NPROCESSORS_ONLN), system.release);
  std::printf("command \"%s\": %zu frame bytes + CR\n", kArticleCommand,
              kArticleTransmission.size() - 1);
  std::printf(
      "on a real 9600-baud 8N1 line these take %.1f ms; the pseudo-terminal has no baud-rate\n"
      "delay, so every figure below is overhead on top of that wire time\n",
      wireMilliseconds);
  std::printf("%d runs per subject with an immediate ESC (after %d warm-up runs)", options.runs,
              kWarmUpRuns);
  if (options.longScenarios) {
    std::printf(", %d concurrent runs per subject silent for 25 s and answered after %.0f s",
                options.longRuns, kAnswerDelaySeconds);
  }
  std::printf("\n\n");
  std::fflush(stdout);

  ModemRequestCost requestCost;
  {
    // In a block of its own, so that this pseudo-terminal is destroyed before the measured runs
    // begin.
    const testing::PtyPair pty;
    requestCost = MeasureModemRequestCost(pty.SlavePath());
  }
  // Taken while no thread of RunLong is up. RunLong takes a second figure with its threads
  // running, and the note under the first table shows both.
  const long forkedCopyKiB = ForkedCopyRssKiB();
  const Scenario immediate = RunImmediate(subjects, runOptions, options.runs);
  PacedExchanges paced;
  if (!options.pacedSimulator.empty()) {
    paced = RunPacedExchanges(options.pacedSimulator, options.velmorat, options.minimalPeer,
                              kArticleCommand, kArticleTransmission, runOptions.baseEnvironment,
                              kPacedRuns);
  }
  NetworkExchanges network;
  if (!options.ser2net.empty()) {
    NetworkBenchOptions networkOptions;
    networkOptions.ser2net = options.ser2net;
    networkOptions.velmorat = options.velmorat;
    networkOptions.minimalNetworkPeer = options.minimalNetworkPeer;
    networkOptions.command = kArticleCommand;
    networkOptions.transmission = std::string(kArticleTransmission);
    networkOptions.baseEnvironment = runOptions.baseEnvironment;
    networkOptions.runs = kNetworkRuns;
    network = RunNetworkExchanges(networkOptions);
  }
  LongRuns longRuns;
  // With --no-long the scenarios stay empty; each later use of index 0 or 1 sits behind a test for
  // that.
  if (options.longScenarios) longRuns = RunLong(subjects, runOptions, options.longRuns);
  const std::vector<Scenario>& longScenarios = longRuns.scenarios;

  const Measure startToFrame = [](const RunResult& r) { return r.startToFrame; };
  const Measure answerToExit = [](const RunResult& r) { return r.answerToExit; };
  const Measure startToExit = [](const RunResult& r) { return r.startToExit; };
  const Measure cpu = [](const RunResult& r) { return r.cpuSeconds; };
  const Measure maxRss = [](const RunResult& r) { return static_cast<double>(r.maxRssKiB); };
  const Measure modemRequests = [](const RunResult& r) {
    return static_cast<double>(r.modemLineRequests);
  };
  const Measure modemRequestsAfterAnswer = [](const RunResult& r) {
    return static_cast<double>(r.modemLineRequestsAfterAnswer);
  };
  // Builds a measure for one field of the snapshot; the field is captured by value because the
  // measure outlives this call. A run without a snapshot counts as 0, so the rows that use it read
  // a long scenario, where RunLong asks for one.
  const auto memory = [](long MemorySnapshot::*field) {
    return Measure([field](const RunResult& r) {
      return r.memory ? static_cast<double>((*r.memory).*field) : 0.0;
    });
  };

  // Columns pick positions out of the full subject list, so both tables can read the same
  // scenarios.
  const Columns onPty{kVelmorat, kPython, kMinimal};
  std::printf("on a pseudo-terminal\n");
  PrintHeader(subjects, onPty);
  PrintRow("start -> frame + CR received (ms)", onPty, immediate, startToFrame, 1e3, 3);
  PrintRow("ESC sent -> exit (ms)", onPty, immediate, answerToExit, 1e3, 3);
  PrintRow("exec -> exit, immediate ESC (ms)", onPty, immediate, startToExit, 1e3, 3);
  PrintRow("CPU user+sys, immediate ESC (ms)", onPty, immediate, cpu, 1e3, 3);
  PrintRow("peak RSS, ru_maxrss (KiB)", onPty, immediate, maxRss, 1.0, 0);
  if (!longScenarios.empty()) {
    const Scenario& silent = longScenarios[0];
    const Scenario& delayed = longScenarios[1];
    PrintRow("CPU user+sys, silent 25 s window (ms)", onPty, silent, cpu, 1e3, 3);
    PrintRow("CPU user+sys, ESC after 5 s (ms)", onPty, delayed, cpu, 1e3, 3);
    PrintRow("exec -> exit, silent window (s)", onPty, silent, startToExit, 1.0, 3);
    PrintRow("exec -> exit, ESC after 5 s (s)", onPty, delayed, startToExit, 1.0, 3);
    PrintRow("peak RSS, ru_maxrss, ESC after 5 s (KiB)", onPty, delayed, maxRss, 1.0, 0);
    PrintRow("peak RSS, own VmHWM before ESC (KiB)", onPty, delayed,
             memory(&MemorySnapshot::peakKiB), 1.0, 0);
    PrintRow("  of it RssAnon (KiB)", onPty, delayed, memory(&MemorySnapshot::anonKiB), 1.0, 0);
    PrintRow("  of it RssFile (KiB)", onPty, delayed, memory(&MemorySnapshot::fileKiB), 1.0, 0);
  }
  // A peak RSS close to this figure may tell of the fork rather than of the program; the VmHWM
  // rows of the long runs are free of it.
  std::printf(
      "ru_maxrss includes the benchmark's forked copy before the exec: %ld KiB here (%ld KiB "
      "while\n"
      "the concurrent runs' threads were up); VmHWM is the peak of the program's own image\n",
      forkedCopyKiB, longRuns.forkedCopyRssKiB);

  const Columns onModemLine{kVelmoratModem, kMinimalModem};
  std::printf(
      "\non a line with modem lines (a pseudo-terminal whose modem-control requests are\n"
      "answered as a UART answers them)\n");
  PrintHeader(subjects, onModemLine);
  PrintRow("ESC sent -> exit (ms)", onModemLine, immediate, answerToExit, 1e3, 3);
  PrintRow("exec -> exit, immediate ESC (ms)", onModemLine, immediate, startToExit, 1e3, 3);
  PrintRow("start -> frame + CR received (ms)", onModemLine, immediate, startToFrame, 1e3, 3);
  PrintRow("CPU user+sys, immediate ESC (ms)", onModemLine, immediate, cpu, 1e3, 3);
  PrintRow("modem-line requests per run", onModemLine, immediate, modemRequests, 1.0, 0);
  PrintRow("  of them after the ESC", onModemLine, immediate, modemRequestsAfterAnswer, 1.0, 0);
  if (!longScenarios.empty()) {
    const Scenario& silent = longScenarios[0];
    PrintRow("CPU user+sys, silent 25 s window (ms)", onModemLine, silent, cpu, 1e3, 3);
    PrintRow("exec -> exit, silent window (s)", onModemLine, silent, startToExit, 1.0, 3);
    PrintRow("CPU user+sys, ESC after 5 s (ms)", onModemLine, longScenarios[1], cpu, 1e3, 3);
  }
  std::printf(
      "one modem-line request answered through the benchmark: %.1f us (one that the kernel\n"
      "answers, TIOCOUTQ: %.1f us; a real UART answers in about that)%s\n",
      requestCost.answered * 1e6, requestCost.direct * 1e6,
      requestCost.syncWakeUp ? "" : "; this kernel cannot keep the wake-ups on one CPU");

  // Reads as a over b, from the immediate scenario only; a value under 1 means that the first
  // subject needs less.
  const auto ratio = [&immediate](std::size_t a, std::size_t b, const Measure& measure) {
    return Median(immediate, a, measure) / Median(immediate, b, measure);
  };
  std::printf("\nratios of medians\n");
  std::printf("pseudo-terminal, both linked as the build links the driver:\n");
  const double frameVsMinimal = ratio(kVelmorat, kMinimal, startToFrame);
  PrintAimAndLimit("start -> frame, velmorat / minimal C", frameVsMinimal, 1.05, 1.2);
  const double exitVsMinimal = ratio(kVelmorat, kMinimal, answerToExit);
  PrintGoal("ESC -> exit, velmorat / minimal C", exitVsMinimal, "x", "at most 1.1x",
            exitVsMinimal <= 1.1);
  const double rssVsMinimal = ratio(kVelmorat, kMinimal, maxRss);
  PrintGoal("peak RSS (ru_maxrss), velmorat / minimal C", rssVsMinimal, "x", "at most 1.5x",
            rssVsMinimal <= 1.5);
  if (!longScenarios.empty()) {
    // Read from the delayed scenario, since the immediate runs take no snapshot and would give 0
    // over 0.
    const Measure peak = memory(&MemorySnapshot::peakKiB);
    const double ownVsMinimal =
        Median(longScenarios[1], kVelmorat, peak) / Median(longScenarios[1], kMinimal, peak);
    PrintGoal("peak RSS (own VmHWM), velmorat / minimal C", ownVsMinimal, "x", "at most 1.5x",
              ownVsMinimal <= 1.5);
  }
  // The driver is the divisor here, so larger is better and the goal is a lower bound.
  const double pythonVsFrame = ratio(kPython, kVelmorat, startToFrame);
  PrintGoal("start -> frame, python / velmorat", pythonVsFrame, "x", "at least 20x",
            pythonVsFrame >= 20.0);
  // Rows printed without a goal are for information; no verdict hangs on them.
  std::printf("%-52s %10.2f%-3s\n", "exec -> exit, velmorat / minimal C",
              ratio(kVelmorat, kMinimal, startToExit), "x");
  std::printf("%-52s %10.2f%-3s\n", "ESC -> exit, python / velmorat",
              ratio(kPython, kVelmorat, answerToExit), "x");
  std::printf("%-52s %10.2f%-3s\n", "peak RSS (ru_maxrss), python / velmorat",
              ratio(kPython, kVelmorat, maxRss), "x");

  std::printf("line with modem lines, both under the same filter:\n");
  // The same bound as the guard's, but held against 1.05 and 1.2 rather than kGuardLimit. A miss
  // here is printed and does not fail the program.
  const double modemExitBound =
      Median(immediate, kMinimalModem, answerToExit) + kClosingCharacterSeconds;
  const double modemExitVsBound = Median(immediate, kVelmoratModem, answerToExit) / modemExitBound;
  PrintAimAndLimit("ESC -> exit, velmorat / (minimal C + 2 characters)", modemExitVsBound, 1.05,
                   1.2);
  std::printf("%-52s %10.2f%-3s\n", "ESC -> exit, velmorat / minimal C",
              ratio(kVelmoratModem, kMinimalModem, answerToExit), "x");
  std::printf("%-52s %10.2f%-3s\n", "exec -> exit, velmorat / minimal C",
              ratio(kVelmoratModem, kMinimalModem, startToExit), "x");
  // The closing wait is part of the whole run as well, so the same allowance is added once.
  const double modemRunBound =
      Median(immediate, kMinimalModem, startToExit) + kClosingCharacterSeconds;
  std::printf("%-52s %10.2f%-3s\n", "exec -> exit, velmorat / (minimal C + 2 characters)",
              Median(immediate, kVelmoratModem, startToExit) / modemRunBound, "x");

  std::printf("article exchange against the simulator at the wire's pace:\n");
  if (options.pacedSimulator.empty()) {
    std::printf("  not measured: no --paced-simulator given\n");
  } else if (paced.velmoratStartToExit.empty() || paced.minimalStartToExit.empty()) {
    std::printf("  no good run\n");
  } else {
    // The frame and its CR one way, the ESC the other.
    const double wireSeconds =
        static_cast<double>(kArticleTransmission.size() + 1) / kWireBytesPerSecond;
    // The turnaround list may be empty even when both programs have good runs, so its lines are
    // printed only when its count is above 0.
    const Summary driver = Summarise(paced.velmoratStartToExit);
    const Summary peer = Summarise(paced.minimalStartToExit);
    const Summary turnaround = Summarise(paced.simulatorTurnaround);
    for (const auto& [name, summary] :
         {std::pair{"velmorat", driver}, std::pair{"minimal C", peer}}) {
      std::printf("  %-9s exec -> exit over %zu runs: min %.2f, median %.2f, p95 %.2f ms\n", name,
                  summary.count, summary.min * 1e3, summary.median * 1e3, summary.p95 * 1e3);
    }
    if (turnaround.count > 0) {
      std::printf(
          "  no process, the benchmark's own transmission: min %.2f, median %.2f, p95 %.2f ms\n",
          turnaround.min * 1e3, turnaround.median * 1e3, turnaround.p95 * 1e3);
    }
    // 83 transmission bytes and one ESC make 84 bytes, or 87.5 ms at 960 a second.
    std::printf("  the wire: %.2f ms\n", wireSeconds * 1e3);
    // One run below the wire's time is enough to withhold the ratios, whichever program it came
    // from.
    if (driver.min < wireSeconds || peer.min < wireSeconds) {
      // No run can beat the line: the simulator took the bytes faster.
      std::printf("  not a paced exchange: runs end before the wire's time\n");
    } else {
      // 1.02 times 87.5 ms is 89.25 ms, which leaves 1.75 ms for everything but the wire. The
      // ratio is printed with three decimals because two would hide much of so small a margin.
      const double pacedVsWire = driver.median / wireSeconds;
      PrintGoal("exec -> exit, paced exchange / the wire's time", pacedVsWire, "x", "at most 1.02x",
                pacedVsWire <= 1.02, 3);
      std::printf("%-52s %10.3f%-3s\n", "exec -> exit, paced, velmorat / minimal C",
                  driver.median / peer.median, "x");
      std::printf("%-52s %10.3f%-3s\n", "exec -> exit, paced, minimal C / the wire's time",
                  peer.median / wireSeconds, "x");
      if (turnaround.count > 0) {
        std::printf("%-52s %10.3f%-3s\n", "no process, simulator's turnaround / the wire's time",
                    turnaround.median / wireSeconds, "x");
      }
    }
  }
  // Failed paced runs are only reported; the exit status does not look at them.
  if (!paced.problems.empty()) {
    std::printf("  %zu paced runs failed and are left out; first: %s\n", paced.problems.size(),
                paced.problems.front().c_str());
  }
  PrintNetwork(options, network);
  if (!longScenarios.empty()) {
    std::printf("silent 25-s window:\n");
    // The driver alone, on both kinds of line, each held to the same 5 ms.
    for (const std::size_t s : {kVelmorat, kVelmoratModem}) {
      const double silentCpu = Of(longScenarios[0].bySubject[s], cpu).p95 * 1e3;
      const std::string what = s == kVelmorat ? "CPU, velmorat, worst run, pseudo-terminal"
                                              : "CPU, velmorat, worst run, modem lines";
      PrintGoal(what.c_str(), silentCpu, "ms", "a few ms (under 5)", silentCpu < 5.0);
    }
  }

  std::printf("is the machine quiet enough for the ratios to count?\n");
  PrintSpreadRule();
  // This flag gathers the verdicts: one measure that spreads too far marks the whole report.
  bool busy = PrintBusyVerdict("start -> frame, minimal C, pseudo-terminal",
                               Of(immediate.bySubject[kMinimal], startToFrame));
  // The call stands to the left of the ||, so it runs and prints its line even when the flag is
  // already true.
  busy = PrintBusyVerdict("ESC -> exit, minimal C, pseudo-terminal",
                          Of(immediate.bySubject[kMinimal], answerToExit)) ||
         busy;
  busy = PrintBusyVerdict("ESC -> exit, minimal C, modem lines",
                          Of(immediate.bySubject[kMinimalModem], answerToExit)) ||
         busy;
  // Network runs come as plain vectors instead of Runs, so Of cannot take them and the values are
  // collected by hand.
  for (const NetworkSchemeRuns& runs : network.schemes) {
    const std::string port = runs.scheme == "socket" ? "raw TCP" : "RFC 2217";
    std::vector<double> starts;
    std::vector<double> ends;
    for (const RunResult& run : runs.minimal) {
      starts.push_back(run.startToFrame);
      ends.push_back(run.answerToExit);
    }
    busy = PrintBusyVerdict(("start -> frame, minimal C, " + port).c_str(),
                            Summarise(std::move(starts))) ||
           busy;
    busy =
        PrintBusyVerdict(("ESC -> exit, minimal C, " + port).c_str(), Summarise(std::move(ends))) ||
        busy;
  }
  // Only a notice: the exit status depends on the runs alone.
  if (busy) {
    std::printf(
        "THE MACHINE WAS TOO BUSY for these figures to count: run again when it is quieter\n");
  }

  // Pointers, so that no scenario is copied. The names have to grow in step, since PrintProblems
  // pairs the two lists by index.
  std::vector<const Scenario*> all{&immediate};
  std::vector<const char*> names{"immediate ESC"};
  if (!longScenarios.empty()) {
    all.push_back(&longScenarios[0]);
    names.push_back("silent window");
    all.push_back(&longScenarios[1]);
    names.push_back("ESC after 5 s");
  }
  std::printf("\n");
  PrintProblems(subjects, all, names);
  // Despite its name this turns false as soon as one subject in one scenario has no good run.
  // Failed runs beside a good one do not count against it.
  bool anyGood = true;
  for (const Scenario* scenario : all) {
    for (const Runs& runs : scenario->bySubject) anyGood = anyGood && !runs.good.empty();
  }
  // When ser2net was asked for, a skipped network part counts as a failure, and so does a scheme
  // in which either program has no good run.
  if (!options.ser2net.empty()) {
    anyGood = anyGood && network.skipped.empty();
    for (const NetworkSchemeRuns& runs : network.schemes)
      anyGood = anyGood && !runs.velmorat.empty() && !runs.minimal.empty();
  }
  return anyGood ? 0 : 1;
}

}  // namespace

}  // namespace velmorat::bench

// Turns an exception from the measuring, such as the system_error that Await throws when poll
// fails, into one line and status 1. The threads of RunLong catch their own, since an exception
// cannot cross from them to here.
int main(int argc, char** argv) {
  try {
    return velmorat::bench::Main(argc, argv);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "velmorat_e2e_bench: %s\n", failure.what());
    return 1;
  }
}
