// Snapshots of a tab's graph: taking one, restoring one (undo and redo),
// deleting half of a tree with its children, for 1,000 and 3,000 nodes, and
// the undo history of a long run of edits, whose counters the table shows. The
// ratios the targets judge are printed after the table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include <QApplication>

#include "bench_support.h"
#include "graph_model_bench.h"
#include "graph_node_face.h"

namespace {

// Binary trees: the first child of the top node holds about half of them.
constexpr int kFanOut = 2;

struct Tab : BenchTab
{
  explicit Tab(int count) : BenchTab(count, kFanOut) { load(); }
};

void BM_SaveCurrentState(benchmark::State& state)
{
  Tab tab(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(tab.model.saveCurrentState());
  }
}
BENCHMARK(BM_SaveCurrentState)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

// Sets the goal of a node's port, as an edit in its editor does.
void SetGoal(Tab& tab, const std::string& name, const QString& goal)
{
  GraphNodeFace* face = tab.model.getNodeInfo(tab.named(name))->face;
  QJsonObject saved = face->saveState();
  saved["_ports"] = QJsonObject{{"goal", goal}};
  face->loadState(saved);
}

// Restores the two snapshots in turn, as undo and redo of one step do.
void UndoAndRedo(benchmark::State& state, Tab& tab, const std::shared_ptr<QJsonDocument>& before)
{
  const auto after = std::make_shared<QJsonDocument>(tab.model.saveCurrentState());
  bool undo = true;
  for (auto _ : state) {
    tab.model.loadState(undo ? before : after);
    undo = !undo;
    state.PauseTiming();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
}

// Undo and redo of one step that moved a node and edited the port of
// another: every node is matched, one is rebuilt with its connections.
void BM_LoadState(benchmark::State& state)
{
  Tab tab(static_cast<int>(state.range(0)));
  const auto before = std::make_shared<QJsonDocument>(tab.model.saveCurrentState());
  const auto moved = tab.named("node_1");
  tab.model.setNodePosition(moved, tab.model.nodePosition(moved) + QPointF(40, 0));
  SetGoal(tab, "node_" + std::to_string(state.range(0) - 1), "42");
  UndoAndRedo(state, tab, before);
}
BENCHMARK(BM_LoadState)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

// Undo and redo of a one-node port edit in a tree of 2,000: the edited node
// and its connections are rebuilt, nothing else.
void BM_UndoOneNodeEdit(benchmark::State& state)
{
  Tab tab(static_cast<int>(state.range(0)));
  const auto before = std::make_shared<QJsonDocument>(tab.model.saveCurrentState());
  SetGoal(tab, "node_7", "42");
  UndoAndRedo(state, tab, before);
}
BENCHMARK(BM_UndoOneNodeEdit)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_DeleteHalfWithChildren(benchmark::State& state)
{
  const int count = static_cast<int>(state.range(0));
  Tab tab(count);
  for (auto _ : state) {
    state.PauseTiming();
    // the deletion was written back: every run starts from the whole tree
    tab.data.insertTree(tab.id, MakeBenchTree(tab.data, count, kFanOut));
    tab.load();
    const auto half = tab.named("node_1");
    state.ResumeTiming();
    tab.model.deleteNodeAndChildren(half);
  }
}
BENCHMARK(BM_DeleteHalfWithChildren)->Arg(1000)->Arg(3000)->Iterations(4)->Unit(benchmark::kMillisecond);

// Milliseconds that `work` takes.
template <typename Work>
double Millis(Work&& work)
{
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Port edits of one node each, 300 and then 1,500, spread over a tree of
// 2,000 nodes, each recorded as the node's editor records it, then the steps
// the history kept undone one by one. Counters: "heap_MiB", the heap the
// history holds after the last edit; "kept", its steps; "record_ms" and
// "undo_ms", the slowest single recording and undo; "wrong", the undos that
// did not bring back the value before their edit.
void BM_EditHistory(benchmark::State& state)
{
  const int count = static_cast<int>(state.range(0));
  const int edits = static_cast<int>(state.range(1));
  Tab tab(count);
  for (auto _ : state) {
    state.PauseTiming();
    tab.load();
    QCoreApplication::processEvents();
    // by uid: an undo may rebuild a node
    std::vector<virelle::UID> edited;
    for (int i = 0; i < edits; ++i) {
      edited.push_back(tab.model.getNodeInfo(tab.named("node_" + std::to_string(i * 7919 % count)))->uid());
    }
    const auto port = [&](int i) -> std::string* {
      const auto nodeId = tab.model.nodeIdWithUID(edited[i]);
      return nodeId ? &tab.model.getNodeInfo(*nodeId)->instance->port_values.at(0) : nullptr;
    };
    HeapGrowth heap;
    double record = 0;
    double undo = 0;
    std::vector<std::string> before;
    state.ResumeTiming();
    for (int i = 0; i < edits; ++i) {
      before.push_back(*port(i));
      *port(i) = std::to_string(i);
      const auto nodeId = *tab.model.nodeIdWithUID(edited[i]);
      record = std::max(record, Millis([&] { tab.model.onNodeInstanceUpdated(nodeId); }));
    }
    heap.sample();
    const int kept = tab.model.undoStack().count();
    int wrong = 0;
    for (int i = edits - 1; i >= edits - kept; --i) {
      undo = std::max(undo, Millis([&] { tab.model.undoStack().undo(); }));
      const std::string* value = port(i);
      wrong += value && *value == before[i] ? 0 : 1;
      state.PauseTiming();
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      state.ResumeTiming();
    }
    state.counters["heap_MiB"] = heap.mib();
    state.counters["kept"] = kept;
    state.counters["record_ms"] = record;
    state.counters["undo_ms"] = undo;
    state.counters["wrong"] = wrong;
  }
}
BENCHMARK(BM_EditHistory)->Args({2000, 300})->Args({2000, 1500})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
  PreferOffscreenPlatform();
  QApplication app(argc, argv);
  return RunBenchmarks(argc, argv, [](const TimesReporter& reporter) {
    for (const char* name : {"BM_SaveCurrentState", "BM_LoadState", "BM_DeleteHalfWithChildren"}) {
      const std::string base = name;
      const std::string suffix = base == "BM_DeleteHalfWithChildren" ? "/iterations:4" : "";
      reporter.printRatio(base + " 3000/1000", base + "/3000" + suffix, base + "/1000" + suffix,
                          "linear is 3.0; target <= 3.6");
    }
  });
}
