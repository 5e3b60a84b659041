#include <benchmark/benchmark.h>

#include <random>

#include "utils/layout_algorithm.h"

namespace {

using namespace virelle;

// A tree of `count` nodes with one to five children per inner node and nodes
// of varied size, numbered breadth first from the root 0.
std::unordered_map<BtGraphics::NodeId, ShapedNode> MakeTree(size_t count)
{
  std::mt19937 random(3);
  std::unordered_map<BtGraphics::NodeId, ShapedNode> nodes;
  nodes.reserve(count);
  for(BtGraphics::NodeId id = 0; id < count; id++)
  {
    nodes[id] = ShapedNode{id, QSizeF(80 + random() % 120, 40 + random() % 60), QPointF(), {}};
  }
  BtGraphics::NodeId next = 1;
  for(BtGraphics::NodeId id = 0; id < count && next < count; id++)
  {
    for(size_t k = 1 + random() % 5; k > 0 && next < count; k--)
    {
      nodes[id].childrenId.push_back(next++);
    }
  }
  return nodes;
}

void BM_AutomaticNodeReorder(benchmark::State& state)
{
  auto nodes = MakeTree(size_t(state.range(0)));
  const auto layout = state.range(1) ? BtGraphics::PortLayout::Vertical : BtGraphics::PortLayout::Horizontal;
  for(auto _ : state)
  {
    AutomaticNodeReorder(nodes, 0, layout, false);
    benchmark::ClobberMemory();
  }
  // Flat across the node counts when the layout is linear.
  state.counters["per_node"] = benchmark::Counter(double(state.range(0)),
                                                  benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AutomaticNodeReorder)
    ->ArgsProduct({{1'000, 10'000, 100'000}, {0, 1}})
    ->ArgNames({"nodes", "vertical"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
