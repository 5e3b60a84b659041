#pragma once

#include <QPointF>
#include <QSize>
#include <QString>
#include <Qt>

class QKeyEvent;
class QPainter;

namespace BtGraphics {

// Below this scale text is unreadable: content paints plain shapes only, and a
// pixmap cache of the item costs more than it saves.
constexpr double ReadableDetail = 0.4;

// What a node item paints inside its body in place of a widget, and how it
// answers the pointer there. Points are in the content's own coordinates: its
// top-left corner lies at the geometry's widget position.
class BtNodeContent
{
public:
  virtual ~BtNodeContent() = default;

  virtual QSize contentSize() const = 0;
  // `detail` is the painter's scale (see ReadableDetail).
  virtual void paintContent(QPainter* painter, double detail) const = 0;
  // A left press; true when the content took it (an editor opened), so that the
  // node is neither selected nor dragged by it.
  virtual bool pressContent(QPointF pos, Qt::KeyboardModifiers modifiers) = 0;
  virtual void doubleClickContent(QPointF pos) = 0;
  // A key pressed while the node has the focus; true when the content took it.
  virtual bool keyPressContent(QKeyEvent* event) = 0;
  // What the pointer there explains; empty for nothing.
  virtual QString toolTipAt(QPointF pos) const = 0;
};

}  // namespace BtGraphics
