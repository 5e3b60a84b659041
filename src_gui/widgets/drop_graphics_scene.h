#pragma once

#include <optional>

#include <QString>

#include <bt_graphics/BtGraphicsScene.h>
#include <virelle/node_model.h>

#include "utils/definitions.h"

class BehaviorTreeInstanceGraphModel;
class QMimeData;

// Whether a drag over a tree canvas shows as acceptable: it carries a node
// model ("ModelNameID", the model name in UTF-8), whatever the mode.
bool CarriesNodeModel(const QMimeData* data);

// The model name a drop adds a node of: only in a mode that takes drops, and
// only for a model of `library`, since the data may come from another program.
// Empty when the drop adds nothing.
std::optional<QString> NodeModelToDrop(const QMimeData* data, ModeFlags flags,
                                       const virelle::NodeModelLibrary* library);

// The scene of a tree tab: turns the canvas's connection requests and palette
// drops into edits of the tab's graph model, each recorded as one undo step.
class DropGraphicsScene : public BtGraphics::BtGraphicsScene
{
  Q_OBJECT

public:
  // The model is not owned; the tab deletes the scene before the model.
  explicit DropGraphicsScene(BehaviorTreeInstanceGraphModel* graphModel, QObject* parent = nullptr);

protected:
  void dragEnterEvent(QGraphicsSceneDragDropEvent* event) override;
  void dragMoveEvent(QGraphicsSceneDragDropEvent* event) override;
  void dragLeaveEvent(QGraphicsSceneDragDropEvent* event) override;
  void dropEvent(QGraphicsSceneDragDropEvent* event) override;

private:
  void onConnectionAttempted(BtGraphics::NodeId outNodeId, BtGraphics::NodeId inNodeId);
  void onDisconnectRequested(BtGraphics::NodeId nodeId, BtGraphics::PortType portType);

  BehaviorTreeInstanceGraphModel* _graphModel;
};
