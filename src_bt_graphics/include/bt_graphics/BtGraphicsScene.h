#pragma once

#include <vector>

#include <QGraphicsScene>

#include "bt_graphics/BtTypes.h"

namespace BtGraphics {

class BtConnectionItem;
class BtNodeItem;

// The canvas scene: node and connection items, the protocol by which the user
// drags a connection out of a port or pulls one off, and palette drops.
class BtGraphicsScene : public QGraphicsScene
{
  Q_OBJECT

public:
  explicit BtGraphicsScene(QObject* parent = nullptr);

  // Called by node items when a press hits one of their ports.
  void handlePortPress(BtNodeItem* node, PortType portType);
  // Called by the draft connection when it is released.
  void finishDraftConnection(QPointF scenePos);
  void resetDraftConnection();

  BtNodeItem* nodeAtPosition(QPointF scenePos) const;
  std::vector<NodeId> selectedNodeIds() const;
  std::vector<BtNodeItem*> selectedNodes() const;
  std::vector<BtConnectionItem*> selectedConnections() const;
  void setNodeSelected(NodeId nodeId, bool selected);
  void selectNode(NodeId nodeId, bool keepCurrentSelection);

  // Removes and deletes every item.
  void clearScene();

  // Existing connections follow a new layout when they next rebuild their paths.
  void setPortLayout(PortLayout layout) { _portLayout = layout; }
  PortLayout portLayout() const { return _portLayout; }

signals:
  void connectionAttempted(BtGraphics::NodeId fromNode, BtGraphics::NodeId toNode);
  void nodeDropRequested(QString modelName, QPointF scenePos);
  void nodeInsertRequested(QPointF scenePos, BtGraphics::NodeId outNodeId);
  void disconnectRequested(BtGraphics::NodeId nodeId, BtGraphics::PortType portType);
  // Emitted by the graph model on the scene's behalf.
  void nodeContextMenu(BtGraphics::NodeId nodeId, QPointF scenePos);
  void connectionContextMenu(BtGraphics::ConnectionId connectionId, QPointF scenePos);
  void nodeSelected(BtGraphics::NodeId nodeId);
  void nodeMoved(BtGraphics::NodeId nodeId);
  void selectionRemoved();
  // Emitted by scene subclasses after they changed the connections.
  void connectionAdded();
  void connectionRemoved();

protected:
  void dragEnterEvent(QGraphicsSceneDragDropEvent* event) override;
  void dragMoveEvent(QGraphicsSceneDragDropEvent* event) override;
  void dragLeaveEvent(QGraphicsSceneDragDropEvent* event) override;
  void dropEvent(QGraphicsSceneDragDropEvent* event) override;

private:
  friend class BtSceneBatchGuard;

  BtNodeItem* findNode(NodeId nodeId) const;
  void startDraft(BtConnectionItem* draft);

  BtConnectionItem* _draftConnection = nullptr;
  PortLayout _portLayout = PortLayout::Vertical;
  int _batchGuardDepth = 0;
  ItemIndexMethod _savedIndexMethod = BspTreeIndex;
};

}  // namespace BtGraphics
