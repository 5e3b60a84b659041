/*
 * Splits a filter text into two input lines and joins them again. The OK and Cancel buttons only
 * emit signals; the owner then reads the result through getCurrentFilter().
 */
#include "widgets/filter_widget.h"

#include <QPushButton>

#include "ui_filter_widget.h"
#include "widgets/transitions_filter_model.h"

FilterOptionsWidget::FilterOptionsWidget(QWidget* parent)
  : QWidget(parent), ui(std::make_unique<Ui::FilterOptionsWidget>())
{
  ui->setupUi(this);
  filterInLineEdit = ui->filterInLineEdit;
  filterOutLineEdit = ui->filterOutLineEdit;
  connect(ui->buttonOk, &QPushButton::clicked, this, &FilterOptionsWidget::accepted);
  connect(ui->buttonCancel, &QPushButton::clicked, this, &FilterOptionsWidget::rejected);
}

FilterOptionsWidget::~FilterOptionsWidget() = default;

void FilterOptionsWidget::setCurrentFilter(const QString& filter)
{
  QStringList in;
  QStringList out;
  GetInOutFilters(filter, in, out);
  filterInLineEdit->setText(in.join(' '));
  filterOutLineEdit->setText(out.join(' '));
}

QString FilterOptionsWidget::getCurrentFilter() const
{
  // Runs of spaces collapse: "a  b" and "c d" give "a b -c -d". With the first line empty, the
  // result starts with a space.
  QString filter = filterInLineEdit->text().split(' ', Qt::SkipEmptyParts).join(' ');
  for (const QString& word : filterOutLineEdit->text().split(' ', Qt::SkipEmptyParts)) {
    filter += " -" + word;
  }
  return filter;
}
