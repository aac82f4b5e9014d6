// Order statistics of a set of measurements, and how far the spread of a
// reference program's own figures lets a ratio against it be judged.
#pragma once

#include <cstddef>
#include <vector>

namespace velmorat::bench {

struct Summary {
  std::size_t count = 0;  // 0: nothing measured, the other fields mean nothing
  double min = 0.0;
  double q1 = 0.0;  // nearest rank: at least 25 % of the values are at or below it
  double median = 0.0;
  double q3 = 0.0;   // nearest rank, 75 %
  double p95 = 0.0;  // nearest rank, 95 %
  double max = 0.0;
};

Summary Summarise(std::vector<double> values);

// The interquartile range over the median: how much the same program's runs
// differ from one another. On a quiet machine the minimal C program's stay
// within a few tenths of their median.
double RelativeSpread(const Summary& summary);

// Past this relative spread of the reference program's own runs the machine
// is too busy for a ratio against it to count: a slow phase that falls on
// one program of a pair and not on the other moves the medians by more
// than the difference being judged.
inline constexpr double kBusySpread = 0.5;

bool TooBusyToJudge(const Summary& reference);

}  // namespace velmorat::bench
