#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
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
        for(const auto& [counter, value] : run.counters)
        {
          _counters[run.run_name.str() + ":" + counter] = value.value;
        }
      }
    }
  }

  bool has(const std::string& name) const { return _times.contains(name); }

  // Prints "label = measured / baseline (note)" when both ran.
  void printRatio(const std::string& label, const std::string& measured, const std::string& baseline,
                  const std::string& note) const
  {
    if(has(measured) && has(baseline))
    {
      std::printf("%s = %.2f (%s)\n", label.c_str(), _times.at(measured) / _times.at(baseline), note.c_str());
    }
  }

  // The same for a counter that both runs report ("peak_MiB").
  void printCounterRatio(const std::string& label, const std::string& counter, const std::string& measured,
                         const std::string& baseline, const std::string& note) const
  {
    const auto m = _counters.find(measured + ":" + counter);
    const auto b = _counters.find(baseline + ":" + counter);
    if(m != _counters.end() && b != _counters.end() && b->second != 0)
    {
      std::printf("%s = %.2f (%s)\n", label.c_str(), m->second / b->second, note.c_str());
    }
  }

private:
  std::map<std::string, double> _times;
  std::map<std::string, double> _counters;  // by "run name:counter"
};

// The process's resident memory ("VmRSS") or its peak ("VmHWM") in MiB, from
// /proc/self/status; 0 where it cannot be read.
inline double ProcessMemoryMiB(const std::string& field)
{
  std::ifstream status("/proc/self/status");
  std::string line;
  while(std::getline(status, line))
  {
    if(line.rfind(field + ":", 0) == 0)
    {
      return std::strtod(line.c_str() + field.size() + 1, nullptr) / 1024.0;
    }
  }
  return 0;
}

// How far the resident memory rises above today's while the scope lives: the
// peak is reset at the start (Linux), so runs of one program compare.
class PeakMemoryGrowth
{
public:
  PeakMemoryGrowth()
  {
    std::ofstream("/proc/self/clear_refs") << "5";
    _start = ProcessMemoryMiB("VmRSS");
  }
  double mib() const { return ProcessMemoryMiB("VmHWM") - _start; }

private:
  double _start = 0;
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
