/*
 * Lays out shortcut categories as a two-column table and fixes the dialog's size to fit it. The
 * constructor fills the table first, then measures columns and rows, and only then sets the size,
 * since the sums depend on the content and on the row heights that populateShortcuts gives.
 */
#include "widgets/shortcuts_dialog.h"

#include <QHeaderView>
#include <QTableWidgetItem>

#include "ui_shortcuts_dialog.h"

const std::vector<ShortcutCategory> kShortcutCategories = {
    {"General", {{"Ctrl+Q", "Quit application"}, {"Ctrl+H", "Show this keyboard shortcuts"}}},
    {"File", {{"Ctrl+S", "Save current file"}, {"Ctrl+Shift+R", "Load most recent file"}}},
    {"Edit",
     {{"Ctrl+Z", "Undo"},
      {"Ctrl+Y", "Redo"},
      {"Ctrl+C", "Copy selected nodes"},
      {"Ctrl+V", "Paste nodes"},
      {"Ctrl+A", "Auto-arrange nodes"}}},
    {"View", {{"Ctrl+'+'", "Zoom in"}, {"Ctrl+'-'", "Zoom out"}, {"Ctrl+0", "Zoom to fit"}}},
    {"Search", {{"Ctrl+F", "Search nodes"}}},
};

namespace {

constexpr int kCategoryRowHeight = 28;
constexpr int kEntryRowHeight = 24;

QFont BoldFont(const QTableWidgetItem& item)
{
  QFont font = item.font();
  font.setWeight(QFont::Bold);
  return font;
}

}  // namespace

ShortcutsDialog::ShortcutsDialog(QWidget* parent, const std::vector<ShortcutCategory>& categories)
  : QDialog(parent), ui(std::make_unique<Ui::ShortcutsDialog>())
{
  ui->setupUi(this);
  QTableWidget* table = ui->tableWidget;
  table->setColumnCount(2);
  table->setHorizontalHeaderLabels({"Shortcut", "Action"});

  populateShortcuts(categories);
  // Measured before the last column stretches, so that it counts with the
  // width of its content rather than the width the table happens to have.
  table->horizontalHeader()->setStretchLastSection(false);
  table->resizeColumnsToContents();
  int width = 0;
  for (int column = 0; column < table->columnCount(); column++) {
    width += table->columnWidth(column);
  }
  table->horizontalHeader()->setStretchLastSection(true);

  // The row heights were set in populateShortcuts, so they can be summed before the table is
  // shown.
  int height = table->horizontalHeader()->sizeHint().height();
  for (int row = 0; row < table->rowCount(); row++) {
    height += table->rowHeight(row);
  }
  // The table's content size plus a fixed allowance; the user cannot resize the dialog.
  setFixedSize(width + 40, height + 80);
}

ShortcutsDialog::~ShortcutsDialog() = default;

void ShortcutsDialog::populateShortcuts(const std::vector<ShortcutCategory>& categories)
{
  QTableWidget* table = ui->tableWidget;
  int rows = 0;
  for (const ShortcutCategory& category : categories) {
    // One title row plus one row per shortcut: the General category with two shortcuts takes 3
    // rows, and kShortcutCategories takes 18 in all.
    rows += 1 + static_cast<int>(category.shortcuts.size());
  }
  // The rows must exist before setItem is called, and sorting must be off, or rows could move
  // while they are being filled.
  table->setRowCount(rows);
  table->setSortingEnabled(false);

  int row = 0;
  for (const ShortcutCategory& category : categories) {
    auto* title = new QTableWidgetItem(category.name);
    QFont font = BoldFont(*title);
    font.setPointSizeF(font.pointSizeF() + 1);
    title->setFont(font);
    title->setBackground(QColor(100, 100, 100, 50));
    table->setItem(row, 0, title);
    // The title spans both columns, so column 1 of this row gets no item.
    table->setSpan(row, 0, 1, 2);
    table->setRowHeight(row, kCategoryRowHeight);
    row++;

    for (const ShortcutEntry& entry : category.shortcuts) {
      auto* keys = new QTableWidgetItem(QString("    %1").arg(entry.shortcut));
      keys->setFont(BoldFont(*keys));
      table->setItem(row, 0, keys);
      table->setItem(row, 1, new QTableWidgetItem(entry.action));
      table->setRowHeight(row, kEntryRowHeight);
      row++;
    }
  }
}
