// The hooks panel: rows, tool tips, marks, the state of its buttons and what
// it asks for.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QColor>
#include <QFrame>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "../../shown_text.h"
#include "monitor/widgets/hooks_widget.h"

using virelle::Monitor::Hook;
using Status = BT::NodeStatus;

namespace {

Hook MakeHook(uint16_t uid, Hook::Mode mode, bool once = false, Status desired = Status::SKIPPED)
{
  Hook hook(uid);
  hook.mode = mode;
  hook.remove_when_done = once;
  hook.desired_status = desired;
  return hook;
}

// The helpers look up the table, model and buttons on every call instead of keeping pointers, so
// they stay valid when a test destroys the widget and builds another.
class HooksWidgetTest : public ::testing::Test
{
protected:
  void SetUp() override { QSettings().remove("HooksWidget::autozoom"); }

  QAbstractItemModel* model() const { return table()->model(); }
  QTableView* table() const { return widget->findChild<QTableView*>("tableView"); }
  QPushButton* button(const char* name) const { return widget->findChild<QPushButton*>(name); }
  QFrame* actions() const { return widget->findChild<QFrame*>("breakpointButtonsFrame"); }
  QVariant data(int row, int role) const { return model()->index(row, 0).data(role); }
  // The rows' uids, with "!" after a marked one.
  QStringList rows() const
  {
    QStringList uids;
    for (int row = 0; row < model()->rowCount(); row++) {
      // A row without a decoration yields an invalid colour, which differs from red, so it counts
      // as unmarked.
      const bool marked = data(row, Qt::DecorationRole).value<QColor>() == QColor(Qt::red);
      // The + binds tighter than <<, so uid and mark form one entry: a marked row for uid 4
      // becomes "4!".
      uids << QString::number(data(row, Qt::UserRole).toUInt()) + (marked ? "!" : "");
    }
    return uids;
  }

  std::unique_ptr<HooksWidget> widget = std::make_unique<HooksWidget>();
};

}  // namespace

TEST_F(HooksWidgetTest, RowTextAndToolTip)
{
  struct Case
  {
    Hook hook;
    const char* tool_tip;
  };
  // All cases share uid 12, so each one rewrites the row the previous case left. The last two
  // cover the less obvious texts: a replacement with SKIPPED reads as Force Failure, and an
  // UNDEFINED hook reads as Interactive, like a breakpoint.
  const std::vector<Case> cases = {
      {MakeHook(12, Hook::BREAKPOINT), "Main/Door\nuid: 12\nMode:Interactive\nRepeat:Always"},
      {MakeHook(12, Hook::BREAKPOINT, true), "Main/Door\nuid: 12\nMode:Interactive\nRepeat:Once"},
      {MakeHook(12, Hook::REPLACE, false, Status::SUCCESS), "Main/Door\nuid: 12\nMode:Force Success\nRepeat:Always"},
      {MakeHook(12, Hook::REPLACE, true, Status::FAILURE), "Main/Door\nuid: 12\nMode:Force Failure\nRepeat:Once"},
      {MakeHook(12, Hook::REPLACE, false, Status::SKIPPED), "Main/Door\nuid: 12\nMode:Force Failure\nRepeat:Always"},
      {MakeHook(12, Hook::UNDEFINED), "Main/Door\nuid: 12\nMode:Interactive\nRepeat:Always"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool_tip);
    widget->addHook(c.hook, "Main", "Door");
    ASSERT_EQ(model()->rowCount(), 1) << "one row per node, rewritten";
    EXPECT_EQ(data(0, Qt::DisplayRole).toString(), "Main/Door");
    EXPECT_EQ(data(0, Qt::UserRole).toUInt(), 12u);
    EXPECT_EQ(ShownToolTip(data(0, Qt::ToolTipRole).toString()).toStdString(), c.tool_tip);
  }
  // Names from the monitored process are shown as written, markup and all.
  widget->addHook(MakeHook(12, Hook::BREAKPOINT), "<b>Main</b>", "<a href='https://example.invalid'>Door</a>");
  EXPECT_EQ(ShownToolTip(data(0, Qt::ToolTipRole).toString()).toStdString(),
            "<b>Main</b>/<a href='https://example.invalid'>Door</a>\nuid: 12\nMode:Interactive\nRepeat:Always");
  // 40000 fits the unsigned 16-bit uid but exceeds 32767, so passing it through a signed 16-bit
  // type would turn it into -25536.
  widget->addHook(MakeHook(40000, Hook::BREAKPOINT), "Sub", "Arm");
  // The uid identifies the row, not the names: uid 12 under new names rewrites row 0 and keeps its
  // place ahead of 40000.
  widget->addHook(MakeHook(12, Hook::BREAKPOINT), "Other", "Lock");
  EXPECT_EQ(rows(), QStringList({"12", "40000"}));
  EXPECT_EQ(data(0, Qt::DisplayRole).toString(), "Other/Lock");
}

TEST_F(HooksWidgetTest, RemovalButtonsFollowTheRowsAndTheSelection)
{
  QSignalSpy removeOne(widget.get(), &HooksWidget::removeHookRequested);
  QSignalSpy removeAll(widget.get(), &HooksWidget::removeAllHooksRequested);
  EXPECT_FALSE(button("buttonRemoveAll")->isEnabled());
  EXPECT_FALSE(button("buttonRemoveSelection")->isEnabled());

  widget->addHook(MakeHook(3, Hook::BREAKPOINT), "T", "a");
  widget->addHook(MakeHook(4, Hook::BREAKPOINT), "T", "b");
  EXPECT_TRUE(button("buttonRemoveAll")->isEnabled());
  // Row 1 holds uid 4, the value that the removal request must carry.
  table()->selectRow(1);
  ASSERT_TRUE(button("buttonRemoveSelection")->isEnabled());
  button("buttonRemoveSelection")->click();
  ASSERT_EQ(removeOne.count(), 1);
  EXPECT_EQ(removeOne.first().first().toUInt(), 4u);
  // The button merely emits a request. The row stays until removeHook() is called, so the table
  // keeps showing the hooks that still exist.
  EXPECT_EQ(model()->rowCount(), 2) << "the row goes when the manager says so";
  button("buttonRemoveAll")->click();
  EXPECT_EQ(removeAll.count(), 1);

  widget->removeHook(99);  // no row
  // Removing uid 3 moves uid 4 from row 1 to row 0. The selection has to move with it, which the
  // still enabled selection button shows below.
  widget->removeHook(3);
  EXPECT_EQ(rows(), QStringList({"4"}));
  EXPECT_TRUE(button("buttonRemoveAll")->isEnabled());
  EXPECT_TRUE(button("buttonRemoveSelection")->isEnabled());
  // The selected row goes, and the selection with it.
  widget->removeHook(4);
  EXPECT_FALSE(button("buttonRemoveSelection")->isEnabled());
  EXPECT_FALSE(button("buttonRemoveAll")->isEnabled());

  widget->addHook(MakeHook(5, Hook::BREAKPOINT), "T", "c");
  widget->addHook(MakeHook(6, Hook::BREAKPOINT), "T", "d");
  // Clearing must update the buttons just as removing the last row does.
  widget->clear();
  EXPECT_EQ(model()->rowCount(), 0);
  EXPECT_FALSE(button("buttonRemoveAll")->isEnabled());
}

TEST_F(HooksWidgetTest, ReachedBreakpointMarksItsRowAndArmsTheActions)
{
  QSignalSpy focus(widget.get(), &HooksWidget::focusOnNodeRequested);
  // Uid and status are recorded together, in click order, so the checks can tell which node an
  // action was meant for.
  std::vector<std::pair<unsigned, Status>> pushed;
  QObject::connect(widget.get(), &HooksWidget::breakpointButtonPushed,
                   [&](unsigned uid, Status status) { pushed.emplace_back(uid, status); });
  widget->addHook(MakeHook(3, Hook::BREAKPOINT), "T", "a");
  widget->addHook(MakeHook(4, Hook::BREAKPOINT), "T", "b");
  EXPECT_FALSE(actions()->isEnabled());

  // One notice has three effects, checked in turn: the row is marked, the action buttons are
  // enabled and the view is asked to focus on the node.
  widget->onBreakpointReached(4);
  EXPECT_EQ(rows(), QStringList({"3", "4!"}));
  EXPECT_TRUE(actions()->isEnabled());
  ASSERT_EQ(focus.count(), 1) << "auto-zoom is on by default";
  EXPECT_EQ(focus.first().first().toUInt(), 4u);

  // A second notice marks a second row and names the later node.
  widget->onBreakpointReached(3);
  EXPECT_EQ(rows(), QStringList({"3!", "4!"}));
  // All three clicks must be recorded, so pushing an action does not disarm the buttons by itself;
  // that waits for onBreakpointUnlocked(). Continue is reported as SKIPPED, the other two as the
  // status they name.
  button("buttonContinue")->click();
  button("buttonSuccess")->click();
  button("buttonFailure")->click();
  EXPECT_EQ(pushed, (std::vector<std::pair<unsigned, Status>>{
                        {3, Status::SKIPPED}, {3, Status::SUCCESS}, {3, Status::FAILURE}}));

  // Unlocking takes no uid: it clears both marks, not just that of the latest node.
  widget->onBreakpointUnlocked();
  EXPECT_EQ(rows(), QStringList({"3", "4"}));
  EXPECT_FALSE(actions()->isEnabled());

  // A node without a row still arms the actions.
  widget->onBreakpointReached(50);
  EXPECT_EQ(rows(), QStringList({"3", "4"}));
  EXPECT_TRUE(actions()->isEnabled());
  button("buttonContinue")->click();
  // The uid comes from the notice rather than from a row, as no row for 50 exists.
  EXPECT_EQ(pushed.back(), std::make_pair(50u, Status::SKIPPED));
}

TEST_F(HooksWidgetTest, AutoZoomOffIsRememberedAndStopsTheFocus)
{
  // The switch starts on, so one click turns it off.
  button("buttonAutoZoom")->click();
  // The old widget must be gone before the new one is built. Assigning straight away would
  // construct the new widget first, and it would read the setting before the old one had stored
  // it.
  widget.reset();  // stores the switch
  widget = std::make_unique<HooksWidget>();
  EXPECT_FALSE(button("buttonAutoZoom")->isChecked());
  // The spy has to be attached to the rebuilt widget, since the earlier one no longer exists.
  QSignalSpy focus(widget.get(), &HooksWidget::focusOnNodeRequested);
  widget->addHook(MakeHook(3, Hook::BREAKPOINT), "T", "a");
  widget->onBreakpointReached(3);
  EXPECT_EQ(rows(), QStringList({"3!"}));
  // Only the focus request is suppressed; the row is still marked.
  EXPECT_EQ(focus.count(), 0);
}

TEST_F(HooksWidgetTest, DoubleClickOnARowFocusesItsNode)
{
  widget->addHook(MakeHook(3, Hook::BREAKPOINT), "T", "a");
  widget->addHook(MakeHook(4, Hook::BREAKPOINT), "T", "b");
  widget->show();
  // The row's rectangle is read after the window is exposed, when the table has been laid out.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
  QSignalSpy focus(widget.get(), &HooksWidget::focusOnNodeRequested);
  // visualRect() gives viewport coordinates, so the mouse events below go to the viewport and not
  // to the table itself.
  const QPoint centre = table()->visualRect(model()->index(1, 0)).center();
  // As a user's double-click arrives: a click, then the second press.
  QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, centre);
  QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {}, centre);
  // The count covers the whole sequence: the leading single click must not ask for focus, and the
  // double click must ask exactly once.
  ASSERT_EQ(focus.count(), 1);
  EXPECT_EQ(focus.first().first().toUInt(), 4u);
}
