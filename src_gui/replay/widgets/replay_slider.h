#pragma once

#include <QSlider>

class QProxyStyle;

// The replay time slider: a left click moves the handle straight to the
// clicked point, it takes no keyboard focus, and the mouse wheel scrolls the
// parent instead of moving it.
class ReplaySlider : public QSlider
{
  Q_OBJECT
public:
  explicit ReplaySlider(QWidget* parent = nullptr);

protected:
  void wheelEvent(QWheelEvent* event) override;

private:
  QProxyStyle* _style;  // owned as a child
};
