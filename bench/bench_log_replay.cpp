// Log Replay benchmarks on generated version-3 logs over a tree of 1,000
// nodes: opening a log end to end until replay can start, against the parser
// alone on the same file; and one seek with the status push to the tree views,
// at two log lengths. Prints the open/parse ratio and the seek ratio of the
// long log to the short one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include "bench_support.h"
#include "flat_log_generator.h"
#include "mainwindow.h"
#include "utils/plugins_registry.h"
#include "replay/log_player.h"
#include "replay/log_replay_mode.h"

namespace {

constexpr size_t kNodes = 1000;

QTemporaryDir& Folder()
{
  static QTemporaryDir folder;
  return folder;
}

// The file of a log with `transitions` transitions, written once.
QString LogFile(size_t transitions)
{
  static std::map<size_t, QString> files;
  if (!files.contains(transitions)) {
    auto log = flat_log_generator::Tree(kNodes, 4);
    flat_log_generator::AddTransitions(log, transitions);
    const QString path = Folder().filePath(QString("log_%1.fbl").arg(transitions));
    flat_log_generator::WriteFile(path.toStdString(), flat_log_generator::File(log));
    files[transitions] = path;
  }
  return files[transitions];
}

std::shared_ptr<LogParser> FlatParser()
{
  for (const auto& [name, parser] : PluginRegistry<LogParser>::instance().registered()) {
    if (parser->acceptingFileSuffix().contains("fbl")) {
      return parser;
    }
  }
  return nullptr;
}

void BM_ParseLog(benchmark::State& state)
{
  const QString path = LogFile(size_t(state.range(0)));
  auto parser = FlatParser();
  if (!parser) {
    state.SkipWithError("no parser of .fbl logs next to the program");
    return;
  }
  for (auto _ : state) {
    if (!parser->parse(path)) {
      state.SkipWithError("the log did not parse");
      break;
    }
  }
}
BENCHMARK(BM_ParseLog)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The window and the mode, with the log opened in it.
struct Replay
{
  Replay()
  {
    window.switchMode("Log Replay");
    mode = window.findChild<LogReplayMode*>();
  }
  MainWindow window{nullptr};
  LogReplayMode* mode = nullptr;
};

void BM_OpenLog(benchmark::State& state)
{
  const QString path = LogFile(size_t(state.range(0)));
  Replay replay;
  for (auto _ : state) {
    if (!replay.mode->openFile(path)) {
      state.SkipWithError("the log did not open");
      break;
    }
  }
}
BENCHMARK(BM_OpenLog)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// One iteration: a seek to a random time of the log, which pushes the
// statuses to the project data and the views.
void BM_SeekAndPush(benchmark::State& state)
{
  const QString path = LogFile(size_t(state.range(0)));
  Replay replay;
  if (!replay.mode->openFile(path)) {
    state.SkipWithError("the log did not open");
    return;
  }
  const auto& transitions = replay.mode->logInfo()->transitions;
  std::mt19937 random(3);
  std::uniform_int_distribution<size_t> pick(0, transitions.size() - 1);
  double slowest = 0;
  for (auto _ : state) {
    const auto t = transitions[pick(random)].timestamp;
    const auto start = std::chrono::steady_clock::now();
    replay.mode->player()->seek(t);
    slowest = std::max(slowest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["slowest_ms"] = slowest;
}
BENCHMARK(BM_SeekAndPush)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);

}  // namespace

int main(int argc, char** argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  RegisterPlugins(QDir(QCoreApplication::applicationDirPath()));
  benchmark::Initialize(&argc, argv);
  TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio("open / parse, 1,000,000 transitions", "BM_OpenLog/1000000/iterations:5/real_time",
                      "BM_ParseLog/1000000/iterations:5/real_time", "target <= 3.0");
  reporter.printRatio("seek 1,000,000 / 100,000 transitions", "BM_SeekAndPush/1000000/iterations:100/real_time",
                      "BM_SeekAndPush/100000/iterations:100/real_time", "flat is 1.0; each seek under 16 ms");
  benchmark::Shutdown();
  return 0;
}
