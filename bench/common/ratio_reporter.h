#pragma once
// The console reporter every peer comparison prints through, keeping each benchmark's time
// (its mean when repeated) in microseconds so the program can print ratios after the run.
// With `cpu` set it keeps processor time instead: on a loaded machine wall time moves with
// the other load.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> us;
  bool cpu = false;

  RatioReporter() = default;
  explicit RatioReporter(bool by_cpu) : cpu(by_cpu) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      bool mean = r.run_type == Run::RT_Aggregate && r.aggregate_name == "mean";
      if (r.run_type != Run::RT_Iteration && !mean) continue;
      double k = r.time_unit == benchmark::kSecond        ? 1e6
                 : r.time_unit == benchmark::kMillisecond ? 1e3
                 : r.time_unit == benchmark::kNanosecond  ? 1e-3
                                                          : 1.0;
      us[r.run_name.function_name] = (cpu ? r.GetAdjustedCPUTime() : r.GetAdjustedRealTime()) * k;
    }
  }
  // 0 for a benchmark that did not run.
  double of(const std::string& name) const {
    auto it = us.find(name);
    return it == us.end() ? 0 : it->second;
  }
};

}  // namespace bench
