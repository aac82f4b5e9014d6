// base/: what every other folder stands on, and nothing else.
//
//   failure.h  numbered failures and the rule by which a failing step is
//              skipped (Step, ConditionHolds, LastStep)
//   text.h     the Text type
//
// It includes no other folder of the program.
#pragma once

#include "base/failure.h"
#include "base/text.h"
