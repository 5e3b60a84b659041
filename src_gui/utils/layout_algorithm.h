#pragma once

#include <unordered_map>
#include <vector>

#include <QPointF>
#include <QSizeF>

#include <bt_graphics/BtTypes.h>

namespace virelle {

// What the automatic layout knows of one node.
struct ShapedNode
{
  BtGraphics::NodeId nodeId = 0;
  QSizeF size;
  QPointF pos;  // read, and written with the new position
  // In the order they are to appear, the first nearest the start of the spread axis.
  std::vector<BtGraphics::NodeId> childrenId;
};

// Gap between neighbours of one layer, along the spread axis.
constexpr double NODE_SPACING = 20.0;
// Gap between the deepest-reaching node of a layer and the next layer.
constexpr double LEVEL_SPACING = 60.0;

// Arranges the nodes reached from `root_id` in layers: one depth coordinate
// per layer, siblings stacked without overlap, each parent centred on its
// children where it can be (a node only ever moves forward). Horizontal trees
// grow along x, vertical ones along y. The root keeps its depth coordinate, and
// with `keepRootPosition` also its spread coordinate unless its children push
// it forward. Nodes not reached keep their positions. Every child id reached
// must be a key of `nodes` (std::out_of_range otherwise).
void AutomaticNodeReorder(std::unordered_map<BtGraphics::NodeId, ShapedNode>& nodes, BtGraphics::NodeId root_id,
                          BtGraphics::PortLayout layout, bool keepRootPosition);

}  // namespace virelle
