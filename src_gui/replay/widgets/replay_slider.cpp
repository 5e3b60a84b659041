#include "replay/widgets/replay_slider.h"

#include <QProxyStyle>
#include <QWheelEvent>

namespace {

// Wraps the application style; only the jump-on-click button differs.
class SliderSetPositionStyle : public QProxyStyle
{
public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override
  {
    if (hint == SH_Slider_AbsoluteSetButtons) {
      return Qt::LeftButton;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

ReplaySlider::ReplaySlider(QWidget* parent) : QSlider(parent), _style(new SliderSetPositionStyle)
{
  // A widget does not own its style.
  _style->setParent(this);
  setStyle(_style);
  setFocusPolicy(Qt::NoFocus);
}

void ReplaySlider::wheelEvent(QWheelEvent* event)
{
  event->ignore();
}
