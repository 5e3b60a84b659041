#include "monitor/widgets/graphics_hook_prompt.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QFrame>
#include <QPushButton>

namespace {

QBoxLayout* MakeButtonsLayout(Qt::Orientation orientation)
{
  auto* layout = new QBoxLayout(orientation == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);
  return layout;
}

}  // namespace

GraphicsHookPrompt::GraphicsHookPrompt(QWidget* parent) : QWidget(parent)
{
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* frame = new QFrame(this);
  frame->setStyleSheet(
      "QFrame{ background-color: rgba(255,255,255,0.5);border-width: 1px;border-style: solid;border-radius: "
      "4px;border-color: rgb(0,0,0);}");
  outer->addWidget(frame);
  _frame = frame;

  _layout = MakeButtonsLayout(_orientation);
  frame->setLayout(_layout);
  auto* group = new QButtonGroup(this);
  const auto addButton = [&](const char* text, void (GraphicsHookPrompt::*selected)()) {
    auto* button = new QPushButton(text, frame);
    button->setProperty("small", true);
    group->addButton(button);
    _layout->addWidget(button);
    connect(button, &QPushButton::clicked, this, selected);
  };
  addButton("Continue", &GraphicsHookPrompt::continueSelected);
  addButton("FAILURE", &GraphicsHookPrompt::failureSelected);
  addButton("SUCCESS", &GraphicsHookPrompt::successSelected);

  setButtonsOrientation(Qt::Vertical);
}

void GraphicsHookPrompt::setButtonsOrientation(Qt::Orientation orientation)
{
  if (orientation == _orientation) {
    return;
  }
  _orientation = orientation;
  QBoxLayout* layout = MakeButtonsLayout(orientation);
  while (QLayoutItem* item = _layout->takeAt(0)) {
    layout->addWidget(item->widget());
    delete item;
  }
  // A widget holds one layout at a time: the old one goes before the new one is set.
  delete _layout;
  _frame->setLayout(layout);
  _layout = layout;
  _frame->adjustSize();
  adjustSize();
}
