/*
 * Shows a node scene in a window that can be panned and zoomed, with a two-step grid behind it.
 * Zooming by wheel or by call ends in a uniform scale that is held inside an optional range and
 * announced by scaleChanged. Dragging with the left button shifts the view's own scene rectangle,
 * as the scroll bars are hidden. Before each paint the current zoom decides whether the node items
 * keep a pixmap cache, and the background with its grid is cached by the view itself.
 */
#include "bt_graphics/BtGraphicsView.h"

#include <algorithm>
#include <cmath>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintDevice>
#include <QStyleOptionGraphicsItem>
#include <QWheelEvent>

#include "bt_graphics/BtGraphicsScene.h"
#include "bt_graphics/BtNodeContent.h"
#include "bt_graphics/BtNodeItem.h"
#include "bt_graphics/BtViewStyle.h"

namespace BtGraphics {

namespace {

constexpr double ZoomStep = 1.2;
constexpr double FineGridStep = 15.0;
constexpr double CoarseGridStep = 150.0;
// A grid whose lines lie closer than this many device pixels only greys the
// view at great cost: it is left out, as nodes drop their details.
constexpr double MinGridPixels = 4.0;

}  // namespace

BtGraphicsView::BtGraphicsView(QWidget* parent)
  : QGraphicsView(parent)
{
  setDragMode(ScrollHandDrag);
  setRenderHint(QPainter::Antialiasing);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTransformationAnchor(AnchorUnderMouse);
  setCacheMode(CacheBackground);
  setViewportUpdateMode(BoundingRectViewportUpdate);
  setBackgroundBrush(defaultViewStyle().BackgroundColor);
  // the view's own rectangle, independent of the scene's, leaves room to pan
  setSceneRect(-32767, -32767, 65534, 65534);
}

BtGraphicsView::BtGraphicsView(BtGraphicsScene* scene, QWidget* parent)
  : BtGraphicsView(parent)
{
  setScene(scene);
}

void BtGraphicsView::setScaleRange(double minimum, double maximum)
{
  // Swapped limits are put in order and negative ones become 0, so (2, 0.5) gives the range 0.5 to
  // 2. The current scale is then pulled into the new range at once.
  _minScale = std::max(0.0, std::min(minimum, maximum));
  _maxScale = std::max(0.0, std::max(minimum, maximum));
  setupScale(getScale());
}

void BtGraphicsView::getScaleRange(double& minimum, double& maximum) const
{
  minimum = _minScale;
  maximum = _maxScale;
}

double BtGraphicsView::getScale() const
{
  return transform().m11();
}

void BtGraphicsView::setupScale(double scale)
{
  const double s = std::max(std::min(scale, _maxScale), _minScale);
  // A scale of 0 would make the transform impossible to invert. An unchanged scale emits nothing,
  // so a listener that sets the same scale again starts no loop.
  if(s <= 0 || s == getScale())
  {
    return;
  }
  setTransform(QTransform::fromScale(s, s));
  emit scaleChanged(s);
}

void BtGraphicsView::scaleUp()
{
  scaleBy(ZoomStep);
}

void BtGraphicsView::scaleDown()
{
  scaleBy(1.0 / ZoomStep);
}

void BtGraphicsView::scaleBy(double factor)
{
  // a limit of 0 switches that side's check off
  const double limit = factor > 1.0 ? _maxScale : _minScale;
  // The step is tried on a copy first. With a maximum of 2 and a scale of 1.8 it gives 2.16, which
  // reaches the limit, so setupScale clamps it and the view ends at exactly 2.
  const double candidate = QTransform(transform()).scale(factor, factor).m11();
  if(limit > 0 && (factor > 1.0 ? candidate >= limit : candidate <= limit))
  {
    setupScale(candidate);
    return;
  }
  scale(factor, factor);
  emit scaleChanged(getScale());
}

void BtGraphicsView::centerScene()
{
  if(!scene())
  {
    return;
  }
  // a null rectangle makes the scene report its items' bounding rectangle
  scene()->setSceneRect(QRectF());
  const QRectF r = scene()->sceneRect();
  // A scene that exceeds the window at scale 1 is fitted into it; a smaller one keeps the present
  // zoom and is merely centred.
  if(r.width() > rect().width() || r.height() > rect().height())
  {
    fitInView(r, Qt::KeepAspectRatio);
  }
  centerOn(r.center());
}

void BtGraphicsView::mousePressEvent(QMouseEvent* event)
{
  if(!itemAt(event->position().toPoint()))
  {
    emit voidPressed();
  }
  QGraphicsView::mousePressEvent(event);
  if(event->button() == Qt::LeftButton)
  {
    // Kept in scene coordinates, so that it stays a fixed reference while mouseMoveEvent shifts
    // the view under the pointer.
    _clickPos = mapToScene(event->position().toPoint());
  }
}

void BtGraphicsView::mouseMoveEvent(QMouseEvent* event)
{
  QGraphicsView::mouseMoveEvent(event);
  // Panning needs the left button alone and no item that holds the mouse. Shift is left out
  // because it stands for rubber-band selection.
  if(scene() && !scene()->mouseGrabberItem() && event->buttons() == Qt::LeftButton &&
     !(event->modifiers() & Qt::ShiftModifier))
  {
    // keeps the scene point first pressed under the pointer
    const QPointF difference = _clickPos - mapToScene(event->position().toPoint());
    setSceneRect(sceneRect().translated(difference.x(), difference.y()));
  }
}

void BtGraphicsView::wheelEvent(QWheelEvent* event)
{
  const int delta = event->angleDelta().y();
  if(delta == 0)
  {
    event->ignore();
    return;
  }
  if(delta > 0)
  {
    scaleUp();
  }
  else
  {
    scaleDown();
  }
}

void BtGraphicsView::keyPressEvent(QKeyEvent* event)
{
  if(event->key() == Qt::Key_Shift)
  {
    setDragMode(RubberBandDrag);
  }
  QGraphicsView::keyPressEvent(event);
}

void BtGraphicsView::keyReleaseEvent(QKeyEvent* event)
{
  if(event->key() == Qt::Key_Shift)
  {
    setDragMode(ScrollHandDrag);
  }
  QGraphicsView::keyReleaseEvent(event);
}

void BtGraphicsView::showEvent(QShowEvent* event)
{
  QGraphicsView::showEvent(event);
  centerScene();
}

void BtGraphicsView::drawBackground(QPainter* painter, const QRectF& rect)
{
  // a theme change shows at the next repaint
  const QColor background = defaultViewStyle().BackgroundColor;
  if(backgroundBrush().color() != background)
  {
    // Set on a real change only: the call drops the cached background and schedules a repaint, so
    // making it in every paint would keep the view repainting.
    setBackgroundBrush(background);
  }
  QGraphicsView::drawBackground(painter, rect);

  painter->setPen(QPen(defaultViewStyle().FineGridColor, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
  drawGrid(painter, FineGridStep);
  painter->setPen(QPen(defaultViewStyle().CoarseGridColor, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
  drawGrid(painter, CoarseGridStep);
}

void BtGraphicsView::paintEvent(QPaintEvent* event)
{
  // Has to precede the base class, whose painting uses the mode set here. Scale 0.5 on a screen
  // with pixel ratio 2 is judged like scale 1 at ratio 1.
  cacheNodeItems(getScale() * devicePixelRatioF() >= ReadableDetail);
  QGraphicsView::paintEvent(event);
}

void BtGraphicsView::cacheNodeItems(bool cached)
{
  if(!scene() || _nodeItemsCached == cached)
  {
    return;
  }
  _nodeItemsCached = cached;
  // switching between these two modes repaints nothing
  const QGraphicsItem::CacheMode mode = cached ? QGraphicsItem::DeviceCoordinateCache : QGraphicsItem::NoCache;
  // in no order: sorting thousands of items by their stacking costs more than the switch
  for(QGraphicsItem* item : scene()->items(Qt::SortOrder(-1)))
  {
    if(item->type() == BtNodeItem::Type)
    {
      item->setCacheMode(mode);
    }
  }
}

void BtGraphicsView::drawGrid(QPainter* painter, double step)
{
  // Device pixels per scene unit. At 0.25 the fine lines would be 15 * 0.25 = 3.75 pixels apart
  // and are left out, while the coarse ones at 37.5 are drawn.
  const double pixels = QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter->worldTransform()) *
                        painter->device()->devicePixelRatioF();
  if(step * pixels < MinGridPixels)
  {
    return;
  }
  const QPointF tl = mapToScene(0, 0);
  const QPointF br = mapToScene(width() - 1, height() - 1);
  // These are line indices, not coordinates, rounded outwards to pass the edges. With step 15, a
  // left edge at 40 gives index 2, a line at 30; a right edge at 100 gives 7, a line at 105.
  const double left = std::floor(tl.x() / step - 0.5);
  const double right = std::floor(br.x() / step + 1);
  const double top = std::floor(tl.y() / step - 0.5);
  const double bottom = std::floor(br.y() / step + 1);

  QList<QLineF> lines;
  for(double i = left; i <= right; ++i)
  {
    lines.append(QLineF(i * step, top * step, i * step, bottom * step));
  }
  for(double j = top; j <= bottom; ++j)
  {
    lines.append(QLineF(left * step, j * step, right * step, j * step));
  }
  painter->drawLines(lines);
}

}  // namespace BtGraphics
