/*
 * Times updateHash() on one tree built before the timed loop, at 1,000 and 10,000 nodes, and fits
 * a complexity curve to the two results.
 */
#include <benchmark/benchmark.h>

#include "virelle/tree_instance.h"

using namespace virelle;

namespace {

// A balanced tree of `count` nodes, four children per control node (stored
// breadth first: hashing follows the links, not the storage order).
TreeInstance MakeTree(size_t count)
{
  auto control = std::make_shared<NodeModel>();
  control->name = "Sequence";
  control->type = BT::NodeType::CONTROL;
  auto action = std::make_shared<NodeModel>();
  action->name = "Act";
  action->type = BT::NodeType::ACTION;
  action->ports = {{"goal", BT::PortDirection::INPUT, "1", "int", ""}};

  TreeInstance tree;
  tree.tree_name = "Main";
  for(size_t i = 0; i < count; i++)
  {
    // The first child of node i sits at i * 4 + 1: of 1000 nodes, 249 is inner (997), 250 a leaf
    // (1001).
    const bool inner = i * 4 + 1 < count;
    auto node = std::make_shared<NodeInstance>(inner ? control : action);
    if(i > 0)
    {
      // The parent is already stored, since (i - 1) / 4 is below i: nodes 5 to 8 go under node 1.
      auto& parent = tree.nodes[(i - 1) / 4];
      parent->children.push_back({node->uid, node});
      node->parent = {parent->uid, parent};
    }
    tree.nodes.push_back(node);
  }
  return tree;
}

void BM_TreeUpdateHash(benchmark::State& state)
{
  auto tree = MakeTree(static_cast<size_t>(state.range(0)));
  for(auto _ : state)
  {
    benchmark::DoNotOptimize(tree.updateHash());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TreeUpdateHash)->Arg(1000)->Arg(10000)->Complexity();

}  // namespace
