#pragma once

#include <vector>

#include <QColor>
#include <QGraphicsObject>
#include <QPointF>

#include "bt_graphics/BtNodeContent.h"
#include "bt_graphics/BtNodeGeometry.h"
#include "bt_graphics/BtNodeStyle.h"
#include "bt_graphics/BtTypes.h"

class QGraphicsProxyWidget;

namespace BtGraphics {

class BtConnectionItem;

// One node on the canvas: paints its body, border, ports and marks and the
// node's content, hosts a widget in a proxy (over the content while it is
// edited) and moves its attached connections along.
class BtNodeItem : public QGraphicsObject
{
  Q_OBJECT

public:
  enum
  {
    Type = UserType + 1
  };

  explicit BtNodeItem(NodeId nodeId, QGraphicsItem* parent = nullptr);

  NodeId nodeId() const { return _nodeId; }

  // Takes effect at the next recomputeGeometry().
  void setCaption(const QString& caption) { _caption = caption; }

  // The item takes the widget over; a previous widget is deleted.
  void setEmbeddedWidget(QWidget* widget);
  // Deletes the widget (later: it may be the one handling the current event).
  void removeEmbeddedWidget();
  QWidget* embeddedWidget() const;

  // Not owned. The size comes from the content, not from a widget over it; the
  // content is not painted while a widget covers it.
  void setContent(BtNodeContent* content);
  BtNodeContent* content() const { return _content; }

  void setStyle(const BtNodeStyle& style);
  const BtNodeStyle& style() const { return _style; }

  // Take effect at the next recomputeGeometry().
  void setHasInputPort(bool hasPort) { _hasInputPort = hasPort; }
  void setHasOutputPort(bool hasPort) { _hasOutputPort = hasPort; }
  bool hasInputPort() const { return _hasInputPort; }
  bool hasOutputPort() const { return _hasOutputPort; }

  void setLocked(bool locked);
  void setRoot(bool root);
  void setSearchMatched(bool matched);
  void setStatusBorderColor(const QColor& color, double widthMultiplier);
  void clearStatusBorder();

  bool isHovered() const { return _hovered; }
  bool isLocked() const { return _locked; }
  bool isRoot() const { return _root; }

  BtNodeGeometry& geometry() { return _geometry; }
  const BtNodeGeometry& geometry() const { return _geometry; }
  void recomputeGeometry();

  QPointF portScenePosition(PortType port) const;
  bool checkPortHit(PortType port, QPointF scenePos) const;

  void addConnection(BtConnectionItem* connection);
  void removeConnection(BtConnectionItem* connection);
  BtConnectionItem* findConnection(PortType port) const;
  void moveConnections();

  int type() const override { return Type; }
  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

signals:
  void moved(BtGraphics::NodeId nodeId, QPointF newPos);
  void clicked(BtGraphics::NodeId nodeId);
  void doubleClicked(BtGraphics::NodeId nodeId);
  void selected(BtGraphics::NodeId nodeId);
  void hovered(BtGraphics::NodeId nodeId, QPoint screenPos);
  void hoverLeft(BtGraphics::NodeId nodeId);
  void contextMenuRequested(BtGraphics::NodeId nodeId, QPointF scenePos);

protected:
  QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
  bool sceneEvent(QEvent* event) override;
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
  void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
  void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
  void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
  void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
  void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;

private:
  // How much wider the border gets while hovered.
  double hoverWidthRatio() const;
  // The content's rectangle in local coordinates; empty without content.
  QRectF contentRect() const;
  void placeProxy();
  QPen borderPen() const;

  NodeId _nodeId;
  QString _caption;
  BtNodeGeometry _geometry;
  BtNodeStyle _style;
  QGraphicsProxyWidget* _proxyWidget = nullptr;
  BtNodeContent* _content = nullptr;
  std::vector<BtConnectionItem*> _connections;
  bool _hasInputPort = false;
  bool _hasOutputPort = false;
  bool _hovered = false;
  bool _locked = false;
  bool _root = false;
  bool _searchMatched = false;
  QPointF _pressPos;
  bool _pressTakenByContent = false;  // its release is no click on the node
  bool _hasStatusBorder = false;
  QColor _statusBorderColor;
  double _statusPenWidth = 1.0;
};

}  // namespace BtGraphics
