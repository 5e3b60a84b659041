/*
 * Drives the view controller together with a data controller and a shown window, and checks what
 * arrives in tabs, graph models, settings and signals. The fixture builds the whole set anew for
 * each test; tests then store trees parsed from XML, ask the controller to show them and read the
 * outcome back through the views. Trees are addressed by file and name, nodes by uid, and views by
 * the tree they have loaded. Effects that may come later through the event loop are polled for
 * with a time limit. Settings and the default node style belong to the whole process, so they can
 * carry over between tests unless they are reset.
 */
#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWidget>

#include <bt_graphics/BtConnectionStyle.h>
#include <bt_graphics/BtNodeItem.h>
#include <bt_graphics/BtNodeStyle.h>
#include <bt_graphics/BtViewStyle.h>
#include <virelle/bt_types.h>

#include "behaviortreegraphmodel.h"
#include "data_controller.h"
#include "document_test_support.h"
#include "message_capture.h"
#include "saved_styles.h"
#include "utils/stylesheet.h"
#include "view_controller.h"
#include "widgets/drop_graphics_scene.h"
#include "widgets/graphicsview.h"
#include "widgets/split_tab_widget.h"
#include "widgets/split_widget.h"

namespace {

using NodeId = BtGraphics::NodeId;

const ModeFlags kEditor(CopyPaste | UndoRedo | DropNode | ContextMenuNode | ModifyTreeId);

// Runs the event loop in slices of up to 10 ms until the condition holds or 5 s have passed. The
// condition is evaluated once more for the result, so it must have no side effects and must stay
// true once met.
bool WaitFor(const std::function<bool()>& done)
{
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return done();
}

// Records what the hook hands it and marks the style.
struct RecordingBusiness : TreeModelBusiness
{
  void updateNodeStyle(NodeId nodeId, virelle::UID uid, BtGraphics::BtNodeStyle& style) override
  {
    // Calls are kept in order and with repeats, so a test can see a node that was styled twice.
    calls.emplace_back(nodeId, uid);
    // The style comes by reference; finding this colour on the drawn item proves that the hook's
    // change was used.
    style.DashedBoundaryColor = Qt::magenta;
  }
  std::vector<std::pair<NodeId, virelle::UID>> calls;
};


// A main window with a data controller and the view controller, its split
// view shown, as the program sets them up.
class ViewControllerTest : public ::testing::Test
{
protected:
  // The order counts: settings are cleared before a controller can read them, and the node models
  // are registered before a test parses a tree that uses them as tags.
  ViewControllerTest()
  {
    qputenv("VIRELLE2_INTEGRATION_TESTS", "1");  // message boxes answer themselves
    QSettings settings;
    for (const char* key : {"Virelle2::PortLayout", "Settings::node_editor_theme", "Settings::user_custom_style"}) {
      settings.remove(key);
    }
    // A process-wide setting, fixed here so that parsing doesn't depend on what ran before.
    virelle::BTFormat = BT::ARBRX_4;
    window = std::make_unique<QWidget>();
    data = new DataController(window.get());
    data->init();
    data->addModel(MakeModel("Seq", BT::NodeType::CONTROL));
    data->addModel(MakeModel("Act", BT::NodeType::ACTION));
    data->addModel(MakeModel("Inv", BT::NodeType::DECORATOR));
    data->addModel(MakeModel("Sub", BT::NodeType::SUBTREE));
    controller = new ViewController(data, window.get());
    controller->setModeFlags(kEditor);
    (new QVBoxLayout(window.get()))->addWidget(controller->graphicViews());
    window->resize(1200, 700);
    // The window has to be really shown, because some updates depend on whether a tab is visible.
    window->show();
  }

  // Destroying the window comes first; the deferred deletions it leaves are then delivered by
  // hand, since no event loop runs between tests. Otherwise they could stay pending into the next
  // test.
  ~ViewControllerTest() override
  {
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qunsetenv("VIRELLE2_INTEGRATION_TESTS");
  }

  // The tree name comes from the XML: ID='A' stored under "/t/a.xml" gives the id of "/t/a.xml"
  // and "A". Storing under an id already in use replaces that tree, which is how a test changes
  // one.
  TreeID store(const std::string& xml, const QString& file)
  {
    auto tree = ParseTree(data->modelLibrary(), xml);
    const TreeID id(file, QString::fromStdString(tree->tree_name));
    data->insertTree(id, tree);
    return id;
  }

  // Takes the first node with that name, so names should be unique within a tree. The tree must be
  // stored already. A missing name records a failure but returns 0, and the test runs on.
  virelle::UID uidOf(const TreeID& id, const std::string& name) const
  {
    for (const auto& node : data->findTree(id, true)->nodes) {
      if (node->instance_name == name) {
        return node->uid;
      }
    }
    ADD_FAILURE() << "no node " << name;
    return 0;
  }

  SplitWidget* split() const { return qobject_cast<SplitWidget*>(controller->graphicViews()); }

  QList<GraphicsWidget*> views() const
  {
    QList<GraphicsWidget*> all;
    controller->forEachGraphicsWidget([&](GraphicsWidget* view) { all << view; });
    return all;
  }

  // Gives the first view of the tree, or null if it has none, which tests use to check that a tab
  // has closed. When a tree has several views, the split widget's widgetsWithTreeId() finds them
  // all.
  GraphicsWidget* viewOf(const TreeID& id) const
  {
    for (GraphicsWidget* view : views()) {
      if (view->loadedTree() == id) {
        return view;
      }
    }
    return nullptr;
  }

  // Goes from uid to graph node id to node info, and gives null when this view doesn't hold the
  // uid.
  static const BehaviorTreeInstanceGraphModel::NodeInfo* nodeWithUid(const GraphicsWidget* view, virelle::UID uid)
  {
    const auto id = view->graphModel()->nodeIdWithUID(uid);
    return id ? view->graphModel()->getNodeInfo(*id) : nullptr;
  }

  // The scene can hold other kinds of items too, so the cast keeps just the node items.
  static QList<BtGraphics::BtNodeItem*> nodeItems(const GraphicsWidget* view)
  {
    QList<BtGraphics::BtNodeItem*> items;
    for (QGraphicsItem* item : view->scene()->items()) {
      if (auto* node = qgraphicsitem_cast<BtGraphics::BtNodeItem*>(item)) {
        items << node;
      }
    }
    return items;
  }

  // Two trees of one file and one of another.
  void storeThree()
  {
    // A and B share a file, so reloading or closing by file can be told apart from acting on a
    // single tree; C is the bystander.
    a = store("<BehaviorTree ID='A'><Seq name='top'><Act name='target_a'/></Seq></BehaviorTree>", "/t/a.xml");
    b = store("<BehaviorTree ID='B'><Act name='b_only'/></BehaviorTree>", "/t/a.xml");
    c = store("<BehaviorTree ID='C'><Act name='c_only'/></BehaviorTree>", "/t/c.xml");
  }

  std::unique_ptr<QWidget> window;
  DataController* data = nullptr;
  ViewController* controller = nullptr;
  TreeID a, b, c;
};

TEST_F(ViewControllerTest, AShownTreeGetsOneTabAndIsAnnouncedOnce)
{
  storeThree();
  QSignalSpy shown(controller, &ViewController::treeIsShown);

  controller->onTreeShowRequested(a);
  controller->onTreeShowRequested(b);
  // The third request finds a tab of this tree and only brings it to the front, so there are two
  // views and two signals.
  controller->onTreeShowRequested(a);

  EXPECT_EQ(views().size(), 2);
  ASSERT_EQ(shown.size(), 2);
  EXPECT_EQ(shown.at(0).at(0).value<TreeID>(), a);
  EXPECT_EQ(shown.at(1).at(0).value<TreeID>(), b);
  EXPECT_EQ(controller->currentTreeId(), a);
  EXPECT_TRUE(controller->isTreeLoaded(b));
  EXPECT_FALSE(controller->isTreeLoaded(c));
  EXPECT_EQ(split()->mainTabWidget()->tabText(split()->mainTabWidget()->currentIndex()), "A");
  // Both trees come from the same file, so the tool tip is the same whichever tab is first.
  EXPECT_EQ(split()->mainTabWidget()->tabToolTip(0), "/t/a.xml");
}

TEST_F(ViewControllerTest, ATreeDroppedFromOutsideIsShownOnlyWhenItExists)
{
  storeThree();
  MessageCapture log;
  SplitTabWidget* pane = split()->mainTabWidget();

  // Sends the signal of a pane that received a drop, with a tree that was never stored. No tab may
  // open, and the log must name the tree.
  emit pane->treeShowRequested(pane, TreeID("/elsewhere/x.xml", "Ghost"));
  EXPECT_TRUE(views().isEmpty());
  EXPECT_TRUE(log.texts().join("\n").contains("Ghost"));

  emit pane->treeShowRequested(pane, c);
  EXPECT_EQ(controller->currentTreeId(), c);
}

TEST_F(ViewControllerTest, TreeEventsReachTheTabsOfTheirTree)
{
  storeThree();
  for (const TreeID& id : {a, b, c}) {
    controller->onTreeShowRequested(id);
  }
  GraphicsWidget* viewA = viewOf(a);
  GraphicsWidget* viewC = viewOf(c);
  // Status messages carry 16-bit uids, so the uid is masked with 0xFFFF for sending, while the
  // lookups afterwards use the whole one.
  const virelle::UID target = uidOf(a, "target_a");

  // statuses go to every view, each takes the nodes it holds
  emit controller->statusReady({{static_cast<uint16_t>(target & 0xFFFF), BT::NodeStatus::RUNNING}});
  EXPECT_EQ(nodeWithUid(viewA, target)->instance->state, BT::NodeStatus::RUNNING);
  EXPECT_EQ(nodeWithUid(viewC, uidOf(c, "c_only"))->instance->state, BT::NodeStatus::IDLE);

  // an insert request reaches every view, only the view of its tree acts
  QSignalSpy added(controller, &ViewController::nodeAdded);
  // Node counts from before the request; only the count of C's view may grow, by one.
  const size_t nodesA = viewA->graphModel()->allNodeIds().size();
  const size_t nodesC = viewC->graphModel()->allNodeIds().size();
  // The position is passed in screen coordinates, hence the mapping from the view.
  emit controller->insertNodeRequested(c, "Act", viewC->mapToGlobal(QPoint(50, 50)));
  EXPECT_EQ(viewA->graphModel()->allNodeIds().size(), nodesA);
  EXPECT_EQ(viewC->graphModel()->allNodeIds().size(), nodesC + 1);
  // One signal although three views received the request.
  ASSERT_EQ(added.size(), 1);
  EXPECT_EQ(added.at(0).at(0).value<TreeID>(), c);

  controller->addTreeError(a, TreeError::SELF_REFERENCE);
  EXPECT_TRUE(viewA->errors().contains(TreeError::SELF_REFERENCE));
  EXPECT_FALSE(viewC->errors().contains(TreeError::SELF_REFERENCE));
  controller->removeTreeError(a, TreeError::SELF_REFERENCE);
  EXPECT_FALSE(viewA->errors().contains(TreeError::SELF_REFERENCE));

  EXPECT_TRUE(controller->nodeGeometry(a, target).has_value());
  // The uid exists, but in another tree, so asking C for it gives an error text instead of a
  // geometry.
  EXPECT_EQ(controller->nodeGeometry(c, target).error(), "not found.");
  EXPECT_EQ(controller->findTreeContainingNode(target).value(), a);

  // a reloaded file keeps the trees it still has and closes the others
  QSignalSpy closed(controller, &ViewController::treeClosed);
  // The list names the trees the file still has. B is from this file but not listed, so it closes;
  // C is from another file and stays.
  controller->onFileLoaded("/t/a.xml", {"A"});
  ASSERT_EQ(closed.size(), 1);
  EXPECT_EQ(closed.at(0).at(0).value<TreeID>(), b);
  EXPECT_NE(viewOf(a), nullptr);
  EXPECT_NE(viewOf(c), nullptr);

  // the data controller's own events
  const TreeID moved("/t/a2.xml", "A");
  // A moved tree keeps its view, which takes on the new id; closing and reopening it would leave
  // viewA dangling.
  data->moveInstance(a, moved);
  EXPECT_EQ(viewA->loadedTree(), moved);
  data->removeTree(c);
  ASSERT_EQ(closed.size(), 2);
  EXPECT_EQ(closed.at(1).at(0).value<TreeID>(), c);
  EXPECT_EQ(views(), QList<GraphicsWidget*>{viewA});
  EXPECT_EQ(split()->mainTabWidget()->tabToolTip(0), "/t/a2.xml");
}

TEST_F(ViewControllerTest, SearchStepsAcrossTreesAndKeepsItsFocusWhenRefined)
{
  // b's node is made first, so it comes first by uid
  b = store("<BehaviorTree ID='B'><Act name='target_b'/></BehaviorTree>", "/t/b.xml");
  a = store("<BehaviorTree ID='A'><Seq name='top'><Act name='target_a'/></Seq></BehaviorTree>", "/t/a.xml");
  controller->onTreeShowRequested(b);
  controller->onTreeShowRequested(a);
  const virelle::UID inA = uidOf(a, "target_a");
  const virelle::UID inB = uidOf(b, "target_b");
  // The indices below rest on this order: hit 0 is in B and hit 1 in A.
  ASSERT_LT(inB, inA);

  auto results = controller->searchNodes({SearchData::InstanceName, "target"});
  EXPECT_EQ(results->nodes, (std::vector<uint32_t>{inB, inA}));
  EXPECT_EQ(results->currentIndex, 1);  // the match in the current tree
  // The highlight may be set after searchNodes() has returned, so it is waited for.
  EXPECT_TRUE(WaitFor([&] { return nodeWithUid(viewOf(a), inA)->matches_search; }));

  // With two hits each step lands on the other one: 1, 0, 1, 0, then 1, 0 with the argument true.
  // Stepping wraps at the ends and also brings the hit's tree to the front.
  EXPECT_EQ(controller->nextResults(false), 0);
  EXPECT_EQ(controller->currentTreeId(), b);
  EXPECT_TRUE(WaitFor([&] { return nodeWithUid(viewOf(b), inB)->matches_search; }));
  EXPECT_EQ(controller->nextResults(false), 1);
  EXPECT_EQ(controller->currentTreeId(), a);
  EXPECT_EQ(controller->nextResults(false), 0);
  EXPECT_EQ(controller->nextResults(true), 1);
  EXPECT_EQ(controller->nextResults(true), 0);

  // The focus is on target_b, which still matches, so it stays. The next search drops that node
  // and the focus moves to target_a, now the only hit and so at index 0.
  results = controller->searchNodes({SearchData::InstanceName, "target_"});
  EXPECT_EQ(results->currentIndex, 0);
  results = controller->searchNodes({SearchData::InstanceName, "target_a"});
  EXPECT_EQ(results->nodes, std::vector<uint32_t>{inA});
  EXPECT_EQ(results->currentIndex, 0);  // the next node by uid

  // Two requests without hits. The index is -1 and stepping keeps returning -1 in both directions,
  // with no wrap around an empty list.
  for (const SearchData& request : {SearchData{SearchData::InstanceName, ""},
                                    SearchData{static_cast<SearchData::Type>(3), "target"}}) {
    results = controller->searchNodes(request);
    EXPECT_TRUE(results->nodes.empty());
    EXPECT_EQ(results->currentIndex, -1);
    EXPECT_EQ(controller->nextResults(false), -1);
    EXPECT_EQ(controller->nextResults(true), -1);
  }
}

TEST_F(ViewControllerTest, ANewSubtreeIsShownAndTheTreeItCameFromComesBackToTheFront)
{
  storeThree();
  QSignalSpy shown(controller, &ViewController::treeIsShown);

  // no view of a: nothing to replace, both trees get their tabs
  controller->onSubtreeCreated(a, 0, b);

  // The new subtree is shown first and its origin second, so the origin ends up in front.
  ASSERT_EQ(shown.size(), 2);
  EXPECT_EQ(shown.at(0).at(0).value<TreeID>(), b);
  EXPECT_EQ(shown.at(1).at(0).value<TreeID>(), a);
  EXPECT_EQ(controller->currentTreeId(), a);
  // A has a view but no subtree nodes, and C has no view at all; both give an empty result.
  EXPECT_TRUE(controller->getSubtreeReferencesFromGraphModel(a).empty());
  EXPECT_TRUE(controller->getSubtreeReferencesFromGraphModel(c).empty());
}

TEST_F(ViewControllerTest, AChangedTreeRefreshesItsExpandedCopiesAtOnceWhenShownElseWhenItsTabComesUp)
{
  const QString file = "/t/m.xml";
  const TreeID sub = store("<BehaviorTree ID='Sub'><Seq name='inner'><Act name='x'/></Seq></BehaviorTree>", file);
  const TreeID first = store("<BehaviorTree ID='First'><Seq name='top'><Sub name='s'/></Seq></BehaviorTree>", file);
  const TreeID second = store("<BehaviorTree ID='Second'><Seq name='top'><Sub name='s'/></Seq></BehaviorTree>", file);
  // Counts the nodes that are in the view only because a subtree node was expanded.
  auto expanded = [this](const TreeID& id) {
    const BehaviorTreeInstanceGraphModel* model = viewOf(id)->graphModel();
    return std::ranges::count_if(model->allNodeIds(),
                                 [&](NodeId node) { return model->getNodeInfo(node)->is_subtree_child; });
  };
  for (const TreeID& id : {first, second}) {
    controller->onTreeShowRequested(id);
    BehaviorTreeInstanceGraphModel* model = viewOf(id)->graphModel();
    for (NodeId node : model->allNodeIds()) {
      if (model->getNodeInfo(node)->instance->instance_name == "s") {
        model->onNodeExpanded(node, true);
      }
    }
    // The two are "inner" and "x"; the changed subtree adds "y" and makes it three.
    ASSERT_EQ(expanded(id), 2);
  }
  controller->onTreeShowRequested(sub);
  controller->onTreeShowRequested(second);  // first stays hidden

  // Replaces the stored tree under the same id. The controller is told separately by the call that
  // follows.
  data->insertTree(sub, ParseTree(data->modelLibrary(), "<BehaviorTree ID='Sub'><Seq name='inner'><Act name='x'/>"
                                                        "<Act name='y'/></Seq></BehaviorTree>"));
  controller->onTreeUpdated(sub);

  EXPECT_TRUE(WaitFor([&] { return expanded(second) == 3; }));
  // Checked after the wait for the visible view, so a refresh of the hidden tab running alongside
  // would have had time to show up. The old count means that its update waits until the tab is
  // shown.
  EXPECT_EQ(expanded(first), 2);
  controller->onTreeShowRequested(first);
  EXPECT_TRUE(WaitFor([&] { return expanded(first) == 3; }));
}

TEST_F(ViewControllerTest, FocusingAnUnknownUidWarns)
{
  storeThree();
  MessageCapture log;
  // This uid fits 32 unsigned bits but is above 2'147'483'647, so the message would show a
  // negative number if it passed through a signed int.
  controller->onFocusOnNodeRequested(4000000000u);
  EXPECT_TRUE(log.texts().join("\n").contains("A breakpoint with uid: 4000000000 reached!"));
  EXPECT_TRUE(views().isEmpty());

  // No view is open at this point, so focusing on a known node has to open its tree first.
  controller->onFocusOnNodeRequested(uidOf(c, "c_only"));
  EXPECT_EQ(controller->currentTreeId(), c);
}

TEST_F(ViewControllerTest, TheStylingHookFindsTheNodeInTheGraphModelThatAsked)
{
  storeThree();
  // Without this, the second request for the same tree would raise the existing tab and there
  // would be only one view to compare.
  split()->setDuplicatesAllowed(true);
  controller->onTreeShowRequested(a);
  controller->onTreeShowRequested(b);
  // b alone in a right pane, which becomes the main pane; a again beside it
  split()->onSplitRequested(split()->mainTabWidget(), 1, 1);
  controller->onTreeShowRequested(a);
  const QList<GraphicsWidget*> both = split()->widgetsWithTreeId(a);
  ASSERT_EQ(both.size(), 2);
  GraphicsWidget* other = both.at(1);  // not in the main pane

  RecordingBusiness business;
  controller->setTreeBusinessLogics(a, &business);
  // Its views, opened before it came, were restyled through it: each node once.
  std::set<NodeId> shown;
  for (GraphicsWidget* view : both) {
    for (NodeId id : view->graphModel()->allNodeIds()) {
      // A node without a graphics item has nothing to restyle, so it isn't expected among the
      // calls.
      if (view->graphModel()->getNodeInfo(id)->item) {
        shown.insert(id);
      }
    }
  }
  std::set<NodeId> restyled;
  for (const auto& [id, uid] : business.calls) {
    restyled.insert(id);
  }
  // Equal sets mean that no node was left out or added; the equal counts below mean that none was
  // reported twice.
  EXPECT_EQ(restyled, shown);
  EXPECT_EQ(business.calls.size(), shown.size());
  business.calls.clear();

  const virelle::UID target = uidOf(a, "target_a");
  const auto nodeId = other->graphModel()->nodeIdWithUID(target).value();
  // Asks from the view outside the main pane. The hook must get the node id of this view's own
  // graph model, together with the matching uid.
  other->graphModel()->updateNodeStyle(nodeId);

  ASSERT_EQ(business.calls.size(), 1u);
  EXPECT_EQ(business.calls.front(), std::make_pair(nodeId, target));
  const auto* info = other->graphModel()->getNodeInfo(nodeId);
  EXPECT_EQ(info->item->style().DashedBoundaryColor, QColor(Qt::magenta));

  // other trees, and a tree after its object left, are not touched
  viewOf(b)->graphModel()->updateNodeStyle(viewOf(b)->graphModel()->nodeIdWithUID(uidOf(b, "b_only")).value());
  // Passing null detaches the object. It is local to this test and is destroyed before the
  // fixture's views, so they must not keep using it.
  controller->setTreeBusinessLogics(a, nullptr);
  other->graphModel()->updateNodeStyle(nodeId);
  EXPECT_EQ(business.calls.size(), 1u);
}

class ViewControllerThemeTest : public ViewControllerTest
{
protected:
  // The dark theme with a few changes to its "NodeStyle" section.
  static QString customTheme(const std::function<void(QJsonObject&)>& change)
  {
    QJsonObject root = QJsonDocument::fromJson(ThemeJsonText("dark", ":/resources").toUtf8()).object();
    // Qt's JSON objects are values, so the section is a copy and has to be put back into the root
    // after the change. The other sections stay as the dark theme has them.
    QJsonObject node = root.value("NodeStyle").toObject();
    change(node);
    root["NodeStyle"] = node;
    return QString::fromUtf8(QJsonDocument(root).toJson());
  }

  // Only writes the settings; the theme takes effect when the controller's updateStyle() reads
  // them.
  static void useCustomTheme(const QString& json)
  {
    QSettings().setValue("Settings::node_editor_theme", "custom");
    QSettings().setValue("Settings::user_custom_style", json);
  }

  SavedStyles saved;
};

TEST_F(ViewControllerThemeTest, AThemeRestylesEveryCanvas)
{
  storeThree();
  controller->onTreeShowRequested(a);
  controller->onTreeShowRequested(c);
  split()->onSplitRequested(split()->mainTabWidget(), 1, 1);  // both visible
  // The theme below has no PenWidth, so this value must survive it: keys that are absent leave the
  // style as it is.
  BtGraphics::defaultNodeStyle().PenWidth = 2.5;               // what an earlier theme left
  useCustomTheme(customTheme([](QJsonObject& node) {
    node["GradientColor0"] = "#123456";
    node["ShadowColor"] = "rgba(10, 20, 30, 0.5)";
    node.remove("PenWidth");
  }));
  QSignalSpy styled(controller, &ViewController::styleUpdated);

  controller->updateStyle(true);

  EXPECT_EQ(styled.size(), 1);
  const BtGraphics::BtNodeStyle& style = BtGraphics::defaultNodeStyle();
  EXPECT_EQ(style.GradientColor0, QColor("#123456"));
  EXPECT_EQ(style.ShadowColor.red(), 10);
  // Colour channels are stored as integers, so an alpha of 0.5 comes back only approximately.
  EXPECT_NEAR(style.ShadowColor.alphaF(), 0.5, 0.01);
  EXPECT_EQ(style.PenWidth, 2.5);
  for (GraphicsWidget* view : views()) {
    // all_of is true for an empty list, so a view without nodes would pass unnoticed.
    ASSERT_FALSE(nodeItems(view).isEmpty());
    EXPECT_TRUE(WaitFor([&] {
      // The items are gathered anew on each poll, so no item pointer is kept while the event loop
      // runs.
      const auto items = nodeItems(view);
      return std::ranges::all_of(items, [](auto* item) { return item->style().GradientColor0 == QColor("#123456"); });
    })) << view->loadedTree().treeName.toStdString();
  }
}

TEST_F(ViewControllerThemeTest, ABadThemeKeepsThePreviousOne)
{
  const BtGraphics::BtNodeStyle before = BtGraphics::defaultNodeStyle();
  const QString sheet = qApp->styleSheet();
  QSignalSpy styled(controller, &ViewController::styleUpdated);
  MessageCapture log;

  // The first text isn't JSON at all. The second parses and has a valid new colour, but one
  // section has been renamed to "Missing". The colour must not get through either, so a theme is
  // applied as a whole or not at all.
  for (const QString& theme : {QString("{ not json"), customTheme([](QJsonObject& node) {
                                 node["GradientColor0"] = "#123456";
                               }).replace("EmbeddedWidgetStyle", "Missing")}) {
    useCustomTheme(theme);
    controller->updateStyle(true);
  }

  EXPECT_EQ(styled.size(), 0);
  EXPECT_EQ(BtGraphics::defaultNodeStyle(), before);
  EXPECT_EQ(qApp->styleSheet(), sheet);
  // One message for each of the two themes.
  EXPECT_EQ(log.texts().filter("cannot be applied").size(), 2);
}

TEST_F(ViewControllerTest, ChangingTheLayoutStoresItAndRearrangesEveryView)
{
  storeThree();
  QSignalSpy changed(controller, &ViewController::layoutChanged);
  controller->init();
  // With the layout setting removed by the fixture, init() ends up horizontal and announces no
  // change.
  EXPECT_EQ(controller->layout(), BtGraphics::PortLayout::Horizontal);
  EXPECT_EQ(changed.size(), 0);

  controller->onTreeShowRequested(a);
  GraphicsWidget* view = viewOf(a);
  const int steps = view->graphModel()->undoStack().count();
  controller->switchLayout();
  EXPECT_EQ(changed.size(), 1);
  // The new layout is stored at once, as the number 1, and the open view has already taken it
  // over.
  EXPECT_EQ(QSettings().value("Virelle2::PortLayout").toInt(), 1);
  EXPECT_EQ(view->graphModel()->portLayout(), BtGraphics::PortLayout::Vertical);

  // Asking for the layout already in force is no change and sends no second signal.
  controller->changeLayout(BtGraphics::PortLayout::Vertical);
  EXPECT_EQ(changed.size(), 1);
  // Only a lower bound: changing the layout must not remove steps from the undo history.
  EXPECT_GE(view->graphModel()->undoStack().count(), steps);

  // a new tab takes the layout in force
  controller->onTreeShowRequested(c);
  EXPECT_EQ(viewOf(c)->graphModel()->portLayout(), BtGraphics::PortLayout::Vertical);
}

TEST_F(ViewControllerTest, OverridingAModelIsDecidedWithoutADialogWhenThereIsNoWarning)
{
  // Three variants of a stored model: an equal copy, one with an extra port and one under a name
  // the library doesn't hold.
  virelle::NodeModel same = *data->findModel("Act").value();
  virelle::NodeModel changed = same;
  changed.ports.push_back(InputPort("goal"));
  virelle::NodeModel unknown = same;
  unknown.name = "Nowhere";

  EXPECT_EQ(controller->overrideNodeModel("Nowhere", unknown, "").error(), "Nowhere not found.");
  // The comparison comes before the warning: equal models are refused at once even though a
  // warning text is given. A real change with an empty warning goes through without a question.
  EXPECT_EQ(controller->overrideNodeModel("Act", same, "used by A").error(), "models are the same.");
  EXPECT_TRUE(controller->overrideNodeModel("Act", changed, "").has_value());
}

TEST_F(ViewControllerTest, TeardownInEitherOrderLeavesNoViewBehindItsController)
{
  storeThree();
  controller->onTreeShowRequested(a);
  controller->onTreeShowRequested(c);

  // the split view first: its tabs announce their closing through the controller
  QSignalSpy closed(controller, &ViewController::treeClosed);
  // The controller is still alive here, so each of the two tabs reports its closing through it.
  // Deleting the controller afterwards must cope with the split view being gone.
  delete controller->graphicViews();
  EXPECT_EQ(closed.size(), 2);
  delete controller;  // without a split view

  // the controller first: the tabs go with it, and nobody hears of them
  controller = new ViewController(data, window.get());
  (new QVBoxLayout(new QWidget(window.get())))->addWidget(controller->graphicViews());
  controller->onTreeShowRequested(a);
  int heard = 0;
  // Counts with a plain connection whose context is the window, which outlives the controller, so
  // a signal sent during the controller's destruction would still be heard.
  QObject::connect(controller, &ViewController::treeClosed, window.get(), [&] { ++heard; });
  // Fetched beforehand, because the controller can't be asked once it is deleted. The split view
  // belongs to its parent widget and remains, but without tabs.
  auto* area = qobject_cast<SplitWidget*>(controller->graphicViews());
  delete controller;
  // The fixture's pointer is cleared so that it doesn't refer to the deleted controller.
  controller = nullptr;
  EXPECT_TRUE(area->allWidgets().isEmpty());
  EXPECT_EQ(heard, 0);
}

}  // namespace
