#pragma once

#include <optional>

#include <QGraphicsView>

namespace BtGraphics {

class BtGraphicsScene;

// The view of a canvas: wheel zoom between two scales, panning by dragging
// the empty canvas, rubber-band selection while Shift is held, and the
// background grid of the process-wide view style.
class BtGraphicsView : public QGraphicsView
{
  Q_OBJECT

public:
  explicit BtGraphicsView(QWidget* parent = nullptr);
  explicit BtGraphicsView(BtGraphicsScene* scene, QWidget* parent = nullptr);

  // The limits are taken in either order; the current scale is pulled into them.
  void setScaleRange(double minimum, double maximum);
  void getScaleRange(double& minimum, double& maximum) const;
  double getScale() const;

  // Shows the items' bounding rectangle, fitted when it exceeds the view.
  void centerScene();

public slots:
  void setupScale(double scale);
  void scaleUp();
  void scaleDown();

signals:
  void scaleChanged(double scale);
  void voidPressed();

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void drawBackground(QPainter* painter, const QRectF& rect) override;
  void paintEvent(QPaintEvent* event) override;

private:
  // One zoom step by the factor, stopping at the limit it would pass.
  void scaleBy(double factor);
  void drawGrid(QPainter* painter, double step);
  // Node items keep a pixmap of themselves only where their details show.
  void cacheNodeItems(bool cached);

  double _minScale = 0.3;
  double _maxScale = 2.0;
  QPointF _clickPos;
  std::optional<bool> _nodeItemsCached;  // as set at the last paint; items added since keep their own
};

}  // namespace BtGraphics
