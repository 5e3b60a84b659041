#pragma once

#include <memory>

#include <virelle/node_instance.h>

class GraphNodeFace;

namespace BtGraphics {
class BtNodeItem;
}

// What a tree tab's graph model gets from the view that shows it: the face
// painted in each node and a progress display for a long load. The tab's
// view implements it and outlives its graph model.
class CanvasContext
{
public:
  // How far a load has got; gone when the load ends.
  class Progress
  {
  public:
    virtual ~Progress() = default;
    virtual void setValue(int done) = 0;
  };

  // The face becomes a child of the item, which paints it.
  virtual GraphNodeFace* createFace(virelle::NodeInstance::Ptr instance, BtGraphics::BtNodeItem* item) = 0;
  // Rereads the settings every face paints by; called before a style pass.
  virtual void readFaceSettings() = 0;
  // Shown until the returned object goes, for a load of `count` nodes.
  virtual std::unique_ptr<Progress> showProgress(int count) = 0;

protected:
  ~CanvasContext() = default;
};
