/*
 * Centres the check box by putting an equally expanding spacer on each side of it, and fixes at
 * construction whether the user can operate it: a box created unchecked stays disabled.
 */
#include "editor/widgets/center_check_state_widget.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QSpacerItem>

CenterCheckStateWidget::CenterCheckStateWidget(bool checked, QWidget* parent)
  : QWidget(parent), checkbox(new QCheckBox(this))
{
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addItem(new QSpacerItem(1, 5, QSizePolicy::Expanding, QSizePolicy::Minimum));
  layout->addWidget(checkbox);
  layout->addItem(new QSpacerItem(1, 5, QSizePolicy::Expanding, QSizePolicy::Minimum));
  checkbox->setChecked(checked);
  checkbox->setEnabled(checked);
}
