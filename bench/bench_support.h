#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

// The usual console table, plus each benchmark's real time by its name
// ("Read/1000"; the median when repeated), so that a program can print the
// ratios it is judged by: ratios against a baseline of the same run compare
// across noisy machines.
class TimesReporter : public benchmark::ConsoleReporter
{
public:
  TimesReporter() : benchmark::ConsoleReporter(OO_None) {}

  void ReportRuns(const std::vector<Run>& reports) override
  {
    benchmark::ConsoleReporter::ReportRuns(reports);
    for(const Run& run : reports)
    {
      // aggregates follow their repetitions, so the median replaces them
      const bool counts = run.run_type == Run::RT_Iteration || run.aggregate_name == "median";
      if(counts && !run.error_occurred)
      {
        _times[run.run_name.str()] = run.GetAdjustedRealTime();
      }
    }
  }

  bool has(const std::string& name) const { return _times.contains(name); }
  // The real time of a benchmark that ran.
  double time(const std::string& name) const { return _times.at(name); }

  // Prints "label = measured / baseline (note)" when both ran.
  void printRatio(const std::string& label, const std::string& measured, const std::string& baseline,
                  const std::string& note) const
  {
    if(has(measured) && has(baseline))
    {
      std::printf("%s = %.2f (%s)\n", label.c_str(), _times.at(measured) / _times.at(baseline), note.c_str());
    }
  }

private:
  std::map<std::string, double> _times;
};

// Programs with a QApplication draw offscreen unless a platform is chosen.
inline void PreferOffscreenPlatform()
{
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

// The end of every benchmark program's main(): runs the benchmarks chosen on
// the command line, then `printRatios` prints the ratios the program is
// judged by.
inline int RunBenchmarks(int& argc, char** argv, const std::function<void(const TimesReporter&)>& printRatios)
{
  benchmark::Initialize(&argc, argv);
  TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printRatios(reporter);
  benchmark::Shutdown();
  return 0;
}
