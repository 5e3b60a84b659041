// Log Replay benchmarks on generated version-3 logs over a tree of 1,000
// nodes: opening a log end to end until replay can start, against its parts
// (the parser alone on the same file, and the log's tree opened in a tab);
// the memory an open log keeps per transition; and one seek with the status
// push to the tree views, at two log lengths. Prints the ratio of the open to
// its parts and the seek ratio of the long log to the short one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>

#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "bench_support.h"
#include "data_controller.h"
#include "flat_log_generator.h"
#include "mainwindow.h"
#include "utils/plugins_registry.h"
#include "replay/log_player.h"
#include "replay/log_replay_mode.h"
#include "view_controller.h"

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

// The other part of opening a log: its tree read into the project and shown
// in a tab, as the mode does, after the same clearing of the last one.
void BM_OpenTreeInTab(benchmark::State& state)
{
  const QString path = LogFile(size_t(state.range(0)));
  auto parser = FlatParser();
  if (!parser || !parser->parse(path)) {
    state.SkipWithError("the log did not parse");
    return;
  }
  const QByteArray xml = parser->getTreeXML();
  Replay replay;
  auto* data = replay.window.findChild<DataController*>();
  auto* views = replay.window.findChild<ViewController*>();
  for (auto _ : state) {
    replay.mode->clear();
    if (!data->insertTreesFromXml(xml, path)) {
      state.SkipWithError("the tree did not load");
      break;
    }
    views->onTreeShowRequested(TreeID(path + "/MainTree", "MainTree"));
  }
}
BENCHMARK(BM_OpenTreeInTab)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

size_t ResidentBytes()
{
  QFile statm("/proc/self/statm");
  if (!statm.open(QIODevice::ReadOnly)) {
    return 0;
  }
  return size_t(statm.readAll().split(' ').value(1).toULongLong()) * size_t(sysconf(_SC_PAGESIZE));
}

// The memory an open log keeps: resident bytes after opening it, less those
// before, per transition (the file's 12-byte records take 16 bytes once read).
void BM_OpenLogMemory(benchmark::State& state)
{
  const auto transitions = size_t(state.range(0));
  const QString path = LogFile(transitions);
  Replay replay;
  double per_transition = 0;
  for (auto _ : state) {
    replay.mode->clear();
    malloc_trim(0);
    const size_t before = ResidentBytes();
    if (!replay.mode->openFile(path)) {
      state.SkipWithError("the log did not open");
      break;
    }
    per_transition = double(ResidentBytes() - before) / double(transitions);
  }
  state.counters["bytes_per_transition"] = per_transition;
}
BENCHMARK(BM_OpenLogMemory)->Arg(3'000'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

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
  const char* const parse = "BM_ParseLog/1000000/iterations:5/real_time";
  const char* const tree = "BM_OpenTreeInTab/1000000/iterations:5/real_time";
  const char* const opened = "BM_OpenLog/1000000/iterations:5/real_time";
  if (reporter.has(parse) && reporter.has(tree) && reporter.has(opened)) {
    std::printf("open / (parse + tree in a tab), 1,000,000 transitions = %.2f (target <= 1.3)\n",
                reporter.time(opened) / (reporter.time(parse) + reporter.time(tree)));
  }
  reporter.printRatio("seek 1,000,000 / 100,000 transitions", "BM_SeekAndPush/1000000/iterations:100/real_time",
                      "BM_SeekAndPush/100000/iterations:100/real_time", "flat is 1.0; each seek under 16 ms");
  benchmark::Shutdown();
  return 0;
}
