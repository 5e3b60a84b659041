#include "widgets/transitions_widget.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <QAction>
#include <QDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QVBoxLayout>

#include "ui_transitions_widget.h"
#include "utils/transitions_model.h"
#include "widgets/filter_widget.h"
#include "widgets/transitions_filter_model.h"

namespace {

// The result the filter popup ends with when its Ok button was pressed.
constexpr int kFilterAccepted = 2;
// The name of the action behind a line edit's clear button.
const char* kLineEditClearAction = "_q_qlineeditclearaction";

QString CaretIcon(bool expanded)
{
  return QString(":/resources/icons_svg/caret-%0.svg").arg(expanded ? "bottom" : "right");
}

// The toggles kept across runs, by settings key.
std::vector<std::pair<const char*, QAbstractButton*>> Toggles(const Ui::TransitionsWidget& ui)
{
  return {{"LogTransitions::hide_idle", ui.checkBoxIdle},
          {"LogTransitions::hide_previous", ui.checkBoxPrevious},
          {"LogTransitions::show_fullname", ui.checkBoxFullname},
          {"LogTransitions::focus_node", ui.checkBoxFocusNode},
          {"LogTransitions::options", ui.toolButtonOptions},
          {"LogTransitions::range", ui.toolButtonRange}};
}

}  // namespace

void TransitionsTableView::resizeEvent(QResizeEvent* event)
{
  const QModelIndex current = currentIndex();
  const int top = current.isValid() ? rowViewportPosition(current.row()) : -1;
  const bool was_shown = top >= 0 && top + rowHeight(current.row()) <= event->oldSize().height();
  // The scroll range follows the new height first, so that the last rows can
  // be scrolled to.
  QTableView::resizeEvent(event);
  if (was_shown) {
    scrollTo(current);
  }
}

TransitionsWidget::TransitionsWidget(QWidget* parent)
  : QWidget(parent), ui(std::make_unique<Ui::TransitionsWidget>())
{
  ui->setupUi(this);
  _table_model = new TransitionsModel({}, this);
  _proxy = new TransitionsFilterModel(_table_model, this);
  ui->tableView->setModel(_proxy);
  updateTable();
  makeConnections();
  restoreToggles();
}

TransitionsWidget::~TransitionsWidget()
{
  storeToggles();
  // The filter line ends its editing when it loses the focus as the children
  // go, after this object is gone.
  disconnect(ui->lineEditFilter, nullptr, this, nullptr);
}

void TransitionsWidget::setModel(TransitionsModel* model, Microseconds start, Microseconds duration)
{
  if (_table_model) {
    _table_model->deleteLater();
    _proxy->deleteLater();
  }
  _start_time_total = start;
  _duration_total = duration;
  QItemSelectionModel* old_selection = ui->tableView->selectionModel();
  ui->tableView->setModel(nullptr);
  delete old_selection;  // the view does not delete the selection model it replaces

  _table_model = model;
  _table_model->setParent(this);
  // Settled while nothing listens, so that no signal or header pass goes over
  // every row of a large table.
  _table_model->setShowFullname(ui->checkBoxFullname->isChecked());
  fixRowHeights();
  _proxy = new TransitionsFilterModel(_table_model, this);
  ui->tableView->setModel(_proxy);
  // Live rows: the time column grows with their times.
  connect(_table_model, &QAbstractItemModel::rowsInserted, this, &TransitionsWidget::fitTimeColumn);
  updateTable();
  resetRange(false);
}

void TransitionsWidget::clear()
{
  ui->lineEditFilter->clear();
  _table_model->clear();
}

void TransitionsWidget::setTimeRange(Microseconds start, Microseconds duration)
{
  _start_time = start;
  _duration = duration;
  ui->spinStart->setValue(offsetSeconds(start));
  ui->spinEnd->setValue(offsetSeconds(start + duration));
  _proxy->setTimeRange(start != _start_time_total || duration != _duration_total, start, duration);
  ui->tableView->scrollTo(ui->tableView->currentIndex());
}

bool TransitionsWidget::skipIdle() const
{
  return ui->checkBoxIdle->isChecked();
}

void TransitionsWidget::setInteractiveMode(bool interactive)
{
  ui->toolButtonRange->setVisible(interactive);
  // An expanded frame only; its button keeps it collapsed otherwise.
  ui->frameRange->setVisible(interactive && ui->toolButtonRange->isChecked());
  ui->checkBoxFocusNode->setVisible(interactive);
}

void TransitionsWidget::scrollToBottom()
{
  ui->tableView->scrollToBottom();
}

std::unique_ptr<QDialog> TransitionsWidget::buildFilterOptionsDialog()
{
  auto dialog = std::make_unique<QDialog>(nullptr, Qt::Popup | Qt::FramelessWindowHint);
  dialog->setStyleSheet("QDialog { border: 1px solid black; }");
  dialog->setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(dialog.get());
  auto* options = new FilterOptionsWidget(dialog.get());
  layout->addWidget(options);
  options->setCurrentFilter(ui->lineEditFilter->text());
  QDialog* popup = dialog.get();
  connect(options, &FilterOptionsWidget::accepted, popup, [popup] { popup->done(kFilterAccepted); });
  connect(options, &FilterOptionsWidget::rejected, popup, [popup] { popup->done(0); });

  const QLineEdit* line = ui->lineEditFilter;
  dialog->move(line->mapToGlobal(line->rect().bottomLeft()));
  dialog->resize(line->width(), dialog->sizeHint().height());
  return dialog;
}

void TransitionsWidget::onPositionUpdated(Microseconds position, int row)
{
  _current_time = position;
  // No transition reached yet: no row is current.
  if (row < 0) {
    ui->tableView->selectionModel()->clear();
    ui->tableView->scrollToTop();
    return;
  }
  const QModelIndex index = _proxy->mapFromSource(_table_model->index(row, 0));
  if (index.isValid()) {
    ui->tableView->setCurrentIndex(index);
    ui->tableView->scrollTo(index);
  }
}

void TransitionsWidget::onRangeApplied()
{
  const auto micro = [](double seconds) { return Microseconds{std::llround(seconds * 1e6)}; };
  const Microseconds a = micro(ui->spinStart->value());
  const Microseconds b = micro(ui->spinEnd->value());
  emit timeRangeChangeRequested(_start_time_total + std::min(a, b), std::max(a, b) - std::min(a, b));
}

void TransitionsWidget::resizeEvent(QResizeEvent* event)
{
  QWidget::resizeEvent(event);
  ui->layoutRange->setDirection(width() > 300 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  const int labels = std::max(ui->labelStart->sizeHint().width(), ui->labelEnd->sizeHint().width());
  ui->labelStart->setFixedWidth(labels);
  ui->labelEnd->setFixedWidth(labels);
}

void TransitionsWidget::makeConnections()
{
  connect(ui->lineEditFilter, &QLineEdit::editingFinished, this,
          [this] { applyFilter(ui->lineEditFilter->text()); });
  if (auto* clear_action = ui->lineEditFilter->findChild<QAction*>(kLineEditClearAction)) {
    connect(clear_action, &QAction::triggered, this, [this] { applyFilter(QString()); });
  }
  connect(ui->buttonFilterOptions, &QPushButton::clicked, this, &TransitionsWidget::showFilterOptions);
  connect(ui->tableView, &QTableView::doubleClicked, this, &TransitionsWidget::onDoubleClicked);

  connect(ui->buttonApplyRange, &QPushButton::clicked, this, &TransitionsWidget::onRangeApplied);
  connect(ui->buttonRemoveRange, &QPushButton::clicked, this, [this] { resetRange(true); });
  connect(ui->buttonGetStart, &QPushButton::clicked, this,
          [this] { ui->spinStart->setValue(offsetSeconds(_current_time)); });
  connect(ui->buttonGetEnd, &QPushButton::clicked, this,
          [this] { ui->spinEnd->setValue(offsetSeconds(_current_time)); });

  connect(ui->checkBoxIdle, &QCheckBox::toggled, this, [this](bool checked) {
    _proxy->setHideIdleStatus(checked);
    ui->tableView->scrollTo(ui->tableView->currentIndex());
  });
  connect(ui->checkBoxPrevious, &QCheckBox::toggled, this,
          [this](bool checked) { ui->tableView->setColumnHidden(2, checked); });
  connect(ui->checkBoxFullname, &QCheckBox::toggled, this,
          [this](bool checked) { _table_model->setShowFullname(checked); });
  const auto fold = [](QToolButton* button, QWidget* frame) {
    connect(button, &QToolButton::toggled, frame, [button, frame](bool checked) {
      frame->setVisible(checked);
      button->setIcon(QIcon(CaretIcon(checked)));
    });
  };
  fold(ui->toolButtonOptions, ui->frameOptions);
  fold(ui->toolButtonRange, ui->frameRange);
}

void TransitionsWidget::fixRowHeights()
{
  if (_table_model->rowCount() > 0) {
    QHeaderView* rows = ui->tableView->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(QFontMetrics(ui->tableView->font()).boundingRect("RUNNING").height() + 6);
  }
}

QStringList TransitionsWidget::statusTexts()
{
  QStringList statuses;
  for (auto status : {BT::NodeStatus::IDLE, BT::NodeStatus::RUNNING, BT::NodeStatus::SUCCESS,
                      BT::NodeStatus::FAILURE, BT::NodeStatus::SKIPPED}) {
    statuses << BT::toStr(status);
  }
  return statuses;
}

int TransitionsWidget::columnWidth(int column, const QStringList& texts) const
{
  // The font is the one the style sheet gives the table.
  ui->tableView->ensurePolished();
  const QFontMetrics metrics(ui->tableView->font());
  // The style's text margins on both sides, the grid line and some air.
  const int margins =
      2 * (ui->tableView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, ui->tableView) + 1) + 6;
  int width = ui->tableView->horizontalHeader()->sectionSizeHint(column);
  for (const QString& text : texts) {
    width = std::max(width, metrics.horizontalAdvance(text) + margins);
  }
  return width;
}

void TransitionsWidget::fitTimeColumn()
{
  const int rows = _table_model->rowCount();
  // The times grow along the table: the last is the widest.
  const QString last_time = rows > 0 ? _table_model->index(rows - 1, 0).data().toString() : QString();
  QHeaderView* columns = ui->tableView->horizontalHeader();
  const int width = columnWidth(0, {last_time});
  if (width > columns->sectionSize(0)) {
    columns->resizeSection(0, width);
  }
}

QSize TransitionsWidget::sizeHint() const
{
  // Room for the table of a log of up to 99 days beside a name column as
  // wide as its title, and for the vertical scroll bar.
  const QStringList statuses = statusTexts();
  const QTableView* table = ui->tableView;
  const int columns = columnWidth(0, {"99d, 23:59:59.999"}) + table->horizontalHeader()->sectionSizeHint(1) +
                      columnWidth(2, statuses) + columnWidth(3, statuses);
  const QMargins margins = layout()->contentsMargins();
  const int width = margins.left() + columns + 2 * table->frameWidth() +
                    table->verticalScrollBar()->sizeHint().width() + margins.right();
  const QSize hint = QWidget::sizeHint();
  return {std::max(hint.width(), width), hint.height()};
}

void TransitionsWidget::updateTable()
{
  // Sizes fixed from the texts a column can hold, so that the table never
  // measures its rows; the row heights are fixed before the rows are shown.
  // Only the name column takes what is left, and elides.
  QHeaderView* columns = ui->tableView->horizontalHeader();
  const QStringList statuses = statusTexts();
  for (int column : {0, 2, 3}) {
    columns->setSectionResizeMode(column, QHeaderView::Fixed);
  }
  columns->resizeSection(0, 0);
  fitTimeColumn();
  columns->resizeSection(2, columnWidth(2, statuses));
  columns->resizeSection(3, columnWidth(3, statuses));
  columns->setSectionResizeMode(1, QHeaderView::Stretch);

  _table_model->setShowFullname(ui->checkBoxFullname->isChecked());
  _proxy->setFilter(ui->lineEditFilter->text());
  _proxy->setHideIdleStatus(ui->checkBoxIdle->isChecked());
  ui->tableView->setColumnHidden(2, ui->checkBoxPrevious->isChecked());
}

void TransitionsWidget::applyFilter(const QString& text)
{
  _proxy->setFilter(text);
}

void TransitionsWidget::showFilterOptions()
{
  const std::unique_ptr<QDialog> dialog = buildFilterOptionsDialog();
  if (dialog->exec() == kFilterAccepted) {
    ui->lineEditFilter->setText(dialog->findChild<FilterOptionsWidget*>()->getCurrentFilter());
    emit ui->lineEditFilter->editingFinished();
  }
}

void TransitionsWidget::resetRange(bool announce)
{
  const double whole = offsetSeconds(_start_time_total + _duration_total);
  for (QDoubleSpinBox* spin : {ui->spinStart, ui->spinEnd}) {
    spin->setRange(0, whole);
  }
  ui->spinStart->setValue(0);
  ui->spinEnd->setValue(whole);
  if (announce) {
    onRangeApplied();
  }
}

double TransitionsWidget::offsetSeconds(Microseconds time) const
{
  // 64-bit milliseconds: a 32-bit count would overflow after 24.8 days of log.
  const int64_t milliseconds = (time - _start_time_total).count() / 1000;
  return double(milliseconds) / 1000.0;
}

void TransitionsWidget::onDoubleClicked(const QModelIndex& index)
{
  const QModelIndex source = _proxy->mapToSource(index);
  std::optional<uint16_t> uid;
  if (ui->checkBoxFocusNode->isChecked()) {
    uid = _table_model->uid(source);
  }
  emit seekRequested(_table_model->timestamp(source), uid);
}

void TransitionsWidget::restoreToggles()
{
  QSettings settings;
  for (const auto& [key, button] : Toggles(*ui)) {
    button->setChecked(settings.value(key, false).toBool());
  }
}

void TransitionsWidget::storeToggles() const
{
  QSettings settings;
  for (const auto& [key, button] : Toggles(*ui)) {
    settings.setValue(key, button->isChecked());
  }
}
