// User stories through the whole Editor as the program builds it: the main
// window with its controllers and the Editor mode, on copies of the shipped
// example trees.
#include <algorithm>
#include <QMenu>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGraphicsItem>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QStringListModel>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <bt_graphics/BtConnectionItem.h>
#include <bt_graphics/BtConnectionStyle.h>
#include <bt_graphics/BtGraphicsView.h>
#include <bt_graphics/BtNodeItem.h>
#include <bt_graphics/BtNodeStyle.h>
#include <bt_graphics/BtViewStyle.h>

#include "../desktop_run.h"
#include "../message_capture.h"
#include "../../common/run_queued_events.h"
#include "../modal_answers.h"
#include "../saved_styles.h"
#include "behaviortreegraphmodel.h"
#include "data_controller.h"
#include "editor/editor_mode.h"
#include "editor/ports_dictionary.h"
#include "editor/widgets/nodes_tree_model.h"
#include "editor/widgets/project_widget.h"
#include "mainwindow.h"
#include "utils/stylesheet.h"
#include "view_controller.h"
#include "widgets/dialog_test_support.h"
#include "widgets/drop_graphics_scene.h"
#include "widgets/graphic_node_widget.h"
#include "widgets/node_face.h"
#include "widgets/graphicsview.h"
#include "widgets/node_search_widget.h"
#include "widgets/port_edit.h"
#include "widgets/split_tab_widget.h"
#include "widgets/split_widget.h"

namespace {

using NodeId = BtGraphics::NodeId;
using Graph = BehaviorTreeInstanceGraphModel;

// Returns true as soon as done() holds and false after five seconds. The event loop runs between
// the checks, so queued work and timers of the window proceed meanwhile. Nodes may come and go
// while it waits, so a condition should look up what it needs on each call instead of holding an
// id or item found earlier.
bool WaitFor(const std::function<bool()>& done)
{
  return QTest::qWaitFor(done, 5000);
}


// The warnings of the log, without the offscreen platform's own notes.
QStringList Warnings(const MessageCapture& log)
{
  QStringList texts;
  for (const auto& [type, text] : log.messages()) {
    // Debug messages have the lowest value of the type and are dropped here. The tests compare the
    // list with an empty one, so a failure prints the texts that were logged.
    if (type >= QtWarningMsg && !text.contains("propagateSizeHints")) {
      texts << text;
    }
  }
  return texts;
}

// Each test gets its own window, settings and temporary folder. A story acts on the canvas through
// the graph model, keys or signals, and then checks up to three places: the canvas with node() and
// port(), the stored trees with storedNames() and storedPort(), and the disk with read(). Edits
// reach the store later than the canvas, so they are wrapped in written(), which waits for that
// step. A check of the store straight after an unwrapped edit could see the old tree.
class EditorWorkflowTest : public ::testing::Test
{
protected:
  EditorWorkflowTest()
  {
    // The settings are emptied before the window is built, so nothing left by an earlier test can
    // reach its constructor. The telemetry value has to come after the clear, which would erase
    // it.
    QSettings().clear();
    QSettings().setValue("Settings::allow_telemetry", false);
    window = std::make_unique<MainWindow>();
    window->resize(1400, 800);
    window->show();
    // Keyboard focus and shortcuts work only in the active window. Without this the key clicks of
    // the tests could go nowhere, because no window manager needs to be there to activate it.
    QApplication::setActiveWindow(window.get());
    // The three objects are found by type among the descendants of the window, which owns them.
    // The pointers are plain and dangle once the window is reset.
    editor = window->findChild<EditorMode*>();
    views = window->findChild<ViewController*>();
    data = window->findChild<DataController*>();
  }

  ~EditorWorkflowTest() override
  {
    // The order matters. The window goes first, then the objects that were marked with
    // deleteLater() on the way, which would otherwise wait for an event loop that no longer runs.
    // The settings are cleared last, so that whatever is written while the window closes is erased
    // too. A test may already have reset the window, in which case this reset does nothing.
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QSettings().clear();
    // The completion list is process-wide: the next test starts without it.
    PortsDictionary::Instance()->completerDictionary()->setStringList({});
  }

  // A copy of the shipped example in the temporary folder.
  QString example(const QString& name) const
  {
    // The examples are found relative to the folder in VIRELLE_TEST_DATA, so that variable has to
    // be set for the test run.
    const QString source = QDir(qEnvironmentVariable("VIRELLE_TEST_DATA")).filePath("../../examples/" + name);
    const QString target = dir.filePath(name);
    // QFile::copy() does not overwrite an existing file. Removing the target first lets a test
    // that loops over cases call this again and start each case from the unedited example.
    QFile::remove(target);
    EXPECT_TRUE(QFile::copy(source, target)) << source.toStdString();
    return target;
  }

  static QByteArray read(const QString& file)
  {
    QFile input(file);
    // A file that can't be opened reads as empty, so a missing file shows up as a failed
    // contains() check. Two missing files would compare as equal.
    return input.open(QIODevice::ReadOnly) ? input.readAll() : QByteArray();
  }

  // Null when the view container is of another type. The tests use the result without a check, so
  // they rely on the container being a SplitWidget.
  SplitWidget* split() const { return qobject_cast<SplitWidget*>(views->graphicViews()); }
  GraphicsWidget* current() const { return views->currentGraphicsWidget(); }
  // Null when no tab is open. It is looked up on each call, so it follows the current tab; a
  // reference kept from an earlier call stays with the tree it was taken from.
  Graph* graph() const { return current() ? current()->graphModel() : nullptr; }

  // The node of the graph (its own tree, or an expanded copy when asked)
  // with that instance name, else the first with that model.
  static NodeId node(const Graph& graph, const std::string& name, bool copies = false)
  {
    // Two passes, so that an instance name wins over a model name wherever the two nodes stand in
    // the graph. With a single pass a node whose model is called the same could be returned before
    // the one that carries the name. Several nodes of one model give the first in the order of
    // allNodeIds().
    for (const bool byModel : {false, true}) {
      for (const NodeId id : graph.allNodeIds()) {
        const auto* info = graph.getNodeInfo(id);
        // The flag has to match exactly: a search for copies skips the tree's own nodes, and a
        // search without copies skips the nodes of expanded subtrees. This keeps "back off" in
        // Patrol from being found before Recover is expanded.
        if (!info || info->is_subtree_child != copies) {
          continue;
        }
        if ((byModel ? info->model()->name : info->instance->instance_name) == name) {
          return id;
        }
      }
    }
    return BtGraphics::InvalidNodeId;
  }

  static std::string port(const Graph& graph, NodeId id, const std::string& portName)
  {
    const auto* info = graph.getNodeInfo(id);
    const auto& ports = info->model()->ports;
    // Names come from the model and values from the instance, paired by index. The loop stops at
    // the shorter list. The marker returned below differs from an empty string, so a port without
    // a value can be told from a port that does not exist. The id must be valid, as the node's
    // info is used unchecked.
    for (size_t i = 0; i < ports.size() && i < info->instance->port_values.size(); i++) {
      if (ports[i].name == portName) {
        return info->instance->port_values[i];
      }
    }
    return "<no port>";
  }

  // Types into the node's port field and leaves it, as the user does.
  static void typePort(const Graph& graph, NodeId id, const std::string& portName, const QString& text)
  {
    const auto* info = graph.getNodeInfo(id);
    const auto& ports = info->model()->ports;
    const auto found = std::ranges::find(ports, portName, &virelle::PortModel::name);
    // A failed assertion leaves only this function, not the test. The caller then typically
    // reports a missing write-back as well, since nothing was typed.
    ASSERT_NE(found, ports.end());
    const auto row = static_cast<int>(found - ports.begin());
    NodeFace* face = NodeFace::of(info->face);
    // The editor's fields are indexed with the port's row in the model, so this depends on one
    // PortEdit for each port, in the order of the ports. For the third port, row is 2 and at least
    // three fields are required.
    const auto edits = face->openEditor(row)->findChildren<PortEdit*>();
    ASSERT_LT(row, edits.size());
    edits[row]->setPlainText(text);
    // Closing the editor stands for the user leaving the field. The callers wait for the tree
    // update only after this step.
    face->closeEditor();
  }

  // Waits for the tab's edit to reach the stored tree.
  ::testing::AssertionResult written(const std::function<void()>& edit)
  {
    // The spy has to be connected before the edit runs, because the signal may come while edit()
    // is still executing. In that case the list is no longer empty and the wait is skipped;
    // waiting then would need a second signal and could time out. One signal is enough, however
    // many changes the edit makes. The message belongs to the failure alone, since << binds
    // tighter than ?:.
    QSignalSpy updated(views, &ViewController::treeUpdated);
    edit();
    return !updated.isEmpty() || updated.wait(5000) ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "no write-back";
  }

  std::vector<std::string> storedNames(const TreeID& id) const
  {
    // Reads the stored tree, not the canvas, so a change that was not written back is absent here.
    // A node without an instance name appears under its model's name, which is how the tests count
    // "AlwaysSuccess". An unknown tree gives an empty list.
    std::vector<std::string> names;
    if (const auto tree = data->findTree(id, true)) {
      for (const auto& instance : tree->nodes) {
        names.push_back(instance->instance_name.empty() ? instance->model->name : instance->instance_name);
      }
    }
    return names;
  }

  // Drags the palette's entry of the model onto the current tab's canvas
  // and drops it at that point of the viewport.
  bool dropFromPalette(const QString& model, QPoint at)
  {
    auto* palette = window->findChild<NodesTreeModel*>();
    const QModelIndexList found =
        palette ? palette->match(palette->index(0, 0), NodesTreeModel::ModelNameID, model, 1,
                                 Qt::MatchExactly | Qt::MatchRecursive)
                : QModelIndexList();
    if (found.isEmpty()) {
      return false;
    }
    // Called through the base class, where mimeData() is public. The caller owns the returned
    // object, and the events below only point to it, so it has to outlive all three of them.
    std::unique_ptr<QMimeData> mime(static_cast<QAbstractItemModel*>(palette)->mimeData(found));
    QWidget* viewport = current()->view()->viewport();
    // Enter, move and drop come in the order of a real drag, because a graphics view prepares its
    // drag state on the enter and builds on it afterwards. They go to the viewport, whose
    // coordinates the point is in. The result tells whether the drop was accepted, not whether a
    // node appeared, so the test looks for the node itself.
    QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &move);
    QDropEvent drop(at, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &drop);
    return drop.isAccepted();
  }

  // The Editor's "Save Current File" (Ctrl+S).
  QAction* saveAction() const
  {
    for (QAction* action : editor->shortcutActions()) {
      if (action->shortcut() == QKeySequence("Ctrl+S")) {
        return action;
      }
    }
    return nullptr;
  }

  // Edits "back off" of the subtree in its own tab, shows the tree of
  // `patrol` again and waits for its expanded copy to show the edit.
  bool copyFollowsEditOf(const TreeID& subtree, Graph& patrol)
  {
    views->onTreeShowRequested(subtree);
    // The subtree must be expanded in patrol beforehand and its speed must not be "0.2" yet. With
    // the value already there, the copy would match without having followed anything.
    if (!written([&] { typePort(*graph(), node(*graph(), "back off"), "speed", "0.2"); })) {
      return false;
    }
    views->onTreeShowRequested(patrol.loadedTree());
    // The comparison makes sure that the tab still shows the same model object, as the lambda
    // reads from that one. The copy is looked up anew on each poll, since an update may rebuild it
    // under another id.
    return graph() == &patrol && WaitFor([&] {
      const NodeId copy = node(patrol, "back off", true);
      return copy != BtGraphics::InvalidNodeId && port(patrol, copy, "speed") == "0.2";
    });
  }

  // Opens the example with Recover in the left pane and Patrol, current, in the right one.
  bool openInTwoPanes(const QString& file)
  {
    if (!window->loadFile(file).success) {
      return false;
    }
    // Patrol is shown last, so its tab is the current one when the index is handed to the split.
    // That tab moves to the new pane and Recover stays behind in the old one.
    views->onTreeShowRequested(TreeID(file, "Recover"));
    views->onTreeShowRequested(TreeID(file, "Patrol"));
    split()->onSplitRequested(split()->mainTabWidget(), 1, split()->mainTabWidget()->currentIndex());
    return split()->tabWidgets().size() == 2;
  }

  // Expands the SubTree node of Recover in the graph and waits for its copy.
  static bool expandRecover(Graph& graph)
  {
    // Works on the node in the tree itself and waits for a node marked as a subtree child. The
    // expansion may finish after the call returns, so the callers can use the copy only once this
    // has returned true.
    graph.onNodeExpanded(node(graph, "Recover"));
    return WaitFor([&] { return node(graph, "back off", true) != BtGraphics::InvalidNodeId; });
  }

  // A port value of the stored tree's node with that instance name.
  std::string storedPort(const TreeID& id, const std::string& name, const std::string& portName) const
  {
    // The counterpart of port() for the stored tree: it shows what was written back, not what the
    // canvas displays. A missing tree, node or port all give the same marker, so "<no port>" can
    // also mean that the whole tree is gone.
    if (const auto tree = data->findTree(id, true)) {
      for (const auto& instance : tree->nodes) {
        const auto& ports = instance->model->ports;
        // The name is part of the loop condition, so nodes with another name end the loop at once.
        // Only instance names count here; unlike node(), there is no fallback to the model.
        for (size_t i = 0; instance->instance_name == name && i < ports.size(); i++) {
          if (ports[i].name == portName && i < instance->port_values.size()) {
            return instance->port_values[i];
          }
        }
      }
    }
    return "<no port>";
  }

  QList<GraphicsWidget*> allViews() const
  {
    QList<GraphicsWidget*> all;
    views->forEachGraphicsWidget([&](GraphicsWidget* view) { all << view; });
    return all;
  }

  // Declared before the window and therefore destroyed after it, so the files still exist while
  // the window closes.
  QTemporaryDir dir;
  std::unique_ptr<MainWindow> window;
  EditorMode* editor = nullptr;
  ViewController* views = nullptr;
  DataController* data = nullptr;
};

// Follows a few edits through canvas, store and disk. The undo count is taken relative to the
// moment after the first edit, so the test does not depend on how many steps typing a port value
// adds.
TEST_F(EditorWorkflowTest, AnExampleEditedUndoneRedoneSavedAndReopenedKeepsTheEdits)
{
  const QString file = example("patrol.xml");
  ASSERT_TRUE(window->loadFile(file).success);
  const TreeID patrol(file, "Patrol");
  ASSERT_EQ(views->currentTreeId(), patrol);
  EXPECT_EQ(split()->mainTabWidget()->count(), 1);
  ASSERT_NE(graph(), nullptr);
  Graph& tree = *graph();

  // a port value typed into the node
  const NodeId drive = node(tree, "drive");
  ASSERT_TRUE(written([&] { typePort(tree, drive, "speed", "0.5"); }));
  EXPECT_EQ(port(tree, drive, "speed"), "0.5");

  // a node dragged from the palette onto the canvas, then connected to the root sequence
  const NodeId sequence = node(tree, "patrol round");
  const int before = tree.undoStack().count();
  // The drop is not wrapped in written(): a node without a parent makes the tree invalid, and an
  // invalid tree is not stored. The update comes only with the connection below, whose first
  // argument is the parent and whose second is the child.
  ASSERT_TRUE(dropFromPalette("AlwaysSuccess", QPoint(600, 600)));
  const NodeId added = node(tree, "AlwaysSuccess");
  ASSERT_NE(added, BtGraphics::InvalidNodeId);
  EXPECT_EQ(tree.undoStack().count(), before + 1);
  ASSERT_TRUE(written([&] { emit current()->scene()->connectionAttempted(sequence, added); }));
  EXPECT_EQ(tree.undoStack().count(), before + 2);
  EXPECT_EQ(std::ranges::count(storedNames(patrol), "AlwaysSuccess"), 1);

  // two siblings swapped on the canvas
  const NodeId battery = node(tree, "battery check");
  const NodeId sleep = node(tree, "Sleep");
  // The first position is saved before it is overwritten; otherwise both nodes would end up in the
  // same place. Both moves share one wait, as a single write-back is enough.
  ASSERT_TRUE(written([&] {
    const QPointF place = tree.nodePosition(battery);
    tree.setNodePosition(battery, tree.nodePosition(sleep));
    tree.setNodePosition(sleep, place);
  }));

  // undone step by step: without its connection the tree is invalid and
  // stays stored as it was until the dropped node goes too
  current()->undoAction()->trigger();
  // The two undos are expected to take back the connection and then the drop, so the swap above
  // must not count as an undo step of its own. After the first undo the node has no parent. That
  // step produces errors instead of an update, and waiting for one would only time out.
  EXPECT_FALSE(current()->errors().empty());
  ASSERT_TRUE(written([&] { current()->undoAction()->trigger(); }));
  EXPECT_EQ(node(*graph(), "AlwaysSuccess"), BtGraphics::InvalidNodeId);
  EXPECT_EQ(std::ranges::count(storedNames(patrol), "AlwaysSuccess"), 0);
  EXPECT_TRUE(current()->errors().empty());
  // The mirror of the undos: the first redo brings the unconnected node back and writes nothing,
  // the second restores its connection and stores the tree.
  current()->redoAction()->trigger();
  ASSERT_TRUE(written([&] { current()->redoAction()->trigger(); }));
  EXPECT_NE(node(*graph(), "AlwaysSuccess"), BtGraphics::InvalidNodeId);
  EXPECT_EQ(std::ranges::count(storedNames(patrol), "AlwaysSuccess"), 1);

  // saved, closed and opened again
  QAction* save = saveAction();
  ASSERT_NE(save, nullptr);
  // Taken before the project is closed, because the store is compared with it after the file has
  // been loaded again. Both sides come from the store, so this also compares the order of the
  // nodes.
  const std::vector<std::string> saved = storedNames(patrol);
  save->trigger();
  const QByteArray text = read(file);
  EXPECT_TRUE(text.contains("speed=\"0.5\"")) << text.toStdString();
  EXPECT_TRUE(text.contains("<AlwaysSuccess")) << text.toStdString();
  ASSERT_TRUE(editor->closeProject(false));
  EXPECT_EQ(allViews().size(), 0);
  ASSERT_TRUE(window->loadFile(file).success);
  EXPECT_EQ(storedNames(patrol), saved);
  ASSERT_NE(graph(), nullptr);
  EXPECT_EQ(port(*graph(), node(*graph(), "drive"), "speed"), "0.5");
}

// Uses the list of recently loaded files, which must hold one absolute path however the file was
// named when it was opened.
TEST_F(EditorWorkflowTest, AFileOpenedByARelativePathIsRememberedByItsAbsolutePath)
{
  const QString file = example("patrol.xml");
  const QString before = QDir::currentPath();
  QDir::setCurrent(dir.path());
  const bool opened = window->loadFile("patrol.xml").success;
  // The current folder belongs to the whole process. It is restored before the assertion, since a
  // failed assertion leaves the test at once and later tests would then run in a temporary folder
  // that has been deleted.
  QDir::setCurrent(before);
  ASSERT_TRUE(opened);
  EXPECT_EQ(views->currentTreeId(), TreeID(file, "Patrol"));
  EXPECT_EQ(QSettings().value("Editor.recentlyLoadedDatafile").toStringList(), QStringList({file}));

  // opened again by its absolute path, it is the same entry
  ASSERT_TRUE(window->loadFile(file).success);
  EXPECT_EQ(QSettings().value("Editor.recentlyLoadedDatafile").toStringList(), QStringList({file}));
}

TEST_F(EditorWorkflowTest, AnExpandedSubtreeFollowsTheEditsOfItsOwnTab)
{
  const QString file = example("patrol.xml");
  ASSERT_TRUE(window->loadFile(file).success);
  Graph* patrol = graph();
  ASSERT_NE(patrol, nullptr);

  ASSERT_TRUE(expandRecover(*patrol));
  // The copy starts with the shipped value 0.3. The edit below uses 0.2, so finding that value in
  // the copy proves that the change came across from the other tab.
  EXPECT_EQ(port(*patrol, node(*patrol, "back off", true), "speed"), "0.3");

  // the subtree edited in a tab of its own
  views->onTreeShowRequested(TreeID(file, "Recover"));
  ASSERT_EQ(views->currentTreeId(), TreeID(file, "Recover"));
  Graph& recover = *graph();
  ASSERT_TRUE(written([&] { typePort(recover, node(recover, "back off"), "speed", "0.2"); }));

  views->onTreeShowRequested(TreeID(file, "Patrol"));
  ASSERT_EQ(graph(), patrol);
  // The copy is checked only once Patrol is shown again, and with a wait, because the update may
  // come after the tab change.
  EXPECT_TRUE(WaitFor([&] {
    const NodeId copy = node(*patrol, "back off", true);
    return copy != BtGraphics::InvalidNodeId && port(*patrol, copy, "speed") == "0.2";
  }));

  // collapsed again, the copy goes and the tree is as stored
  patrol->onNodeCollapsed(node(*patrol, "Recover"));
  EXPECT_TRUE(WaitFor([&] { return node(*patrol, "back off", true) == BtGraphics::InvalidNodeId; }));
  // Patrol has eight nodes of its own. A higher number would mean that nodes of the expanded copy
  // had been stored as part of the tree.
  EXPECT_EQ(storedNames(TreeID(file, "Patrol")).size(), 8u);
}

TEST_F(EditorWorkflowTest, TwoPanesOfOneFileCloseCleanlyPaneByPaneAndWithTheProject)
{
  // Capturing starts before the file is loaded and is read after the window is gone, so warnings
  // from opening, closing and destruction all count.
  MessageCapture log;
  const QString file = example("patrol.xml");
  const TreeID patrol(file, "Patrol");
  ASSERT_TRUE(openInTwoPanes(file));
  SplitTabWidget* left = split()->tabWidgets().at(0);
  SplitTabWidget* right = split()->tabWidgets().at(1);
  EXPECT_EQ(views->currentTreeId(), patrol);
  // dropping the tree into the other pane brings its one tab to the front
  emit left->treeShowRequested(left, patrol);
  EXPECT_EQ(split()->widgetsWithTreeId(patrol).size(), 1);
  EXPECT_EQ(split()->mainTabWidget(), right);

  // an edit and an undo in the main pane while both panes are visible
  ASSERT_TRUE(written([&] { typePort(*graph(), node(*graph(), "drive"), "goal", "{home}"); }));
  EXPECT_EQ(storedPort(patrol, "drive", "goal"), "{home}");
  ASSERT_TRUE(written([&] { current()->undoAction()->trigger(); }));
  EXPECT_EQ(storedPort(patrol, "drive", "goal"), "{waypoint}");

  // Closing index 0 again and again works because the remaining tabs move up.
  while (right->count() > 0) {
    split()->closeTab(right, 0, true);
  }
  // Objects passed to deleteLater() live on until the event loop handles the request. Forcing it
  // here gives the pane time to disappear before the panes are counted, and brings out warnings
  // that appear only on destruction.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(split()->tabWidgets().size(), 1);
  EXPECT_EQ(views->currentTreeId(), TreeID(file, "Recover"));
  ASSERT_TRUE(editor->closeProject(false));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(allViews().isEmpty());
  // Destroyed inside the test, so that the log still records what happens. The pointers to the
  // editor, the views and the data must not be used after this.
  window.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Warnings(log), QStringList());
}

TEST_F(EditorWorkflowTest, AThemeChangeRestylesTheNodesAndConnectionsOfEveryOpenTree)
{
  SavedStyles saved;
  const QString file = example("patrol.xml");
  ASSERT_TRUE(window->loadFile(file).success);
  // the copy of an expanded subtree is restyled as well
  Graph* patrol = graph();
  ASSERT_TRUE(expandRecover(*patrol));
  views->onTreeShowRequested(TreeID(file, "Recover"));
  // The dark theme serves as a complete style, and only two colours are replaced with conspicuous
  // ones. An item that shows such a colour must have received the new style, since it can't have
  // had it before.
  const QString dark = ThemeJsonText("dark", ":/resources");
  QJsonObject root = QJsonDocument::fromJson(dark.toUtf8()).object();
  QJsonObject nodeStyle = root.value("NodeStyle").toObject();
  nodeStyle["ShadowColor"] = "#123456";  // locked copies keep their own background
  // toObject() returns a copy, so the changed part has to be put back into the root. Without this
  // the edit would be lost; the same goes for the connection style below.
  root["NodeStyle"] = nodeStyle;
  QJsonObject connectionStyle = root.value("ConnectionStyle").toObject();
  connectionStyle["NormalColor"] = "#654321";
  root["ConnectionStyle"] = connectionStyle;
  QSettings().setValue("Settings::node_editor_theme", "custom");
  QSettings().setValue("Settings::user_custom_style", QString::fromUtf8(QJsonDocument(root).toJson()));

  views->updateStyle(true);

  ASSERT_EQ(allViews().size(), 2);
  for (GraphicsWidget* view : allViews()) {
    // Nodes may be restyled after the call returns, so they are polled, and the items are fetched
    // again each time. Items of other kinds give a null cast and pass. The connections are checked
    // once afterwards, without a wait of their own.
    EXPECT_TRUE(WaitFor([&] {
      const auto items = view->scene()->items();
      return std::ranges::all_of(items, [](QGraphicsItem* item) {
        auto* node = qgraphicsitem_cast<BtGraphics::BtNodeItem*>(item);
        return !node || node->style().ShadowColor == QColor("#123456");
      });
    })) << view->loadedTree().treeName.toStdString();
    for (QGraphicsItem* item : view->scene()->items()) {
      if (auto* connection = qgraphicsitem_cast<BtGraphics::BtConnectionItem*>(item)) {
        EXPECT_EQ(connection->style().NormalColor, QColor("#654321")) << view->loadedTree().treeName.toStdString();
      }
    }
  }
}

TEST_F(EditorWorkflowTest, TheSearchBarStepsOverTheMatchesOfTwoTrees)
{
  const QString file = example("patrol.xml");
  ASSERT_TRUE(window->loadFile(file).success);
  QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
  auto* bar = window->findChild<NodeSearchWidget*>();
  ASSERT_NE(bar, nullptr);
  auto* filter = bar->findChild<QLineEdit*>("lineEditFilter");
  auto* counter = bar->findChild<QLabel*>("labelResults");
  ASSERT_NE(filter, nullptr);

  // "drive" in Patrol and "back off" in Recover both end in "e"/"off": search by type
  bar->findChild<QComboBox*>("comboBoxType")->setCurrentIndex(SearchData::NodeType);
  QTest::keyClicks(filter, "MoveTo");
  ASSERT_EQ(views->searchResults()->nodes.size(), 2u);

  QSet<QString> shown;
  // The order of the matches is not assumed. Each Return moves on by one, and after two steps both
  // trees must have been shown. The index counts from zero and the label from one: index 0 reads
  // "1/2".
  for (int step = 0; step < 2; step++) {
    QTest::keyClick(filter, Qt::Key_Return);
    shown.insert(views->currentTreeId().treeName);
    EXPECT_EQ(counter->text(), QString("%1/2").arg(views->searchResults()->currentIndex + 1));
  }
  EXPECT_EQ(shown, QSet<QString>({"Patrol", "Recover"}));
}

TEST_F(EditorWorkflowTest, ANewUntitledFileIsSavedAsANamedFile)
{
  editor->onEmptyFileRequested();
  ASSERT_NE(graph(), nullptr);
  const TreeID untitled = views->currentTreeId();
  // A path starting with ":/" lies in Qt's resources, which can't be written. Saving therefore has
  // to ask for a name, and the dialog is answered below.
  ASSERT_TRUE(untitled.filePath.startsWith(":/"));
  // a decorator put into the root's connection from the connection menu's road
  Graph& tree = *graph();
  const NodeId child = node(tree, "AlwaysSuccess");
  const auto parents = tree.connections(child, BtGraphics::PortType::In);
  // Exactly one connection leads into the child, which makes the begin() below valid. The Inverter
  // takes its place between the root and AlwaysSuccess.
  ASSERT_EQ(parents.size(), 1u);
  ASSERT_TRUE(written([&] { tree.insertNodeInConnection(*parents.begin(), "Inverter"); }));

  const QString target = dir.filePath("named.xml");
  // The answers have to be set up before the action is triggered: the dialog is modal, so
  // trigger() returns only after it has been closed.
  ModalAnswers answers({SaveAs(target)});
  saveAction()->trigger();
  EXPECT_EQ(answers.answered(), 1u);
  const QByteArray text = read(target);
  EXPECT_TRUE(text.contains("<Inverter>")) << text.toStdString();
  EXPECT_EQ(views->currentTreeId().filePath, target);
}

TEST_F(EditorWorkflowTest, AnExpandedSubtreeIsNeverSavedIntoTheTreeThatShowsIt)
{
  const QString file = example("patrol.xml");
  ASSERT_TRUE(window->loadFile(file).success);
  // The baseline is compared byte for byte, so the test also requires that loading and saving the
  // example changes nothing in its layout. The comparisons use std::string, which prints readable
  // text on a failure.
  const QByteArray original = read(file);
  Graph* patrol = graph();
  ASSERT_TRUE(expandRecover(*patrol));
  // the save writes the tab back first
  RunQueuedEvents();
  editor->saveTreeFile(file, file, false);
  EXPECT_EQ(read(file).toStdString(), original.toStdString());
  // reorder with the subtree expanded, then collapse: tree as stored
  current()->reorder(true);
  RunQueuedEvents();
  editor->saveTreeFile(file, file, false);
  EXPECT_EQ(read(file).toStdString(), original.toStdString());
}

TEST_F(EditorWorkflowTest, TheEditingKeysActInThePaneTheUserWorksIn)
{
  const QString file = example("patrol.xml");
  const TreeID patrol(file, "Patrol");
  ASSERT_TRUE(openInTwoPanes(file));
  QCoreApplication::processEvents();
  ASSERT_TRUE(written([&] { typePort(*graph(), node(*graph(), "drive"), "goal", "{home}"); }));
  // Typing a port value can leave the focus in the node's editor, where Ctrl+Z and Ctrl+S would
  // mean something else. The view gets the focus first, so the keys reach the tree.
  current()->view()->setFocus();
  QCoreApplication::processEvents();
  ASSERT_TRUE(written([&] { QTest::keyClick(current()->view()->viewport(), Qt::Key_Z, Qt::ControlModifier); }));
  EXPECT_EQ(storedPort(patrol, "drive", "goal"), "{waypoint}");
  ASSERT_TRUE(written([&] { typePort(*graph(), node(*graph(), "drive"), "goal", "{home}"); }));
  current()->view()->setFocus();
  QTest::keyClick(current()->view()->viewport(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(read(file).contains("{home}"));
  // the other pane's view
  GraphicsWidget* other = split()->tabWidgets().at(0)->currentWidget() ? qobject_cast<GraphicsWidget*>(split()->tabWidgets().at(0)->currentWidget()) : nullptr;
  ASSERT_NE(other, nullptr);
  // Only a click in the other pane makes it the current one; nothing calls the view controller
  // directly. The event processing afterwards lets the change of focus arrive before the current
  // tree is checked.
  QTest::mouseClick(other->view()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  QCoreApplication::processEvents();
  EXPECT_EQ(views->currentTreeId().treeName, "Recover");
  ASSERT_TRUE(written([&] { typePort(*graph(), node(*graph(), "back off"), "speed", "0.1"); }));
  other->view()->setFocus();
  ASSERT_TRUE(written([&] { QTest::keyClick(other->view()->viewport(), Qt::Key_Z, Qt::ControlModifier); }));
  // The undo must reach Recover alone: its speed goes back from 0.1 to 0.3, while the edit in
  // Patrol keeps "{home}". An undo sent to the wrong pane would fail one of these two checks.
  EXPECT_EQ(storedPort(TreeID(file, "Recover"), "back off", "speed"), "0.3");
  EXPECT_EQ(storedPort(patrol, "drive", "goal"), "{home}");
}

TEST_F(EditorWorkflowTest, AfterSaveAsTheTabsEditAndExpandTheNewFile)
{
  const QString file = example("patrol.xml");
  ASSERT_TRUE(window->loadFile(file).success);
  const QString target = dir.filePath("copy.xml");
  {
    // Limited to this block, so the prepared answer serves only the one dialog that the save
    // opens.
    ModalAnswers answers({SaveAs(target)});
    editor->onFileSaveRequested(file, true);
  }
  // The open tab is now identified by the new path. The edits and the expansion below use that
  // path, which shows that the tab, the store and the references between the trees all moved
  // together.
  EXPECT_EQ(views->currentTreeId(), TreeID(target, "Patrol"));
  EXPECT_TRUE(read(target).contains("main_tree_to_execute=\"Patrol\""));
  ASSERT_TRUE(written([&] { typePort(*graph(), node(*graph(), "drive"), "goal", "{home}"); }));
  EXPECT_EQ(storedPort(TreeID(target, "Patrol"), "drive", "goal"), "{home}");
  ASSERT_TRUE(written([&] { current()->undoAction()->trigger(); }));
  EXPECT_EQ(storedPort(TreeID(target, "Patrol"), "drive", "goal"), "{waypoint}");
  // expand the subtree in the renamed file
  Graph* patrol = graph();
  ASSERT_TRUE(expandRecover(*patrol));
  EXPECT_TRUE(copyFollowsEditOf(TreeID(target, "Recover"), *patrol));
  // the old path is gone from the store
  EXPECT_TRUE(data->getTreenamesByFile(file).isEmpty());
}

TEST_F(EditorWorkflowTest, SwitchingTheLayoutBackAndForthLeavesTheFileAsItWas)
{
  const QString file = example("patrol.xml");
  ASSERT_TRUE(window->loadFile(file).success);
  const QByteArray original = read(file);
  views->onTreeShowRequested(TreeID(file, "Recover"));
  // Two switches lead back to the layout of the start. The file is saved once with Recover current
  // and once with Patrol, because saving writes the open tab back first and either of them could
  // carry a changed layout into the file.
  views->switchLayout();
  RunQueuedEvents();
  views->switchLayout();
  RunQueuedEvents();
  editor->saveTreeFile(file, file, false);
  EXPECT_EQ(read(file).toStdString(), original.toStdString());
  views->onTreeShowRequested(TreeID(file, "Patrol"));
  RunQueuedEvents();
  editor->saveTreeFile(file, file, false);
  EXPECT_EQ(read(file).toStdString(), original.toStdString());
}

TEST_F(EditorWorkflowTest, RenamingAnExpandedSubtreeKeepsItsCopyAndItsReferences)
{
  const QString file = example("patrol.xml");
  ASSERT_TRUE(window->loadFile(file).success);
  Graph* patrol = graph();
  ASSERT_TRUE(expandRecover(*patrol));
  views->onTreeShowRequested(TreeID(file, "Recover"));
  auto* panel = window->findChild<ProjectWidget*>();
  // The signal is emitted as if the user had renamed the tree in the panel, so no dialog is
  // involved. Recover is the current tab here, and its id must change to the new name.
  emit panel->treeRenameRequested(file, "Recover", "Recovery");
  EXPECT_TRUE(WaitFor([&] { return views->currentTreeId() == TreeID(file, "Recovery"); }));
  views->onTreeShowRequested(TreeID(file, "Patrol"));
  EXPECT_TRUE(WaitFor([&] { return node(*patrol, "back off", true) != BtGraphics::InvalidNodeId; }));
  editor->saveTreeFile(file, file, false);
  const QByteArray text = read(file);
  // The name stands in two places in the file: at the node in Patrol that refers to the tree and
  // at the tree's own definition. Changing only one of them would leave a reference to nothing.
  EXPECT_TRUE(text.contains("<SubTree ID=\"Recovery\"")) << text.toStdString();
  EXPECT_TRUE(text.contains("<BehaviorTree ID=\"Recovery\">")) << text.toStdString();
  // edit the renamed subtree, expanded copy follows
  EXPECT_TRUE(copyFollowsEditOf(TreeID(file, "Recovery"), *patrol));
  MessageCapture log;
  ASSERT_TRUE(editor->closeProject(false));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Warnings(log), QStringList());
}

TEST_F(EditorWorkflowTest, NodesCopiedIntoAnotherTreeAreDeletedAndRestoredByKeys)
{
  const QString file = example("patrol.xml");
  ASSERT_TRUE(window->loadFile(file).success);
  Graph& patrol = *graph();
  GraphicsWidget* patrolView = current();
  // select "battery check" and copy it
  patrol.getNodeInfo(node(patrol, "battery check"))->item->setSelected(true);
  patrolView->view()->setFocus();
  QTest::keyClick(patrolView->view(), Qt::Key_C, Qt::ControlModifier);
  views->onTreeShowRequested(TreeID(file, "Recover"));
  Graph& recover = *graph();
  current()->view()->setFocus();
  const int before = recover.undoStack().count();
  QTest::keyClick(current()->view(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(recover.undoStack().count(), before + 1);
  EXPECT_NE(node(recover, "battery check"), BtGraphics::InvalidNodeId);
  // delete it again with the key
  for (QGraphicsItem* item : current()->scene()->selectedItems()) item->setSelected(false);
  recover.getNodeInfo(node(recover, "battery check"))->item->setSelected(true);
  QTest::keyClick(current()->view(), Qt::Key_Delete);
  EXPECT_EQ(node(recover, "battery check"), BtGraphics::InvalidNodeId);
  EXPECT_EQ(recover.undoStack().count(), before + 2);
  QTest::keyClick(current()->view()->viewport(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_NE(node(recover, "battery check"), BtGraphics::InvalidNodeId);
}

TEST_F(EditorWorkflowTest, SearchStepsOverTwoFilesAndSurvivesTheirClosing)
{
  const QString file = example("patrol.xml");
  const QString other = example("pick_and_place.xml");
  ASSERT_TRUE(window->loadFile(file).success);
  ASSERT_TRUE(window->loadFile(other).success);
  // The file loaded last becomes the current one. Each of the two files has one tab at this point,
  // though pressing Return may open further trees.
  EXPECT_EQ(views->currentTreeId(), TreeID(other, "PickAndPlace"));
  EXPECT_EQ(split()->mainTabWidget()->count(), 2);
  window->activateSearch();
  auto* bar = window->findChild<NodeSearchWidget*>();
  auto* filter = bar->findChild<QLineEdit*>("lineEditFilter");
  QTest::keyClicks(filter, "p");
  const size_t count = views->searchResults()->nodes.size();
  EXPECT_GT(count, 2u);
  QSet<QString> shown;
  // One Return for each match goes once through the whole list. The paths are collected in a set,
  // so the result must be 2 regardless of the order.
  for (size_t i = 0; i < count; i++) {
    QTest::keyClick(filter, Qt::Key_Return);
    shown.insert(views->currentTreeId().filePath);
  }
  EXPECT_EQ(shown.size(), 2);
  MessageCapture log;
  ASSERT_TRUE(editor->closeProject(false));
  // With the project closed, no result has a tree left to show. Stepping on and typing another
  // letter must both pass without a warning. The field then contains "pa" and is still in use when
  // the file is loaded again.
  QTest::keyClick(filter, Qt::Key_Return);
  QTest::keyClicks(filter, "a");
  QCoreApplication::processEvents();
  EXPECT_EQ(Warnings(log), QStringList());
  ASSERT_TRUE(window->loadFile(file).success);
  QTest::keyClick(filter, Qt::Key_Return);
  EXPECT_EQ(views->currentTreeId().filePath, file);
}

TEST_F(EditorWorkflowTest, AFileReloadedFromThePanelKeepsItsTabsWithWhatIsOnDisk)
{
  const QString file = example("patrol.xml");
  ASSERT_TRUE(window->loadFile(file).success);
  views->onTreeShowRequested(TreeID(file, "Recover"));
  views->onTreeShowRequested(TreeID(file, "Patrol"));
  Graph* patrol = graph();
  ASSERT_TRUE(expandRecover(*patrol));
  // changed by another program
  QFile disk(file);
  // WriteOnly empties the file as it opens, so the new text has to come from the shipped example
  // and not from this copy. 0.8 becomes 0.9 for "drive" and 0.3 becomes 0.4 for "back off", which
  // gives each of the two trees a change of its own.
  ASSERT_TRUE(disk.open(QIODevice::WriteOnly));
  disk.write(read(QDir(qEnvironmentVariable("VIRELLE_TEST_DATA")).filePath("../../examples/patrol.xml"))
                 .replace("speed=\"0.8\"", "speed=\"0.9\"")
                 .replace("speed=\"0.3\"", "speed=\"0.4\""));
  // Closed before the reload is requested, so that the buffered text is really on the disk when
  // the file is read.
  disk.close();

  emit window->findChild<ProjectWidget*>()->fileReloadRequest(file);

  ASSERT_EQ(allViews().size(), 2);
  EXPECT_EQ(split()->mainTabWidget()->count(), 2);
  ASSERT_EQ(views->currentTreeId(), TreeID(file, "Patrol"));
  // graph() is called anew in each poll, because a reload may give the tab another model. The
  // pointer taken before the reload is not used again for the same reason.
  EXPECT_TRUE(WaitFor([&] { return port(*graph(), node(*graph(), "drive"), "speed") == "0.9"; }));
  views->onTreeShowRequested(TreeID(file, "Recover"));
  EXPECT_EQ(port(*graph(), node(*graph(), "back off"), "speed"), "0.4");
}

TEST_F(EditorWorkflowTest, CompactViewARemovedSubtreeAndAFormatSwitchLeaveNoWarnings)
{
  MessageCapture log;
  const QString file = example("patrol.xml");
  ASSERT_TRUE(window->loadFile(file).success);
  const QByteArray original = read(file);
  Graph* patrol = graph();
  ASSERT_TRUE(expandRecover(*patrol));
  auto* compact = window->findChild<QToolButton*>("buttonCompact");
  ASSERT_NE(compact, nullptr);
  // The two clicks switch the compact view on and off again. The save must then give the original
  // bytes, which would not hold if the view had changed the tree.
  compact->click();
  RunQueuedEvents();
  compact->click();
  RunQueuedEvents();
  editor->saveTreeFile(file, file, false);
  EXPECT_EQ(read(file).toStdString(), original.toStdString());
  auto* panel = window->findChild<ProjectWidget*>();
  // the subtree removed from the panel while expanded in Patrol
  views->onTreeShowRequested(TreeID(file, "Recover"));
  // Recover is the current tab while it is removed, so its tab has to close and Patrol must take
  // over. The copy inside Patrol has to go as well, since the tree it was made from no longer
  // exists.
  emit panel->treeRemoved(TreeID(file, "Recover"));
  RunQueuedEvents();
  ASSERT_NE(graph(), nullptr);
  EXPECT_EQ(views->currentTreeId(), TreeID(file, "Patrol"));
  EXPECT_TRUE(WaitFor([&] { return node(*graph(), "back off", true) == BtGraphics::InvalidNodeId; }));
  // the format switched with the file open
  window->onFormatChangeRequested(BT::ARBRX_3);
  RunQueuedEvents();
  window->close();
  window.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Warnings(log), QStringList());
}

// Preferences, Version 3.x, OK: the Editor's unsaved-changes question decides.
TEST_F(EditorWorkflowTest, AFormatSwitchInThePreferencesClosesTheProjectOnceTheEditorAgrees)
{
  // On other platforms the test ends here and counts as passed without having checked anything.
  if (!RunsOnDesktop()) {  // where the unsaved-changes question is asked
    return;
  }
  struct Case
  {
    bool edited;
    QString answer;  // to the unsaved-changes question
    bool switched;
  };
  // The empty answer belongs to the unedited project, for which no question is expected. Only
  // "Cancel" keeps the old format.
  for (const Case& c : {Case{false, "", true}, Case{true, "Discard", true}, Case{true, "Save", true},
                        Case{true, "Cancel", false}}) {
    SCOPED_TRACE(c.answer.toStdString());
    const QString file = example("patrol.xml");
    ASSERT_TRUE(window->loadFile(file).success);
    if (c.edited) {
      ASSERT_TRUE(written([&] { typePort(*graph(), node(*graph(), "drive"), "speed", "0.5"); }));
    }
    // The handlers are used in the order in which the dialogs open: the preferences, then the
    // question if there was an edit, then the project dialog if the answer was "Save". A different
    // number of dialogs fails the count below.
    std::vector<ModalAnswers::Handler> handlers = {[](QWidget* dialog) {
      dialog->findChild<QRadioButton*>("radioButtonV3")->setChecked(true);
      qobject_cast<QDialog*>(dialog)->accept();
    }};
    if (c.edited) {
      handlers.push_back([&](QWidget* box) { BoxButton(box, c.answer)->click(); });
    }
    if (c.answer == "Save") {
      handlers.push_back([&](QWidget* dialog) {
        dialog->findChild<QLineEdit*>("lineEditPath")->setText(dir.filePath("p.btproj"));
        dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
      });
    }
    ModalAnswers answers(handlers);
    // The click returns only after all the dialogs have been answered, as they are modal. The
    // answers are therefore set up beforehand.
    QTest::mouseClick(window->findChild<QToolButton*>("toolButtonPreferences"), Qt::LeftButton);
    EXPECT_EQ(answers.answered(), handlers.size());

    EXPECT_EQ(data->format(), c.switched ? BT::ARBRX_3 : BT::ARBRX_4);
    EXPECT_EQ(QSettings().value("Virelle::format").toInt(), c.switched ? 3 : 4);
    // A switch empties the store, the list of changed files and the tabs together. After "Cancel"
    // all three still hold something. The file on the disk contains the edit only after "Save".
    EXPECT_EQ(data->trees().empty(), c.switched);
    EXPECT_EQ(window->findChild<ProjectWidget*>()->changedFiles().empty(), c.switched);
    EXPECT_EQ(allViews().isEmpty(), c.switched);
    EXPECT_EQ(read(file).contains("speed=\"0.5\""), c.answer == "Save");

    // Puts the window back to an empty project in format 4 for the next case. example() replaces
    // the file as well, so an edit saved in one case does not reach the next.
    editor->clearProject(true, false);
    window->onFormatChangeRequested(BT::ARBRX_4);
  }
}

// A project or tree file of version 3 opened over an edited project: the
// unsaved-changes question comes once, whichever question comes first.
TEST_F(EditorWorkflowTest, OpeningAFileOfTheOtherFormatAsksAboutUnsavedChangesOnce)
{
  if (!RunsOnDesktop()) {  // where the questions are asked
    return;
  }
  const QString oldTree = dir.filePath("old.xml");
  QFile tree(oldTree);
  ASSERT_TRUE(tree.open(QIODevice::WriteOnly));
  tree.write(R"(<root ARBRX_format="3" main_tree_to_execute="Old">
      <BehaviorTree ID="Old"><AlwaysSuccess/></BehaviorTree></root>)");
  tree.close();
  const QString oldProject = dir.filePath("old.btproj");
  QFile project(oldProject);
  ASSERT_TRUE(project.open(QIODevice::WriteOnly));
  project.write(R"(<root ARBRX_format="3" project_name="Old"><include path="old.xml"/></root>)");
  project.close();

  const QString unsaved = "Unsaved changes!";
  const QString format = "Wrong format in <root>";
  struct Case
  {
    QString opened;
    QString answer;  // to the unsaved-changes question
    QStringList asked;
  };
  // The expected titles also give the order. A project asks about unsaved changes first and a
  // single tree file asks about the format first, yet the question about the changes appears once
  // in each row. "Cancel" ends the opening before the format is mentioned.
  for (const Case& c : {Case{oldProject, "Discard", {unsaved, format}},
                        Case{oldProject, "Save", {unsaved, "Choose project path", format}},
                        Case{oldProject, "Cancel", {unsaved}}, Case{oldTree, "Discard", {format, unsaved}}}) {
    SCOPED_TRACE((QFileInfo(c.opened).fileName() + " " + c.answer).toStdString());
    const QString file = example("patrol.xml");
    ASSERT_TRUE(window->loadFile(file).success);
    ASSERT_TRUE(written([&] { typePort(*graph(), node(*graph(), "drive"), "speed", "0.5"); }));

    // each dialog answered by what it asks, so that one asked out of turn shows
    QStringList asked;
    // One handler serves every dialog and records its title before answering. A path field marks
    // the project dialog, the title marks the unsaved-changes question, and anything else is
    // answered with the switch. A dialog without the wanted button is rejected, so the test does
    // not hang in it.
    const ModalAnswers::Handler answer = [&](QWidget* widget) {
      asked << widget->windowTitle();
      if (auto* path = widget->findChild<QLineEdit*>("lineEditPath")) {
        path->setText(dir.filePath("p.btproj"));
        widget->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
      } else if (QAbstractButton* button = BoxButton(widget, asked.last() == unsaved ? c.answer : "Switch to V3")) {
        button->click();
      } else {
        qobject_cast<QDialog*>(widget)->reject();
      }
    };
    // One handler more than expected, so that a superfluous dialog is answered and its title
    // appears in the comparison below. With the exact number there would be no answer ready for
    // it.
    const std::vector<ModalAnswers::Handler> handlers(c.asked.size() + 1, answer);
    {
      ModalAnswers answers(handlers);
      const bool opened = editor->openFile(c.opened);
      EXPECT_EQ(opened, c.answer != "Cancel");
    }
    EXPECT_EQ(asked.join(" | ").toStdString(), c.asked.join(" | ").toStdString());

    const bool switched = c.answer != "Cancel";
    EXPECT_EQ(data->format(), switched ? BT::ARBRX_3 : BT::ARBRX_4);
    // The old tree is in the store in the project cases too, because the project includes old.xml.
    // Exactly one of the two trees is present: the old one after a switch, the edited Patrol after
    // "Cancel".
    EXPECT_EQ(data->findTree(TreeID(oldTree, "Old"), true) != nullptr, switched);
    EXPECT_EQ(data->findTree(TreeID(file, "Patrol"), true) != nullptr, !switched);
    EXPECT_EQ(storedPort(TreeID(file, "Patrol"), "drive", "speed"), switched ? "<no port>" : "0.5");
    EXPECT_EQ(read(file).contains("speed=\"0.5\""), c.answer == "Save");

    editor->clearProject(true, false);
    window->onFormatChangeRequested(BT::ARBRX_4);
  }
}

// A project of format 4 whose second file is of format 3, and a file of
// format 4 that includes that file: "Switch to V3" clicked in the included
// file's question ends the load. One message names the file; the format, the
// title and the files on the disk stay, and nothing of the load is left.
TEST_F(EditorWorkflowTest, ASwitchAnsweredToAnIncludedFilesQuestionEndsTheLoad)
{
  if (!RunsOnDesktop()) {  // where the questions are asked
    return;
  }
  // Returns the full path, so the caller can use it for opening and comparing. The file object
  // closes at the end of the lambda, which puts the text on the disk before anything loads it.
  const auto write = [&](const QString& name, const QByteArray& text) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return dir.filePath(name);
  };
  write("A.xml", R"(<root ARBRX_format="4"><BehaviorTree ID="A"><MyAct/></BehaviorTree>
      <TreeNodesModel><Action ID="MyAct"/></TreeNodesModel></root>)");
  const QString b = write("B.xml", R"(<root ARBRX_format="3"><BehaviorTree ID="B"><AlwaysSuccess/></BehaviorTree></root>)");
  const QString a2 = write("A2.xml", R"(<root ARBRX_format="4"><include path="B.xml"/>
      <BehaviorTree ID="A2"><MyAct/></BehaviorTree><TreeNodesModel><Action ID="MyAct"/></TreeNodesModel></root>)");
  const QString project = write("p.btproj", R"(<root ARBRX_format="4" project_name="P">
      <include path="A.xml"/><include path="B.xml"/><TreeNodesModel><Action ID="MyAct"/></TreeNodesModel></root>)");
  // Set so that the include in A2.xml is followed without a further question. The expected titles
  // below name only the format question and the final message.
  QSettings().setValue("Settings::autoload_includes", "always");

  // The file of format 3 is reached in two ways: as the second file of a project, when A.xml has
  // already been read, and through the include of a tree file.
  for (const QString& opened : {project, a2}) {
    SCOPED_TRACE(opened.toStdString());
    // The content of all files in the folder is kept for comparison, including those that take no
    // part in this load.
    std::map<QString, QByteArray> disk;
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files)) {
      disk[name] = read(dir.filePath(name));
    }
    QStringList asked;
    QString stopped;
    {
      ModalAnswers answers({[&](QWidget* box) {
                              asked << box->windowTitle();
                              BoxButton(box, "Switch to V3")->click();
                            },
                            [&](QWidget* box) {
                              asked << box->windowTitle();
                              stopped = qobject_cast<QMessageBox*>(box)->text();
                              qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
                            }});
      EXPECT_FALSE(editor->openFile(opened));
    }
    EXPECT_EQ(asked.join(" | ").toStdString(), "Wrong format in <root> | Load stopped");
    // The message has to begin with the path of the included file, not of the one that was opened,
    // so the user learns which file stopped the load.
    EXPECT_TRUE(stopped.startsWith(b + "\ndeclares the format V3, ")) << stopped.toStdString();
    EXPECT_EQ(data->format(), BT::ARBRX_4);
    EXPECT_EQ(window->windowTitle(), "Virelle 2");
    // A.xml and the models of the project or tree file come before the end of the load. The store
    // must nevertheless be empty, MyAct unknown and nothing marked as changed, so a stopped load
    // takes back what it had already added.
    EXPECT_TRUE(data->trees().empty());
    EXPECT_FALSE(data->findModel("MyAct"));
    EXPECT_FALSE(editor->hasUnsavedChanges());
    for (const auto& [name, text] : disk) {
      EXPECT_EQ(read(dir.filePath(name)), text) << name.toStdString();
    }
  }
}

TEST_F(EditorWorkflowTest, ANodeRenamedInItsConfigurationDialogIsStoredAndUndone)
{
  const QString file = example("patrol.xml");
  const TreeID patrol(file, "Patrol");
  ASSERT_TRUE(window->loadFile(file).success);
  Graph& tree = *graph();
  const NodeId drive = node(tree, "drive");
  // The handler runs while the dialog is open, inside the emit below. accept is called by name, so
  // the dialog's class need not be known here. A failed assertion in the lambda leaves only the
  // lambda and not the test.
  ModalAnswers answers({[](QWidget* widget) {
    auto* name = widget->findChild<QLineEdit*>("lineEditInstanceName");
    ASSERT_NE(name, nullptr);
    name->setText("drive on");
    QMetaObject::invokeMethod(widget, "accept");
  }});

  ASSERT_TRUE(written([&] { emit tree.getNodeInfo(drive)->face->configRequested(BtGraphics::ClickedArea::kNone); }));
  EXPECT_EQ(answers.answered(), 1u);
  EXPECT_EQ(std::ranges::count(storedNames(patrol), "drive on"), 1);
  // The second value of the pair tells whether the file differs from what was loaded. It is true
  // after the rename and false again after the undo, so the mark follows the content and not the
  // number of steps.
  EXPECT_TRUE(window->findChild<ProjectWidget*>()->changedFiles().contains({file, true}));

  ASSERT_TRUE(written([&] { current()->undoAction()->trigger(); }));
  EXPECT_EQ(std::ranges::count(storedNames(patrol), "drive"), 1);
  // back to what was loaded, the file is clean again
  EXPECT_TRUE(window->findChild<ProjectWidget*>()->changedFiles().contains({file, false}));
}

TEST_F(EditorWorkflowTest, AProjectOfBothExamplesRoundTripsAndAFileOpenedAgainShowsItsDiskContent)
{
  MessageCapture log;
  const QString file = example("patrol.xml");
  const QString other = example("pick_and_place.xml");
  ASSERT_TRUE(window->loadFile(file).success);
  ASSERT_TRUE(window->loadFile(other).success);
  ASSERT_TRUE(written([&] { typePort(*graph(), node(*graph(), "close gripper"), "force", "20"); }));
  // The path is passed without its extension, and the file is expected with ".btproj" at the end.
  // Saving the project also writes its tree files, which the force of 20 in the second example
  // shows.
  QString project = dir.filePath("demo");
  editor->saveEntireProject("demo", project);
  project += ".btproj";
  ASSERT_TRUE(QFile::exists(project));
  EXPECT_TRUE(read(other).contains("force=\"20\""));
  ASSERT_TRUE(editor->closeProject(false));
  EXPECT_TRUE(allViews().isEmpty());
  ASSERT_TRUE(window->loadFile(project).success);
  EXPECT_EQ(data->getTreenamesByFile(other), QStringList({"PickAndPlace"}));
  views->onTreeShowRequested(TreeID(other, "PickAndPlace"));
  ASSERT_NE(graph(), nullptr);
  EXPECT_EQ(port(*graph(), node(*graph(), "close gripper"), "force"), "20");
  // open the same file again over an unsaved edit: the tab shows the file
  ASSERT_TRUE(written([&] { typePort(*graph(), node(*graph(), "close gripper"), "force", "30"); }));
  // Loading the file again drops the unsaved 30 and shows the 20 from the disk. It must reuse the
  // open tab, so the count stays at one.
  ASSERT_TRUE(window->loadFile(other).success);
  ASSERT_NE(graph(), nullptr);
  EXPECT_EQ(port(*graph(), node(*graph(), "close gripper"), "force"), "20");
  EXPECT_EQ(split()->mainTabWidget()->count(), 1);
  EXPECT_EQ(Warnings(log), QStringList());
}

}  // namespace
