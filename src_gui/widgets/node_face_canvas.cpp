/*
 * Answers the canvas hooks with the widget classes: a new NodeFace per createFace() call,
 * NodeFace's shared settings read, and a LoadProgressDialog as progress object.
 */
#include "widgets/node_face_canvas.h"

#include "widgets/load_progress_dialog.h"
#include "widgets/node_face.h"

GraphNodeFace* NodeFaceCanvas::createFace(virelle::NodeInstance::Ptr instance, BtGraphics::BtNodeItem* item)
{
  return new NodeFace(std::move(instance), item);
}

void NodeFaceCanvas::readFaceSettings()
{
  NodeFace::ReadSettings();
}

std::unique_ptr<CanvasContext::Progress> NodeFaceCanvas::showProgress(int count)
{
  return std::make_unique<LoadProgressDialog>(count);
}
