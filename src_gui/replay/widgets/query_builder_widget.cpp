/*
 * Connects the query form and the query table with the owner that runs the queries. A new or
 * loaded query leaves through queryRequested() and gets its row and colour button when
 * onQueryAdded() is called with it. Ticking a check box, moving a row, adding a row or choosing a
 * colour emits changed(), while a removal emits queryRemoved() with the uid. Saving, loading and
 * exporting are each split into a slot that asks for a path and a method that does the work with
 * it.
 */
#include "replay/widgets/query_builder_widget.h"

#include <array>

#include <QColorDialog>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QProgressDialog>
#include <QPushButton>
#include <QSaveFile>

#include "replay/widgets/queries_model.h"
#include "replay/widgets/query_file.h"
#include "ui_query_builder_widget.h"
#include "utils/read_file.h"
#include "utils/save_file.h"
#include "utils/utils.h"

namespace {

const std::array<const char*, 5> default_colors = {"#ef2929", "#8ae234", "#729fcf", "#ad7fa8", "#fcaf3e"};

const char* const kQueriesFilter = "BT Queries JSON file (*.btquery)";
const char* const kQueriesSettings = "QueryBuilderWidget::Queries";
// Statistics of this many transitions or more are written with their progress
// shown, this many transitions at a time.
constexpr size_t kExportProgressFrom = 100'000;
constexpr size_t kExportStep = 20'000;

}  // namespace

QueryBuilderWidget::QueryBuilderWidget(QWidget* parent)
  : QWidget(parent), ui(std::make_unique<Ui::QueryBuilderWidget>()), _model(new QueriesModel(this))
{
  ui->setupUi(this);
  ui->tableView->setModel(_model);
  auto* header = ui->tableView->horizontalHeader();
  header->setSectionResizeMode(0, QHeaderView::Fixed);
  header->setSectionResizeMode(1, QHeaderView::Fixed);
  header->setSectionResizeMode(2, QHeaderView::Stretch);
  header->setSectionResizeMode(3, QHeaderView::Fixed);
  header->resizeSection(0, 20);
  header->resizeSection(1, 20);
  header->resizeSection(3, 20);
  ui->tableView->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

  connect(ui->lineEditFilter, &QLineEdit::textChanged, this,
          [this](const QString& text) { ui->buttonAddFilter->setEnabled(!text.isEmpty()); });
  connect(ui->buttonAddFilter, &QPushButton::clicked, this, &QueryBuilderWidget::onQueryAddRequested);
  // The three row buttons follow the selection. A signal that reports neither a selected nor a
  // deselected row leaves them as they are.
  connect(ui->tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected, const QItemSelection& deselected) {
            if (selected.isEmpty() && deselected.isEmpty()) {
              return;
            }
            for (auto* button : {ui->buttonRemoveFilter, ui->buttonMoveDown, ui->buttonMoveUp}) {
              button->setEnabled(!selected.isEmpty());
            }
          });
  connect(ui->buttonRemoveFilter, &QPushButton::clicked, this, [this] {
    if (const int row = selectedRow(); row >= 0) {
      emit queryRemoved(_model->remove(_model->index(row, 0)));
    }
  });
  // Moves the neighbour instead of the selected row: with row 1 selected, move(2, 1) lifts row 2
  // above it and the selection ends up at row 2. On the last row the neighbour lies outside the
  // table and move() does nothing.
  connect(ui->buttonMoveDown, &QPushButton::clicked, this, [this] {
    if (const int row = selectedRow(); row >= 0) {
      _model->move(row + 1, row);
    }
  });
  // The mirror case: the row above is moved below the selected one. On row 0 this asks for row -1,
  // which move() ignores.
  connect(ui->buttonMoveUp, &QPushButton::clicked, this, [this] {
    if (const int row = selectedRow(); row >= 0) {
      _model->move(row - 1, row);
    }
  });
  connect(ui->buttonLoadQueries, &QPushButton::clicked, this, &QueryBuilderWidget::onLoadRequested);
  connect(ui->buttonSaveQueries, &QPushButton::clicked, this, &QueryBuilderWidget::onSaveRequested);
  connect(ui->buttonExportStatistics, &QPushButton::clicked, this,
          &QueryBuilderWidget::onExportStatisticsRequested);
  connect(_model, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
            if (roles.contains(Qt::CheckStateRole)) {
              emit changed();
            }
          });
  // Covers the buttons and dragging alike, since both reorder through the model's move().
  connect(_model, &QAbstractItemModel::rowsMoved, this, &QueryBuilderWidget::changed);
}

// Defined here, where the generated Ui class is complete, because the unique_ptr in the header
// knows it by a forward declaration.
QueryBuilderWidget::~QueryBuilderWidget() = default;

void QueryBuilderWidget::setNodeFilter(const QString& path, const QString& modelName)
{
  ui->lineEditFilter->setText(ui->rbName->isChecked() ? path : modelName);
}

// Hands a query with just its filter and type to the owner. The table stays unchanged until
// onQueryAdded() is called.
void QueryBuilderWidget::onQueryAddRequested()
{
  const std::string filter = ui->lineEditFilter->text().toStdString();
  if (filter.empty()) {
    warn("Error in filtering...", "The filter is empty, can't create a query.");
    return;
  }
  auto query = std::make_shared<virelle::LogQuery>();
  query->info.filter = filter;
  query->info.type = ui->rbName->isChecked() ? virelle::QueryInfo::InstanceName : virelle::QueryInfo::NodeType;
  emit queryRequested(query);
}

void QueryBuilderWidget::onQueryAdded(std::shared_ptr<virelle::LogQuery> query)
{
  // A colour that came with the query, as from a file, is kept and does not advance the counter.
  // The counter is shared by all instances and wraps around the palette: the sixth query without a
  // colour gets index 5 % 5 = 0, the first colour again. The colour must be set before the row is
  // added, as addColorButton() paints from it.
  if (query->color.empty()) {
    query->color = default_colors[color_counter % default_colors.size()];
    color_counter++;
  }
  addColorButton(_model->addQuery(std::move(query)));
  // Clearing the text also disables the add button through textChanged.
  ui->lineEditFilter->clear();
}

void QueryBuilderWidget::clear()
{
  ui->lineEditFilter->clear();
  _model->clear();
}

// Expects a row that is already in the model, since the query is read back from it and used
// without a null check.
void QueryBuilderWidget::addColorButton(int row)
{
  const auto query = _model->query(_model->index(row, 0));
  auto* container = new QWidget;
  auto* layout = new QHBoxLayout(container);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* button = new QPushButton(container);
  button->setFlat(true);
  button->setMaximumHeight(20);
  button->setToolTip("Click to choose another color");
  layout->addWidget(button);
  setButtonColor(button, QString::fromStdString(query->color));
  // The view takes ownership of the container, so it has no parent of its own here.
  ui->tableView->setIndexWidget(_model->index(row, 3), container);
  emit changed();

  // Bound to the query, not to the row: rows move.
  connect(button, &QPushButton::clicked, this, [this, button, weak = std::weak_ptr(query)] {
    // The weak pointer keeps the button from holding a removed query alive; once the query is
    // gone, a click does nothing.
    const auto query = weak.lock();
    if (!query) {
      return;
    }
    const QColor color = QColorDialog::getColor(QColor::fromString(query->color), nullptr);
    // An invalid colour means the dialog was cancelled, so the old colour stays.
    if (!color.isValid()) {
      return;
    }
    setButtonColor(button, color.name());
    emit changed();
    query->color = color.name().toStdString();
  });
}

// The colour is put into the style sheet text as it is, so it must be a valid colour name. Colours
// from a query file are checked and normalised while they are read.
void QueryBuilderWidget::setButtonColor(QPushButton* button, const QString& color)
{
  button->setStyleSheet(QString("QPushButton{background-color:%0}").arg(color));
}

// Several selected rows count as none, which makes the remove and move buttons do nothing then.
int QueryBuilderWidget::selectedRow() const
{
  const auto rows = ui->tableView->selectionModel()->selectedRows();
  return rows.size() == 1 ? rows.first().row() : -1;
}

void QueryBuilderWidget::warn(const QString& title, const QString& text)
{
  ShowWarning(this, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QueryBuilderWidget::onSaveRequested()
{
  const QString path = SaveFileDialog(this, "Save Queries", kQueriesFilter, kQueriesSettings, "btquery");
  if (!path.isEmpty()) {
    saveQueries(path);
  }
}

void QueryBuilderWidget::saveQueries(const QString& path)
{
  if (const auto written = WriteWholeFile(path, QueryFileText(_model->queries())); !written) {
    warn("Error writing file", QString::fromStdString(written.error()));
  }
}

void QueryBuilderWidget::onLoadRequested()
{
  const QString path = LoadFileDialog(this, "Load Queries", kQueriesFilter, kQueriesSettings);
  if (!path.isEmpty()) {
    loadQueries(path);
  }
}

// Adds to the queries already listed, since nothing is cleared first. Entries that can't be used
// are reported in one warning, and the usable ones are still requested in file order.
void QueryBuilderWidget::loadQueries(const QString& path)
{
  const auto bytes = ReadWholeFile(path);
  if (!bytes) {
    warn("Error reading file", QString::fromStdString(bytes.error()));
    return;
  }
  const auto entries = ReadQueryFile(*bytes);
  if (!entries) {
    warn(entries.error().title, entries.error().text);
    return;
  }
  if (!entries->skipped.empty()) {
    warn("Error in filtering...", SkippedEntriesText(entries->skipped));
  }
  for (const auto& query : entries->queries) {
    emit queryRequested(query);
  }
}

void QueryBuilderWidget::onExportStatisticsRequested()
{
  const QString path = SaveFileDialog(this, "Export Queries Statistics", "BT Queries Export JSON file (*.btstats)",
                                      "QueryBuilderWidget::QueriesExport", "btstats");
  if (!path.isEmpty()) {
    exportStatistics(path);
  }
}

// Writes the text piece by piece, so that a large export never holds its whole transition text in
// memory. Cancelling returns before the closing signal, so no export is announced for it.
void QueryBuilderWidget::exportStatistics(const QString& path)
{
  StatisticsText text(_model->queries());
  QSaveFile file(path);
  virelle::Valid written = OpenToWrite(file);
  // Window-modal: the window repaints and the export can be cancelled, while
  // nothing else takes input until it ends.
  std::unique_ptr<QProgressDialog> progress;
  if (written && text.total() >= kExportProgressFrom) {
    progress = std::make_unique<QProgressDialog>("Writing the statistics...", "Cancel", 0, 1000, window());
    progress->setWindowTitle("Export Queries Statistics");
    progress->setWindowModality(Qt::WindowModal);
    // Shows the dialog at once instead of after Qt's default delay.
    progress->setMinimumDuration(0);
    progress->setValue(0);
  }
  while (written && !text.atEnd()) {
    written = WritePart(file, text.next(kExportStep));
    if (progress) {
      // The bar counts thousandths: 20,000 of 120,000 transitions written gives 166. The total
      // can't be zero here, because the dialog exists only from kExportProgressFrom transitions
      // on.
      progress->setValue(int(text.written() * 1000 / text.total()));
      // Without this the loop would hold up the event queue, and a click on Cancel might not be
      // seen before the next check.
      QCoreApplication::processEvents();
      if (progress->wasCanceled()) {
        file.cancelWriting();  // the older file stays as it was
        return;
      }
    }
  }
  if (written) {
    written = CommitFile(file);
  }
  if (!written) {
    warn("Error writing file", QString::fromStdString(written.error()));
  }
  emit queryStatisticsExportRequested(path);
}
