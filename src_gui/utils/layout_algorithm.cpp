/*
 * Lays out a tree in two passes over a shared node map. The first descends from the root, sets the
 * spread coordinates and records each node's layer; the second uses those layers to set the depth
 * coordinates. Only the horizontal case is implemented: a vertical tree is mirrored before the
 * passes and mirrored back afterwards.
 */
#include "utils/layout_algorithm.h"

#include <algorithm>

namespace virelle {

namespace {

using NodeMap = std::unordered_map<BtGraphics::NodeId, ShapedNode>;

// Works in the horizontal frame: depth along x, spread along y.
class LayerPlacer
{
public:
  LayerPlacer(NodeMap& nodes, bool keepRootPosition) : _nodes(nodes), _keep_root(keepRootPosition) {}

  void run(ShapedNode& root)
  {
    place(0, root);
    assignDepths(root);
  }

private:
  NodeMap& _nodes;
  bool _keep_root;
  std::vector<double> _cursor{0.0};  // per layer, the next free spread coordinate
  // Grows in step with _cursor, so one layer index is valid for both.
  std::vector<std::vector<ShapedNode*>> _nodes_by_level{{}};

  // Places the node at its layer's cursor, then its subtree, and may finally push the node
  // forward. The caller moves the cursor past the node's own height. The links must form a tree,
  // as a loop would recurse without end.
  void place(size_t layer, ShapedNode& node)
  {
    if(layer != 0 || !_keep_root)
    {
      node.pos.setY(_cursor[layer]);
      _nodes_by_level[layer].push_back(&node);
    }
    if(node.childrenId.empty())
    {
      return;
    }

    std::vector<ShapedNode*> children;
    children.reserve(node.childrenId.size());
    double half_block = 0.0;
    for(auto id : node.childrenId)
    {
      children.push_back(&_nodes.at(id));
      // Counts one gap per child, one more than lies between them; the extra half gap in `start`
      // makes up for it. Two children of height 40 give 60, so a parent at 0 of height 40 starts
      // them at 20 + 10 - 60 = -30. Their centres, -10 and 50, average to the parent's 20.
      half_block += (NODE_SPACING + children.back()->size.height()) / 2;
    }
    // Centre the children's block on the node, but never before what this layer already holds.
    double start = node.pos.y() + node.size.height() / 2 + NODE_SPACING / 2 - half_block;
    const size_t next = layer + 1;
    if(next < _cursor.size())
    {
      start = std::max(start, _cursor[next]);
      _cursor[next] = start;
    }
    else
    {
      _cursor.push_back(start);
      _nodes_by_level.emplace_back();
    }
    for(ShapedNode* child : children)
    {
      place(next, *child);
      // Any forward push of the child is already in the cursor, because place() adds it there.
      _cursor[next] += NODE_SPACING + child->size.height();
    }

    const double top = children.front()->pos.y() + children.front()->size.height() / 2;
    const double bottom = children.back()->pos.y() + children.back()->size.height() / 2;
    const double wanted = (top + bottom) / 2 - node.size.height() / 2;
    // Happens when the layer below was already filled and the children started later than wished.
    // Moving back instead could overlap the previous sibling; the cursor takes the same shift so
    // that the next sibling keeps its distance.
    if(node.pos.y() < wanted)
    {
      _cursor[layer] += wanted - node.pos.y();
      node.pos.setY(wanted);
    }
  }

  void assignDepths(const ShapedNode& root)
  {
    // With a root at 0 of width 80, layer 1 starts at 140; if its widest node is 150, layer 2
    // starts at 350.
    double offset = root.pos.x() + root.size.width() + LEVEL_SPACING;
    for(size_t layer = 1; layer < _nodes_by_level.size(); layer++)
    {
      double widest = 0.0;
      for(ShapedNode* node : _nodes_by_level[layer])
      {
        node->pos.setX(offset);
        widest = std::max(widest, node->size.width());
      }
      offset += widest + LEVEL_SPACING;
    }
  }
};

// Its own inverse: a second call restores nodes the layout did not reach.
void transpose(NodeMap& nodes)
{
  for(auto& [id, node] : nodes)
  {
    node.size.transpose();
    node.pos = QPointF(node.pos.y(), node.pos.x());
  }
}

}  // namespace

void AutomaticNodeReorder(std::unordered_map<BtGraphics::NodeId, ShapedNode>& nodes, BtGraphics::NodeId root_id,
                          BtGraphics::PortLayout layout, bool keepRootPosition)
{
  // A vertical tree is laid out as the horizontal tree of its mirror image.
  ShapedNode& root = nodes.at(root_id);
  const bool vertical = layout == BtGraphics::PortLayout::Vertical;
  if(vertical)
  {
    transpose(nodes);
  }
  LayerPlacer(nodes, keepRootPosition).run(root);
  if(vertical)
  {
    transpose(nodes);
  }
}

}  // namespace virelle
