// User stories through the whole Editor as the program builds it: the main
// window with its controllers and the Editor mode, on copies of the shipped
// example trees.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGraphicsItem>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <bt_graphics/BtConnectionItem.h>
#include <bt_graphics/BtConnectionStyle.h>
#include <bt_graphics/BtGraphicsView.h>
#include <bt_graphics/BtNodeItem.h>
#include <bt_graphics/BtNodeStyle.h>
#include <bt_graphics/BtViewStyle.h>

#include "../message_capture.h"
#include "../modal_answers.h"
#include "behaviortreegraphmodel.h"
#include "data_controller.h"
#include "editor/editor_mode.h"
#include "mainwindow.h"
#include "widgets/drop_graphics_scene.h"
#include "widgets/graphic_node_widget.h"
#include "stylesheet.h"
#include "view_controller.h"
#include "widgets/graphicsview.h"
#include "widgets/node_search_widget.h"
#include "widgets/port_edit.h"
#include "widgets/split_tab_widget.h"
#include "widgets/split_widget.h"

namespace {

using NodeId = BtGraphics::NodeId;
using Graph = BehaviorTreeInstanceGraphModel;

bool WaitFor(const std::function<bool()>& done)
{
  return QTest::qWaitFor(done, 5000);
}

// The process-wide styles a theme overwrites, put back after each test.
struct SavedStyles
{
  BtGraphics::BtViewStyle view = BtGraphics::defaultViewStyle();
  BtGraphics::BtNodeStyle node = BtGraphics::defaultNodeStyle();
  BtGraphics::BtConnectionStyle connection = BtGraphics::defaultConnectionStyle();
  TreeNodeStyle treeNode = TreeNodeStyle::Global();
  QString sheet = qApp->styleSheet();

  ~SavedStyles()
  {
    BtGraphics::defaultViewStyle() = view;
    BtGraphics::defaultNodeStyle() = node;
    BtGraphics::defaultConnectionStyle() = connection;
    TreeNodeStyle::Global() = treeNode;
    qApp->setStyleSheet(sheet);
  }
};

class EditorWorkflowTest : public ::testing::Test
{
protected:
  EditorWorkflowTest()
  {
    QSettings().clear();
    QSettings().setValue("Settings::allow_telemetry", false);
    window = std::make_unique<MainWindow>();
    window->resize(1400, 800);
    window->show();
    QApplication::setActiveWindow(window.get());
    editor = window->findChild<EditorMode*>();
    views = window->findChild<ViewController*>();
    data = window->findChild<DataController*>();
  }

  ~EditorWorkflowTest() override
  {
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QSettings().clear();
  }

  // A copy of the shipped example in the temporary folder.
  QString example(const QString& name) const
  {
    const QString source = QDir(qEnvironmentVariable("VIRELLE_TEST_DATA")).filePath("../../examples/" + name);
    const QString target = dir.filePath(name);
    QFile::remove(target);
    EXPECT_TRUE(QFile::copy(source, target)) << source.toStdString();
    return target;
  }

  static QByteArray read(const QString& file)
  {
    QFile input(file);
    return input.open(QIODevice::ReadOnly) ? input.readAll() : QByteArray();
  }

  SplitWidget* split() const { return qobject_cast<SplitWidget*>(views->graphicViews()); }
  GraphicsWidget* current() const { return views->currentGraphicsWidget(); }
  Graph* graph() const { return current() ? current()->graphModel() : nullptr; }

  // The node of the graph (its own tree, or an expanded copy when asked)
  // with that instance name, else the first with that model.
  static NodeId node(const Graph& graph, const std::string& name, bool copies = false)
  {
    for (const bool byModel : {false, true}) {
      for (const NodeId id : graph.allNodeIds()) {
        const auto* info = graph.getNodeInfo(id);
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
    ASSERT_NE(found, ports.end());
    const auto edits = info->widget->findChildren<PortEdit*>();
    const auto row = static_cast<qsizetype>(found - ports.begin());
    ASSERT_LT(row, edits.size());
    edits[row]->setPlainText(text);
    emit edits[row]->editingFinished();
  }

  // Waits for the tab's edit to reach the stored tree.
  ::testing::AssertionResult written(const std::function<void()>& edit)
  {
    QSignalSpy updated(views, &ViewController::treeUpdated);
    edit();
    return !updated.isEmpty() || updated.wait(5000) ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "no write-back";
  }

  std::vector<std::string> storedNames(const TreeID& id) const
  {
    std::vector<std::string> names;
    if (const auto tree = data->findTree(id, true)) {
      for (const auto& instance : tree->nodes) {
        names.push_back(instance->instance_name.empty() ? instance->model->name : instance->instance_name);
      }
    }
    return names;
  }

  // A port value of the stored tree's node with that instance name.
  std::string storedPort(const TreeID& id, const std::string& name, const std::string& portName) const
  {
    if (const auto tree = data->findTree(id, true)) {
      for (const auto& instance : tree->nodes) {
        const auto& ports = instance->model->ports;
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

  QTemporaryDir dir;
  std::unique_ptr<MainWindow> window;
  EditorMode* editor = nullptr;
  ViewController* views = nullptr;
  DataController* data = nullptr;
};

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

  // a node from the palette below the root sequence
  const NodeId sequence = node(tree, "patrol round");
  const int before = tree.undoStack().count();
  const QPoint below = current()->view()->viewport()->mapToGlobal(QPoint(600, 700));
  ASSERT_TRUE(written([&] { emit views->insertNodeRequested(patrol, "AlwaysSuccess", below, sequence); }));
  EXPECT_EQ(tree.undoStack().count(), before + 1);
  EXPECT_NE(node(tree, "AlwaysSuccess"), BtGraphics::InvalidNodeId);

  // two siblings swapped on the canvas
  const NodeId battery = node(tree, "battery check");
  const NodeId sleep = node(tree, "Sleep");
  ASSERT_TRUE(written([&] {
    const QPointF place = tree.nodePosition(battery);
    tree.setNodePosition(battery, tree.nodePosition(sleep));
    tree.setNodePosition(sleep, place);
  }));

  // undo and redo of the last recorded step (the added node)
  ASSERT_TRUE(written([&] { current()->undoAction()->trigger(); }));
  EXPECT_EQ(node(*graph(), "AlwaysSuccess"), BtGraphics::InvalidNodeId);
  EXPECT_EQ(std::ranges::count(storedNames(patrol), "AlwaysSuccess"), 0);
  ASSERT_TRUE(written([&] { current()->redoAction()->trigger(); }));
  EXPECT_NE(node(*graph(), "AlwaysSuccess"), BtGraphics::InvalidNodeId);
  EXPECT_EQ(std::ranges::count(storedNames(patrol), "AlwaysSuccess"), 1);

  // saved, closed and opened again
  QAction* save = nullptr;
  for (QAction* action : editor->shortcutActions()) {
    if (action->shortcut() == QKeySequence("Ctrl+S")) {
      save = action;
    }
  }
  ASSERT_NE(save, nullptr);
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

TEST_F(EditorWorkflowTest, AnExpandedSubtreeFollowsTheEditsOfItsOwnTab)
{
  const QString file = example("patrol.xml");
  ASSERT_TRUE(window->loadFile(file).success);
  Graph* patrol = graph();
  ASSERT_NE(patrol, nullptr);
  const NodeId subtree = node(*patrol, "Recover");
  ASSERT_NE(subtree, BtGraphics::InvalidNodeId);

  patrol->onNodeExpanded(subtree);
  ASSERT_TRUE(WaitFor([&] { return node(*patrol, "back off", true) != BtGraphics::InvalidNodeId; }));
  EXPECT_EQ(port(*patrol, node(*patrol, "back off", true), "speed"), "0.3");

  // the subtree edited in a tab of its own
  views->onTreeShowRequested(TreeID(file, "Recover"));
  ASSERT_EQ(views->currentTreeId(), TreeID(file, "Recover"));
  Graph& recover = *graph();
  ASSERT_TRUE(written([&] { typePort(recover, node(recover, "back off"), "speed", "0.2"); }));

  views->onTreeShowRequested(TreeID(file, "Patrol"));
  ASSERT_EQ(graph(), patrol);
  EXPECT_TRUE(WaitFor([&] {
    const NodeId copy = node(*patrol, "back off", true);
    return copy != BtGraphics::InvalidNodeId && port(*patrol, copy, "speed") == "0.2";
  }));

  // collapsed again, the copy goes and the tree is as stored
  patrol->onNodeCollapsed(node(*patrol, "Recover"));
  EXPECT_TRUE(WaitFor([&] { return node(*patrol, "back off", true) == BtGraphics::InvalidNodeId; }));
  EXPECT_EQ(storedNames(TreeID(file, "Patrol")).size(), 8u);
}

TEST_F(EditorWorkflowTest, TwoPanesOfOneFileCloseCleanlyPaneByPaneAndWithTheProject)
{
  MessageCapture log;
  const QString file = example("patrol.xml");
  const TreeID patrol(file, "Patrol");
  ASSERT_TRUE(window->loadFile(file).success);
  views->onTreeShowRequested(TreeID(file, "Recover"));
  views->onTreeShowRequested(patrol);

  split()->onSplitRequested(split()->mainTabWidget(), 1, split()->mainTabWidget()->currentIndex());
  ASSERT_EQ(split()->tabWidgets().size(), 2);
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

  while (right->count() > 0) {
    split()->closeTab(right, 0, true);
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(split()->tabWidgets().size(), 1);
  EXPECT_EQ(views->currentTreeId(), TreeID(file, "Recover"));
  ASSERT_TRUE(editor->closeProject(false));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(allViews().isEmpty());
  window.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (const auto& [type, text] : log.messages) {
    if (!text.contains("propagateSizeHints")) {  // the offscreen platform's own note
      EXPECT_LT(type, QtWarningMsg) << text.toStdString();
    }
  }
}

TEST_F(EditorWorkflowTest, AThemeChangeRestylesTheNodesOfEveryOpenTree)
{
  SavedStyles saved;
  const QString file = example("patrol.xml");
  ASSERT_TRUE(window->loadFile(file).success);
  views->onTreeShowRequested(TreeID(file, "Recover"));
  const QString dark = ThemeJsonText("dark", ":/resources");
  QJsonObject root = QJsonDocument::fromJson(dark.toUtf8()).object();
  QJsonObject nodeStyle = root.value("NodeStyle").toObject();
  nodeStyle["GradientColor0"] = "#123456";
  root["NodeStyle"] = nodeStyle;
  QSettings().setValue("Settings::node_editor_theme", "custom");
  QSettings().setValue("Settings::user_custom_style", QString::fromUtf8(QJsonDocument(root).toJson()));

  views->updateStyle(true);

  ASSERT_EQ(allViews().size(), 2);
  for (GraphicsWidget* view : allViews()) {
    EXPECT_TRUE(WaitFor([&] {
      const auto items = view->scene()->items();
      return std::ranges::all_of(items, [](QGraphicsItem* item) {
        auto* node = qgraphicsitem_cast<BtGraphics::BtNodeItem*>(item);
        return !node || node->style().GradientColor0 == QColor("#123456");
      });
    })) << view->loadedTree().treeName.toStdString();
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
  ASSERT_TRUE(untitled.filePath.startsWith(":/"));
  // a decorator put into the root's connection from the connection menu's road
  Graph& tree = *graph();
  const NodeId child = node(tree, "AlwaysSuccess");
  const auto parents = tree.connections(child, BtGraphics::PortType::In);
  ASSERT_EQ(parents.size(), 1u);
  ASSERT_TRUE(written([&] { tree.insertNodeInConnection(*parents.begin(), "Inverter"); }));

  const QString target = dir.filePath("named.xml");
  ModalAnswers answers({[target](QWidget* widget) {
    auto* dialog = qobject_cast<QFileDialog*>(widget);
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(target);
    QMetaObject::invokeMethod(dialog, "accept");
  }});
  for (QAction* action : editor->shortcutActions()) {
    if (action->shortcut() == QKeySequence("Ctrl+S")) {
      action->trigger();
    }
  }
  EXPECT_EQ(answers.answered(), 1u);
  const QByteArray text = read(target);
  EXPECT_TRUE(text.contains("<Inverter>")) << text.toStdString();
  EXPECT_EQ(views->currentTreeId().filePath, target);
}

}  // namespace
