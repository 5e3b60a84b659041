/*
 * Turns typing, clicks and keys into search and step signals. Text edits, the type box and the
 * search button end in requestSearch(), while Return and the next and previous buttons go through
 * navigate(). The total in _found_count is kept between counter updates, and updateSize() shares
 * the width out again on text changes, resizes and shows.
 */
#include "widgets/node_search_widget.h"

#include <QKeyEvent>

#include "ui_node_search_widget.h"

NodeSearchWidget::NodeSearchWidget(QWidget* parent)
  : QWidget(parent), ui(std::make_unique<Ui::NodeSearchWidget>())
{
  ui->setupUi(this);

  connect(ui->lineEditFilter, &QLineEdit::textChanged, this, &NodeSearchWidget::requestSearch);
  connect(ui->buttonSearch, &QPushButton::clicked, this, &NodeSearchWidget::requestSearch);
  connect(ui->comboBoxType, &QComboBox::currentIndexChanged, this, &NodeSearchWidget::requestSearch);
  connect(ui->lineEditFilter, &QLineEdit::returnPressed, this, [this] { navigate(false); });
  connect(ui->buttonNext, &QPushButton::clicked, this, [this] { navigate(false); });
  connect(ui->buttonPrev, &QPushButton::clicked, this, [this] { navigate(true); });
  connect(ui->buttonClose, &QPushButton::clicked, this, &NodeSearchWidget::closeRequested);
  connect(ui->lineEditFilter, &QLineEdit::textChanged, this, &NodeSearchWidget::updateSize);
}

NodeSearchWidget::~NodeSearchWidget()
{
  // Needs ui and the connections, so it happens here, before the members go. QLineEdit emits
  // textChanged only on a real change, so an empty filter sends nothing.
  ui->lineEditFilter->setText(QString());
}

void NodeSearchWidget::activate()
{
  activateWindow();
  ui->lineEditFilter->setFocus(Qt::OtherFocusReason);
  updateSize();
}

void NodeSearchWidget::setResults(size_t count, size_t index)
{
  // Stored first because setIndex() prints it: setResults(5, 2) shows "2/5".
  _found_count = count;
  setIndex(index);
}

void NodeSearchWidget::setIndex(size_t index)
{
  ui->labelResults->setText(QString("%1/%2").arg(index).arg(_found_count));
}

void NodeSearchWidget::showEvent(QShowEvent* event)
{
  QWidget::showEvent(event);
  activate();
}

void NodeSearchWidget::resizeEvent(QResizeEvent* event)
{
  QWidget::resizeEvent(event);
  updateSize();
}

void NodeSearchWidget::keyPressEvent(QKeyEvent* event)
{
  if (event->key() == Qt::Key_Escape) {
    emit closeRequested();
  }
}

void NodeSearchWidget::requestSearch()
{
  // The row number is cast straight to the enum, so the box's entries must stay in the order of
  // the SearchData::Type values.
  emit searchRequested(ui->lineEditFilter->text(), SearchData::Type(ui->comboBoxType->currentIndex()));
}

void NodeSearchWidget::navigate(bool reverse)
{
  // Emitted before the step, so a directly connected owner has refreshed its results by then.
  requestSearch();
  emit navigateNextResult(reverse);
}

void NodeSearchWidget::updateSize()
{
  const QLineEdit* filter = ui->lineEditFilter;
  // Example: text 120 wide and button 30 give 200. With a hint of 180 the filter expands; with
  // frames 300 and 500 wide the mean is 400, so the results part expands too.
  const int needed =
      filter->fontMetrics().boundingRect(filter->text()).width() + ui->buttonSearch->width() + 50;

  QSizePolicy filter_policy = ui->frameFilter->sizePolicy();
  filter_policy.setHorizontalPolicy(needed >= ui->frameFilter->sizeHint().width() ? QSizePolicy::Expanding
                                                                                  : QSizePolicy::Preferred);
  ui->frameFilter->setSizePolicy(filter_policy);

  const int mean_width = (ui->frameFilter->width() + ui->frameResults->width()) / 2;
  QSizePolicy results_policy = ui->frameResults->sizePolicy();
  results_policy.setHorizontalPolicy(needed > mean_width ? QSizePolicy::Preferred : QSizePolicy::Expanding);
  ui->frameResults->setSizePolicy(results_policy);
}
