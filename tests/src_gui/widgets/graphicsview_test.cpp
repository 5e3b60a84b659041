/*
 * Tests the tree editor tab as a whole: trees are put into a shared store, loaded into tabs, and
 * edited through actions, menus, signals, mouse and keyboard events or the clipboard. The results
 * are read from the tab's graph model, its scene and its undo stack, and in some tests from the
 * stored tree, which can lag behind an edit. All tabs of a test share one data store and one view
 * object, whose mode flags decide what a tab offers. Tests that need focus, a pointer position or
 * screen coordinates put their tabs into a shown window first.
 */
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QGraphicsProxyWidget>
#include <QGraphicsRectItem>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <bt_graphics/BtConnectionItem.h>
#include <bt_graphics/BtGraphicsView.h>
#include <bt_graphics/BtNodeItem.h>

#include "../graph_model_fixture.h"
#include "../message_capture.h"
#include "behaviortreegraphmodel.h"
#include "widgets/drop_graphics_scene.h"
#include "widgets/node_face.h"
#include "widgets/graphicsview.h"

namespace {

using NodeId = BtGraphics::NodeId;
using ConnectionId = BtGraphics::ConnectionId;

// The mode makeTab uses unless told otherwise; tests of narrower modes pass their own flags or
// change the shared view later.
const ModeFlags kEditor(CopyPaste | UndoRedo | DropNode | ContextMenuNode | ModifyTreeId);

// The texts of a menu's entries, submenus by their titles.
QStringList EntryTexts(const QMenu& menu)
{
  QStringList texts;
  for (const QAction* action : menu.actions()) {
    texts << action->text();
  }
  return texts;
}

// Finds an entry by its exact text, the ampersand of the mnemonic included, so "&Copy" matches and
// "Copy" does not. Returns null when there is no such entry, which lets tests check that one is
// missing.
QAction* Entry(const QMenu& menu, const QString& text)
{
  for (QAction* action : menu.actions()) {
    if (action->text() == text) {
      return action;
    }
  }
  return nullptr;
}

// The graph model's store, with a few more models, and tabs over it as the
// view controller makes them.
class GraphicsWidgetTest : public GraphModelTest
{
protected:
  // The added models give a control something other than itself to morph into, and an action
  // likewise. The theme setting is cleared here and again at the end because settings outlast a
  // test.
  GraphicsWidgetTest()
  {
    auto& models = *data.model_library();
    models["Fallback"] = MakeModel("Fallback", BT::NodeType::CONTROL);
    models["Parallel"] = MakeModel("Parallel", BT::NodeType::CONTROL);
    models["Wait"] = MakeModel("Wait", BT::NodeType::ACTION);
    QSettings().remove("Settings::node_editor_theme");
  }

  // The order matters. Members are destroyed in reverse order, so without this the window would go
  // first, delete its child tabs through Qt's parent ownership, and leave the unique pointers to
  // delete them a second time.
  ~GraphicsWidgetTest() override
  {
    // a tab leaves its parent window when it goes
    tabs.clear();
    window.reset();
    QSettings().remove("Settings::node_editor_theme");
  }

  // Root -> top (Seq) -> [mid (Seq) -> a (Act)], b (Act)
  TreeID storeMain()
  {
    return store("<BehaviorTree ID='Main'><Seq name='top'><Seq name='mid'><Act name='a'/></Seq>"
                 "<Act name='b'/></Seq></BehaviorTree>");
  }

  // The flags go into the shared view before the tab is built, since the tab picks its actions at
  // construction. They also apply to tabs made earlier in the same test wherever those read the
  // flags later, as the context menus do.
  GraphicsWidget& makeTab(ModeFlags flags = kEditor)
  {
    view.flags = flags;
    tabs.push_back(std::make_unique<GraphicsWidget>(&data, &view, nullptr));
    return *tabs.back();
  }

  GraphicsWidget& loadedTab(const TreeID& id, ModeFlags flags = kEditor)
  {
    GraphicsWidget& tab = makeTab(flags);
    tab.loadFromTree(id);
    return tab;
  }

  // Looks a node up by its instance name in the given tab. With duplicate names, whichever comes
  // first in the id set wins, so test trees use distinct names. A missing name is recorded as a
  // failure and yields the invalid id, and the test carries on.
  static NodeId node(const GraphicsWidget& tab, const std::string& name)
  {
    for (NodeId id : tab.graphModel()->allNodeIds()) {
      if (tab.graphModel()->getNodeInfo(id)->instance->instance_name == name) {
        return id;
      }
    }
    ADD_FAILURE() << "no node named " << name;
    return BtGraphics::InvalidNodeId;
  }

  static QUndoStack& undo(const GraphicsWidget& tab) { return tab.graphModel()->undoStack(); }

  // Shows the tabs side by side in one window, as two panes do.
  void showInWindow(std::initializer_list<GraphicsWidget*> shown)
  {
    window = std::make_unique<QWidget>();
    auto* layout = new QHBoxLayout(window.get());
    for (GraphicsWidget* tab : shown) {
      // Adding a tab to the layout makes the window its parent.
      layout->addWidget(tab);
    }
    window->resize(1000, 600);
    window->show();
    window->activateWindow();
    // Keyboard focus and shortcuts need an active window. A failed assertion here leaves just this
    // helper, while the calling test goes on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }

  std::vector<std::unique_ptr<GraphicsWidget>> tabs;
  std::unique_ptr<QWidget> window;
};

// ---------------------------------------------------------------------------
// Actions

TEST_F(GraphicsWidgetTest, ActionsFollowTheModeFlagsAtConstruction)
{
  const QStringList always{"&Save Image", "Zoom In", "Zoom Out", "Zoom to Fit"};
  // The viewer row shows that the context menu and drop flags add no action of their own. Copy,
  // Paste and Delete come with CopyPaste, while Reorder and the undo pair come with UndoRedo.
  const struct
  {
    const char* what;
    ModeFlags flags;
    QStringList onView;
    bool undoRedo;
  } cases[] = {
      {"editor", kEditor, QStringList{"&Copy", "&Paste", "&Delete", "&Reorder"} + always, true},
      {"viewer", ModeFlags(ContextMenuNode | DropNode), always, false},
      {"copy only", ModeFlags(CopyPaste), QStringList{"&Copy", "&Paste", "&Delete"} + always, false},
      {"undo only", ModeFlags(UndoRedo), QStringList{"&Reorder"} + always, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    GraphicsWidget& tab = makeTab(test.flags);
    // later changes of the mode do not change the actions
    view.flags = kEditor;
    QStringList texts;
    for (const QAction* action : tab.view()->actions()) {
      texts << action->text();
      // bound to the focused tab, never window-wide
      EXPECT_NE(action->shortcutContext(), Qt::WindowShortcut) << action->text().toStdString();
    }
    EXPECT_EQ(texts, test.onView);
    // Without UndoRedo both getters return null, so a caller has to check before it puts them into
    // a menu or toolbar.
    EXPECT_EQ(tab.undoAction() != nullptr, test.undoRedo);
    EXPECT_EQ(tab.redoAction() != nullptr, test.undoRedo);
  }
}

TEST_F(GraphicsWidgetTest, UndoActionFollowsTheModelsStack)
{
  GraphicsWidget& tab = loadedTab(storeMain());
  ASSERT_TRUE(tab.undoAction());
  // Loading a tree must not count as an edit, so there is nothing to undo yet.
  EXPECT_FALSE(tab.undoAction()->isEnabled());
  EXPECT_TRUE(tab.undoAction()->shortcuts().contains(QKeySequence(QKeySequence::Undo)));

  auto menu = tab.buildNodeContextMenu(node(tab, "b"));
  Entry(*menu, "Remove")->trigger();
  EXPECT_TRUE(tab.undoAction()->isEnabled());
  // The stack's action joins its prefix "Undo" with the text of the newest step, so the label
  // changes with the edit.
  EXPECT_EQ(tab.undoAction()->text(), "Undo Delete selection");
}

// With two panes both tabs are visible; a key acts in the focused one only.
TEST_F(GraphicsWidgetTest, ShortcutsActInTheFocusedOfTwoVisibleTabs)
{
  const TreeID id = storeMain();
  GraphicsWidget& left = loadedTab(id);
  GraphicsWidget& right = loadedTab(id);
  showInWindow({&left, &right});

  // A signal spy cannot be copied, so it is handed out by pointer; when the action is missing the
  // pointer is null and a failure is recorded.
  auto spyOn = [](GraphicsWidget& tab, const QString& text) {
    for (QAction* action : tab.view()->actions()) {
      if (action->text() == text) {
        return std::make_unique<QSignalSpy>(action, &QAction::triggered);
      }
    }
    ADD_FAILURE() << "no action " << text.toStdString();
    return std::unique_ptr<QSignalSpy>();
  };
  for (const auto& [text, key] : std::vector<std::pair<QString, QKeySequence>>{
           {"Zoom to Fit", QKeySequence("Ctrl+0")},
           {"&Reorder", QKeySequence("Ctrl+A")},
           {"&Delete", QKeySequence(QKeySequence::Delete)}}) {
    SCOPED_TRACE(text.toStdString());
    auto leftSpy = spyOn(left, text);
    auto rightSpy = spyOn(right, text);
    // The key is pressed once with the focus in each tab. A count of one on both spies means that
    // each press reached one tab; a shortcut bound to the whole window would be ambiguous between
    // the two.
    for (GraphicsWidget* focused : {&right, &left}) {
      focused->view()->setFocus(Qt::OtherFocusReason);
      QTest::keySequence(focused->view(), key);
    }
    EXPECT_EQ(leftSpy->count(), 1);
    EXPECT_EQ(rightSpy->count(), 1);
  }
}

// A press, moves with the left button held and a release, sent to the
// viewport of the tab's view the way the window system sends them.
void DragInViewport(GraphicsWidget& tab, QPointF fromScene, QPointF toScene)
{
  QWidget* viewport = tab.view()->viewport();
  const auto send = [&](QEvent::Type type, QPointF scenePos, Qt::MouseButtons buttons) {
    // Scene positions are turned into viewport coordinates at the moment of sending, so the
    // current zoom and scroll are taken into account.
    const QPointF local = tab.view()->mapFromScene(scenePos);
    QMouseEvent event(type, local, viewport->mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
  };
  send(QEvent::MouseButtonPress, fromScene, Qt::LeftButton);
  // The moves land at a quarter, half, three quarters and the full way, so the pointer is already
  // on the target when the button is released.
  for (int step = 1; step <= 4; ++step) {
    send(QEvent::MouseMove, fromScene + (toScene - fromScene) * step / 4.0, Qt::LeftButton);
  }
  send(QEvent::MouseButtonRelease, toScene, Qt::NoButton);
  // the scene hands a finished connection on through the event loop
  QCoreApplication::processEvents();
}

TEST_F(GraphicsWidgetTest, ANewConnectionIsDrawnInTheLayoutOfItsScene)
{
  GraphicsWidget& tab = loadedTab(store("<BehaviorTree ID='Main'><Seq name='top'/></BehaviorTree>"));
  Model& graph = *tab.graphModel();
  const NodeId top = node(tab, "top");
  // Added through the model and not part of the loaded tree, so the leaf starts without a parent
  // and its input is free for the drag.
  const NodeId leaf = graph.addNode(QString("Act"));
  showInWindow({&tab});
  // The direction checks at the end hold for the horizontal layout, so the test stops here if the
  // scene starts in the other one.
  ASSERT_EQ(tab.scene()->portLayout(), BtGraphics::PortLayout::Horizontal);
  // the leaf right of the parent and lower, so that neither layout gives a straight line
  graph.setNodePosition(leaf, graph.nodePosition(top) + QPointF(graph.nodeSize(top).width() + 150, 120));
  // Both nodes must lie inside the viewport, or the mapped mouse positions would fall outside it.
  tab.zoomHome();
  QCoreApplication::processEvents();

  const auto* parentItem = graph.getNodeInfo(top)->item;
  const auto* childItem = graph.getNodeInfo(leaf)->item;
  DragInViewport(tab, parentItem->portScenePosition(PortType::Out), childItem->portScenePosition(PortType::In));
  ASSERT_TRUE(graph.connectionExists(ConnectionId{top, leaf}));

  const BtGraphics::BtConnectionItem* link = nullptr;
  for (QGraphicsItem* item : tab.scene()->items()) {
    // The cast gives null for nodes and other items, so just connections are compared by their
    // pair of ids.
    auto* connection = qgraphicsitem_cast<BtGraphics::BtConnectionItem*>(item);
    if (connection && connection->connectionId() == ConnectionId{top, leaf}) {
      link = connection;
    }
  }
  ASSERT_NE(link, nullptr);
  // sideways out of the parent and sideways into the child, as the nodes' ports face
  const QPainterPath path = link->path();
  // Two elements would be a bare straight line, where the second point is also the last one. With
  // more, the second and the last but one point show the direction in which the curve leaves and
  // arrives.
  ASSERT_GT(path.elementCount(), 2);
  const QPointF start = path.elementAt(0);
  const QPointF second = path.elementAt(1);
  const QPointF beforeLast = path.elementAt(path.elementCount() - 2);
  const QPointF end = path.elementAt(path.elementCount() - 1);
  // More rightward than up or down: a vertical layout would leave the parent downwards and fail
  // this, although the leaf lies to the right as well.
  EXPECT_GT(second.x() - start.x(), std::abs(second.y() - start.y()));
  EXPECT_GT(end.x() - beforeLast.x(), std::abs(end.y() - beforeLast.y()));
}

// The viewport point over the middle of the node's first port field.
QPoint PortFieldInViewport(GraphicsWidget& tab, NodeId nodeId)
{
  const auto* info = tab.graphModel()->getNodeInfo(nodeId);
  // Adds the field's place inside the embedded face to the face's offset inside the node. The next
  // step maps that from node to scene to viewport, so the result follows the zoom. The node must
  // have at least one port.
  const QPointF inNode = info->item->geometry().widgetPosition() + QPointF(NodeFace::of(info->face)->portValueRect(0).center());
  return tab.view()->mapFromScene(info->item->mapToScene(inNode));
}

TEST_F(GraphicsWidgetTest, APortEditIsOneUndoStep)
{
  GraphicsWidget& tab = loadedTab(storeMain());
  showInWindow({&tab});
  tab.zoomHome();
  QCoreApplication::processEvents();
  QWidget* viewport = tab.view()->viewport();
  const NodeId a = node(tab, "a");

  QTest::mouseClick(viewport, Qt::LeftButton, {}, PortFieldInViewport(tab, a));
  // Goes to the viewport, as real key presses over the canvas do; the click before it has given
  // the port field the focus.
  QTest::keyClicks(viewport, "7");
  QTest::keyClick(viewport, Qt::Key_Return);
  // the field loses the focus to the other node's field
  QTest::mouseClick(viewport, Qt::LeftButton, {}, PortFieldInViewport(tab, node(tab, "b")));
  QCoreApplication::processEvents();

  const auto& instance = *tab.graphModel()->getNodeInfo(a)->instance;
  ASSERT_EQ(instance.port_values.at(0), "7");
  // Typing, Return and the later loss of focus all touch the same edit and must end up as a single
  // step.
  ASSERT_EQ(undo(tab).count(), 1);
  EXPECT_EQ(undo(tab).text(0), "Edit node");
  undo(tab).undo();
  // The node is looked up afresh, because the reference taken above describes the state before the
  // undo.
  EXPECT_EQ(tab.graphModel()->getNodeInfo(node(tab, "a"))->instance->port_values.at(0), "");
}

// ---------------------------------------------------------------------------
// Node and connection menus

TEST_F(GraphicsWidgetTest, NodeMenuOffersItsEntriesByTheNodesShapeAndTheMode)
{
  GraphicsWidget& tab = loadedTab(storeMain());
  // Removing a node and joining its neighbours needs one parent and one child. "mid" has both,
  // "top" has two children and "a" has none, so the entry appears for "mid" alone.
  const QStringList chain{"Morph Into...", "Remove", "Remove and Connect", "Create subtree here", "&Copy"};
  const QStringList other{"Morph Into...", "Remove", "Create subtree here", "&Copy"};
  const struct
  {
    const char* name;
    QStringList entries;
    // A node's own model is left out: the Seq nodes are offered the two other controls, and the
    // Act leaf is offered Wait.
    QStringList morphs;
  } cases[] = {
      {"mid", chain, {"Fallback", "Parallel"}},  // one parent, one child
      {"top", other, {"Fallback", "Parallel"}},  // two children
      {"a", other, {"Wait"}},                    // a leaf
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto menu = tab.buildNodeContextMenu(node(tab, test.name));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->parent(), tab.view());
    EXPECT_EQ(EntryTexts(*menu), test.entries);
    EXPECT_EQ(EntryTexts(*Entry(*menu, "Morph Into...")->menu()), test.morphs);
  }

  // the flags in force when the menu is asked for count, not those at construction
  view.flags = ModeFlags(ContextMenuNode);
  // With the menu flag alone the tab still offers Copy. Once that flag is gone both builders
  // return null, even though the tab was made with it.
  auto copyOnly = tab.buildNodeContextMenu(node(tab, "a"));
  ASSERT_TRUE(copyOnly);
  EXPECT_TRUE(Entry(*copyOnly, "&Copy"));
  view.flags = ModeFlags(CopyPaste | UndoRedo);
  EXPECT_FALSE(tab.buildNodeContextMenu(node(tab, "a")));
  EXPECT_FALSE(tab.buildConnectionContextMenu({node(tab, "top"), node(tab, "b")}));
}

TEST_F(GraphicsWidgetTest, EachMenuEditIsOneUndoStep)
{
  // The stored names come parent first, then each child's branch in order. After the morph the
  // first name is "Fallback" and no longer "top", since the node takes the name of its new model.
  const struct
  {
    const char* what;
    const char* node;        // for the node menu
    const char* connection;  // else the connection from top to this node
    QStringList path;
    QString step;
    std::vector<std::string> stored;
  } cases[] = {
      {"morph", "top", nullptr, {"Morph Into...", "Fallback"}, "Edit node", {"Fallback", "mid", "a", "b"}},
      {"remove", "b", nullptr, {"Remove"}, "Delete selection", {"top", "mid", "a"}},
      {"remove and connect", "mid", nullptr, {"Remove and Connect"}, "Delete selection", {"top", "a", "b"}},
      {"insert into connection", nullptr, "b", {"Insert DecoratorNode", "Inv"}, "Add node",
       {"top", "mid", "a", "Inv", "b"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    const TreeID id = storeMain();
    GraphicsWidget& tab = loadedTab(id);
    // A clean stack after loading is what lets the count of one below stand for the edit alone.
    ASSERT_EQ(undo(tab).count(), 0);

    auto menu = test.node ? tab.buildNodeContextMenu(node(tab, test.node))
                          : tab.buildConnectionContextMenu({node(tab, "top"), node(tab, test.connection)});
    ASSERT_TRUE(menu);
    QMenu* current = menu.get();
    // Opens submenus for all but the last part of the path, which is the action itself. {"Remove"}
    // needs no turn, {"Morph Into...", "Fallback"} needs one.
    for (int i = 0; i + 1 < test.path.size(); ++i) {
      current = Entry(*current, test.path[i])->menu();
      ASSERT_TRUE(current);
    }
    QAction* action = Entry(*current, test.path.back());
    ASSERT_TRUE(action);
    action->trigger();

    ASSERT_EQ(undo(tab).count(), 1);
    EXPECT_EQ(undo(tab).text(0), test.step);
    // some edits reach the stored tree once edits pause
    EXPECT_TRUE(waitFor([&] { return storedNames(id) == test.stored; }));
    // Repeats the awaited condition as a comparison, so that a timeout prints both lists and not
    // just false.
    EXPECT_EQ(storedNames(id), test.stored);
  }
}

TEST_F(GraphicsWidgetTest, AnInsertThatCannotBeMadeLeavesTheGraphAndRecordsNothing)
{
  const auto links = [](const GraphicsWidget& tab) {
    // A connection is met once from each of its two nodes; the set folds the pair into one entry.
    std::set<ConnectionId> all;
    for (NodeId id : tab.graphModel()->allNodeIds()) {
      for (const ConnectionId& link : tab.graphModel()->allConnectionIds(id)) {
        all.insert(link);
      }
    }
    return all;
  };
  // what changed while the connection's menu was open
  const std::vector<std::pair<const char*, std::function<void(GraphicsWidget&)>>> cases = {
      {"the model went", [this](GraphicsWidget&) { data.model_library()->erase("Inv"); }},
      {"the connection went",
       [](GraphicsWidget& tab) {
         tab.graphModel()->deleteConnection({node(tab, "top"), node(tab, "b")});
       }},
  };
  for (const auto& [what, change] : cases) {
    SCOPED_TRACE(what);
    // Puts the decorator back after the first case erased it; emplace changes nothing when it is
    // still there.
    data.model_library()->emplace("Inv", MakeModel("Inv", BT::NodeType::DECORATOR));
    const TreeID id = storeMain();
    GraphicsWidget& tab = loadedTab(id);
    auto menu = tab.buildConnectionContextMenu({node(tab, "top"), node(tab, "b")});
    // The action is fetched while the model and the connection still exist, as in a menu that is
    // already open when something changes.
    QAction* insert = Entry(*Entry(*menu, "Insert DecoratorNode")->menu(), "Inv");
    ASSERT_TRUE(insert);
    change(tab);
    // Taken after the change and before the trigger, so the comparisons below see what the insert
    // did and not what the change did.
    const auto nodes = tab.graphModel()->allNodeIds();
    const auto connections = links(tab);
    const auto stored = storedNames(id);

    insert->trigger();

    EXPECT_EQ(tab.graphModel()->allNodeIds(), nodes);
    EXPECT_EQ(links(tab), connections);
    EXPECT_EQ(undo(tab).count(), 0);
    // Lets queued work run first, so that a save put off by the insert would have a chance to show
    // up in the stored tree.
    QCoreApplication::processEvents();
    EXPECT_EQ(storedNames(id), stored);
  }
}

TEST_F(GraphicsWidgetTest, ConnectionMenuDisablesATypeWithoutModels)
{
  // With "Inv" gone no decorator model is left. The entry stays in the menu but is disabled, so
  // the menu keeps its shape.
  data.model_library()->erase("Inv");
  GraphicsWidget& tab = loadedTab(storeMain());
  auto menu = tab.buildConnectionContextMenu({node(tab, "top"), node(tab, "b")});
  ASSERT_TRUE(menu);
  EXPECT_EQ(EntryTexts(*menu), (QStringList{"Insert DecoratorNode", "Insert ControlNode"}));
  EXPECT_FALSE(Entry(*menu, "Insert DecoratorNode")->isEnabled());
  QAction* control = Entry(*menu, "Insert ControlNode");
  EXPECT_TRUE(control->isEnabled());
  // The models are listed by name, "Seq" from the base fixture included: inserting between two
  // nodes rules out no control.
  EXPECT_EQ(EntryTexts(*control->menu()), (QStringList{"Fallback", "Parallel", "Seq"}));
}

TEST_F(GraphicsWidgetTest, CreateSubtreeHandsOnCopiesOfTheBranchOrWarns)
{
  const TreeID id =
      store("<BehaviorTree ID='Main'><Seq name='top'><Seq name='mid'><Act name='a'/><Act name='b'/></Seq>"
            "<Seq name='empty'/></Seq></BehaviorTree>");
  GraphicsWidget& tab = loadedTab(id);
  QSignalSpy requested(&tab, &GraphicsWidget::createSubtreeRequested);

  auto menu = tab.buildNodeContextMenu(node(tab, "mid"));
  Entry(*menu, "Create subtree here")->trigger();
  ASSERT_EQ(requested.count(), 1);
  EXPECT_EQ(requested[0][0].value<NodeId>(), node(tab, "mid"));
  // The branch comes as a flat list with the parent first, so element 0 is the root of the new
  // subtree: mid, then a, then b.
  const auto nodes = requested[0][1].value<std::vector<virelle::NodeInstance::Ptr>>();
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0]->instance_name, "mid");
  EXPECT_EQ(nodes[1]->instance_name, "a");
  EXPECT_EQ(nodes[2]->instance_name, "b");
  // fresh copies, linked among themselves
  EXPECT_NE(nodes[0], tab.graphModel()->getNodeInfo(node(tab, "mid"))->instance);
  // The copies point at each other and not at the originals; the link to the parent is weak and
  // has to be locked before it can be compared.
  EXPECT_EQ(nodes[1]->parent.ptr.lock(), nodes[0]);
  // The tab just hands the branch on; its own graph stays as it was, so there is nothing to undo.
  EXPECT_EQ(undo(tab).count(), 0);

  // a control without a child breaks the rules
  MessageCapture log;
  auto invalid = tab.buildNodeContextMenu(node(tab, "empty"));
  Entry(*invalid, "Create subtree here")->trigger();
  EXPECT_EQ(requested.count(), 1);
  EXPECT_TRUE(log.texts().join("\n").contains("The subtree is not valid!"));
}

// ---------------------------------------------------------------------------
// Delete, insert and double click

TEST_F(GraphicsWidgetTest, DeleteSelectionRemovesNodesAndConnectionsAsOneStep)
{
  const TreeID id = storeMain();
  GraphicsWidget& tab = loadedTab(id);
  // With nothing selected, the call must not leave an empty step on the stack.
  tab.onDeleteSelection();
  EXPECT_EQ(undo(tab).count(), 0);

  const ConnectionId topToB{node(tab, "top"), node(tab, "b")};
  for (QGraphicsItem* item : tab.scene()->items()) {
    if (auto* connection = dynamic_cast<BtGraphics::BtConnectionItem*>(item)) {
      // Sets the flag on each connection, so that top -> b ends up as the one selected link
      // whatever was selected before.
      connection->setSelected(connection->connectionId() == topToB);
    }
  }
  tab.scene()->setNodeSelected(node(tab, "a"), true);
  tab.onDeleteSelection();

  EXPECT_EQ(undo(tab).count(), 1);
  EXPECT_EQ(undo(tab).text(0), "Delete selection");
  EXPECT_FALSE(tab.graphModel()->connectionExists(topToB));
  // Five nodes less "a". The node "b" stays although its link was deleted, because a selected
  // connection does not take its ends with it.
  EXPECT_EQ(tab.graphModel()->allNodeIds().size(), 4u);  // Root, top, mid, b
  EXPECT_TRUE(tab.scene()->selectedNodeIds().empty());
}

TEST_F(GraphicsWidgetTest, InsertRequestsActOnlyInTheTabOfThatTree)
{
  const TreeID id = storeMain();
  GraphicsWidget& tab = loadedTab(id);
  showInWindow({&tab});
  const size_t before = tab.graphModel()->allNodeIds().size();

  const QPoint screen = tab.view()->viewport()->mapToGlobal(QPoint(40, 30));
  // The signal names the tree it is meant for. The file matches here but the tree's ID does not,
  // so this tab has to ignore it.
  emit tab.insertNodeRequested(TreeID(id.filePath, "Other"), "Act", screen, node(tab, "top"));
  EXPECT_EQ(tab.graphModel()->allNodeIds().size(), before);
  EXPECT_EQ(undo(tab).count(), 0);

  emit tab.insertNodeRequested(id, "Wait", screen, node(tab, "top"));
  ASSERT_EQ(tab.graphModel()->allNodeIds().size(), before + 1);
  // A new node carries the name of its model until it is renamed, so it can be found as "Wait".
  const NodeId added = node(tab, "Wait");
  EXPECT_TRUE(tab.graphModel()->connectionExists({node(tab, "top"), added}));
  // The request carries a screen position. The tab has to take it back through the viewport into
  // the scene, and viewport point (40, 30) is where it started.
  EXPECT_EQ(tab.graphModel()->nodePosition(added), tab.view()->mapToScene(QPoint(40, 30)));
  // Adding the node and linking it to "top" count together as one step.
  EXPECT_EQ(undo(tab).count(), 1);
}

TEST_F(GraphicsWidgetTest, DoubleClickOnEmptyCanvasAsksForTheInsertPopup)
{
  const TreeID id = storeMain();
  GraphicsWidget& tab = loadedTab(id);
  showInWindow({&tab});
  tab.zoomHome();
  QSignalSpy popup(&tab, &GraphicsWidget::insertNodePopupRequested);

  // what the scene leaves untaken reaches the tab
  auto doubleClick = [&tab](QPoint viewportPoint) {
    QTest::mouseDClick(tab.view()->viewport(), Qt::LeftButton, {}, viewportPoint);
    return tab.view()->viewport()->mapToGlobal(viewportPoint);
  };
  const auto* info = tab.graphModel()->getNodeInfo(node(tab, "b"));
  // The stored position is the top left corner, so half the size is added to hit the middle of the
  // node.
  const QPointF centre =
      info->geometry_data.pos + QPointF(info->geometry_data.size.width(), info->geometry_data.size.height()) / 2;
  doubleClick(tab.view()->mapFromScene(centre));
  // The node takes this double click itself, so the tab has nothing to ask for.
  EXPECT_EQ(popup.count(), 0);

  const QPoint screen = doubleClick(QPoint(3, 3));
  ASSERT_EQ(popup.count(), 1);
  EXPECT_EQ(popup[0][0].value<TreeID>(), id);
  EXPECT_EQ(popup[0][1].toPoint(), screen);
  // The request came from the bare canvas, so there is no parent to connect the new node to.
  EXPECT_EQ(popup[0][2].value<NodeId>(), BtGraphics::InvalidNodeId);
}

TEST_F(GraphicsWidgetTest, CompleterOpensUnderThePortOnTheCanvas)
{
  GraphicsWidget& tab = loadedTab(storeMain());
  showInWindow({&tab});
  QLineEdit editor;
  QCompleter completer(QStringList{"{goal}", "{target}"});
  completer.setWidget(&editor);

  const QRect port(30, 40, 160, 20);  // scene coordinates
  emit tab.graphModel()->showCompleter(&completer, port);
  QWidget* popup = completer.popup();
  EXPECT_TRUE(popup->isVisible());
  EXPECT_EQ(popup->font().pointSize(), 14);
  // The popup's corner goes from scene to viewport to screen coordinates, while its width is
  // expected to be the rectangle's 160.
  EXPECT_EQ(popup->geometry().topLeft(),
            tab.view()->viewport()->mapToGlobal(tab.view()->mapFromScene(QPointF(port.topLeft()))));
  EXPECT_EQ(popup->width(), 160);
}

// ---------------------------------------------------------------------------
// Tree identifier and subtree refresh

TEST_F(GraphicsWidgetTest, ANewTreeIdentifierIsTakenAndAnEmptyOneRefused)
{
  const TreeID id = storeMain();
  GraphicsWidget& tab = loadedTab(id);
  const TreeID renamed(id.filePath, "Renamed");
  tab.onTreeIdModified(renamed);
  EXPECT_EQ(tab.loadedTree(), renamed);

  MessageCapture log;
  tab.onTreeIdModified(TreeID());
  EXPECT_EQ(tab.loadedTree(), renamed);
  // The refusal is reported once, and the tab keeps the last identifier that was valid.
  EXPECT_EQ(log.messages().size(), 1u);
}

TEST_F(GraphicsWidgetTest, QueuedSubtreesRefreshOnlyWhenAskedAndOnce)
{
  const TreeID main = store("<BehaviorTree ID='Main'><Seq name='top'><Sub name='s'/></Seq></BehaviorTree>");
  const TreeID sub = store("<BehaviorTree ID='Sub'><Seq name='inner'><Act name='x'/></Seq></BehaviorTree>");
  GraphicsWidget& tab = loadedTab(main);
  tab.graphModel()->onNodeExpanded(node(tab, "s"), true);
  auto content = [&tab] {
    // A multiset, because the same name may occur more than once in expanded content, and a plain
    // set would hide a node that was added twice.
    std::multiset<std::string> names;
    for (NodeId id : tab.graphModel()->allNodeIds()) {
      const auto* info = tab.graphModel()->getNodeInfo(id);
      if (info->is_subtree_child) {
        names.insert(info->instance->instance_name);
      }
    }
    return names;
  };
  ASSERT_EQ(content(), (std::multiset<std::string>{"inner", "x"}));

  // the subtree changed in another tab while this one was hidden
  store("<BehaviorTree ID='Sub'><Seq name='inner'><Act name='x'/><Act name='y'/></Seq></BehaviorTree>");
  tab.addSubtreeToUpdate(sub);
  // Asking twice for the same subtree must not insert its content twice; the names after the
  // refresh would show it.
  tab.addSubtreeToUpdate(sub);
  // Queueing alone leaves the graph as it was, so a hidden tab is not rebuilt for each change made
  // elsewhere.
  EXPECT_EQ(content(), (std::multiset<std::string>{"inner", "x"}));
  tab.updateSubtrees();
  EXPECT_EQ(content(), (std::multiset<std::string>{"inner", "x", "y"}));

  // the queue is empty again: a later change waits for the next request
  store("<BehaviorTree ID='Sub'><Seq name='inner'><Act name='z'/></Seq></BehaviorTree>");
  tab.updateSubtrees();
  // With an empty queue the call does nothing, so "x" and "y" stay and the stored "z" is not seen
  // yet.
  EXPECT_EQ(content(), (std::multiset<std::string>{"inner", "x", "y"}));
}

// ---------------------------------------------------------------------------
// Zoom, focus and view state

TEST_F(GraphicsWidgetTest, ZoomToFitLeavesRoomBelowTheTree)
{
  // In both rows 200 units are added below the content: 100 becomes 300 and 1000 becomes 1200. The
  // left, top and width stay as they are.
  const struct
  {
    qreal height;
    qreal fitted;
  } cases[] = {{100, 300}, {1000, 1200}};
  for (const auto& test : cases) {
    GraphicsWidget& tab = makeTab();
    // Without a pen the item's bounds equal the rectangle; an outline would widen them and upset
    // the exact comparison.
    tab.scene()->addRect(QRectF(-20, 40, 500, test.height), QPen(Qt::NoPen));
    tab.zoomHome();
    EXPECT_EQ(tab.view()->sceneRect(), QRectF(-20, 40, 500, test.fitted));
  }
}

TEST_F(GraphicsWidgetTest, FocusOnUidFramesThatNodeOnly)
{
  GraphicsWidget& tab = loadedTab(storeMain());
  const auto* info = tab.graphModel()->getNodeInfo(node(tab, "a"));
  tab.zoomHome();
  const QRectF fitted = tab.view()->sceneRect();
  // An identifier that no node carries must leave the view where it is.
  tab.focusOnUID(987654321);
  EXPECT_EQ(tab.view()->sceneRect(), fitted);

  tab.focusOnUID(info->uid());
  const QSizeF size = info->geometry_data.size;
  const QPointF pos = info->geometry_data.pos;
  // The frame is three times the node's size with the node in the middle. A node 100 wide at x = 0
  // gives a frame from -100 to 200.
  EXPECT_EQ(tab.view()->sceneRect(),
            QRectF(pos.x() - size.width(), pos.y() - size.height(), 3 * size.width(), 3 * size.height()));
}

TEST_F(GraphicsWidgetTest, HidingAndShowingATabKeepsItsZoomAndScroll)
{
  GraphicsWidget& tab = loadedTab(storeMain());
  showInWindow({&tab});
  // Focusing on one node gives a zoom that differs from the fitted one, so a tab that merely
  // fitted itself again on showing would fail below.
  tab.focusOnUID(tab.graphModel()->getNodeInfo(node(tab, "a"))->uid());
  const QTransform transform = tab.view()->transform();
  const QRectF sceneRect = tab.view()->sceneRect();

  tab.hide();
  // Upsets everything a naive restore could lean on: the scene's extent, the view's rectangle and
  // its transform. The old values can then come back just from a state saved by the tab.
  tab.scene()->addRect(QRectF(-3000, -3000, 100, 100));
  tab.view()->setSceneRect(QRectF(0, 0, 10, 10));
  tab.view()->resetTransform();
  tab.show();
  EXPECT_EQ(tab.view()->transform(), transform);
  EXPECT_EQ(tab.view()->sceneRect(), sceneRect);
}

TEST_F(GraphicsWidgetTest, AMouseClickIntoTheViewAsksForFocus)
{
  GraphicsWidget& tab = makeTab();
  QSignalSpy focus(&tab, &GraphicsWidget::focusRequested);
  for (Qt::FocusReason reason : {Qt::TabFocusReason, Qt::MouseFocusReason, Qt::OtherFocusReason}) {
    QFocusEvent event(QEvent::FocusIn, reason);
    QApplication::sendEvent(tab.view(), &event);
  }
  // Three focus events with three reasons, of which the mouse alone counts. Focus that arrives by
  // Tab or from code must not raise a request.
  EXPECT_EQ(focus.count(), 1);
}

TEST_F(GraphicsWidgetTest, ResizeOnlyEverLowersTheZoomMinimum)
{
  GraphicsWidget& empty = makeTab();
  double minimum = 0;
  double maximum = 0;
  // The range before the first resize also serves as the reference for the second tab below.
  empty.view()->getScaleRange(minimum, maximum);
  empty.resize(400, 300);
  empty.show();
  double after = 0;
  double afterMax = 0;
  empty.view()->getScaleRange(after, afterMax);
  // An empty scene gives nothing to fit, so the resize must leave the range alone.
  EXPECT_EQ(after, minimum);
  EXPECT_EQ(afterMax, maximum);

  GraphicsWidget& large = makeTab();
  large.scene()->addRect(QRectF(0, 0, 20000, 20000));
  large.resize(400, 300);
  large.show();
  large.view()->getScaleRange(after, afterMax);
  // To show 20000 units in a 300 pixel high view the scale has to drop to about 0.015, so the
  // minimum moves down to allow it; the maximum is not touched.
  EXPECT_LT(after, minimum);
  EXPECT_EQ(afterMax, maximum);
}

TEST_F(GraphicsWidgetTest, ReorderIsOneStepOnlyWhenItMovedSomething)
{
  GraphicsWidget& tab = loadedTab(storeMain());
  const NodeId b = node(tab, "b");
  const QPointF arranged = tab.graphModel()->nodePosition(b);
  tab.reorder(true);
  // The tree is already in its arranged form after loading, so nothing moves and nothing is
  // recorded.
  EXPECT_EQ(undo(tab).count(), 0);

  tab.graphModel()->setNodePosition(b, arranged + QPointF(400, 300));
  // Records the move by hand, as setting a position through the model is not relied on to do so.
  // The stack then holds the move and the reordering, two steps.
  tab.graphModel()->saveUndoState(MOVE_NODE, b);
  tab.reorder(true);
  EXPECT_EQ(tab.graphModel()->nodePosition(b), arranged);
  ASSERT_EQ(undo(tab).count(), 2);
  EXPECT_EQ(undo(tab).text(1), "Reorder");
}

TEST_F(GraphicsWidgetTest, LayoutSwitchTurnsEveryNodeAndTheScene)
{
  GraphicsWidget& tab = loadedTab(storeMain());
  const BtGraphics::PortLayout loaded = tab.graphModel()->portLayout();
  const BtGraphics::PortLayout other =
      loaded == BtGraphics::PortLayout::Vertical ? BtGraphics::PortLayout::Horizontal : BtGraphics::PortLayout::Vertical;
  // the step records the state before a switch, when it differs from the last one
  for (const auto& [layout, steps] : {std::pair{other, 0}, std::pair{loaded, 1}}) {
    tab.setPortsLayout(layout);
    EXPECT_EQ(tab.graphModel()->portLayout(), layout);
    EXPECT_EQ(tab.scene()->portLayout(), layout);
    for (NodeId id : tab.graphModel()->allNodeIds()) {
      // Each node's geometry holds its own layout, so a switch that told just the model or the
      // scene would leave nodes with ports facing the wrong way.
      EXPECT_EQ(tab.graphModel()->getNodeInfo(id)->item->geometry().layout(), layout);
    }
    // The first switch finds the state unchanged since loading and records nothing. The second
    // finds the state left by the first, which differs, and so makes one step.
    EXPECT_EQ(undo(tab).count(), steps);
  }
}

TEST_F(GraphicsWidgetTest, WidgetsAddedToTheSceneWaitHiddenAboveTheNodes)
{
  GraphicsWidget& tab = makeTab();
  auto* label = new QLabel("breakpoint");
  QGraphicsProxyWidget* proxy = tab.addWidgetToScene(label);
  ASSERT_TRUE(proxy);
  EXPECT_EQ(proxy->widget(), label);
  EXPECT_EQ(proxy->scene(), tab.scene());
  // High enough to cover the nodes; the widget stays invisible until its owner shows it.
  EXPECT_EQ(proxy->zValue(), 50);
  EXPECT_FALSE(proxy->isVisible());
}

// ---------------------------------------------------------------------------
// Error banner

TEST_F(GraphicsWidgetTest, BannerListsTheErrorsInOrderOfValue)
{
  GraphicsWidget& tab = makeTab();
  EXPECT_TRUE(tab.errorText().isEmpty());
  tab.addError(SELF_REFERENCE);
  EXPECT_EQ(tab.errorText(), "This tree references itself (infinite recursion)");
  // Added second but listed first: the text follows the values of the errors and not the order in
  // which they were raised.
  tab.addError(NODE_NOT_CONNECTED);
  const QString both = "One or more nodes are not connected.\nThis tree references itself (infinite recursion)";
  EXPECT_EQ(tab.errorText(), both);
  // The errors form a set, so raising the same one again adds no second line.
  tab.addError(SELF_REFERENCE);
  EXPECT_EQ(tab.errorText(), both);

  // Removing an error that was not raised changes nothing.
  tab.removeError(CIRCULAR_DEPENDENCY);
  EXPECT_EQ(tab.errorText(), both);
  tab.removeError(NODE_NOT_CONNECTED);
  EXPECT_EQ(tab.errorText(), "This tree references itself (infinite recursion)");
  tab.removeError(SELF_REFERENCE);
  EXPECT_TRUE(tab.errorText().isEmpty());
}

TEST_F(GraphicsWidgetTest, AnUnconnectedNodeRaisesTheBannerAndConnectingItClearsIt)
{
  GraphicsWidget& tab = loadedTab(storeMain());
  EXPECT_TRUE(tab.errors().empty());
  // the model judges the tree once edits pause
  QSignalSpy judged(tab.graphModel(), &BehaviorTreeInstanceGraphModel::treeValidityChanged);
  // The spy exists before the edit, so the verdict cannot slip past unseen. Each wait below covers
  // one verdict and gives up after five seconds.
  emit tab.scene()->disconnectRequested(node(tab, "b"), BtGraphics::PortType::In);
  ASSERT_TRUE(judged.wait(5000));
  EXPECT_EQ(tab.errors(), std::set<TreeError>{NODE_NOT_CONNECTED});
  // Restores the link that was taken away, which brings the node back under the root and clears
  // the error with the next verdict.
  emit tab.scene()->connectionAttempted(node(tab, "top"), node(tab, "b"));
  ASSERT_TRUE(judged.wait(5000));
  EXPECT_TRUE(tab.errors().empty());
}

TEST_F(GraphicsWidgetTest, BannerColoursFollowTheThemeExactly)
{
  const struct
  {
    const char* theme;
    // The comparison is case sensitive: "light" gets the bright yellow, while "Light" gets the
    // same colour as "dark".
    const char* background;
  } cases[] = {{"light", "rgb(255, 193, 7)"}, {"Light", "rgb(180, 130, 60)"}, {"dark", "rgb(180, 130, 60)"}};
  GraphicsWidget& tab = makeTab();
  auto* banner = tab.findChild<QLabel*>("errorBanner");
  ASSERT_TRUE(banner);
  for (const auto& test : cases) {
    SCOPED_TRACE(test.theme);
    QSettings().setValue("Settings::node_editor_theme", test.theme);
    // The tab reads the setting again on this call, so one tab can serve all three themes.
    tab.onStyleUpdated();
    EXPECT_TRUE(banner->styleSheet().contains(QString("background-color: %1;").arg(test.background)));
  }
}

// ---------------------------------------------------------------------------
// Copy and paste

class GraphicsWidgetClipboardTest : public GraphicsWidgetTest
{
protected:
  // The nodes of the tab that `before` lacks.
  static std::vector<NodeId> added(const GraphicsWidget& tab, const std::unordered_set<NodeId>& before)
  {
    // The ids come in the order of the model's set, which says nothing about parent or child;
    // callers with two new nodes must test both ways round.
    std::vector<NodeId> ids;
    for (NodeId id : tab.graphModel()->allNodeIds()) {
      if (!before.contains(id)) {
        ids.push_back(id);
      }
    }
    return ids;
  }

  // Pastes the clipboard off the canvas; the one new node's position.
  static QPointF pasteOffCanvas(GraphicsWidget& tab)
  {
    const auto before = tab.graphModel()->allNodeIds();
    // No position means that the pointer is off the canvas, which makes the tab place the nodes by
    // its own running offset.
    tab.pasteFrom(QApplication::clipboard()->mimeData(), std::nullopt);
    const auto ids = added(tab, before);
    EXPECT_EQ(ids.size(), 1u);
    // The expectation above does not stop the helper, so an empty result is caught here before
    // front() is used on it.
    return ids.empty() ? QPointF() : tab.graphModel()->nodePosition(ids.front());
  }
};

TEST_F(GraphicsWidgetClipboardTest, CopyWritesTheFormAndNamesTheFirstNode)
{
  GraphicsWidget& tab = loadedTab(storeMain());
  QApplication::clipboard()->setText("kept");
  // Nothing is selected, so the copy must leave the clipboard as it was.
  tab.onCopy();
  EXPECT_EQ(QApplication::clipboard()->text(), "kept");

  // The instance now bears the same name as its model, so the text below is just "Act", without
  // the model in brackets as in "b [Act]".
  tab.graphModel()->getNodeInfo(node(tab, "a"))->instance->instance_name = "Act";
  tab.scene()->setNodeSelected(node(tab, "b"), true);
  tab.onCopy();
  const QMimeData* data = QApplication::clipboard()->mimeData();
  EXPECT_EQ(data->text(), "b [Act]");
  EXPECT_EQ(QString::fromUtf8(data->data("source")), tab.loadedTree().toFullName());
  EXPECT_TRUE(NodeClipboard::snapshot(data)->contains("nodes"));

  auto menu = tab.buildNodeContextMenu(node(tab, "Act"));
  // The menu copies the node it was opened on, although "b" is still the selected one.
  Entry(*menu, "&Copy")->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "Act");
}

TEST_F(GraphicsWidgetClipboardTest, RepeatedPastesMoveOnAndEachIsOneStep)
{
  const TreeID idA = storeMain();
  const TreeID idB = store("<BehaviorTree ID='Other'><Seq name='s'><Act name='x'/></Seq></BehaviorTree>", "/trees/b.xml");
  GraphicsWidget& a = loadedTab(idA);
  GraphicsWidget& b = loadedTab(idB);
  const QPointF copied = a.graphModel()->nodePosition(node(a, "b"));
  a.scene()->setNodeSelected(node(a, "b"), true);
  a.onCopy();

  for (int i = 1; i <= 3; ++i) {
    // Each paste moves on by another 50 units both ways, so the copies land at 50, 100 and 150
    // from the original and do not cover each other.
    EXPECT_EQ(pasteOffCanvas(a), copied + QPointF(50, 50) * i);
  }
  EXPECT_EQ(undo(a).count(), 3);
  EXPECT_EQ(undo(a).text(2), "Add node");

  // In a tab of another tree there is no original to cover, so the first paste keeps the copied
  // position and the offset starts with the second.
  EXPECT_EQ(pasteOffCanvas(b), copied);
  EXPECT_EQ(pasteOffCanvas(b), copied + QPointF(50, 50));

  // at the pointer: the offsets are neither read nor moved on
  const auto before = b.graphModel()->allNodeIds();
  b.pasteFrom(QApplication::clipboard()->mimeData(), QPointF(-700, 900));
  const auto atPoint = added(b, before);
  ASSERT_EQ(atPoint.size(), 1u);
  EXPECT_EQ(b.graphModel()->nodePosition(atPoint.front()), QPointF(-700, 900));
  // The third paste off the canvas in this tab, hence twice 50. Had the paste at the pointer
  // counted, it would be 150.
  EXPECT_EQ(pasteOffCanvas(b), copied + QPointF(100, 100));

  // a new copy starts over
  a.onCopy();
  // The fourth paste of the old copy would have landed at 200; copying again sets the offset back
  // to its start.
  EXPECT_EQ(pasteOffCanvas(a), copied + QPointF(50, 50));
}

TEST_F(GraphicsWidgetClipboardTest, PasteGoesToThePointerWhenItIsOverTheCanvas)
{
  GraphicsWidget& tab = loadedTab(storeMain());
  showInWindow({&tab});
  tab.scene()->setNodeSelected(node(tab, "b"), true);
  tab.onCopy();
  const QPointF copied = tab.graphModel()->nodePosition(node(tab, "b"));

  const QPoint inside(60, 50);
  // onPaste reads the real cursor position, so the cursor has to be moved before the call and the
  // tab has to be on screen.
  QCursor::setPos(tab.view()->viewport()->mapToGlobal(inside));
  auto before = tab.graphModel()->allNodeIds();
  tab.onPaste();
  auto pasted = added(tab, before);
  ASSERT_EQ(pasted.size(), 1u);
  const QPointF atPointer = tab.graphModel()->nodePosition(pasted.front());
  // a single node's base position is its own
  EXPECT_EQ(atPointer, tab.view()->mapToScene(inside));

  // Twenty pixels outside the top left corner of the viewport, so the paste falls back to the
  // running offset.
  QCursor::setPos(tab.view()->viewport()->mapToGlobal(QPoint(-20, -20)));
  before = tab.graphModel()->allNodeIds();
  tab.onPaste();
  pasted = added(tab, before);
  ASSERT_EQ(pasted.size(), 1u);
  // the first off-canvas paste: the offset was not moved on by the paste at the pointer
  EXPECT_EQ(tab.graphModel()->nodePosition(pasted.front()), copied + QPointF(50, 50));
}

TEST_F(GraphicsWidgetClipboardTest, OnlySelectedConnectionsAreCopied)
{
  GraphicsWidget& tab = loadedTab(storeMain());
  const NodeId mid = node(tab, "mid");
  const NodeId a = node(tab, "a");
  for (const bool withConnection : {false, true}) {
    SCOPED_TRACE(withConnection);
    tab.scene()->clearSelection();
    tab.scene()->setNodeSelected(mid, true);
    tab.scene()->setNodeSelected(a, true);
    for (QGraphicsItem* item : tab.scene()->items()) {
      if (auto* connection = dynamic_cast<BtGraphics::BtConnectionItem*>(item)) {
        // Selecting both ends does not count as selecting the link. It is set here by hand, and
        // cleared on all other connections.
        connection->setSelected(withConnection && connection->connectionId() == ConnectionId{mid, a});
      }
    }
    tab.onCopy();
    const auto before = tab.graphModel()->allNodeIds();
    // What the first round pasted stays in the graph, so the new nodes of the second round are
    // told apart by the ids taken just before.
    tab.pasteFrom(QApplication::clipboard()->mimeData(), std::nullopt);
    const auto pasted = added(tab, before);
    ASSERT_EQ(pasted.size(), 2u);
    EXPECT_EQ(tab.graphModel()->connectionExists({pasted[0], pasted[1]}) ||
                  tab.graphModel()->connectionExists({pasted[1], pasted[0]}),
              withConnection);
  }
}

TEST_F(GraphicsWidgetClipboardTest, ClipboardOfOtherProgramsPastesNothing)
{
  GraphicsWidget& tab = loadedTab(storeMain());
  // Plain text that even looks like a tree is not the tab's own clipboard form, so the paste must
  // add no node and record no step.
  QApplication::clipboard()->setText("<BehaviorTree/>");
  const auto before = tab.graphModel()->allNodeIds();
  tab.onPaste();
  EXPECT_EQ(tab.graphModel()->allNodeIds(), before);
  EXPECT_EQ(undo(tab).count(), 0);
}

}  // namespace
