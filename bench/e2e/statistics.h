// Order statistics of a set of measurements.
#pragma once

#include <cstddef>
#include <vector>

namespace velmorat::bench {

struct Summary {
  std::size_t count = 0;  // 0: nothing measured, the other fields mean nothing
  double min = 0.0;
  double median = 0.0;
  double p95 = 0.0;  // nearest rank: at least 95 % of the values are at or below it
};

Summary Summarise(std::vector<double> values);

}  // namespace velmorat::bench
