// What app/ meets while it sets a run up and cannot do (a trace file that
// cannot be opened, a setting it cannot read), as a Problem like any
// other: it carries no number of the driver's failures, since it never
// reaches the register's callers as one, and its detail is all there is to
// tell.
#pragma once

#include <string>
#include <utility>

#include "base/result.h"

namespace velmorat {

inline Problem SetupProblem(std::string detail) { return Problem{Failure{}, std::move(detail)}; }

}  // namespace velmorat
