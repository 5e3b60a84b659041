#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <malloc.h>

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

// The heap the process uses now, in MiB: what malloc handed out and holds,
// whatever the allocator keeps back from earlier runs.
inline double HeapInUseMiB()
{
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// How far the heap in use rose above its level at construction, at the
// highest of the points sampled.
class HeapGrowth
{
public:
  void sample() { _peak = std::max(_peak, HeapInUseMiB() - _start); }
  double mib() const { return _peak; }

private:
  double _start = HeapInUseMiB();
  double _peak = 0;
};

// Benchmarks, like the tests, never touch the user's settings or folders:
// from before main() to the end of the program, the home and XDG folders are
// a fresh folder of the program's own, removed at exit.
class ScratchHome
{
public:
  ScratchHome()
  {
    std::string pattern = (std::filesystem::temp_directory_path() / "virelle-bench-XXXXXX").string();
    if(!mkdtemp(pattern.data()))
    {
      std::perror("virelle bench: no folder for the settings");
      std::exit(2);
    }
    _path = pattern;
    setenv("HOME", _path.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", _path.c_str(), 1);
    for(const auto& [variable, folder] : {std::pair{"XDG_CONFIG_HOME", ".config"}, std::pair{"XDG_DATA_HOME", ".local/share"},
                                          std::pair{"XDG_CACHE_HOME", ".cache"}})
    {
      setenv(variable, (_path / folder).c_str(), 1);
    }
  }
  ~ScratchHome()
  {
    std::error_code ignored;
    std::filesystem::remove_all(_path, ignored);
  }
  ScratchHome(const ScratchHome&) = delete;
  ScratchHome& operator=(const ScratchHome&) = delete;

private:
  std::filesystem::path _path;
};

inline const ScratchHome kScratchHome;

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
