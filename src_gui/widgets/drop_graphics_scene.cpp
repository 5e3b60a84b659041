/*
 * Connects a tree canvas with its graph model. Requests from the canvas arrive as signals or drop
 * events, are checked, and are then carried out on the model. For connections, the added and
 * removed signals are emitted after the model has changed, and their handlers save the undo state,
 * so that state includes the edit.
 */
#include "widgets/drop_graphics_scene.h"

#include <vector>

#include <QGraphicsSceneDragDropEvent>
#include <QMimeData>

#include "behaviortreegraphmodel.h"

namespace {
constexpr auto kModelNameMime = "ModelNameID";
}

bool CarriesNodeModel(const QMimeData* data)
{
  return data && data->hasFormat(kModelNameMime);
}

std::optional<QString> NodeModelToDrop(const QMimeData* data, ModeFlags flags,
                                       const virelle::NodeModelLibrary* library)
{
  // The mode, the data and the library are checked first, so the lookup below has a library to
  // search.
  if (!flags.testFlag(DropNode) || !CarriesNodeModel(data) || !library) {
    return std::nullopt;
  }
  const QString name = QString::fromUtf8(data->data(kModelNameMime));
  if (!library->contains(name.toStdString())) {
    return std::nullopt;
  }
  return name;
}

DropGraphicsScene::DropGraphicsScene(BehaviorTreeInstanceGraphModel* graphModel, QObject* parent)
  : BtGraphics::BtGraphicsScene(parent), _graphModel(graphModel)
{
  setPortLayout(_graphModel->portLayout());
  connect(this, &BtGraphicsScene::connectionAttempted, this, &DropGraphicsScene::onConnectionAttempted);
  connect(this, &BtGraphicsScene::disconnectRequested, this, &DropGraphicsScene::onDisconnectRequested);
  connect(this, &BtGraphicsScene::connectionAdded, this,
          [this] { _graphModel->saveUndoState(ADD_CONNECTION, QVariant()); });
  connect(this, &BtGraphicsScene::connectionRemoved, this,
          [this] { _graphModel->saveUndoState(REMOVE_CONNECTION, QVariant()); });
}

void DropGraphicsScene::onConnectionAttempted(BtGraphics::NodeId outNodeId, BtGraphics::NodeId inNodeId)
{
  const BtGraphics::ConnectionId connection{outNodeId, inNodeId};
  // The model is asked first, and a refused or failed connection emits nothing, so no undo state
  // is saved for it.
  if (_graphModel->connectionPossible(connection) && _graphModel->addConnection(connection)) {
    emit connectionAdded();
  }
}

void DropGraphicsScene::onDisconnectRequested(BtGraphics::NodeId nodeId, BtGraphics::PortType portType)
{
  // a copy: each deletion changes the model's index
  const auto connections = _graphModel->connections(nodeId, portType);
  for (const auto& connection : connections) {
    if (_graphModel->deleteConnection(connection)) {
      // Emitted once for each connection deleted, so a port with three connections saves the undo
      // state up to three times.
      emit connectionRemoved();
    }
  }
}

void DropGraphicsScene::dragEnterEvent(QGraphicsSceneDragDropEvent* event)
{
  // This looks at the kind of data only; mode and library are checked in dropEvent(), which can
  // still refuse.
  event->setAccepted(CarriesNodeModel(event->mimeData()));
}

void DropGraphicsScene::dragMoveEvent(QGraphicsSceneDragDropEvent* event)
{
  event->setAccepted(CarriesNodeModel(event->mimeData()));
}

void DropGraphicsScene::dragLeaveEvent(QGraphicsSceneDragDropEvent* event)
{
  event->setAccepted(CarriesNodeModel(event->mimeData()));
}

void DropGraphicsScene::dropEvent(QGraphicsSceneDragDropEvent* event)
{
  const auto library = _graphModel->modelLibrary();
  const auto name = NodeModelToDrop(event->mimeData(), _graphModel->flags(), library.get());
  // Set before the early return, so that a refused drop is reported to the drag as not accepted.
  event->setAccepted(name.has_value());
  if (!name) {
    return;
  }
  // a new node without parent; the model records the step
  _graphModel->dropNode(*name, event->scenePos(), BtGraphics::InvalidNodeId);
}
