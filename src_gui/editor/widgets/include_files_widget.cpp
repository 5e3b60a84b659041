/*
 * Edits a list of include paths in a one-column table whose cell texts are the only copy of the
 * list; updateIncludes() gathers them anew for each report. Text changes in an existing cell are
 * reported through the model's dataChanged, whereas added and removed rows raise no such text
 * change, so the button handlers report them. checkItem() resolves each entry against the tree
 * file's folder and leaves a validity flag on the item, which later decides whether it can be
 * opened.
 */
#include "editor/widgets/include_files_widget.h"

#include <algorithm>

#include <QCheckBox>
#include <QDir>
#include <QFocusEvent>
#include <QHeaderView>
#include <QSettings>
#include <QSignalBlocker>

#include "ui_include_files_widget.h"
#include "utils/utils.h"

namespace {

// Holds a bool on each item, written by checkItem() and read when the selection changes.
const int kValidRole = Qt::UserRole + 1;
const char* kRelativeSetting = "resolveBrowseToLocal::include";

}  // namespace

IncludeFilesWidget::IncludeFilesWidget(const QString& parentFilePath, QWidget* parent)
  : QWidget(parent), ui(new Ui::IncludeFilesWidget), _parent_file_path(parentFilePath)
{
  ui->setupUi(this);
  // Returning here also skips the event filter and the connections below.
  if (_parent_file_path.startsWith(':')) {
    setToolTip("Please save the new file before adding includes");
    setEnabled(false);
    return;
  }
  ui->tableWidget->installEventFilter(this);
  connect(ui->tableWidget, &QTableWidget::itemSelectionChanged, this, &IncludeFilesWidget::onSelectionChanged);
  connect(ui->tableWidget->model(), &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
            // Only text changes count. Colours, tool tips and the validity flag go through the
            // same model and would otherwise send the list again each time. A new item set into a
            // cell arrives with no roles and does not pass either.
            if (roles.contains(Qt::DisplayRole) || roles.contains(Qt::EditRole)) {
              updateIncludes();
            }
          });
  connect(ui->tableWidget, &QTableWidget::itemChanged, this, &IncludeFilesWidget::checkItem);
  adjustHeight();
}

IncludeFilesWidget::~IncludeFilesWidget()
{
  delete ui;
}

// Replaces the whole list without emitting includesUpdated, so loading a file does not come back
// as an edit.
void IncludeFilesWidget::setInculdes(const QStringList& includes)
{
  ui->tableWidget->setRowCount(0);
  ui->tableWidget->setColumnCount(1);
  for (const QString& include : includes) {
    addItem(include);
  }
  adjustHeight();
}

QFileInfo IncludeFilesWidget::getInfo(const QString& path) const
{
  const QDir folder = QFileInfo(_parent_file_path).dir();
  // With the tree file /ws/trees/main.xml, "../common/a.xml" becomes /ws/common/a.xml; an absolute
  // path keeps its own folder.
  return QFileInfo(QDir::cleanPath(folder.absoluteFilePath(QDir::cleanPath(path))));
}

void IncludeFilesWidget::adjustHeight()
{
  const int rows = ui->tableWidget->rowCount();
  // Grows with the rows up to 100 pixels, after which the table scrolls: at 30 pixels a row, 2
  // rows give 63 and 4 rows give 100 instead of 123.
  ui->tableWidget->setMaximumHeight(std::min(rows * ui->tableWidget->verticalHeader()->defaultSectionSize() + 3, 100));
}

void IncludeFilesWidget::updateIncludes()
{
  QStringList includes;
  for (int row = 0; row < ui->tableWidget->rowCount(); row++) {
    const QTableWidgetItem* item = ui->tableWidget->item(row, 0);
    // A cell without an item counts as empty text, so list positions keep matching row numbers.
    includes << (item ? item->text() : QString());
  }
  emit includesUpdated(includes);
}

int IncludeFilesWidget::addItem(const QString& text)
{
  const int row = ui->tableWidget->rowCount();
  ui->tableWidget->insertRow(row);
  auto* item = new QTableWidgetItem(text);
  ui->tableWidget->setItem(row, 0, item);
  // Called directly because itemChanged is not connected in a disabled widget.
  checkItem(item);
  return row;
}

void IncludeFilesWidget::checkItem(QTableWidgetItem* item)
{
  if (!item) {
    return;
  }
  // The roles set here start no collecting, and the table stays quiet.
  const QSignalBlocker blocker(ui->tableWidget);
  // Starts as invalid, so every path except the last one leaves the entry marked so. Without the
  // blocker, these setData() calls would emit itemChanged and enter this function again.
  item->setData(kValidRole, false);
  if (item->text().isEmpty()) {
    item->setToolTip(QString("Enter a absolute path or relative to `%1`").arg(_parent_file_path));
    item->setBackground(QColor(255, 105, 55, 55));
    return;
  }
  item->setBackground(Qt::transparent);
  const QFileInfo info = getInfo(item->text());
  item->setToolTip(info.absoluteFilePath());
  // The suffix is what follows the last dot, compared with case: "a.v2.xml" passes, "a.XML" does
  // not.
  if (info.exists() && info.isFile() && info.suffix() == "xml") {
    item->setData(kValidRole, true);
    item->setForeground(Qt::black);
  }
  else {
    item->setForeground(Qt::red);
  }
}

void IncludeFilesWidget::onSelectionChanged()
{
  const QList<QTableWidgetItem*> selected = ui->tableWidget->selectedItems();
  ui->toolButtonRemove->setEnabled(!selected.isEmpty());
  ui->toolButtonOpen->setEnabled(!selected.isEmpty() && selected.first()->data(kValidRole).toBool());
}

bool IncludeFilesWidget::eventFilter(QObject* watched, QEvent* event)
{
  // Clicking elsewhere drops the selection; leaving by keyboard or by switching windows keeps it.
  // The event is still passed on, as the table needs it too.
  if (watched == ui->tableWidget && event->type() == QEvent::FocusOut &&
      static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason) {
    ui->tableWidget->selectionModel()->clear();
  }
  return QWidget::eventFilter(watched, event);
}

void IncludeFilesWidget::on_toolButtonOpen_clicked()
{
  const QList<QTableWidgetItem*> selected = ui->tableWidget->selectedItems();
  if (selected.size() == 1) {
    emit openIncludeRequested(getInfo(selected.first()->text()).absoluteFilePath());
  }
}

void IncludeFilesWidget::on_toolButtonRemove_clicked()
{
  const int row = ui->tableWidget->currentRow();
  if (row >= 0) {
    ui->tableWidget->removeRow(row);
  }
  // removeRow() changes no text, so the height and the report have to be brought up to date here,
  // after the row is gone.
  adjustHeight();
  updateIncludes();
}

void IncludeFilesWidget::on_toolButtonAdd_clicked()
{
  addItem();
  adjustHeight();
  // The new empty entry is reported as an empty string at once; the text typed later is reported
  // by the model.
  updateIncludes();
}

void IncludeFilesWidget::on_toolButtonImport_clicked()
{
  if (const auto chosen = askIncludeFile()) {
    addBrowsedInclude(chosen->path, chosen->relative);
  }
}

std::optional<IncludeFilesWidget::BrowsedFile> IncludeFilesWidget::askIncludeFile()
{
  if (IsHeadlessMode()) {
    return std::nullopt;
  }
  QSettings settings;
  QtFileDialog dialog(this, "Select an include file", "Single XML (*.xml)", "MainWindow::actionLoadFile");
  auto* relative = new QCheckBox("Select as relative path");
  relative->setToolTip("The selected file path will be converted to relative path with respect to the tree file.");
  relative->setFocusPolicy(Qt::NoFocus);
  relative->setChecked(settings.value(kRelativeSetting, true).toBool());
  dialog.addWidgetToFileName(relative);
  const QString path = dialog.getOpenFileName();
  // Cancelling returns before the check box state is stored, so only a completed choice changes
  // the remembered setting.
  if (path.isEmpty()) {
    return std::nullopt;
  }
  settings.setValue(kRelativeSetting, relative->isChecked());
  return BrowsedFile{path, relative->isChecked()};
}

void IncludeFilesWidget::addBrowsedInclude(const QString& chosenPath, bool relative)
{
  QString entry = chosenPath;
  // For the tree file /ws/trees/main.xml, /ws/common/a.xml is stored as "../common/a.xml". A path
  // that is already relative is kept.
  if (relative && QFileInfo(chosenPath).isAbsolute()) {
    entry = QFileInfo(_parent_file_path).dir().relativeFilePath(chosenPath);
  }
  const QList<QTableWidgetItem*> selected = ui->tableWidget->selectedItems();
  if (selected.isEmpty()) {
    addItem(entry);
    updateIncludes();
  }
  else {
    // The table reports the new text: the entry is checked and the list sent.
    selected.first()->setText(entry);
  }
  adjustHeight();
  // Sends the path as browsed, not the stored entry, which may be relative. The list has been
  // reported by then.
  emit openIncludeRequested(chosenPath);
}
