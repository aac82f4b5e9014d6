// One soak run of the real driver against the simulator, in a directory of
// its own: the simulator plays the plan's answers and keeps its log, the
// soak sends the plan's event at its moment, and afterwards the caller's
// view and the log are read back for the judge.
#pragma once

#include <string>
#include <vector>

#include "tests/soak/soak_judge.h"
#include "tests/soak/soak_plan.h"

namespace velmorat::soak {

struct Programs {
  std::string driver;
  std::string simulator;
};

struct RunRecord {
  Plan plan;
  std::vector<std::string> logLines;  // the simulator's log
  RegisterLog log;
  CallerView view;
  Verdict verdict;
  std::string trace;    // the driver's trace
  std::string problem;  // the soak itself could not run it
};

// Runs the plan in `directory` (emptied first) and judges it.
RunRecord RunPlan(const Plan& plan, const Programs& programs, const std::string& directory);

}  // namespace velmorat::soak
