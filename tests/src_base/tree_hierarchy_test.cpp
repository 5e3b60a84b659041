/*
 * Checks the analysis that takes which tree refers to which and reports self references, cycles
 * and the master tree. Most tests pass a map from tree name to referenced names; the last builds
 * real trees, from which the references are gathered first. Self references and cycles are
 * reported apart from each other, and in the cases here either one leaves the master tree empty.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "virelle/tree_hierarchy.h"

using namespace virelle;

namespace {

// True when `chain` is "a -> b -> ... -> a" and runs through exactly `cycle`
// in this circular order, entered at any of its trees.
bool IsRotationOf(const std::string& chain, std::vector<std::string> cycle)
{
  for(size_t start = 0; start < cycle.size(); start++)
  {
    std::string text;
    // Runs one step past the last tree so that the starting tree is repeated at the end. For the
    // cycle A, B entered at B this gives "B -> A -> B".
    for(size_t i = 0; i <= cycle.size(); i++)
    {
      text += (i ? " -> " : "") + cycle[(start + i) % cycle.size()];
    }
    if(text == chain)
    {
      return true;
    }
  }
  return false;
}

TEST(TreeHierarchy, MasterTree)
{
  struct Case
  {
    const char* what;
    SubtreeRefMap refs;
    std::string master;
  };
  // A master tree is named where a single tree is referred to by no other and itself refers to a
  // known one. Two candidates, as A and B over C, give none, and so does a lone tree without
  // subtrees.
  const Case cases[] = {
      {"empty input", {}, ""},
      {"one tree without subtrees", {{"Main", {}}}, ""},
      {"one top tree", {{"M", {"S1", "S2"}}, {"S1", {}}, {"S2", {"S3"}}, {"S3", {}}}, "M"},
      {"two top trees share a subtree", {{"A", {"C"}}, {"B", {"C"}}, {"C", {}}}, ""},
      {"unknown references count for nothing", {{"A", {"Elsewhere"}}, {"B", {"A"}}}, "B"},
      {"only unknown references", {{"A", {"Elsewhere"}}, {"B", {}}}, ""},
  };
  for(const auto& c : cases)
  {
    auto analysis = analyzeTreeHierarchy(c.refs);
    EXPECT_FALSE(analysis.hasErrors()) << c.what;
    EXPECT_TRUE(analysis.circularChains.empty()) << c.what;
    EXPECT_EQ(analysis.masterTree, c.master) << c.what;
  }
}

TEST(TreeHierarchy, SelfReferenceIsAnErrorWithoutChain)
{
  auto analysis = analyzeTreeHierarchy(SubtreeRefMap{{"M", {"M", "S"}}, {"S", {}}});
  EXPECT_TRUE(analysis.hasErrors());
  EXPECT_EQ(analysis.selfReferences, TreeNameSet{"M"});
  // A tree that names itself is listed under selfReferences alone, not as a cycle of length one.
  EXPECT_TRUE(analysis.treesInCycles.empty());
  EXPECT_TRUE(analysis.circularChains.empty());
  EXPECT_EQ(analysis.masterTree, "");
}

TEST(TreeHierarchy, CyclesGiveOneChainEach)
{
  auto pair = analyzeTreeHierarchy(SubtreeRefMap{{"Top", {"A"}}, {"A", {"B"}}, {"B", {"A"}}});
  // Top leads into the cycle but is not on it, so it is left out.
  EXPECT_EQ(pair.treesInCycles, (TreeNameSet{"A", "B"}));
  ASSERT_EQ(pair.circularChains.size(), 1u);
  EXPECT_TRUE(IsRotationOf(pair.circularChains[0], {"A", "B"})) << pair.circularChains[0];
  // Top is referred to by no other tree, yet no master is named while there is a cycle.
  EXPECT_EQ(pair.masterTree, "");

  auto ring = analyzeTreeHierarchy(SubtreeRefMap{{"A", {"B"}}, {"B", {"C"}}, {"C", {"A", "Elsewhere"}}});
  // The reference to a tree that is not in the map neither breaks the ring nor joins it.
  EXPECT_EQ(ring.treesInCycles, (TreeNameSet{"A", "B", "C"}));
  ASSERT_EQ(ring.circularChains.size(), 1u);
  EXPECT_TRUE(IsRotationOf(ring.circularChains[0], {"A", "B", "C"})) << ring.circularChains[0];
}

TEST(TreeHierarchy, LongCycleOfTrees)
{
  // Deeper than the call stack would take if the search recursed per tree.
  constexpr int count = 200000;
  SubtreeRefMap refs;
  for(int i = 0; i < count; i++)
  {
    // The remainder closes the ring: the last tree, T199999, refers to T0.
    refs["T" + std::to_string(i)] = {"T" + std::to_string((i + 1) % count)};
  }
  auto analysis = analyzeTreeHierarchy(refs);
  EXPECT_EQ(analysis.treesInCycles.size(), size_t(count));
  ASSERT_EQ(analysis.circularChains.size(), 1u);
  // The names hold no '>', so this counts the arrows. The chain returns to its first tree and thus
  // has as many arrows as trees.
  EXPECT_EQ(std::count(analysis.circularChains[0].begin(), analysis.circularChains[0].end(), '>'), count);
}

// A tree whose SubTree nodes stand for the given trees, plus one action node.
TreeInstance::Ptr Tree(const std::string& name, const std::vector<std::string>& subtrees)
{
  auto tree = std::make_shared<TreeInstance>();
  tree->tree_name = name;
  auto sequence = std::make_shared<NodeModel>();
  sequence->name = "Sequence";
  sequence->type = BT::NodeType::CONTROL;
  auto action = std::make_shared<NodeModel>();
  action->name = "Act";
  action->type = BT::NodeType::ACTION;
  // The nodes are put in the list without parent or child links, so the references have to be
  // found from the list itself.
  tree->nodes.push_back(std::make_shared<NodeInstance>(sequence));
  tree->nodes.push_back(std::make_shared<NodeInstance>(action));
  for(const auto& subtree : subtrees)
  {
    // The name of the subtree model is what names the tree referred to.
    tree->nodes.push_back(std::make_shared<NodeInstance>(createSubTreeModel(subtree, nullptr)));
  }
  return tree;
}

TEST(TreeHierarchy, FromTrees)
{
  // The type is spelled out because an empty brace list would not say which kind of map is meant.
  EXPECT_FALSE(analyzeTreeHierarchy(std::unordered_map<TreeName, TreeInstance::Ptr>{}).hasErrors());

  // The map key names a tree, not its tree_name; null trees, nodes and models count for nothing.
  auto withHoles = Tree("OtherName", {"Sub"});
  withHoles->nodes.push_back(nullptr);
  // Copied from the action node so that taking the model away leaves the original node whole.
  withHoles->nodes.push_back(std::make_shared<NodeInstance>(*withHoles->nodes[1]));
  withHoles->nodes.back()->model = nullptr;
  // Sub refers to Leaf twice, which is neither an error nor a cycle. The first tree is known as
  // "Main" by its key, although its own name is "OtherName".
  std::unordered_map<TreeName, TreeInstance::Ptr> trees = {
      {"Main", withHoles}, {"Sub", Tree("Sub", {"Leaf", "Leaf"})}, {"Leaf", Tree("Leaf", {})}, {"Empty", nullptr}};
  auto analysis = analyzeTreeHierarchy(trees);
  EXPECT_FALSE(analysis.hasErrors());
  EXPECT_EQ(analysis.masterTree, "Main");

  trees["Leaf"] = Tree("Leaf", {"Leaf", "Sub"});
  analysis = analyzeTreeHierarchy(trees);
  EXPECT_EQ(analysis.selfReferences, TreeNameSet{"Leaf"});
  // Leaf now refers to itself and also back to Sub, which refers to Leaf. The two findings are
  // reported side by side, and Main, outside the cycle, is not in the set.
  EXPECT_EQ(analysis.treesInCycles, (TreeNameSet{"Sub", "Leaf"}));
  EXPECT_EQ(analysis.masterTree, "");
}

}  // namespace
