/*
 * Turns a set of measurements into sorted order statistics, and from these judges whether a
 * reference program's runs were steady enough to compare against.
 */
#include "bench/e2e/statistics.h"

#include <algorithm>
#include <cmath>

namespace velmorat::bench {

namespace {

double NearestRank(const std::vector<double>& sorted, double fraction) {
  const auto rank =
      static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
  // Ten values at 0.25 give ceil(2.5) = 3, the third smallest, at index 2. The set must not be
  // empty: the clamp needs an upper bound of at least 1.
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

}  // namespace

Summary Summarise(std::vector<double> values) {
  Summary summary;
  if (values.empty()) return summary;
  std::sort(values.begin(), values.end());
  summary.count = values.size();
  summary.min = values.front();
  summary.q1 = NearestRank(values, 0.25);
  const std::size_t middle = values.size() / 2;
  summary.median =
      values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
  summary.q3 = NearestRank(values, 0.75);
  summary.p95 = NearestRank(values, 0.95);
  summary.max = values.back();
  return summary;
}

double RelativeSpread(const Summary& summary) {
  return summary.median > 0.0 ? (summary.q3 - summary.q1) / summary.median : 0.0;
}

bool TooBusyToJudge(const Summary& reference) {
  // An empty summary has median 0 and so spread 0, which alone would pass as quiet.
  return reference.count == 0 || RelativeSpread(reference) > kBusySpread;
}

}  // namespace velmorat::bench
