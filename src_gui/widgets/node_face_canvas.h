#pragma once

#include "canvas_context.h"

// The canvas of a tree tab as its graph model sees it: painted node faces
// (NodeFace) and the "Building the Tree" dialog.
class NodeFaceCanvas : public CanvasContext
{
public:
  GraphNodeFace* createFace(virelle::NodeInstance::Ptr instance, BtGraphics::BtNodeItem* item) override;
  void readFaceSettings() override;
  std::unique_ptr<Progress> showProgress(int count) override;
};
