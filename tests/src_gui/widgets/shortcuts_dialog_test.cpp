/*
 * Checks the table that ShortcutsDialog builds from a list of categories: its rows and their
 * styling, the dialog size derived from them, and the Close button. The default list is compared
 * row by row with a literal copy, so a change to kShortcutCategories needs the same change here.
 * The size test also passes a list of its own to show that the dimensions follow the content.
 */
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>

#include "widgets/shortcuts_dialog.h"

namespace {

// findChild() returns null when no table has this object name, so the first test asserts the
// result before using it.
QTableWidget* Table(ShortcutsDialog& dialog)
{
  return dialog.findChild<QTableWidget*>("tableWidget");
}

}  // namespace

TEST(ShortcutsDialog, ListsTheCategoriesAndTheirShortcutsInOrder)
{
  ShortcutsDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Keyboard Shortcuts");
  QTableWidget* table = Table(dialog);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->columnCount(), 2);
  EXPECT_EQ(table->horizontalHeaderItem(0)->text(), "Shortcut");
  EXPECT_EQ(table->horizontalHeaderItem(1)->text(), "Action");
  // Sorting would tear the entry rows away from the category row they belong under.
  EXPECT_FALSE(table->isSortingEnabled());
  EXPECT_TRUE(table->horizontalHeader()->stretchLastSection());

  // A category row spans both columns; an entry row shows the keys indented.
  const QStringList expected = {
      "General", "    Ctrl+Q|Quit application", "    Ctrl+H|Show this keyboard shortcuts",
      "File", "    Ctrl+S|Save current file", "    Ctrl+Shift+R|Load most recent file",
      "Edit", "    Ctrl+Z|Undo", "    Ctrl+Y|Redo", "    Ctrl+C|Copy selected nodes", "    Ctrl+V|Paste nodes",
      "    Ctrl+A|Auto-arrange nodes",
      "View", "    Ctrl+'+'|Zoom in", "    Ctrl+'-'|Zoom out", "    Ctrl+0|Zoom to fit",
      "Search", "    Ctrl+F|Search nodes"};
  // Asserted, not just expected, because the loop below uses the row number as an index into
  // `expected`.
  ASSERT_EQ(table->rowCount(), expected.size());
  // The font of a bare item is the baseline: category rows must be one point larger than it.
  const QFont plain = QTableWidgetItem().font();
  for (int row = 0; row < table->rowCount(); row++) {
    SCOPED_TRACE(expected[row].toStdString());
    // A '|' separates keys from action, so a line without one is a category heading.
    const bool category = !expected[row].contains('|');
    QTableWidgetItem* first = table->item(row, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->font().bold());
    if (category) {
      EXPECT_EQ(first->text(), expected[row]);
      EXPECT_EQ(table->columnSpan(row, 0), 2);
      EXPECT_EQ(table->rowHeight(row), 28);
      EXPECT_EQ(first->font().pointSizeF(), plain.pointSizeF() + 1);
      EXPECT_EQ(first->background().color(), QColor(100, 100, 100, 50));
    } else {
      // Joins both cells with the same separator; the four leading spaces are part of the first
      // cell's text.
      EXPECT_EQ(first->text() + "|" + table->item(row, 1)->text(), expected[row]);
      EXPECT_EQ(table->columnSpan(row, 0), 1);
      EXPECT_EQ(table->rowHeight(row), 24);
      EXPECT_FALSE(table->item(row, 1)->font().bold());
    }
  }
  EXPECT_EQ(kShortcutCategories.size(), 5u);
}

TEST(ShortcutsDialog, TheSizeIsFixedByTheContent)
{
  ShortcutsDialog standard;
  EXPECT_EQ(standard.minimumSize(), standard.maximumSize());
  QTableWidget* table = Table(standard);
  int rows = 0;
  for (int row = 0; row < table->rowCount(); row++) {
    rows += table->rowHeight(row);
  }
  // Row heights are 28 for a category and 24 for an entry, so the default 5 categories and 13
  // entries give 140 + 312 = 452, plus the header and a constant 80.
  EXPECT_EQ(standard.maximumHeight(), table->horizontalHeader()->sizeHint().height() + rows + 80);
  EXPECT_GT(standard.maximumWidth(), 200);

  // One category with one entry needs only 28 + 24 = 52 of row height, while its long action text
  // must push the width beyond the default.
  const std::vector<ShortcutCategory> wide = {
      {"General", {{"Ctrl+Q", "Quit application, after asking every mode whether it may close its files"}}}};
  ShortcutsDialog longer(nullptr, wide);
  EXPECT_GT(longer.maximumWidth(), standard.maximumWidth());
  EXPECT_LT(longer.maximumHeight(), standard.maximumHeight());
  EXPECT_EQ(longer.minimumSize(), longer.maximumSize());
}

TEST(ShortcutsDialog, CloseRejectsTheDialog)
{
  ShortcutsDialog dialog;
  QSignalSpy rejected(&dialog, &QDialog::rejected);
  auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
  ASSERT_NE(buttons, nullptr);
  EXPECT_EQ(buttons->standardButtons(), QDialogButtonBox::Close);
  // In Qt the Close button has the reject role, so the click should end in QDialog::rejected.
  buttons->button(QDialogButtonBox::Close)->click();
  EXPECT_EQ(rejected.count(), 1);
}
