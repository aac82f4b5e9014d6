// velmorat_soak: runs the real driver many times against the simulator,
// each run with seeded answers and a seeded event, and holds what the
// caller saw of each run against what the register's log says it took.
//
//   velmorat_soak [--seed S] [--runs N | --seconds T] [--workers W]
//   velmorat_soak --seed S --index I [--repeat K]
//                                        replays one run (up to K tries) and
//                                        shows it whole
//
// Runs go side by side, one worker per core this process may use, each in
// a directory and on a pseudo-terminal of its own. Every violation prints
// its seed and index. The status is 1 when a run broke a rule, 2 for a
// usage error, 0 otherwise.
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/soak/soak_run.h"
#include "tests/support/child_process.h"

namespace velmorat::soak {
namespace {

// When seconds is set it replaces the run count as the limit, and when index is set main replays
// that one run instead of soaking. A workers value of 0 stands for "not given" and never leaves
// ParseSettings, which refuses 0 from the user and fills in the core count.
struct Settings {
  std::uint64_t seed = 1;
  std::uint64_t runs = 300;
  std::optional<double> seconds;
  std::optional<std::uint64_t> index;
  std::uint64_t repeat = 1;  // a replay's tries: the run's timing is the machine's
  int workers = 0;
  Programs programs{VELMORAT_BINARY, VELMORAT_SIM_BINARY};
};

// Counts the cores in this process's affinity mask, not the machine's, so a soak confined to 2 of
// 16 cores starts 2 workers. A failed query falls back to one worker.
int UsableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (::sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  return std::max(1, CPU_COUNT(&cores));
}

// Reads the arguments as pairs of name and value. An unknown name, a name without a value or a
// value out of range gives nullopt, which main turns into the usage text. An option given twice
// keeps its last value.
std::optional<Settings> ParseSettings(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const std::string value = argv[++i];
    char* end = nullptr;
    const auto number = std::strtoull(value.c_str(), &end, 10);
    // The number is parsed before the name is looked at, so a path after --driver simply leaves
    // this false. "12x" stops the parse at the x and is not whole; an empty value needs its own
    // test, because there the parse also ends on the terminator.
    const bool whole = !value.empty() && *end == '\0';
    if (name == "--seed" && whole) {
      settings.seed = number;
    } else if (name == "--runs" && whole && number > 0) {
      settings.runs = number;
    } else if (name == "--index" && whole) {
      settings.index = number;
    } else if (name == "--repeat" && whole && number > 0) {
      settings.repeat = number;
    } else if (name == "--workers" && whole && number > 0) {
      settings.workers = static_cast<int>(number);
    } else if (name == "--seconds") {
      settings.seconds = std::strtod(value.c_str(), &end);
      // An empty value parses as 0 with end on the terminator, so the test for a positive number
      // is what refuses it.
      if (*end != '\0' || *settings.seconds <= 0) return std::nullopt;
    } else if (name == "--driver") {
      settings.programs.driver = value;
    } else if (name == "--simulator") {
      settings.programs.simulator = value;
    } else {
      return std::nullopt;
    }
  }
  if (settings.workers == 0) settings.workers = UsableCores();
  return settings;
}

// The command that replays a run, printed with each violation. It asks for 50 tries because the
// seed fixes the plan but not the timing, and a race may not show on the first.
std::string Replay(const Plan& plan) {
  return "velmorat_soak --seed " + std::to_string(plan.seed) + " --index " +
         std::to_string(plan.index) + " --repeat 50";
}

void ShowWhole(const RunRecord& run) {
  std::printf("run %s\n  %s\n  script %s\n", Replay(run.plan).c_str(), Describe(run.plan).c_str(),
              AnswerScript(run.plan).c_str());
  std::printf("  outcome %s after %.6f s (bound %.3f s)", run.verdict.outcome.c_str(),
              run.view.seconds, run.verdict.bound);
  if (run.view.eventAt)
    std::printf(", event sent %.6f s in", *run.view.eventAt - run.view.startedAt);
  std::printf("\n  started at %.9f\n--- register's log\n", run.view.startedAt);
  for (const auto& line : run.logLines) std::printf("%s\n", line.c_str());
  // A stream that could not be read prints as "(not read)", which keeps it apart from one that was
  // read and empty.
  std::printf("--- standard error\n%s", run.view.standardError.value_or("(not read)\n").c_str());
  std::printf("--- trace\n%s--- verdict\n", run.trace.c_str());
  if (!run.problem.empty()) std::printf("the soak could not run it: %s\n", run.problem.c_str());
  if (run.verdict.apart != Apart::kNone)
    std::printf("apart: %s\n", ApartName(run.verdict.apart).c_str());
  for (const auto& [violation, detail] : run.verdict.violations) {
    std::printf("VIOLATION %s: %s\n", ViolationName(violation).c_str(), detail.c_str());
  }
  if (run.verdict.violations.empty() && run.problem.empty()) std::printf("no violation\n");
}

// The soak's running totals. Nothing in here locks, so Count must be called with Soak's mutex
// held.
struct Tally {
  std::uint64_t runs = 0;
  std::map<std::string, std::uint64_t> answers, events, options, outcomes, apart;
  std::map<std::string, std::vector<std::string>> violations;  // kind: replays with details
  std::vector<std::string> problems;

  void Count(const RunRecord& run) {
    ++runs;
    const auto& plan = run.plan;
    for (const auto& transmission : run.log.transmissions) {
      // Log numbers start at 1 and the plan's answers at 0. A number of 0 wraps to a huge index
      // and, like one past the plan's answers, is left uncounted by the test below. Going through
      // the log rather than the plan counts only answers whose transmission really came.
      const auto at = static_cast<std::size_t>(transmission.number - 1);
      if (at < plan.answers.size()) ++answers[AnswerName(plan.answers[at].kind)];
    }
    ++events[EventName(plan) + (plan.silenceCut ? " (cutting a silence)" : "")];
    // A run with both options adds to both counts, so the options may sum to more than the runs.
    if (plan.verbose) ++options["-v"];
    if (plan.exitStatus) ++options["--exit-status"];
    if (!plan.verbose && !plan.exitStatus) ++options["neither"];
    ++outcomes[run.verdict.outcome];
    if (run.verdict.apart != Apart::kNone) {
      auto& list = apart[ApartName(run.verdict.apart)];
      ++list;
    }
    for (const auto& [violation, detail] : run.verdict.violations) {
      // The text after the # is a comment to a shell, so the line can be pasted as it stands.
      violations[ViolationName(violation)].push_back(Replay(plan) + "  # " + detail + "; " +
                                                     Describe(plan));
    }
    if (!run.problem.empty()) problems.push_back(Replay(plan) + ": " + run.problem);
  }
};

void PrintCounts(const char* title, const std::map<std::string, std::uint64_t>& counts) {
  std::printf("%s:\n", title);
  for (const auto& [name, count] : counts)
    std::printf("  %8llu  %s\n", static_cast<unsigned long long>(count), name.c_str());
}

// Workers draw run indices from one shared counter, run them in parallel and enter the results
// under one mutex. The totals are read without the lock only after the join.
int Soak(const Settings& settings) {
  testing::TemporaryDirectory base;
  std::atomic<std::uint64_t> next{0};
  std::mutex mutex;
  Tally tally;
  std::uint64_t failedRuns = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::vector<std::thread> workers;
  for (int w = 0; w < settings.workers; ++w) {
    // The worker number is captured by value because the loop goes on changing w while threads
    // start. The rest is captured by reference and outlives the threads, which are joined before
    // this function returns.
    workers.emplace_back([&, w] {
      const std::string directory = base.File("worker" + std::to_string(w));
      while (true) {
        // The time is checked only between runs, so a run under way at the limit is finished and
        // counted, and the soak ends a little late.
        if (settings.seconds && elapsed() >= *settings.seconds) return;
        const auto index = next++;
        // Each worker leaves on the first index past the end: 300 runs with 8 workers leave the
        // counter at 308, with indices 0 to 299 run once each.
        if (!settings.seconds && index >= settings.runs) return;
        // Runs outside the lock; holding it here would put the runs one after another. The
        // directory is reused by this worker's next run.
        const auto run = RunPlan(MakePlan(settings.seed, index), settings.programs, directory);
        // Guards the tally and failedRuns, and keeps the lines printed for one run together.
        const std::lock_guard lock(mutex);
        tally.Count(run);
        if (!run.verdict.violations.empty() || !run.problem.empty()) {
          // Counts the run once, however many violations it has, so that passed and failed add up
          // to the runs.
          ++failedRuns;
          for (const auto& [violation, detail] : run.verdict.violations) {
            std::printf("VIOLATION %s: %s  # %s\n", ViolationName(violation).c_str(),
                        Replay(run.plan).c_str(), detail.c_str());
          }
          if (!run.problem.empty()) {
            std::printf("PROBLEM %s  # %s\n", Replay(run.plan).c_str(), run.problem.c_str());
          }
          std::fflush(stdout);
        }
      }
    });
  }
  for (auto& worker : workers) worker.join();
  const double seconds = elapsed();

  std::printf("\nsoak: seed %llu, %llu runs in %.1f s (%.1f runs/s), %d workers\n",
              static_cast<unsigned long long>(settings.seed),
              static_cast<unsigned long long>(tally.runs), seconds,
              static_cast<double>(tally.runs) / seconds, settings.workers);
  PrintCounts("answers given to transmissions", tally.answers);
  PrintCounts("events", tally.events);
  PrintCounts("options", tally.options);
  PrintCounts("outcomes (exit status, or the signal that killed the run)", tally.outcomes);
  PrintCounts("counted apart", tally.apart);
  std::printf("violations:%s\n", tally.violations.empty() ? " none" : "");
  for (const auto& [kind, list] : tally.violations) {
    std::printf("  %zu  %s\n", list.size(), kind.c_str());
    // At most 20 replays are listed for a kind: with 23, the line after the loop says 3 more.
    for (std::size_t i = 0; i < list.size() && i < 20; ++i)
      std::printf("      %s\n", list[i].c_str());
    if (list.size() > 20) std::printf("      ... and %zu more\n", list.size() - 20);
  }
  for (const auto& problem : tally.problems) std::printf("problem: %s\n", problem.c_str());
  std::printf("soak: %llu passed, %llu failed\n",
              static_cast<unsigned long long>(tally.runs - failedRuns),
              static_cast<unsigned long long>(failedRuns));
  return failedRuns == 0 ? 0 : 1;
}

}  // namespace
}  // namespace velmorat::soak

int main(int argc, char** argv) {
  using namespace velmorat::soak;
  const auto settings = ParseSettings(argc, argv);
  if (!settings) {
    std::fprintf(stderr,
                 "usage: velmorat_soak [--seed S] [--runs N | --seconds T] [--workers W]\n"
                 "                     [--driver PATH] [--simulator PATH]\n"
                 "       velmorat_soak --seed S --index I [--repeat K]\n");
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  if (settings->index) {
    // The plan is the seed's; the moments are the machine's, so a replay
    // may take several tries to meet the same race again.
    // The tries go side by side, as the soak's runs did.
    velmorat::testing::TemporaryDirectory base;
    const auto plan = MakePlan(settings->seed, *settings->index);
    std::atomic<std::uint64_t> next{0};
    std::mutex mutex;
    const std::uint64_t tries = settings->repeat;
    std::uint64_t violating = 0;
    std::optional<RunRecord> shown;
    std::vector<std::thread> workers;
    for (int w = 0; w < settings->workers; ++w) {
      workers.emplace_back([&, w] {
        while (next++ < tries) {
          auto run = RunPlan(plan, settings->programs, base.File("try" + std::to_string(w)));
          // Has to be worked out before the run is moved from below. A run the soak could not
          // carry out counts as violating too.
          const bool violated = !run.verdict.violations.empty() || !run.problem.empty();
          const std::lock_guard lock(mutex);
          if (violated) ++violating;
          // Keeps the first run to finish, then lets the first violating one replace it. The
          // counter has already been raised above, so it reads 1 for that run alone, and later
          // runs change nothing.
          if (!shown || (violated && violating == 1)) shown = std::move(run);
        }
      });
    }
    for (auto& worker : workers) worker.join();
    // There is a run to show because ParseSettings refuses a --repeat of 0.
    ShowWhole(*shown);
    std::printf("%llu of %llu tries broke a rule\n", static_cast<unsigned long long>(violating),
                static_cast<unsigned long long>(tries));
    return violating == 0 ? 0 : 1;
  }
  return Soak(*settings);
}
