/*
 * Checks an editable list of include paths: how each entry resolves against the folder of the tree
 * file, how it is marked valid or not, and what the list reports. The fixture lays out a small
 * project in a temporary folder and attaches signal spies to the widget before a test body runs.
 * Tests then fill the list, edit cells, click buttons or call slots directly, and read the outcome
 * from the table items, the button states and the spies. Filling the list emits no update, so the
 * spy counts cover only later changes.
 */
#include <gtest/gtest.h>

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include "editor/widgets/include_files_widget.h"
#include "widgets/dialog_test_support.h"

namespace {

// Item data role under which the table keeps an entry's validity; it has to equal the role the
// widget writes, or the checks read an unset value as false.
const int kValidRole = Qt::UserRole + 1;

// A project folder on disk: p/trees/main.xml includes files around it.
class IncludeFilesWidgetTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // A fatal failure here or in the loop also skips the test body, so no test runs on a
    // half-built project.
    ASSERT_TRUE(tmp.isValid());
    for (const char* file : {"p/trees/main.xml", "p/trees/sub/a.xml", "p/b.XML", "p/other/f.xml"}) {
      const QString path = tmp.filePath(file);
      QDir().mkpath(QFileInfo(path).path());
      QFile out(path);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    }
    // A folder with the suffix of an include file: the path exists but must still be rejected as
    // an entry.
    QDir().mkpath(tmp.filePath("p/trees/dir.xml"));
  }

  QString path(const char* relative) const { return tmp.filePath(relative); }
  QTableWidget* table() const { return Part<QTableWidget>(widget, "tableWidget"); }
  QToolButton* button(const char* name) const { return Part<QToolButton>(widget, name); }
  // Reads column 0 from top to bottom; each row needs an item there, since the pointer is used
  // unchecked.
  QStringList entries() const
  {
    QStringList texts;
    for (int row = 0; row < table()->rowCount(); row++) {
      texts << table()->item(row, 0)->text();
    }
    return texts;
  }
  void select(int row) const { table()->setCurrentCell(row, 0); }

  // Declaration order matters: the widget's path comes from tmp, and both spies need the finished
  // widget. The widget is built before SetUp writes main.xml, so its constructor sees a path with
  // no file behind it yet.
  QTemporaryDir tmp;
  IncludeFilesWidget widget{tmp.filePath("p/trees/main.xml")};
  QSignalSpy updates{&widget, &IncludeFilesWidget::includesUpdated};
  QSignalSpy opens{&widget, &IncludeFilesWidget::openIncludeRequested};
};

TEST(IncludeFilesWidget, EntriesResolveAgainstTheTreeFilesFolder)
{
  IncludeFilesWidget widget("/p/trees/main.xml");
  EXPECT_EQ(widget.getInfo("sub/a.xml").absoluteFilePath(), "/p/trees/sub/a.xml");
  // From /p/trees the path climbs to /p, enters x and leaves it again, giving /p/b.xml; x need not
  // exist.
  EXPECT_EQ(widget.getInfo("../x/../b.xml").absoluteFilePath(), "/p/b.xml");
  EXPECT_EQ(widget.getInfo("/elsewhere/c.xml").absoluteFilePath(), "/elsewhere/c.xml");
}

TEST(IncludeFilesWidget, ANewFileWithoutAFolderGetsADisabledList)
{
  IncludeFilesWidget widget(":/resources/untitled_1.xml");
  EXPECT_FALSE(widget.isEnabled());
  EXPECT_EQ(widget.toolTip(), "Please save the new file before adding includes");
}

TEST_F(IncludeFilesWidgetTest, EachEntryIsCheckedAndMarked)
{
  struct Case
  {
    QString entry;
    bool valid;
    QColor foreground;
  };
  const std::vector<Case> cases = {
      {"sub/a.xml", true, Qt::black},
      {path("p/trees/sub/a.xml"), true, Qt::black},
      {"../b.XML", false, Qt::red},  // the suffix is compared exactly
      {"dir.xml", false, Qt::red},
      {"missing.xml", false, Qt::red},
  };
  QStringList includes;
  for (const Case& c : cases) {
    includes << c.entry;
  }
  // The extra empty string lands in row 5, right after the five cases, and is checked separately
  // below.
  widget.setInculdes(includes + QStringList{""});
  ASSERT_EQ(entries(), includes + QStringList{""});
  EXPECT_EQ(updates.size(), 0) << "filling the list is no change of it";
  for (size_t row = 0; row < cases.size(); row++) {
    const QTableWidgetItem* item = table()->item(int(row), 0);
    EXPECT_EQ(item->data(kValidRole).toBool(), cases[row].valid) << cases[row].entry.toStdString();
    EXPECT_EQ(item->foreground().color(), cases[row].foreground) << cases[row].entry.toStdString();
    EXPECT_EQ(item->toolTip(), widget.getInfo(cases[row].entry).absoluteFilePath());
  }
  const QTableWidgetItem* empty = table()->item(int(cases.size()), 0);
  EXPECT_FALSE(empty->data(kValidRole).toBool());
  EXPECT_EQ(empty->toolTip(), "Enter a absolute path or relative to `" + path("p/trees/main.xml") + "`");
  EXPECT_EQ(empty->background().color(), QColor(255, 105, 55, 55));

  // An edit is checked again and reported.
  table()->item(int(cases.size()), 0)->setText("sub/a.xml");
  EXPECT_TRUE(table()->item(int(cases.size()), 0)->data(kValidRole).toBool());
  ASSERT_EQ(updates.size(), 1);
  EXPECT_EQ(updates[0][0].toStringList(), includes + QStringList{"sub/a.xml"});

  widget.setInculdes({"other.xml"});
  EXPECT_EQ(entries(), QStringList{"other.xml"}) << "a new list replaces the old one";
}

TEST_F(IncludeFilesWidgetTest, TheTableGrowsWithItsRowsUpToALimit)
{
  // A fixed row height makes the limits predictable: two rows give 2 * 30 + 3 = 63, five would
  // give 153 but stop at 100, and an empty list keeps 3.
  table()->verticalHeader()->setDefaultSectionSize(30);
  widget.setInculdes({"a.xml", "b.xml"});
  EXPECT_EQ(table()->maximumHeight(), 63);
  widget.setInculdes({"a.xml", "b.xml", "c.xml", "d.xml", "e.xml"});
  EXPECT_EQ(table()->maximumHeight(), 100);
  widget.setInculdes({});
  EXPECT_EQ(table()->maximumHeight(), 3);
  button("toolButtonAdd")->click();
  EXPECT_EQ(table()->maximumHeight(), 33);
}

TEST_F(IncludeFilesWidgetTest, AddAndRemoveReportTheList)
{
  widget.setInculdes({"sub/a.xml"});
  button("toolButtonAdd")->click();
  button("toolButtonAdd")->click();
  ASSERT_EQ(updates.size(), 2);
  EXPECT_EQ(updates[0][0].toStringList(), (QStringList{"sub/a.xml", ""}));
  EXPECT_EQ(updates[1][0].toStringList(), (QStringList{"sub/a.xml", "", ""}));

  select(0);
  button("toolButtonRemove")->click();
  EXPECT_EQ(entries(), (QStringList{"", ""}));
  EXPECT_EQ(updates.last()[0].toStringList(), (QStringList{"", ""}));
  table()->setCurrentCell(-1, -1);
  // The slot is called directly because click() does nothing on a disabled button, which would
  // leave the slot's own check for a current row untested.
  widget.on_toolButtonRemove_clicked();
  EXPECT_EQ(entries(), (QStringList{"", ""})) << "no current row, nothing removed";
}

TEST_F(IncludeFilesWidgetTest, OpenOnlyForOneSelectedValidEntry)
{
  widget.setInculdes({"missing.xml", "sub/a.xml"});
  EXPECT_FALSE(button("toolButtonOpen")->isEnabled());
  EXPECT_FALSE(button("toolButtonRemove")->isEnabled());
  widget.on_toolButtonOpen_clicked();
  EXPECT_EQ(opens.size(), 0) << "nothing selected";

  // Any selected row can be removed, but row 0 names a missing file, so it can't be opened.
  select(0);
  EXPECT_TRUE(button("toolButtonRemove")->isEnabled());
  EXPECT_FALSE(button("toolButtonOpen")->isEnabled());
  select(1);
  EXPECT_TRUE(button("toolButtonOpen")->isEnabled());
  button("toolButtonOpen")->click();
  ASSERT_EQ(opens.size(), 1);
  EXPECT_EQ(opens[0][0].toString(), path("p/trees/sub/a.xml"));

  // A click elsewhere ends the selection; other focus changes keep it.
  QFocusEvent tab_away(QEvent::FocusOut, Qt::TabFocusReason);
  // sendEvent delivers at once, so the button state can be checked on the next line without
  // running the event loop.
  QCoreApplication::sendEvent(table(), &tab_away);
  EXPECT_TRUE(button("toolButtonOpen")->isEnabled());
  QFocusEvent click_away(QEvent::FocusOut, Qt::MouseFocusReason);
  QCoreApplication::sendEvent(table(), &click_away);
  EXPECT_FALSE(button("toolButtonOpen")->isEnabled());
  EXPECT_FALSE(button("toolButtonRemove")->isEnabled());
}

TEST_F(IncludeFilesWidgetTest, ABrowsedFileIsStoredRelativeOrAbsoluteAndOpened)
{
  const QString chosen = path("p/other/f.xml");
  // The stored text is relative to p/trees, one level up and into other, while the open request
  // carries the absolute path.
  widget.addBrowsedInclude(chosen, true);
  EXPECT_EQ(entries(), QStringList{"../other/f.xml"});
  EXPECT_TRUE(table()->item(0, 0)->data(kValidRole).toBool());
  ASSERT_EQ(opens.size(), 1);
  EXPECT_EQ(opens[0][0].toString(), chosen);
  ASSERT_EQ(updates.size(), 1);
  EXPECT_EQ(updates[0][0].toStringList(), QStringList{"../other/f.xml"});

  // With no entry selected the path is appended, even though the same file is already listed in
  // relative form.
  widget.addBrowsedInclude(chosen, false);
  EXPECT_EQ(entries(), (QStringList{"../other/f.xml", chosen}));

  // Into the selected entry.
  widget.setInculdes({"missing.xml", "sub/a.xml"});
  select(0);
  widget.addBrowsedInclude(chosen, true);
  EXPECT_EQ(entries(), (QStringList{"../other/f.xml", "sub/a.xml"}));
  EXPECT_TRUE(table()->item(0, 0)->data(kValidRole).toBool());
  EXPECT_EQ(updates.last()[0].toStringList(), (QStringList{"../other/f.xml", "sub/a.xml"}));
  // One update for each of the three addBrowsedInclude calls; refilling the list and selecting a
  // row add none.
  EXPECT_EQ(updates.size(), 3);

  // Headless, the dialog is not shown and counts as cancelled.
  button("toolButtonImport")->click();
  EXPECT_EQ(updates.size(), 3);
  EXPECT_EQ(opens.size(), 3);
}

}  // namespace
