/*
 * Builds a frame with three buttons and passes each click on as a signal of the widget itself, so
 * that users of the prompt need not know the buttons. Turning the prompt redirects the same layout
 * and fits the sizes again.
 */
#include "monitor/widgets/graphics_hook_prompt.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QFrame>
#include <QPushButton>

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

  _layout = new QBoxLayout(QBoxLayout::TopToBottom, frame);
  _layout->setContentsMargins(4, 4, 4, 4);
  _layout->setSpacing(4);
  auto* group = new QButtonGroup(this);
  // `selected` is a signal, so the click is connected signal to signal with no slot between.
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
  // The frame first, then the widget around it, whose size follows from the frame's.
  _frame->adjustSize();
  adjustSize();
}

void GraphicsHookPrompt::setButtonsOrientation(Qt::Orientation orientation)
{
  // Asking again for the same direction costs no new layout.
  if (orientation == _orientation) {
    return;
  }
  _orientation = orientation;
  _layout->setDirection(orientation == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  _frame->adjustSize();
  adjustSize();
}
