/*
 * Works out the size of a node and the places of its caption, content and ports, in coordinates
 * whose origin is the top left corner of the node body. A recompute call has to come first: it
 * stores the caption, port flags and content size and derives the node size that the position
 * queries read. The vertical layout puts the ports at the top and bottom edges, the other one at
 * the left and right.
 */
#include "bt_graphics/BtNodeGeometry.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QWidget>

#include "bt_graphics/BtNodeStyle.h"

namespace BtGraphics {

namespace {

QFont boldFont(QFont font)
{
  font.setWeight(QFont::Bold);
  return font;
}

}  // namespace

BtNodeGeometry::BtNodeGeometry(PortLayout layout)
  : _layout(layout)
  , _size(-1, -1)
  , _portSize(static_cast<uint32_t>(QFontMetrics(QApplication::font()).height()))
  , _fontMetrics(QApplication::font())
  , _boldFontMetrics(boldFont(QApplication::font()))
{
}

void BtNodeGeometry::recompute(bool hasInput, bool hasOutput, const QString& caption, QWidget* embeddedWidget)
{
  recompute(hasInput, hasOutput, caption, embeddedWidget ? embeddedWidget->size() : QSize());
  // Stored after the call because the other overload resets this pointer to null.
  _embeddedWidget = embeddedWidget;
}

void BtNodeGeometry::recompute(bool hasInput, bool hasOutput, const QString& caption, QSize contentSize)
{
  _hasInput = hasInput;
  _hasOutput = hasOutput;
  _caption = caption;
  _embeddedWidget = nullptr;
  _contentSize = contentSize;

  // A default QSize is -1 by -1 and means no content, while 0 by 0 still counts as content. The
  // test also keeps negative sizes out of the unsigned casts below.
  const bool content = _contentSize.isValid();
  const uint32_t s = _portSpacing;
  const QRectF caption_rect = captionRect();
  const auto cw = static_cast<uint32_t>(caption_rect.width());
  const auto ch = static_cast<uint32_t>(caption_rect.height());
  const uint32_t ww = content ? static_cast<uint32_t>(_contentSize.width()) : 0;
  const uint32_t wh = content ? static_cast<uint32_t>(_contentSize.height()) : 0;

  uint32_t width = 0;
  uint32_t height = 0;
  if(_layout == PortLayout::Vertical)
  {
    width = 2 * s + std::max(cw, ww);
    // With spacing 10, a caption 20 high and content 50 high this gives 20 + 20 + 50 = 90. Without
    // content it is 50, as if the content were one spacing high.
    height = content ? ch + 2 * s + std::max(wh, s) : ch + 3 * s;
  }
  else
  {
    // one row of port height
    const uint32_t row = (_hasInput || _hasOutput) ? _portSize + s : 0;
    width = std::max(2 * s + cw, 4 * s + ww);
    // Ports and content lie side by side here, so the taller of the two sets the height instead of
    // their sum.
    height = ch + 2 * s + (content ? std::max(wh, row) : row);
  }
  _size = QSize(static_cast<int>(width), static_cast<int>(height));
}

QRectF BtNodeGeometry::captionRect() const
{
  if(_caption.isEmpty())
  {
    return QRectF(0, 0, 0, 0);
  }
  return QRectF(_boldFontMetrics.boundingRect(_caption));
}

QPointF BtNodeGeometry::captionPosition() const
{
  const QRectF rect = captionRect();
  const double s = _portSpacing;
  const double x = (_size.width() - rect.width()) / 2.0;
  // Text is drawn from its baseline, so the caption's own height is added to the margin above it.
  const double y = rect.height() + (_layout == PortLayout::Vertical ? s : s / 2.0);
  return QPointF(x, y);
}

QPointF BtNodeGeometry::widgetPosition() const
{
  if(!_contentSize.isValid())
  {
    return QPointF(0, 0);
  }
  const double caption_height = captionRect().height();
  // an expanding widget sits right below the caption
  if(_embeddedWidget && (_embeddedWidget->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag))
  {
    return QPointF(_portSpacing, caption_height);
  }
  // centred in the space below the caption
  const int height = _embeddedWidget ? _embeddedWidget->height() : _contentSize.height();
  // For a node 90 high with a caption of 20 and content of 50 this gives y = 30, which leaves 10
  // above the content and 10 below it.
  return QPointF(_portSpacing, (_size.height() + caption_height - height) / 2.0);
}

QPointF BtNodeGeometry::portPosition(PortType port) const
{
  const double w = _size.width();
  const double h = _size.height();
  switch(port)
  {
    case PortType::In:
      return _layout == PortLayout::Vertical ? QPointF(w / 2.0, 0) : QPointF(0, h / 2.0);
    case PortType::Out:
      return _layout == PortLayout::Vertical ? QPointF(w / 2.0, h) : QPointF(w, h / 2.0);
    case PortType::None:
      break;
  }
  return QPointF(0, 0);
}

QPointF BtNodeGeometry::portTextPosition(PortType port) const
{
  const QPointF pos = portPosition(port);
  const double font_height = _fontMetrics.height();
  if(_layout == PortLayout::Vertical)
  {
    switch(port)
    {
      case PortType::In:
        return QPointF(pos.x(), font_height + 5);
      case PortType::Out:
        return QPointF(pos.x(), _size.height() - 5);
      case PortType::None:
        break;
    }
    return pos;
  }
  // Lowers the baseline by a quarter of the font height, which centres the text roughly on the
  // port.
  const double y = pos.y() + font_height / 4.0;
  switch(port)
  {
    case PortType::In:
      return QPointF(_portSpacing, y);
    case PortType::Out:
      return QPointF(_size.width() - static_cast<double>(_portSpacing), y);
    case PortType::None:
      break;
  }
  return QPointF(pos.x(), y);
}

QRectF BtNodeGeometry::boundingRect() const
{
  const BtNodeStyle& style = defaultNodeStyle();
  return boundingRectFor(_size, _layout, style.ConnectionPointDiameter, style.HoveredPenWidth);
}

QRectF BtNodeGeometry::boundingRectFor(QSize size, PortLayout layout, double connectionPointDiameter, double penWidth)
{
  // Room for the port circles, added only on the two sides that carry ports. Diameter 8 and pen 2
  // give trunc(9.6 + 2) = 11, so a vertical node of 100 by 50 gets the rectangle (0, -11, 100,
  // 72).
  const double e = std::trunc(connectionPointDiameter * 1.2 + penWidth);
  const double w = size.width();
  const double h = size.height();
  if(layout == PortLayout::Vertical)
  {
    return QRectF(0, -e, w, h + 2 * e);
  }
  return QRectF(-e, 0, w + 2 * e, h);
}

bool BtNodeGeometry::checkPortHit(PortType port, QPointF localPos) const
{
  if(port == PortType::None || (port == PortType::In && !_hasInput) || (port == PortType::Out && !_hasOutput))
  {
    return false;
  }
  // The reach is twice the diameter: with 8, a press up to just under 16 units from the port's
  // centre hits it.
  const QPointF d = localPos - portPosition(port);
  // the hit area does not depend on the node's own style
  return std::hypot(d.x(), d.y()) < 2.0 * defaultNodeStyle().ConnectionPointDiameter;
}

}  // namespace BtGraphics
