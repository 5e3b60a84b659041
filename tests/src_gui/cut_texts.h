#pragma once

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

// The texts under `root` that their shown widgets cut, each as
// "objectName: text": a label, button or check box narrower than its text
// needs, a spin box too narrow for its range's widest value, or a header
// section narrower than its title. A header's stretched section may give way
// to its neighbours only down to its title.
inline QStringList CutTexts(const QWidget* root)
{
  QStringList cut;
  const auto check = [&cut](const QWidget* widget, const QString& text, int needed, int width) {
    if (width < needed) {
      cut << QString("%1: %2 (%3 of %4 px)").arg(widget->objectName(), text).arg(width).arg(needed);
    }
  };
  for (const QWidget* widget : root->findChildren<QWidget*>()) {
    if (!widget->isVisible()) {
      continue;
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
      if (!label->text().isEmpty() && !label->wordWrap()) {
        check(label, label->text(), label->sizeHint().width(), label->width());
      }
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
      if (!button->text().isEmpty()) {
        check(button, button->text(), button->sizeHint().width(), button->width());
      }
    } else if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(widget)) {
      check(spin, spin->text(), spin->sizeHint().width(), spin->width());
    } else if (const auto* header = qobject_cast<const QHeaderView*>(widget)) {
      for (int section = 0; section < header->count(); section++) {
        if (!header->isSectionHidden(section)) {
          const QString title = header->model()->headerData(section, header->orientation()).toString();
          check(header, title, header->sectionSizeHint(section), header->sectionSize(section));
        }
      }
    }
  }
  return cut;
}
