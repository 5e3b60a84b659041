// The graph model of a tree tab: loading a stored tree (painted nodes, items,
// connections, layout) for balanced trees of growing size and for a deep
// chain, opening it in a view that paints it and closing it again, writing the
// graph back into the stored tree beside the bare copy of its node instances,
// and a status update in which few nodes change. The theme and the
// application's style sheet are applied first. The ratios the targets judge
// are printed after the table.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <sys/resource.h>

#include <QPixmap>

#include <bt_graphics/BtGraphicsView.h>

#include "bench_support.h"
#include "graph_model_bench.h"

namespace {

constexpr int kBalanced = 4;  // children of every inner node
constexpr int kChain = 1;

// Loads the generated tree of `count` nodes again and again.
void LoadTree(benchmark::State& state, int count, int fanOut)
{
  BenchTab tab(count, fanOut);
  for (auto _ : state) {
    state.PauseTiming();
    tab.clear();
    state.ResumeTiming();
    tab.load();
  }
  state.counters["nodes"] = static_cast<double>(tab.model.allNodeIds().size());
}

void BM_InitializeTree(benchmark::State& state, int fanOut)
{
  LoadTree(state, static_cast<int>(state.range(0)), fanOut);
}
BENCHMARK_CAPTURE(BM_InitializeTree, balanced, kBalanced)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InitializeTree, chain, kChain)->Arg(1000)->Unit(benchmark::kMillisecond);

// One node with `count` children: each new child link must cost the same,
// whatever the number of its siblings.
void BM_InitializeSiblings(benchmark::State& state)
{
  const int count = static_cast<int>(state.range(0));
  LoadTree(state, count + 1, count);
}
BENCHMARK(BM_InitializeSiblings)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(2);

double PeakRssMiB()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A tab as the user opens it: the tree loaded into its graph and painted by a
// view fitted to it. "peak_MiB" is the process's peak so far: run one size
// alone (--benchmark_filter) to read it.
void BM_OpenTab(benchmark::State& state)
{
  BenchTab tab(static_cast<int>(state.range(0)), kBalanced);
  BtGraphics::BtGraphicsView view(&tab.scene);
  view.resize(1600, 900);
  for (auto _ : state) {
    state.PauseTiming();
    tab.clear();
    state.ResumeTiming();
    tab.load();
    view.fitInView(tab.scene.itemsBoundingRect(), Qt::KeepAspectRatio);
    benchmark::DoNotOptimize(view.viewport()->grab());
  }
  state.counters["peak_MiB"] = PeakRssMiB();
}
BENCHMARK(BM_OpenTab)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// Closing the tab of an open tree: its scene and graph emptied.
void BM_CloseTab(benchmark::State& state)
{
  BenchTab tab(static_cast<int>(state.range(0)), kBalanced);
  for (auto _ : state) {
    state.PauseTiming();
    tab.load();
    state.ResumeTiming();
    tab.clear();
  }
}
BENCHMARK(BM_CloseTab)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// Write-backs of an unchanged graph, the most frequent kind (every move that
// keeps the order): each node's previous copy is overwritten in place. With
// `held`, someone else holds the previous node list, so that every node gets a
// fresh copy, as after an edit that shifts the nodes. With `cold`, the caches
// are flushed before each write-back, as in use, where it runs 100 ms after the
// change and the canvas has been painted in between.
void BM_UpdateTree(benchmark::State& state, bool held, bool cold)
{
  BenchTab tab(static_cast<int>(state.range(0)), kBalanced);
  tab.load();
  const auto stored = tab.data.findTree(tab.id, true);
  std::vector<virelle::NodeInstance::Ptr> holder;
  std::vector<char> flush(cold ? 64 << 20 : 0);  // more than this machine's caches
  for (auto _ : state) {
    state.PauseTiming();
    if (held) {
      holder = stored->nodes;
    }
    for (size_t i = 0; i < flush.size(); i += 64) {
      flush[i] = static_cast<char>(flush[i] + 1);
    }
    benchmark::ClobberMemory();
    state.ResumeTiming();
    tab.model.updateTree();
    benchmark::DoNotOptimize(stored->hash);
  }
  state.counters["stored"] = static_cast<double>(stored->nodes.size());
}
BENCHMARK_CAPTURE(BM_UpdateTree, unchanged, false, false)->Arg(1000)->Arg(3000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_UpdateTree, held, true, false)->Arg(1000)->Arg(3000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_UpdateTree, cold, false, true)->Arg(1000)->Arg(3000)->Unit(benchmark::kMicrosecond);

// The least a write-back with fresh copies does: a copy of every node
// instance, replacing the previous copies.
void BM_CopyInstances(benchmark::State& state)
{
  BenchTab tab(static_cast<int>(state.range(0)), kBalanced);
  tab.load();
  const auto stored = tab.data.findTree(tab.id, true);
  std::vector<virelle::NodeInstance::Ptr> copies;
  for (auto _ : state) {
    std::vector<virelle::NodeInstance::Ptr> fresh;
    for (const auto& node : stored->nodes) {
      fresh.push_back(std::make_shared<virelle::NodeInstance>(*node));
    }
    copies = std::move(fresh);
    benchmark::DoNotOptimize(copies.data());
  }
}
BENCHMARK(BM_CopyInstances)->Arg(1000)->Arg(3000)->Unit(benchmark::kMicrosecond);

// A status update in which ten nodes flip between running and success, with
// a map of every node's uid (as the monitor and the log replay send it) or
// of the ten alone; "restyled" counts the nodes restyled per update.
void BM_SetNodeStatus(benchmark::State& state, bool whole)
{
  constexpr size_t kChanged = 10;
  BenchTab tab(static_cast<int>(state.range(0)), kBalanced);
  tab.load();
  BT::NodeStatusMap statuses;
  std::vector<uint16_t> flipping;
  for (const auto& node : tab.data.findTree(tab.id, true)->nodes) {
    const auto key = static_cast<uint16_t>(node->uid & 0xFFFF);
    if (whole || flipping.size() < kChanged) {
      statuses[key] = BT::NodeStatus::IDLE;
    }
    if (flipping.size() < kChanged) {
      flipping.push_back(key);
    }
  }
  tab.model.setNodeStatus(statuses);
  int64_t restyled = 0;
  QObject::connect(&tab.model, &BehaviorTreeInstanceGraphModel::nodeUpdated, [&] { ++restyled; });

  bool running = false;
  for (auto _ : state) {
    running = !running;
    for (uint16_t key : flipping) {
      statuses[key] = running ? BT::NodeStatus::RUNNING : BT::NodeStatus::SUCCESS;
    }
    tab.model.setNodeStatus(statuses);
  }
  state.counters["entries"] = static_cast<double>(statuses.size());
  state.counters["restyled"] = static_cast<double>(restyled) / static_cast<double>(state.iterations());
}
BENCHMARK_CAPTURE(BM_SetNodeStatus, whole, true)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SetNodeStatus, changed, false)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
  PreferOffscreenPlatform();
  QApplication app(argc, argv);
  ApplyTheme();
  return RunBenchmarks(argc, argv, [](const TimesReporter& reporter) {
    reporter.printRatio("BM_OpenTab 5000/1000", "BM_OpenTab/5000", "BM_OpenTab/1000", "linear is 5.0; target <= 5.5");
    reporter.printRatio("BM_CloseTab 5000/1000", "BM_CloseTab/5000", "BM_CloseTab/1000", "linear is 5.0");
    reporter.printRatio("BM_SetNodeStatus whole 5000/1000", "BM_SetNodeStatus/whole/5000",
                        "BM_SetNodeStatus/whole/1000", "a map of every node: linear is 5.0");
    reporter.printRatio("BM_SetNodeStatus changed 5000/1000", "BM_SetNodeStatus/changed/5000",
                        "BM_SetNodeStatus/changed/1000", "ten entries either way: 1.0 when the cost follows the map");
    const std::string load = "BM_InitializeTree/";
    reporter.printRatio("BM_InitializeTree balanced 3000/1000", load + "balanced/3000", load + "balanced/1000",
                        "linear is 3.0; target <= 3.6");
    reporter.printRatio("BM_InitializeSiblings 20000/10000", "BM_InitializeSiblings/20000/iterations:2",
                        "BM_InitializeSiblings/10000/iterations:2", "linear is 2.0; target <= 2.3");
    reporter.printRatio("BM_InitializeTree chain/balanced at 1000", load + "chain/1000", load + "balanced/1000",
                        "target: no more than 1.0, give or take the noise");
    for (const char* kind : {"unchanged", "held", "cold"}) {
      const std::string update = std::string("BM_UpdateTree/") + kind + "/";
      reporter.printRatio(update.substr(0, update.size() - 1) + " 3000/1000", update + "3000", update + "1000",
                          "linear is 3.0; target <= 3.6");
    }
    reporter.printRatio("BM_CopyInstances 3000/1000", "BM_CopyInstances/3000", "BM_CopyInstances/1000",
                        "the bare copies alone, on this machine");
  });
}
