#include <benchmark/benchmark.h>

#include <random>

#include "virelle/tree_hierarchy.h"

namespace {

using namespace virelle;

// `count` trees of 20 nodes each; tree 0 uses trees 1 and 2, and every other
// tree uses up to three trees of higher number, so there is one master tree
// and no cycle: the whole search runs.
std::unordered_map<TreeName, TreeInstance::Ptr> MakeTrees(size_t count)
{
  auto action = std::make_shared<NodeModel>();
  action->name = "Act";
  action->type = BT::NodeType::ACTION;
  std::mt19937 random(7);
  std::unordered_map<TreeName, TreeInstance::Ptr> trees;
  for(size_t i = 0; i < count; i++)
  {
    auto tree = std::make_shared<TreeInstance>();
    tree->tree_name = "Tree" + std::to_string(i);
    for(int n = 0; n < 17; n++)
    {
      tree->nodes.push_back(std::make_shared<NodeInstance>(action));
    }
    for(size_t k = 1; k <= 3; k++)
    {
      const size_t used = i == 0 ? k : i + 1 + random() % 50;
      if(used < count && !(i == 0 && k == 3))
      {
        tree->nodes.push_back(std::make_shared<NodeInstance>(createSubTreeModel("Tree" + std::to_string(used), nullptr)));
      }
    }
    trees.emplace(tree->tree_name, tree);
  }
  return trees;
}

void BM_AnalyzeTreeHierarchy(benchmark::State& state)
{
  const auto count = size_t(state.range(0));
  const auto trees = MakeTrees(count);
  for(auto _ : state)
  {
    auto analysis = analyzeTreeHierarchy(trees);
    benchmark::DoNotOptimize(analysis.masterTree.data());
  }
  // Flat across the tree counts when the analysis is linear (beyond the caches
  // each tree costs more: the nodes are scattered over the heap).
  state.counters["per_tree"] =
      benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AnalyzeTreeHierarchy)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace
