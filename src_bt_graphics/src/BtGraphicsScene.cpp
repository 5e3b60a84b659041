/*
 * Turns gestures on the canvas into signals and leaves linking and unlinking to their receivers. A
 * press on a port can start a draft connection that grabs the mouse; its release comes back
 * through finishDraftConnection(), which asks for a link or a new node and discards the draft. The
 * batch guard switches the item index off and on again by a depth count kept in the scene, so
 * guards may nest.
 */
#include "bt_graphics/BtGraphicsScene.h"

#include <QGraphicsSceneDragDropEvent>
#include <QMimeData>

#include "bt_graphics/BtConnectionItem.h"
#include "bt_graphics/BtNodeItem.h"
#include "bt_graphics/BtSceneBatchGuard.h"

namespace BtGraphics {

namespace {

// The palette's drag form: the node model's name in UTF-8.
const QString ModelNameFormat = QStringLiteral("ModelNameID");

// Keeps the order of the input, which nodeAtPosition() relies on to find the topmost node. The
// cast is unchecked, so no other item class may share the type number.
template <typename Item>
std::vector<Item*> itemsOfType(const QList<QGraphicsItem*>& items)
{
  std::vector<Item*> found;
  for(QGraphicsItem* item : items)
  {
    if(item->type() == Item::Type)
    {
      found.push_back(static_cast<Item*>(item));
    }
  }
  return found;
}

// Scene drag events take the proposed action without being accepted by it.
void acceptProposedAction(QGraphicsSceneDragDropEvent* event)
{
  event->acceptProposedAction();
  event->accept();
}

void acceptModelDrag(QGraphicsSceneDragDropEvent* event)
{
  if(event->mimeData()->hasFormat(ModelNameFormat))
  {
    acceptProposedAction(event);
  }
  else
  {
    event->ignore();
  }
}

}  // namespace

BtGraphicsScene::BtGraphicsScene(QObject* parent)
  : QGraphicsScene(parent)
{
}

void BtGraphicsScene::handlePortPress(BtNodeItem* node, PortType portType)
{
  if(!node)
  {
    return;
  }
  if(portType == PortType::Out)
  {
    startDraft(new BtConnectionItem(node->nodeId(), PortType::Out, node));
  }
  else if(portType == PortType::In)
  {
    BtConnectionItem* connection = node->findConnection(PortType::In);
    if(!connection)
    {
      return;
    }
    // The link goes after this press; the user then holds the edge pulled
    // off the child and may drop it elsewhere.
    const NodeId child = node->nodeId();
    // Pulling the link from 3 to 8 off node 8 queues disconnectRequested(8, In) and drafts from 3.
    // The release queues its attempt later, so a drop back on 8 disconnects before it connects.
    QMetaObject::invokeMethod(
        this, [this, child] { emit disconnectRequested(child, PortType::In); }, Qt::QueuedConnection);
    if(BtNodeItem* parent = connection->sourceNode())
    {
      startDraft(new BtConnectionItem(connection->connectionId().outNodeId, PortType::Out, parent));
    }
  }
}

void BtGraphicsScene::startDraft(BtConnectionItem* draft)
{
  addItem(draft);
  // An item can grab the mouse only once it is in a scene.
  draft->grabMouse();
  _draftConnection = draft;
}

void BtGraphicsScene::finishDraftConnection(QPointF scenePos)
{
  if(!_draftConnection)
  {
    return;
  }
  // Copied out first, since the queued signal is delivered after the draft has been reset.
  const NodeId from = _draftConnection->connectionId().outNodeId;
  BtNodeItem* target = nodeAtPosition(scenePos);
  if(target && target->checkPortHit(PortType::In, scenePos))
  {
    // the receiver judges the link; the scene checks nothing
    const NodeId to = target->nodeId();
    QMetaObject::invokeMethod(
        this, [this, from, to] { emit connectionAttempted(from, to); }, Qt::QueuedConnection);
  }
  else if(from != InvalidNodeId)
  {
    // A drop on a node's body outside its In port ends up here too. The signal is sent at once, so
    // the draft is still in the scene when receivers start.
    emit nodeInsertRequested(scenePos, from);
  }
  resetDraftConnection();
}

void BtGraphicsScene::resetDraftConnection()
{
  if(!_draftConnection)
  {
    return;
  }
  // removeItem() hands ownership back, so the draft has to be deleted here.
  removeItem(_draftConnection);
  // the draft may be the item handling the current event
  _draftConnection->deleteLater();
  _draftConnection = nullptr;
}

BtNodeItem* BtGraphicsScene::nodeAtPosition(QPointF scenePos) const
{
  const auto nodes = itemsOfType<BtNodeItem>(items(scenePos, Qt::IntersectsItemShape, Qt::DescendingOrder));
  return nodes.empty() ? nullptr : nodes.front();
}

std::vector<NodeId> BtGraphicsScene::selectedNodeIds() const
{
  std::vector<NodeId> ids;
  for(const BtNodeItem* node : selectedNodes())
  {
    ids.push_back(node->nodeId());
  }
  return ids;
}

std::vector<BtNodeItem*> BtGraphicsScene::selectedNodes() const
{
  return itemsOfType<BtNodeItem>(selectedItems());
}

std::vector<BtConnectionItem*> BtGraphicsScene::selectedConnections() const
{
  return itemsOfType<BtConnectionItem>(selectedItems());
}

// Scans the scene's items on each call; an unknown id gives null, which the callers treat as
// nothing to do.
BtNodeItem* BtGraphicsScene::findNode(NodeId nodeId) const
{
  for(BtNodeItem* node : itemsOfType<BtNodeItem>(items(Qt::DescendingOrder)))
  {
    if(node->nodeId() == nodeId)
    {
      return node;
    }
  }
  return nullptr;
}

void BtGraphicsScene::setNodeSelected(NodeId nodeId, bool selected)
{
  if(BtNodeItem* node = findNode(nodeId))
  {
    node->setSelected(selected);
  }
}

void BtGraphicsScene::selectNode(NodeId nodeId, bool keepCurrentSelection)
{
  BtNodeItem* node = findNode(nodeId);
  if(!node)
  {
    return;
  }
  // Avoids clearing and selecting again when nothing would change. With 4 and 9 selected,
  // selecting 4 alone goes on and drops 9; a selected connection counts as well.
  if(node->isSelected() && (keepCurrentSelection || selectedItems().size() == 1))
  {
    return;
  }
  if(!keepCurrentSelection)
  {
    clearSelection();
  }
  node->setSelected(true);
}

void BtGraphicsScene::clearScene()
{
  // clear() deletes the draft along with the other items, so the pointer must not outlive it.
  _draftConnection = nullptr;
  clearSelection();
  clear();
}

void BtGraphicsScene::dragEnterEvent(QGraphicsSceneDragDropEvent* event)
{
  acceptModelDrag(event);
}

void BtGraphicsScene::dragMoveEvent(QGraphicsSceneDragDropEvent* event)
{
  acceptModelDrag(event);
}

void BtGraphicsScene::dragLeaveEvent(QGraphicsSceneDragDropEvent* event)
{
  event->accept();
}

void BtGraphicsScene::dropEvent(QGraphicsSceneDragDropEvent* event)
{
  if(!event->mimeData()->hasFormat(ModelNameFormat))
  {
    event->ignore();
    return;
  }
  const QString model_name = QString::fromUtf8(event->mimeData()->data(ModelNameFormat));
  emit nodeDropRequested(model_name, event->scenePos());
  acceptProposedAction(event);
}

BtSceneBatchGuard::BtSceneBatchGuard(BtGraphicsScene* scene)
  : _scene(scene)
{
  if(!_scene)
  {
    return;
  }
  // Only the outermost guard saves the method; a nested one would save NoIndex and the index would
  // stay off.
  if(_scene->_batchGuardDepth == 0)
  {
    _scene->_savedIndexMethod = _scene->itemIndexMethod();
    _scene->clearSelection();
    _scene->clearFocus();
    _scene->setItemIndexMethod(QGraphicsScene::NoIndex);
  }
  ++_scene->_batchGuardDepth;
}

BtSceneBatchGuard::~BtSceneBatchGuard()
{
  // The pointer is null when the scene died first or none was given, and the count is then left
  // alone.
  if(_scene && --_scene->_batchGuardDepth == 0)
  {
    _scene->setItemIndexMethod(_scene->_savedIndexMethod);
  }
}

}  // namespace BtGraphics
