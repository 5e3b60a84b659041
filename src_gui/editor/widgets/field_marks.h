#pragma once

#include <QStyle>
#include <QWidget>

// Sets one of the dynamic bool properties that the dialogs' style sheets
// colour a text field by ("warning", "error"), and polishes the field again:
// a style sheet does not follow a property change on its own.
inline void SetFieldMark(QWidget* field, const char* mark, bool on)
{
  field->setProperty(mark, on);
  field->style()->unpolish(field);
  field->style()->polish(field);
}
