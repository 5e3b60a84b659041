#pragma once

#include <bt_graphics/BtTypes.h>
#include <virelle/node_instance.h>

#include "utils/definitions.h"

class DocumentPrompts;

namespace BtGraphics {
struct BtNodeStyle;
}

// What a tree tab's graph model reads from the view controller: the flags of
// the mode in front, the per-tree adjustment of node styles and where its
// questions go. The view controller implements it; graph models never own it.
class ViewContext
{
public:
  // The flags of the mode in front, as they are at the moment of the call.
  virtual const ModeFlags& modeFlags() const = 0;
  // May change `style` of that node (instance `uid`) of that tree before its item takes it.
  virtual void updateNodeStyle(const TreeID& treeId, BtGraphics::NodeId nodeId, virelle::UID uid,
                               BtGraphics::BtNodeStyle& style) = 0;
  virtual DocumentPrompts& prompts() = 0;

protected:
  ~ViewContext() = default;
};
