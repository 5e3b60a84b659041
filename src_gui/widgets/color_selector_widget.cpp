/*
 * Draws a button as a colour swatch and edits the colour through a dialog. Previews, a cancel and
 * callers all go through setColor(), so listeners of colorChanged() hear of each of them alike.
 */
#include "widgets/color_selector_widget.h"

#include <QColorDialog>
#include <QPainter>

ColorSelectorWidget::ColorSelectorWidget(QWidget* parent) : QPushButton(parent)
{
  setFlat(true);
  connect(this, &QPushButton::clicked, this, &ColorSelectorWidget::onPushed);
}

void ColorSelectorWidget::setColor(const QColor& color)
{
  _selected_color = color;
  setStyleSheet("border: 1px solid #333333;");
  update();
  emit colorChanged();
}

void ColorSelectorWidget::onPushed()
{
  QColorDialog dialog;
  dialog.setOptions(QColorDialog::ShowAlphaChannel | QColorDialog::DontUseNativeDialog);
  dialog.setCurrentColor(_selected_color);
  // Kept before the preview is connected, since each colour passed through overwrites
  // _selected_color.
  const QColor previous = _selected_color;
  connect(&dialog, &QColorDialog::currentColorChanged, this, &ColorSelectorWidget::setColor);
  if (dialog.exec() != QDialog::Accepted) {
    setColor(previous);
  }
}

void ColorSelectorWidget::paintEvent(QPaintEvent*)
{
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, false);
  const QRect inner = rect().adjusted(1, 1, -1, -1);

  if (_selected_color.alpha() < 255) {
    constexpr int kSquare = 4;
    for (int y = inner.top(); y <= inner.bottom(); y += kSquare) {
      for (int x = inner.left(); x <= inner.right(); x += kSquare) {
        // Neighbouring squares differ in parity: from x = 1, y = 1 the columns 1, 5, 9 give 0, 1,
        // 2, so white, grey, white.
        const bool grey = (x / kSquare) % 2 != (y / kSquare) % 2;
        painter.fillRect(QRect(x, y, kSquare, kSquare).intersected(inner),
                         grey ? QColor(192, 192, 192) : QColor(Qt::white));
      }
    }
  }
  // A translucent colour blends with the squares beneath it.
  painter.fillRect(inner, _selected_color);

  painter.setPen(QColor("#333333"));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(0, 0, width() - 2, height() - 2);
}
