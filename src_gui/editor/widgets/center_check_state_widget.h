#pragma once

#include <QWidget>

class QCheckBox;

// A table cell that holds one check box in its middle.
class CenterCheckStateWidget : public QWidget
{
  Q_OBJECT
public:
  // The box is checked and enabled exactly when `checked`.
  explicit CenterCheckStateWidget(bool checked, QWidget* parent = nullptr);

  QCheckBox* checkbox;
};
