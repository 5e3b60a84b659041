#pragma once

#include <QWidget>

class QBoxLayout;

// The Continue / FAILURE / SUCCESS buttons shown beside the node at which the
// monitored process waits. Built without a parent: the scene's proxy widget
// that embeds it owns it and deletes it with the scene, so whoever placed it
// keeps only a guarded pointer. The placer stores the node's uid in the
// dynamic property "uid".
class GraphicsHookPrompt : public QWidget
{
  Q_OBJECT
public:
  explicit GraphicsHookPrompt(QWidget* parent = nullptr);

  // Lines the buttons up side by side (horizontal) or stacks them (vertical),
  // keeping their order.
  void setButtonsOrientation(Qt::Orientation orientation);

signals:
  void successSelected();
  void failureSelected();
  void continueSelected();

private:
  QWidget* _frame;
  QBoxLayout* _layout;
  Qt::Orientation _orientation = Qt::Vertical;
};
