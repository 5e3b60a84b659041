#include <gtest/gtest.h>

#include "utils/layout_algorithm.h"

using namespace virelle;
using BtGraphics::NodeId;
using BtGraphics::PortLayout;

namespace {

using NodeMap = std::unordered_map<NodeId, ShapedNode>;

void Add(NodeMap& nodes, NodeId id, QSizeF size, std::vector<NodeId> children = {}, QPointF pos = {})
{
  nodes[id] = ShapedNode{id, size, pos, std::move(children)};
}

// The same map for the other layout: sizes and positions transposed.
NodeMap Mirrored(NodeMap nodes)
{
  for(auto& [id, node] : nodes)
  {
    node.size.transpose();
    node.pos = {node.pos.y(), node.pos.x()};
  }
  return nodes;
}

TEST(AutomaticLayout, LoneRoot)
{
  for(bool keep : {false, true})
  {
    NodeMap nodes;
    Add(nodes, 1, {100, 40}, {}, {15, 25});
    AutomaticNodeReorder(nodes, 1, PortLayout::Horizontal, keep);
    EXPECT_EQ(nodes[1].pos, QPointF(15, keep ? 25 : 0));
  }
}

TEST(AutomaticLayout, ChildrenCentredOnTheParentInBothLayouts)
{
  NodeMap nodes;
  Add(nodes, 1, {100, 40}, {2, 3});
  Add(nodes, 2, {80, 40});
  Add(nodes, 3, {80, 40});
  Add(nodes, 9, {50, 50}, {}, {-500, 700});  // not reached

  NodeMap vertical = Mirrored(nodes);
  AutomaticNodeReorder(nodes, 1, PortLayout::Horizontal, false);
  EXPECT_EQ(nodes[1].pos, QPointF(0, 0));
  EXPECT_EQ(nodes[2].pos, QPointF(160, -30));
  EXPECT_EQ(nodes[3].pos, QPointF(160, 30));
  EXPECT_EQ(nodes[9].pos, QPointF(-500, 700));

  AutomaticNodeReorder(vertical, 1, PortLayout::Vertical, false);
  EXPECT_EQ(vertical[1].pos, QPointF(0, 0));
  EXPECT_EQ(vertical[2].pos, QPointF(-30, 160));
  EXPECT_EQ(vertical[3].pos, QPointF(30, 160));
  EXPECT_EQ(vertical[9].pos, QPointF(700, -500));
  EXPECT_EQ(vertical[1].size, QSizeF(40, 100));  // sizes are not changed
}

// Root 1 with children 2 and 3, each with three leaves; everything 40 high.
// Node 3 is 200 wide.
NodeMap CrowdedTree(QPointF rootPos)
{
  NodeMap nodes;
  Add(nodes, 1, {100, 40}, {2, 3}, rootPos);
  Add(nodes, 2, {100, 40}, {4, 5, 6});
  Add(nodes, 3, {200, 40}, {7, 8, 9});
  for(NodeId leaf = 4; leaf <= 9; leaf++)
  {
    Add(nodes, leaf, {50, 40});
  }
  return nodes;
}

TEST(AutomaticLayout, CrowdedLayerPushesLaterSubtreesForward)
{
  NodeMap nodes = CrowdedTree({0, 0});
  AutomaticNodeReorder(nodes, 1, PortLayout::Horizontal, false);

  // 2's leaves: block of 160 centred on 2 (at -30) gives -90, -30, 30.
  // 3's leaves would start at -30 but layer 2 is taken up to 90: 90, 150, 210,
  // so 3 moves from 30 forward to 150, and the root to (-30 + 20 + 150 + 20) / 2 - 20 = 60.
  // Layer 1 reaches 200 deep at node 3, so layer 2 starts 260 beyond layer 1.
  const std::pair<NodeId, QPointF> expected[] = {
      {1, {0, 60}},    {2, {160, -30}}, {3, {160, 150}}, {4, {420, -90}}, {5, {420, -30}},
      {6, {420, 30}},  {7, {420, 90}},  {8, {420, 150}}, {9, {420, 210}},
  };
  for(const auto& [id, pos] : expected)
  {
    EXPECT_EQ(nodes[id].pos, pos) << "node " << id;
  }
}

TEST(AutomaticLayout, KeptRootMovesOnlyForwardAlongTheSpreadAxis)
{
  // The root stays where its children fit around it...
  NodeMap nodes;
  Add(nodes, 1, {100, 40}, {2, 3}, {300, 500});
  Add(nodes, 2, {80, 40});
  Add(nodes, 3, {80, 40});
  AutomaticNodeReorder(nodes, 1, PortLayout::Vertical, true);
  EXPECT_EQ(nodes[1].pos, QPointF(300, 500));
  EXPECT_EQ(nodes[2].pos, QPointF(300 + 50 + 10 - 100, 500 + 40 + 60));
  EXPECT_EQ(nodes[3].pos, QPointF(300 + 50 + 10, 500 + 40 + 60));

  // ...and moves forward, along the spread axis only, when its children are pushed.
  NodeMap crowded = CrowdedTree({40, -200});
  AutomaticNodeReorder(crowded, 1, PortLayout::Horizontal, true);
  EXPECT_EQ(crowded[1].pos, QPointF(40, -200 + 60));
  EXPECT_EQ(crowded[9].pos, QPointF(460, -200 + 210));
}

TEST(AutomaticLayout, MissingChildThrows)
{
  NodeMap nodes;
  Add(nodes, 1, {100, 40}, {2});
  EXPECT_THROW(AutomaticNodeReorder(nodes, 1, PortLayout::Horizontal, false), std::out_of_range);
  EXPECT_THROW(AutomaticNodeReorder(nodes, 7, PortLayout::Horizontal, false), std::out_of_range);
}

}  // namespace
