#pragma once

#include <cstdint>

#include <QFontMetrics>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include "bt_graphics/BtTypes.h"

class QWidget;

namespace BtGraphics {

// Size of a node and where its caption, embedded widget (or painted content)
// and ports lie, in the node's local coordinates: the body spans (0, 0) to
// (width, height).
class BtNodeGeometry
{
public:
  explicit BtNodeGeometry(PortLayout layout);

  // Stores the four values and computes the size from them.
  void recompute(bool hasInput, bool hasOutput, const QString& caption, QWidget* embeddedWidget);
  // The same for painted content of that size (an invalid size: none).
  void recompute(bool hasInput, bool hasOutput, const QString& caption, QSize contentSize);

  QSize size() const { return _size; }
  void setSize(QSize size) { _size = size; }

  // The size and positions follow a new layout only at the next recompute().
  PortLayout layout() const { return _layout; }
  void setLayout(PortLayout layout) { _layout = layout; }

  QRectF captionRect() const;
  QPointF captionPosition() const;  // baseline start
  QPointF widgetPosition() const;   // top-left corner
  QPointF portPosition(PortType port) const;
  QPointF portTextPosition(PortType port) const;

  // The body plus a margin on the port sides, from the process-wide node style.
  QRectF boundingRect() const;

  // Whether a local point lies within the hit radius of an existing port.
  bool checkPortHit(PortType port, QPointF localPos) const;

  // A body of that size grown on its port sides by room for the port circles
  // and a border of that width.
  static QRectF boundingRectFor(QSize size, PortLayout layout, double connectionPointDiameter, double penWidth);

private:
  PortLayout _layout;
  QSize _size;
  bool _hasInput = false;
  bool _hasOutput = false;
  QString _caption;
  QWidget* _embeddedWidget = nullptr;  // read again for the widget position
  QSize _contentSize;                  // of the widget or the painted content; invalid: none
  uint32_t _portSize;
  uint32_t _portSpacing = 4;
  QFontMetrics _fontMetrics;
  QFontMetrics _boldFontMetrics;
};

}  // namespace BtGraphics
