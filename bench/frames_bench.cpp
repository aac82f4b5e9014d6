/*
 * Times PlanCommand() and ParseNumber() on fixed inputs of different shapes, one benchmark for
 * each captured string.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "app/plan.h"
#include "frontend/numbers.h"

namespace {

void PlanCommandOf(benchmark::State& state, const std::string& line) {
  // The string is built before the loop starts, so its construction is not timed. DoNotOptimize
  // keeps the compiler from dropping a call whose result is not used.
  for (auto _ : state) benchmark::DoNotOptimize(velmorat::PlanCommand(line));
}
BENCHMARK_CAPTURE(PlanCommandOf, text_line, std::string("2;2;1;Quorvelantis"));
BENCHMARK_CAPTURE(PlanCommandOf, closing, std::string("0;2;1;1;20;3"));
BENCHMARK_CAPTURE(PlanCommandOf, article,
                  std::string("1;2;1;133;22;COCA COLA;5;2.25;10.5;3;1;1;2"));
BENCHMARK_CAPTURE(PlanCommandOf, usage, std::string("?"));

void ParseNumberOf(benchmark::State& state, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(velmorat::ParseNumber(text));
}
BENCHMARK_CAPTURE(ParseNumberOf, integer, std::string("133"));
BENCHMARK_CAPTURE(ParseNumberOf, decimal, std::string("2.25"));
BENCHMARK_CAPTURE(ParseNumberOf, long_digits, std::string("1234567890.1234567890123"));
BENCHMARK_CAPTURE(ParseNumberOf, exponent, std::string("2.5D-1"));

}  // namespace
