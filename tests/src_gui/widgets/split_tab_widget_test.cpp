/*
 * Checks how SplitTabWidget reacts to dragged tabs, dropped trees and middle clicks. The pure
 * helpers come first: the text form of a tab index and the mapping from a position to a drop zone
 * and its highlight. The widget tests then mostly call dragTabOver() and dropTab() directly, in
 * the order of a real drag, and use spies to see what the pane asks for. The pane reorders its own
 * tabs itself, but only emits requests for splitting, merging, closing, showing a tree or taking a
 * tab from another pane.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTabBar>

#include "utils/tree_id_mime.h"
#include "widgets/split_tab_widget.h"

namespace {

// Unreadable text gives 0, which is also a valid index, so a caller cannot tell the two apart from
// the result.
TEST(TabDragForm, IndexIsPlainDecimalAndGarbageReadsAsZero)
{
  EXPECT_EQ(TabIndexMimeData(12), QByteArray("12"));
  EXPECT_EQ(TabIndexMimeData(0), QByteArray("0"));
  EXPECT_EQ(TabIndexFromMimeData("12"), 12);
  EXPECT_EQ(TabIndexFromMimeData("x1"), 0);
  EXPECT_EQ(TabIndexFromMimeData(""), 0);
}

TEST(TabDropZone, ZonesAndHighlights)
{
  const QSize pane(600, 400);
  const QSize bar(300, 30);
  const QRect tab(100, 0, 100, 30);
  // The pane is 600 wide, so x = 450 lies in the right half, while x = 300, exactly half, still
  // counts as left. Half highlights stay one pixel inside the pane and below the 30 pixel bar: the
  // right one runs from (301, 31) to (598, 398).
  const struct
  {
    const char* what;
    QPoint pos;
    // Index of the tab under `pos`, or -1 where there is none.
    int tabAtPos;
    // When false, a drop on the page area counts as a drop on the tab bar with no target tab.
    bool acceptSplit;
    // Set when the dragged tab is the pane's only one: dropping it here would change nothing, so
    // neither zone nor highlight results.
    bool onlyOwnTab;
    TabDropZone zone;
    QRect highlight;
  } cases[] = {
      {"right half", {450, 200}, -1, true, false, {TabDropZone::RIGHT_HALF, -1}, QRect(QPoint(301, 31), QPoint(598, 398))},
      {"left half", {100, 200}, -1, true, false, {TabDropZone::LEFT_HALF, -1}, QRect(QPoint(1, 31), QPoint(298, 398))},
      {"exactly half is left", {300, 200}, -1, true, false, {TabDropZone::LEFT_HALF, -1}, QRect(QPoint(1, 31), QPoint(298, 398))},
      {"over a tab", {150, 10}, 1, true, false, {TabDropZone::TAB_BAR, 1}, tab.adjusted(-5, -5, 5, 5)},
      {"split pane, page area", {450, 200}, -1, false, false, {TabDropZone::TAB_BAR, -1}, QRect(QPoint(294, 0), QPoint(599, 34))},
      {"only own tab", {450, 200}, -1, true, true, {}, QRect()},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    const TabDropZone zone = TabDropZoneAt(test.pos, pane, bar.height(), test.tabAtPos, test.acceptSplit, test.onlyOwnTab);
    EXPECT_EQ(zone, test.zone);
    // Over a tab the highlight is the tab grown by 5 on each side, here from (95, -5) with size
    // 110 x 40. With no target tab it marks the space after the last tab, starting slightly before
    // the bar's end at 300.
    EXPECT_EQ(TabDropHighlight(zone, pane, bar, tab), test.highlight);
  }
}

// A shown pane of four tabs.
class SplitTabWidgetTest : public ::testing::Test
{
protected:
  SplitTabWidgetTest()
  {
    for (int i = 0; i < 4; ++i) {
      pane.addTab(new QLabel(QString::number(i)), QString("tab %1").arg(i));
    }
    pane.resize(600, 400);
    // Needed because isVisible() on the drop highlight is true only when its ancestors are shown
    // as well.
    pane.show();
  }

  // tabRect() is relative to the tab bar, so the bar's own position is added to get the pane
  // coordinates that the drag calls take.
  QPoint tabCentre(const SplitTabWidget& widget, int index) const
  {
    return widget.tabBar()->tabRect(index).center() + widget.tabBar()->pos();
  }

  QStringList tabTexts() const
  {
    QStringList texts;
    for (int i = 0; i < pane.count(); ++i) {
      texts << pane.tabText(i);
    }
    return texts;
  }

  SplitTabWidget pane;
  // Stays empty except in the live reorder test, which stores the dragged index in it.
  QMimeData tabData;
};

TEST_F(SplitTabWidgetTest, DroppingOnAHalfAsksForASplit)
{
  QSignalSpy split(&pane, &SplitTabWidget::splitRequested);
  // Mode 1 stands for the right half and -1 for the left: in a pane 600 wide, x = 500 gives 1 and
  // x = 50 gives -1.
  for (const auto& [pos, mode] : {std::pair{QPoint(500, 300), 1}, std::pair{QPoint(50, 300), -1}}) {
    pane.dragTabOver(&pane, pos, &tabData);
    EXPECT_TRUE(pane.dropHighlight()->isVisible());
    pane.dropTab(&pane, 2, pos);
    EXPECT_FALSE(pane.dropHighlight()->isVisible());
    ASSERT_EQ(split.count(), 1);
    // takeFirst() also empties the spy, so the count starts from zero for the next position.
    EXPECT_EQ(split.takeFirst(), (QVariantList{mode, 2}));
  }
  // The pane only asks for the split; its own tabs stay until somebody answers the signal.
  EXPECT_EQ(pane.count(), 4);
}

TEST_F(SplitTabWidgetTest, DroppingOnTheTabBarMovesOwnTabsAndAsksForOthers)
{
  // With splitting off, positions in the page area also resolve to the tab bar, which the two
  // drops at (590, 300) rely on.
  pane.setAcceptSplit(false);
  pane.dragTabOver(&pane, tabCentre(pane, 3), &tabData);
  EXPECT_TRUE(pane.dropHighlight()->isVisible());
  pane.dropTab(&pane, 0, tabCentre(pane, 3));
  EXPECT_EQ(tabTexts(), (QStringList{"tab 1", "tab 2", "tab 3", "tab 0"}));
  pane.dropTab(&pane, 0, QPoint(590, 300));  // free space: to the end
  EXPECT_EQ(tabTexts(), (QStringList{"tab 2", "tab 3", "tab 0", "tab 1"}));

  SplitTabWidget other;
  other.addTab(new QLabel, "other");
  QSignalSpy moved(&pane, &SplitTabWidget::moveTabRequested);
  pane.dropTab(&other, 0, tabCentre(pane, 0));
  pane.dropTab(&other, 0, QPoint(590, 300));
  ASSERT_EQ(moved.count(), 2);
  // Argument 1 is the index in the source pane and argument 2 the target position, with -1 for a
  // drop on free space.
  EXPECT_EQ(moved[0][1].toInt(), 0);
  EXPECT_EQ(moved[0][2].toInt(), 0);
  EXPECT_EQ(moved[1][2].toInt(), -1);
}

TEST_F(SplitTabWidgetTest, OnlyTabNeverMovesAndLastTabGoneAsksForMerge)
{
  QSignalSpy merge(&pane, &SplitTabWidget::mergeRequested);
  while (pane.count() > 1) {
    pane.removeTab(0);
  }
  // Removals that leave at least one tab must not ask for a merge; only the one that empties the
  // pane does.
  EXPECT_EQ(merge.count(), 0);
  QSignalSpy split(&pane, &SplitTabWidget::splitRequested);
  // The same position asks for a split when there are four tabs; with a single own tab it shows no
  // highlight and the drop is ignored.
  pane.dragTabOver(&pane, QPoint(500, 300), &tabData);
  EXPECT_FALSE(pane.dropHighlight()->isVisible());
  pane.dropTab(&pane, 0, QPoint(500, 300));
  EXPECT_EQ(split.count(), 0);
  EXPECT_EQ(pane.count(), 1);
  pane.removeTab(0);
  EXPECT_EQ(merge.count(), 1);
}

// In this mode the tab moves during the drag, before any drop. The index in the mime data must
// follow it, here from 0 to 2, or the next drag step would pick up the wrong tab.
TEST_F(SplitTabWidgetTest, LiveReorderRewritesTheDraggedIndex)
{
  pane.setAcceptSplit(false);
  pane.setMove_internal_tabs_ondemand(true);
  tabData.setData(kTabIndexMimeType, TabIndexMimeData(0));
  pane.dragTabOver(&pane, tabCentre(pane, 2), &tabData);
  EXPECT_EQ(tabTexts(), (QStringList{"tab 1", "tab 2", "tab 0", "tab 3"}));
  EXPECT_EQ(tabData.data(kTabIndexMimeType), QByteArray("2"));
  EXPECT_FALSE(pane.dropHighlight()->isVisible());
}

TEST_F(SplitTabWidgetTest, MiddleClickOnATabRequestsItsClosing)
{
  QSignalSpy close(&pane, &QTabWidget::tabCloseRequested);
  QTabBar* bar = pane.tabBar();
  // The second point lies 50 pixels beyond the end of the bar, where there is no tab, so only the
  // first click may raise a request.
  for (const QPoint pos : {bar->tabRect(1).center(), QPoint(bar->width() + 50, 5)}) {
    // A release event names the released button separately from those still held, hence
    // MiddleButton followed by NoButton.
    QMouseEvent release(QEvent::MouseButtonRelease, pos, bar->mapToGlobal(pos), Qt::MiddleButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(bar, &release);
  }
  ASSERT_EQ(close.count(), 1);
  EXPECT_EQ(close[0][0].toInt(), 1);
}

TEST_F(SplitTabWidgetTest, DroppedTreeAsksToBeShownInThisPane)
{
  QMimeData data;
  // The space and the non-ASCII letters check that path and name survive the encoding unchanged.
  data.setData(kTreeIdMimeType, TreeIdMimeData(QString("/trees/a b.xml"), QString("Main→Ä")));
  QSignalSpy show(&pane, &SplitTabWidget::treeShowRequested);
  // the enter event makes the pane the target of the drop
  QDragEnterEvent treeEnter(QPoint(300, 200), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&pane, &treeEnter);
  EXPECT_TRUE(treeEnter.isAccepted());
  QDropEvent drop(QPointF(300, 200), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&pane, &drop);
  ASSERT_EQ(show.count(), 1);
  EXPECT_EQ(show[0][0].value<SplitTabWidget*>(), &pane);
  EXPECT_EQ(show[0][1].value<TreeID>(), TreeID("/trees/a b.xml", "Main→Ä"));
  // The pane passes the tree on by signal but leaves the drop event itself unaccepted.
  EXPECT_FALSE(drop.isAccepted());
  EXPECT_FALSE(pane.dropHighlight()->isVisible());

  QMimeData text;
  text.setText("x");
  QDragEnterEvent enter(QPoint(300, 200), Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
  // Starts from the ignored state, so an accepted event afterwards could only be the pane's doing;
  // plain text must not be taken.
  enter.ignore();
  QApplication::sendEvent(&pane, &enter);
  EXPECT_FALSE(enter.isAccepted());
}

}  // namespace
