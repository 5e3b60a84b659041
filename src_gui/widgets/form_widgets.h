#pragma once

#include <QObject>

// Gives a widget of a hand-built form its object name, by which the form's
// slots are connected and its parts are found.
template <typename T>
T* Named(T* widget, const char* name)
{
  widget->setObjectName(name);
  return widget;
}
