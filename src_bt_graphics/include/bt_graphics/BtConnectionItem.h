#pragma once

#include <utility>

#include <QColor>
#include <QGraphicsObject>
#include <QPainterPath>
#include <QPointer>
#include <QPolygonF>

#include "bt_graphics/BtConnectionStyle.h"
#include "bt_graphics/BtTypes.h"

namespace BtGraphics {

class BtNodeItem;

// One edge from a parent's Out port to a child's In port. A draft is the edge
// the user drags out of a port; its loose end follows the pointer.
class BtConnectionItem : public QGraphicsObject
{
  Q_OBJECT

public:
  enum
  {
    Type = UserType + 2
  };

  // A permanent connection between two node items.
  BtConnectionItem(ConnectionId connId, BtNodeItem* sourceNode, BtNodeItem* targetNode,
                   QGraphicsItem* parent = nullptr);
  // A draft leaving the given port of the node.
  BtConnectionItem(NodeId nodeId, PortType portType, BtNodeItem* sourceNode, QGraphicsItem* parent = nullptr);

  ConnectionId connectionId() const { return _connId; }
  bool isDraft() const { return _isDraft; }
  QPointF outPoint() const { return _outPoint; }
  QPointF inPoint() const { return _inPoint; }
  QPainterPath path() const;
  BtNodeItem* sourceNode() const { return _sourceNode; }

  void setStyle(const BtConnectionStyle& style);
  const BtConnectionStyle& style() const { return _style; }
  void setLocked(bool locked);
  void setOverrideColor(const QColor& color);
  void clearOverrideColor();

  // Takes both end points from the node items' ports; a connection whose
  // ends and layout stay as they were is left alone, not repainted.
  void updateEndpoints();
  void setLooseEndPosition(QPointF scenePos);

  // The two Bezier control points between the current end points.
  std::pair<QPointF, QPointF> controlPoints(PortLayout layout) const;

  int type() const override { return Type; }
  QRectF boundingRect() const override;
  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

signals:
  void contextMenuRequested(BtGraphics::ConnectionId connId, QPointF scenePos);

protected:
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
  void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
  void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
  void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;

private:
  void updatePath();

  ConnectionId _connId;
  QPointer<BtNodeItem> _sourceNode;
  QPointer<BtNodeItem> _targetNode;
  QPointF _outPoint;
  QPointF _inPoint;
  bool _isDraft = false;
  bool _hovered = false;
  bool _locked = false;
  PortType _requiredPort = PortType::None;
  BtConnectionStyle _style;
  bool _hasOverrideColor = false;
  QColor _overrideColor;
  // The line as points: a path that is painted keeps a converted copy of
  // itself, some kilobytes per connection of a large tree.
  QPolygonF _cachedLine;
  // The layout `_cachedLine` was built in.
  PortLayout _pathLayout = PortLayout::Vertical;
};

}  // namespace BtGraphics
