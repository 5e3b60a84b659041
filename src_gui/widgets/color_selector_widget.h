#pragma once

#include <QColor>
#include <QPushButton>

// A flat button that shows a colour (over a checkerboard where it is
// transparent) and lets the user pick another one in a colour dialog.
class ColorSelectorWidget : public QPushButton
{
  Q_OBJECT
public:
  explicit ColorSelectorWidget(QWidget* parent = nullptr);

  // Emits colorChanged() even when the colour stays the same.
  void setColor(const QColor& color);
  QColor color() const { return _selected_color; }

signals:
  void colorChanged();

public slots:
  // Runs the colour dialog. The swatch follows every colour the user passes
  // through; cancelling puts the colour back to what it was.
  void onPushed();

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QColor _selected_color = Qt::transparent;
};
