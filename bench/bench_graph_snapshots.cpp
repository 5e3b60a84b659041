// Snapshots of a tab's graph: taking one, restoring one (undo and redo) and
// deleting half of a tree with its children, for 1,000 and 3,000 nodes. The
// ratios the targets judge are printed after the table.
#include <benchmark/benchmark.h>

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
