/*
 * Drives a shown SplitWidget through its slots, signals, menus and simulated input, and checks
 * what its panes, tabs, bars and signals do in answer. The fixture parses small trees into a
 * ProjectData, and a GraphicsWidget made over that data and a FakeViewContext joins the main pane
 * as a tab. A tree is stored first, then opened, then acted on; the context's flags at the time of
 * opening decide what that view offers. Some deletions wait for the event loop, so tests flush or
 * wait for them before they count panes or signals.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <bt_graphics/BtGraphicsView.h>

#include "../desktop_run.h"
#include "../message_capture.h"
#include "../graph_model_fixture.h"
#include "../modal_answers.h"
#include "behaviortreegraphmodel.h"
#include "widgets/graphicsview.h"
#include "widgets/split_tab_widget.h"
#include "widgets/split_widget.h"

namespace {

// The fixture sets these flags before each test; a test that needs a poorer mode overwrites
// context.flags just before it opens the next view.
const ModeFlags kEditor(CopyPaste | UndoRedo | DropNode | ContextMenuNode | ModifyTreeId);

// QIcon has no comparison by content, so both sides are drawn at one fixed size and compared pixel
// by pixel.
QImage IconImage(const QIcon& icon)
{
  return icon.pixmap(24, 24).toImage();
}

// A shown window with the split view and tabs made as the view controller
// makes them.
class SplitWidgetTest : public ::testing::Test
{
protected:
  SplitWidgetTest()
  {
    qputenv("VIRELLE2_INTEGRATION_TESTS", "1");  // questions take their default
    // A theme left in the settings would change the first icons: the overlay test expects the dark
    // ones before it has chosen a theme.
    QSettings().remove("Settings::node_editor_theme");
    auto& models = *data.model_library();
    models["Seq"] = MakeModel("Seq", BT::NodeType::CONTROL);
    models["Inv"] = MakeModel("Inv", BT::NodeType::DECORATOR);
    models["Inv"]->num_children = {0, 1};  // stored without a child, shown as invalid
    models["Act"] = MakeModel("Act", BT::NodeType::ACTION);
    context.flags = kEditor;
    window = std::make_unique<QWidget>();
    // The window owns the split widget as its child; the member is a plain pointer for the tests
    // to reach it.
    split = new SplitWidget(window.get());
    (new QVBoxLayout(window.get()))->addWidget(split);
    // A fixed size gives the drop and mouse tests real widths and tab rectangles to aim at.
    window->resize(1200, 700);
    window->show();
  }

  ~SplitWidgetTest() override
  {
    // The window goes first, while the data and context its views point to are still alive. The
    // variable is unset last, so a question raised during teardown still takes its default.
    window.reset();
    // No event loop runs here, so objects handed to deleteLater would outlive the test without
    // this call.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qunsetenv("VIRELLE2_INTEGRATION_TESTS");
  }

  // The name is pasted unescaped into the XML and also becomes the tree's identifier, so it must
  // be plain text. The default body is one Act leaf, which makes a valid tree.
  TreeID store(const QString& file, const std::string& name, const std::string& body = "<Act name='x'/>")
  {
    auto tree = ParseTree(data.model_library(), "<BehaviorTree ID='" + name + "'>" + body + "</BehaviorTree>");
    const TreeID id(file, QString::fromStdString(name));
    data.insertTree(id, tree);
    return id;
  }

  // The new tab lands in whichever pane is the main one at the time, so after a split the target
  // depends on the pane last made current.
  GraphicsWidget* open(const TreeID& id)
  {
    auto* view = new GraphicsWidget(&data, &context, window.get());
    split->addTreeToMain(view, id);
    return view;
  }

  // Trees A, B, C of one file, open in this order.
  std::vector<TreeID> openThree()
  {
    std::vector<TreeID> ids;
    for (const char* name : {"A", "B", "C"}) {
      ids.push_back(store("/t/a.xml", name));
      open(ids.back());
    }
    // Positions in the result match tab positions until a tab closes or moves: ids.at(1) is B,
    // ids.at(2) is C.
    return ids;
  }

  // Gives the tab texts from left to right, so one comparison checks both which tabs are there and
  // their order.
  static QStringList titles(const SplitTabWidget* pane)
  {
    QStringList texts;
    for (int i = 0; i < pane->count(); ++i) {
      texts << pane->tabText(i);
    }
    return texts;
  }

  // The text is compared exactly, mnemonic ampersand included, as in "&Close all tabs". The result
  // is null when no entry matches.
  static QAction* entry(const QMenu& menu, const QString& text)
  {
    for (QAction* action : menu.actions()) {
      if (action->text() == text) {
        return action;
      }
    }
    return nullptr;
  }

  // Members are destroyed in reverse order, so data and context stand before window to outlive the
  // views that hold pointers to them.
  ProjectData data;
  FakeViewContext context;
  std::unique_ptr<QWidget> window;
  SplitWidget* split = nullptr;
};

TEST_F(SplitWidgetTest, SplitsOffATabAndMergesWhenAPaneEmpties)
{
  openThree();
  SplitTabWidget* left = split->mainTabWidget();
  QSignalSpy closed(split, &SplitWidget::treeClosed);

  // The last argument is the tab to move, here B at index 1; the middle argument 1 places the new
  // pane second.
  split->onSplitRequested(left, 1, 1);

  ASSERT_EQ(split->tabWidgets().size(), 2);
  SplitTabWidget* right = split->tabWidgets().at(1);
  EXPECT_EQ(titles(left), (QStringList{"A", "C"}));
  EXPECT_EQ(titles(right), QStringList{"B"});
  // The pane that was split off becomes the main one, so the next opened tree would join B rather
  // than A and C.
  EXPECT_EQ(split->mainTabWidget(), right);
  // With two panes up, neither accepts a further split, and the button turns from splitting to
  // merging.
  EXPECT_FALSE(left->acceptSplit());
  EXPECT_FALSE(right->acceptSplit());
  EXPECT_EQ(split->splitButton()->toolTip(), "Merge");
  // While split, the panes hang in a splitter; once merged, the remaining pane is a direct child
  // of the split widget again, as the last check shows.
  auto* splitter = qobject_cast<QSplitter*>(left->parentWidget());
  ASSERT_NE(splitter, nullptr);
  EXPECT_EQ(splitter->sizes().at(0), splitter->sizes().at(1));

  // Stands in for a click on the close button of B. It is the last tab on the right, so its pane
  // goes too.
  emit right->tabCloseRequested(0);

  ASSERT_EQ(closed.size(), 1);
  // The signal's argument comes out of the spy as a QVariant and has to be converted back to
  // TreeID.
  EXPECT_EQ(closed.at(0).at(0).value<TreeID>().treeName, "B");
  ASSERT_EQ(split->tabWidgets().size(), 1);
  EXPECT_EQ(split->mainTabWidget(), left);
  EXPECT_TRUE(left->acceptSplit());
  EXPECT_EQ(split->splitButton()->toolTip(), "Split");
  EXPECT_EQ(left->parentWidget(), split);
}

TEST_F(SplitWidgetTest, TheButtonSplitsOffAnEmptyPaneAndMergesTheCurrentPaneIntoTheOther)
{
  openThree();
  SplitTabWidget* first = split->mainTabWidget();

  // Unlike a tab's split, the button moves no tab: the new pane is empty, stays open so, and the
  // first pane remains the main one.
  split->splitButton()->click();
  ASSERT_EQ(split->tabWidgets().size(), 2);
  EXPECT_EQ(split->mainTabWidget(), first);
  EXPECT_EQ(split->tabWidgets().at(1)->count(), 0);

  // Merging goes from the main pane into the other one, so it is the first pane, with A, B and C,
  // that disappears.
  split->splitButton()->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(split->tabWidgets().size(), 1);
  SplitTabWidget* remaining = split->mainTabWidget();
  // The first pane may be deleted by now, so its pointer serves as an address to compare and must
  // not be followed.
  EXPECT_NE(remaining, first);
  EXPECT_EQ(titles(remaining), (QStringList{"A", "B", "C"}));
  EXPECT_TRUE(remaining->acceptSplit());
}

TEST_F(SplitWidgetTest, ATabDroppedOnTheRightHalfSplitsThePane)
{
  openThree();
  SplitTabWidget* pane = split->mainTabWidget();
  // This name hides the fixture's project data for the rest of the test. The payload carries tab
  // index 2, which is C.
  QMimeData data;
  data.setData(kTabIndexMimeType, TabIndexMimeData(2));
  // Twenty pixels in from the lower right corner lies in the right half and well below the tab
  // bar, so the drop means a split and not a reordering.
  const QPoint lowerRight(pane->width() - 20, pane->height() - 20);

  // The drag passes over the point before the drop lands there, in the order a real drag would
  // deliver them.
  pane->dragTabOver(pane, lowerRight, &data);
  pane->dropTab(pane, 2, lowerRight);

  ASSERT_EQ(split->tabWidgets().size(), 2);
  EXPECT_EQ(titles(split->mainTabWidget()), QStringList{"C"});
}

TEST_F(SplitWidgetTest, TitlesNameTheFileWhereTwoTabsShowTreesOfOneName)
{
  const TreeID navigation = store("/x/navigation.xml", "Main");
  const TreeID docking = store("/x/docking.xml", "Main");
  const TreeID untitled = store(":/templates/untitled_1.xml", "Other");
  open(navigation);
  open(docking);
  open(untitled);
  SplitTabWidget* pane = split->mainTabWidget();

  // Two trees are called Main, so both get the base name of their file in front; Other is unique
  // and stays short.
  EXPECT_EQ(titles(pane), (QStringList{"navigation/Main", "docking/Main", "Other"}));
  EXPECT_EQ(pane->tabToolTip(0), "/x/navigation.xml");
  // For an untitled tree under ":/" the tooltip is the bare base name instead of the path.
  EXPECT_EQ(pane->tabToolTip(2), "untitled_1");

  // With docking gone, Main is unique again and loses its prefix, and Other moves from index 2 to
  // 1.
  split->onTreeRemoved(docking);
  EXPECT_EQ(titles(pane), (QStringList{"Main", "Other"}));

  const TreeID saved("/x/saved.xml", "Other");
  // The project data takes the new identifier before the widget hears of it. The tab stays in
  // place and changes its tooltip to the saved path.
  data.moveInstance(untitled, saved);
  split->onTreeMoved(untitled, saved);
  EXPECT_EQ(pane->tabToolTip(1), "/x/saved.xml");
}

TEST_F(SplitWidgetTest, AnInvalidTreeAsksBeforeItsTabClosesUnlessForced)
{
  store("/t/a.xml", "A");
  const TreeID broken = store("/t/a.xml", "Broken", "<Inv name='lonely'/>");
  open(TreeID("/t/a.xml", "A"));
  GraphicsWidget* view = open(broken);
  // Guards the test's premise: were the tree valid, the close below would go through without a
  // question.
  ASSERT_FALSE(view->graphModel()->isTreeStateValid());
  SplitTabWidget* pane = split->mainTabWidget();
  // With A current, the refused close of tab 1 can be seen to leave the user on A.
  pane->setCurrentIndex(0);
  QSignalSpy closed(split, &SplitWidget::treeClosed);

  emit pane->tabCloseRequested(1);  // the question's default is No
  EXPECT_EQ(pane->count(), 2);
  EXPECT_EQ(pane->currentIndex(), 0);
  EXPECT_EQ(closed.size(), 0);

  // A removed tree has nothing left to keep, so this path skips the question that the close button
  // raises.
  split->onTreeRemoved(broken);
  EXPECT_EQ(pane->count(), 1);
  EXPECT_EQ(closed.size(), 1);
}

// Every way the user closes tabs asks for the invalid tree, whose tab stays
// on the headless No, and closes the valid tabs it covers without a question.
struct UserCloseCase
{
  // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
  // or underscores.
  const char* name;
  // Tabs A, Broken, C of the pane; Broken is invalid.
  std::function<void(SplitWidget*, SplitTabWidget*)> close;
  // Titles expected afterwards. The number of treeClosed signals follows from it: with only Broken
  // left, 3 - 1 = 2 tabs have closed.
  QStringList left;
};

class SplitWidgetUserCloseTest : public SplitWidgetTest, public ::testing::WithParamInterface<UserCloseCase>
{
};

TEST_P(SplitWidgetUserCloseTest, AsksForTheInvalidTreeAndKeepsItsTabOnNo)
{
  const TreeID broken = store("/t/a.xml", "Broken", "<Inv name='lonely'/>");
  open(store("/t/a.xml", "A"));
  open(broken);
  open(store("/t/a.xml", "C"));
  SplitTabWidget* pane = split->mainTabWidget();
  ASSERT_EQ(titles(pane), (QStringList{"A", "Broken", "C"}));
  QSignalSpy closed(split, &SplitWidget::treeClosed);
  // Without a user the question ends up as a warning in the log. Exactly one match shows that
  // Broken was asked about once and A and C were not.
  MessageCapture capture;

  GetParam().close(split, pane);

  EXPECT_EQ(titles(pane), GetParam().left);
  EXPECT_EQ(closed.size(), 3 - GetParam().left.size());
  EXPECT_EQ(capture.texts(QtWarningMsg).filter("Closing invalid tree?").size(), 1)
      << capture.texts().join("\n").toStdString();
}

// A free function, because the case lambdas stand outside the fixture and cannot reach its
// protected helper. If no entry matches, nothing is triggered and the title check fails.
void TriggerMenuEntry(SplitWidget* split, SplitTabWidget* pane, int tab, const QString& text)
{
  const auto menu = split->buildTabMenu(pane, pane->tabBar()->tabRect(tab).center());
  for (QAction* action : menu->actions()) {
    if (action->text() == text) {
      action->trigger();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SplitWidgetUserCloseTest,
    ::testing::Values(
        UserCloseCase{"CloseButton", [](SplitWidget*, SplitTabWidget* pane) { emit pane->tabCloseRequested(1); },
                      {"A", "Broken", "C"}},
        UserCloseCase{"MiddleClick",
                      [](SplitWidget*, SplitTabWidget* pane) {
                        // Tab 1 is Broken, so this way covers the invalid tab alone and nothing
                        // closes.
                        QTest::mouseClick(pane->tabBar(), Qt::MiddleButton, {}, pane->tabBar()->tabRect(1).center());
                      },
                      {"A", "Broken", "C"}},
        UserCloseCase{"CloseOtherTabs",
                      [](SplitWidget* split, SplitTabWidget* pane) {
                        // Asked from tab 0, this covers Broken and C: C closes, Broken is refused,
                        // and A was never in question.
                        TriggerMenuEntry(split, pane, 0, "&Close other tabs");
                      },
                      {"A", "Broken"}},
        UserCloseCase{"CloseAllTabs",
                      [](SplitWidget* split, SplitTabWidget* pane) {
                        TriggerMenuEntry(split, pane, 0, "&Close all tabs");
                      },
                      {"Broken"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SplitWidgetTest, AClosingRequestedWhileTheTabLoadsWaitsForTheLoad)
{
  // Several nodes make the load emit nodeCreated while part of the tree is still to come.
  const TreeID a = store("/t/a.xml", "A", "<Seq name='s'><Act name='x'/><Act name='y'/></Seq>");
  GraphicsWidget* view = open(a);
  QSignalSpy closed(split, &SplitWidget::treeClosed);
  bool closingAsked = false;
  QObject::connect(view->graphModel(), &BehaviorTreeInstanceGraphModel::nodeCreated, split, [&] {
    // nodeCreated comes once per node, so the flag limits the removal request to the first one.
    if (!closingAsked) {
      closingAsked = true;
      split->onTreeRemoved(a);  // as when the file goes while the tree loads
      // Closing at this point would destroy the model inside its own signal, so the request must
      // not take effect yet.
      EXPECT_EQ(closed.size(), 0);
    }
  });

  split->onTreeLoaded(a);

  ASSERT_TRUE(closingAsked);
  // The tab is still there when the load returns; the postponed closing needs the event loop,
  // which the wait below runs for up to five seconds.
  EXPECT_EQ(split->mainTabWidget()->count(), 1);
  ASSERT_TRUE(closed.wait(5000));
  EXPECT_EQ(closed.size(), 1);
  EXPECT_EQ(split->mainTabWidget()->count(), 0);
}

TEST_F(SplitWidgetTest, TheTabMenuClosesTheOtherTabsOrAll)
{
  openThree();
  SplitTabWidget* pane = split->mainTabWidget();
  const QPoint onB = pane->tabBar()->tabRect(1).center();

  auto menu = split->buildTabMenu(pane, onB);
  entry(*menu, "&Close other tabs")->trigger();
  EXPECT_EQ(titles(pane), QStringList{"B"});

  // B alone was left, so D makes two tabs and "all" is tested on more than one.
  open(store("/t/a.xml", "D"));
  menu = split->buildTabMenu(pane, onB);
  entry(*menu, "&Close all tabs")->trigger();
  EXPECT_EQ(pane->count(), 0);
  // With no tab left there is no view to act on, so both bars hide.
  EXPECT_FALSE(split->toolsBar()->isVisible());
  EXPECT_FALSE(split->overlayBar()->isVisible());
}

TEST_F(SplitWidgetTest, LookupsByUidAndTreeTakeTheMainPaneAndItsCurrentTabFirst)
{
  // the same tree content under two identifiers shares its uids
  auto tree = ParseTree(data.model_library(), "<BehaviorTree ID='T'><Act name='shared'/></BehaviorTree>");
  const TreeID first("/t/one.xml", "T");
  const TreeID second("/t/two.xml", "T");
  data.insertTree(first, tree);
  data.insertTree(second, tree);
  GraphicsWidget* viewFirst = open(first);
  GraphicsWidget* viewSecond = open(second);
  SplitTabWidget* pane = split->mainTabWidget();
  // The last node of the parsed tree is its Act leaf, and both views find it under this one uid.
  const virelle::UID uid = tree->nodes.back()->uid;

  pane->setCurrentIndex(1);
  // The current tab leads and the others follow, so the order flips when the first tab becomes
  // current.
  EXPECT_EQ(split->widgetsWithUID(uid), (QList<GraphicsWidget*>{viewSecond, viewFirst}));
  pane->setCurrentIndex(0);
  EXPECT_EQ(split->widgetsWithUID(uid), (QList<GraphicsWidget*>{viewFirst, viewSecond}));
  EXPECT_EQ(split->currentView(), viewFirst);
  EXPECT_EQ(split->widgetsWithTreeId(second), QList<GraphicsWidget*>{viewSecond});

  EXPECT_TRUE(split->showTree(second));
  EXPECT_EQ(split->currentView(), viewSecond);
  // An identifier that is not open yields false; no tab is created for it.
  EXPECT_FALSE(split->showTree(TreeID("/t/none.xml", "T")));

  QStringList invalid;
  // The second tree is current by now, yet the first still leads: this lookup goes by tab order
  // and returns identifiers, not views.
  EXPECT_EQ(split->widgetsWithModel("Act", &invalid), (QList<TreeID>{first, second}));
  EXPECT_TRUE(invalid.isEmpty());
}

TEST_F(SplitWidgetTest, TheToolsBarFollowsTheCurrentTab)
{
  const TreeID a = store("/t/a.xml", "A");
  const TreeID b = store("/t/a.xml", "B");
  GraphicsWidget* editable = open(a);
  // Changed between the two openings, so the first view keeps its undo and the second never gets
  // it.
  context.flags = ModeFlags(CopyPaste);  // a mode without undo
  open(b);
  SplitTabWidget* pane = split->mainTabWidget();

  EXPECT_TRUE(split->toolsBar()->isVisible());
  // isVisibleTo asks whether the button is shown within the bar, whatever the state of the windows
  // above it.
  EXPECT_FALSE(split->undoButton()->isVisibleTo(split->toolsBar()));

  pane->setCurrentIndex(0);
  EXPECT_TRUE(split->undoButton()->isVisibleTo(split->toolsBar()));
  // The button carries the view's own action, so its text, enabled state and effect change with
  // the tab.
  EXPECT_EQ(split->undoButton()->defaultAction(), editable->undoAction());
  EXPECT_EQ(split->redoButton()->defaultAction(), editable->redoAction());
  EXPECT_TRUE(split->overlayBar()->isVisible());
}

TEST_F(SplitWidgetTest, ShortcutsWorkInTheFocusedViewOfEachOfTwoPanes)
{
  const TreeID a = store("/t/a.xml", "A");
  const TreeID b = store("/t/a.xml", "B");
  GraphicsWidget* left = open(a);
  GraphicsWidget* right = open(b);
  split->onSplitRequested(split->mainTabWidget(), 1, 1);
  QCoreApplication::processEvents();
  ASSERT_TRUE(left->isVisible() && right->isVisible());
  window->activateWindow();
  // Shortcuts reach the active window only, so keys sent earlier could be lost.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

  // Both views carry Ctrl+0 in one window. Qt triggers neither action when two enabled ones match
  // the same key, so each must answer just within its own view.
  auto zoomHome = [](GraphicsWidget* view) -> QAction* {
    for (QAction* action : view->view()->actions()) {
      if (action->shortcut() == QKeySequence("Ctrl+0")) {
        return action;
      }
    }
    return nullptr;
  };
  ASSERT_NE(zoomHome(left), nullptr);
  ASSERT_NE(zoomHome(right), nullptr);
  QSignalSpy leftFired(zoomHome(left), &QAction::triggered);
  QSignalSpy rightFired(zoomHome(right), &QAction::triggered);

  for (GraphicsWidget* view : {left, right}) {
    view->view()->setFocus();
    QTest::keyClick(view->view()->viewport(), Qt::Key_0, Qt::ControlModifier);
  }

  // One press was sent to each view; a count of 2 would mean that one view also took the other's
  // key.
  EXPECT_EQ(leftFired.size(), 1);
  EXPECT_EQ(rightFired.size(), 1);
}

TEST_F(SplitWidgetTest, APressOnAPaneOrAFocusRequestOfItsTabMakesThePaneTheMainOne)
{
  const std::vector<TreeID> ids = openThree();
  SplitTabWidget* left = split->mainTabWidget();
  split->onSplitRequested(left, 1, 2);
  SplitTabWidget* right = split->mainTabWidget();
  ASSERT_NE(left, right);

  // Sent straight to the pane, without the platform's input queue, so the main pane has changed by
  // the time sendEvent returns.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), left->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(left, &press);
  EXPECT_EQ(split->mainTabWidget(), left);
  // C was moved away, which leaves B as the current tab on the left.
  EXPECT_EQ(split->currentView()->loadedTree(), ids.at(1));

  emit split->widgetsWithTreeId(ids.at(2)).front()->focusRequested();
  EXPECT_EQ(split->mainTabWidget(), right);
  // There is one tools bar for both panes, and it moves into whichever is the main one.
  EXPECT_EQ(split->toolsBar()->parentWidget(), right);
}

TEST_F(SplitWidgetTest, ATabComingUpInEitherPaneTakesTheSearchItMissed)
{
  const std::vector<TreeID> ids = openThree();
  SplitTabWidget* left = split->mainTabWidget();
  split->onSplitRequested(left, 1, 2);  // C alone on the right, the main pane
  // Showing A hides B, while the right pane stays the main one.
  left->setCurrentIndex(0);
  GraphicsWidget* hidden = split->widgetsWithTreeId(ids.at(1)).front();
  ASSERT_FALSE(hidden->isVisible());
  const auto* info = hidden->graphModel()->getNodeInfo(hidden->graphModel()->nodeIdWithUID(
      data.findTree(ids.at(1), true)->nodes.back()->uid).value());

  auto results = std::make_shared<SearchResults>();
  results->nodes = {info->uid()};
  // A hidden view is handed the results but does not mark its nodes yet, as the next check shows.
  hidden->graphModel()->setSearchResults(results);
  ASSERT_FALSE(info->matches_search);

  left->setCurrentIndex(1);
  EXPECT_TRUE(info->matches_search);
  // Bringing up a tab by index refreshes its search without making its pane the main one.
  EXPECT_NE(split->mainTabWidget(), left);
}

TEST_F(SplitWidgetTest, ClearingOrDestroyingClosesEveryTabOfBothPanes)
{
  openThree();
  // Moves A into its own pane, so the closing has to cover two panes, with two tabs and one.
  split->onSplitRequested(split->mainTabWidget(), 1, 0);
  QSignalSpy closed(split, &SplitWidget::treeClosed);

  split->clear();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  EXPECT_EQ(closed.size(), 3);
  ASSERT_EQ(split->tabWidgets().size(), 1);
  EXPECT_EQ(split->mainTabWidget()->count(), 0);
  EXPECT_EQ(split->splitButton()->toolTip(), "Split");

  openThree();
  split->onSplitRequested(split->mainTabWidget(), -1, 2);
  int heard = 0;
  // The widget announces its tabs from within its destructor. Such signals still arrive, since Qt
  // cuts connections later, in the QObject base destructor.
  QObject::connect(split, &SplitWidget::treeClosed, [&] { ++heard; });
  // Deleting a child removes it from its parent, so the window does not delete it a second time at
  // teardown.
  delete split;
  split = nullptr;
  EXPECT_EQ(heard, 3);
}

TEST_F(SplitWidgetTest, OverlayButtonsTakeTheIconsOfTheTheme)
{
  const QString dark = ":/resources/icons_svg/magic-wand-green.svg";
  const QString light = ":/resources/icons_svg/magic-wand.svg";
  auto* both = new QToolButton;
  both->setProperty("darkIconPath", dark);
  both->setProperty("lightIconPath", light);
  auto* darkOnly = new QToolButton;
  // It has no light icon, so it must keep the dark one when the theme turns light instead of going
  // blank.
  darkOnly->setProperty("darkIconPath", dark);
  split->addButtonToOverlay(both);
  split->addButtonToOverlay(darkOnly);
  EXPECT_EQ(IconImage(both->icon()), IconImage(QIcon(dark)));

  // False selects the light theme; the widget's own zoom button follows along with the added ones.
  split->updateOverlayIconsForTheme(false);
  EXPECT_EQ(IconImage(both->icon()), IconImage(QIcon(light)));
  EXPECT_EQ(IconImage(darkOnly->icon()), IconImage(QIcon(dark)));
  EXPECT_EQ(IconImage(split->zoomButton()->icon()), IconImage(QIcon(":/resources/icons_svg/magnifying-glass.svg")));

  split->updateOverlayIconsForTheme(true);
  EXPECT_EQ(IconImage(both->icon()), IconImage(QIcon(dark)));
}

TEST_F(SplitWidgetTest, TheOverlayCameraSavesAnImageOfTheCurrentTabInEveryMode)
{
  const TreeID a = store("/t/a.xml", "A");
  const TreeID b = store("/t/a.xml", "B");
  GraphicsWidget* first = open(a);
  context.flags = NoFlags;  // a mode that offers nothing else
  GraphicsWidget* current = open(b);
  QToolButton* camera = split->saveImageButton();
  ASSERT_TRUE(camera->isVisibleTo(split->overlayBar()));
  EXPECT_EQ(camera->toolTip(), "Save the current tree as either SVG, PNG or JPG");
  EXPECT_EQ(IconImage(camera->icon()), IconImage(QIcon(":/resources/icons_svg/camera.svg")));

  // Watches the tab in the background, which must not save when the camera is clicked.
  QSignalSpy firstSaves(first->saveImageAction(), &QAction::triggered);
  QTemporaryDir folder;
  const QString target = folder.filePath("tree.png");
  // The answer is prepared before the click, because the click does not return until the save
  // dialog has closed.
  ModalAnswers answers({SaveAs(target)});
  QTest::mouseClick(camera, Qt::LeftButton);
  EXPECT_EQ(answers.answered(), 1u);
  // Reading the file back as an image proves that a picture was written, not just a file created.
  EXPECT_FALSE(QImage(target).isNull());
  EXPECT_EQ(firstSaves.count(), 0);

  split->mainTabWidget()->setCurrentWidget(first);
  EXPECT_EQ(camera->defaultAction(), first->saveImageAction());
  EXPECT_NE(current->saveImageAction(), first->saveImageAction());
}

TEST_F(SplitWidgetTest, RedoAnswersCtrlYAsWellAsCtrlShiftZ)
{
  // On other platforms the test ends here and passes without checking the keys.
  if (!RunsOnX11()) {
    return;
  }
  GraphicsWidget* view = open(store("/t/a.xml", "A", "<Seq name='s'><Act name='x'/><Act name='y'/></Seq>"));
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  BehaviorTreeInstanceGraphModel& model = *view->graphModel();
  BtGraphics::NodeId leaf = BtGraphics::InvalidNodeId;
  for (BtGraphics::NodeId id : model.allNodeIds()) {
    if (model.getNodeInfo(id)->instance->instance_name == "y") {
      leaf = id;
    }
  }
  ASSERT_TRUE(model.deleteNode(leaf));
  // Deleting the node does not record itself; this call makes the one undo step the keys then walk
  // over.
  model.saveUndoState(REMOVE_SELECTION, {});
  QUndoStack& stack = model.undoStack();
  ASSERT_EQ(stack.count(), 1);

  view->view()->setFocus(Qt::MouseFocusReason);
  // Each round goes from index 1 to 0 and back to 1, so the second key starts from the same state
  // as the first.
  for (const char* redo : {"Ctrl+Y", "Ctrl+Shift+Z"}) {
    SCOPED_TRACE(redo);
    QTest::keySequence(view->view()->viewport(), QKeySequence("Ctrl+Z"));
    EXPECT_EQ(stack.index(), 0);
    QTest::keySequence(view->view()->viewport(), QKeySequence(redo));
    EXPECT_EQ(stack.index(), 1);
  }
}

}  // namespace
