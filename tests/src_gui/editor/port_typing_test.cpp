// What the user types into a port field on the canvas reaches the stored
// tree and the file as typed: a click that types nothing changes nothing, and
// closing the tab, an undo or redo, or a style change while typing keeps the
// typing.
#include <string>

#include <gmock/gmock.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QSettings>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <bt_graphics/BtGraphicsView.h>
#include <bt_graphics/BtNodeItem.h>

#include "../widgets/modal_dialog_driver.h"
#include "editor/widgets/nodemodeleditor_dialog.h"
#include "editor/widgets/nodemodels_widget.h"
#include "editor_files_fixture.h"
#include "widgets/graphic_node_widget.h"
#include "widgets/node_face.h"
#include "widgets/nodemodelcompare_dialog.h"
#include "widgets/port_edit.h"
#include "widgets/split_tab_widget.h"
#include "widgets/split_widget.h"

namespace {

using BtGraphics::NodeId;

// Deliver: a Script whose code holds a CR+LF, a lone CR and a tab, and a GoTo;
// Recharge: another GoTo. GoTo is a model the palette may edit.
const QByteArray kDeliveries = R"(<root ARBRX_format="4" main_tree_to_execute="Deliver">
  <BehaviorTree ID="Deliver"><Sequence name="top"><Script name="prep" code="a:=1&#13;&#10;b:=2"/><Script name="lone" code="x:=1&#13;y:=2&#9;"/><GoTo name="go" goal="{dock}" speed="5"/></Sequence></BehaviorTree>
  <BehaviorTree ID="Recharge"><GoTo name="back" goal="{home}" speed="2"/></BehaviorTree>
  <TreeNodesModel><Action ID="GoTo" editable="true"><input_port name="goal"/><input_port name="speed" type="int"/></Action></TreeNodesModel>
</root>)";

class PortTypingTest : public EditorFilesFixture
{
protected:
  PortTypingTest()
  {
    views.updateStyle(true);
    file = write("deliveries.xml", kDeliveries);
    EXPECT_TRUE(editor->openFile(file));
    split = qobject_cast<SplitWidget*>(views.graphicViews());
    window.resize(1200, 800);
    window.show();
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    settle();
  }

  BehaviorTreeInstanceGraphModel& graph() const { return *currentGraph(); }
  BtGraphics::BtGraphicsView* view() const
  {
    return views.currentGraphicsWidget()->findChild<BtGraphics::BtGraphicsView*>();
  }
  NodeId node(const std::string& name) const { return nodeNamed(graph(), name); }
  NodeFace& face(NodeId id) const { return *NodeFace::of(graph().getNodeInfo(id)->face); }
  std::string value(NodeId id, size_t port) const { return graph().getNodeInfo(id)->instance->port_values[port]; }

  // The value of the stored tree's node with that instance name.
  std::string stored(const QString& tree, const std::string& name, size_t port) const
  {
    for (const auto& instance : data.findTree(TreeID(file, tree), true)->nodes) {
      if (instance->instance_name == name) {
        return instance->port_values[port];
      }
    }
    return "<no node " + name + ">";
  }

  // A click into the painted port value, as the user's arrives at the viewport.
  void clickPortValue(NodeId id, size_t port) const
  {
    BtGraphics::BtNodeItem& item = *graph().getNodeInfo(id)->item;
    view()->centerOn(&item);
    const QPointF content = face(id).portValueRect(port).center();
    const QPointF scene = item.mapToScene(item.geometry().widgetPosition() + content);
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, view()->mapFromScene(scene));
  }

  // Clicks into the field and types at its end; the field stays open.
  ::testing::AssertionResult typeInto(NodeId id, size_t port, const QString& text) const
  {
    clickPortValue(id, port);
    NodeWidget* widget = face(id).editor();
    const auto edits = widget ? widget->findChildren<PortEdit*>() : QList<PortEdit*>();
    if (port >= static_cast<size_t>(edits.size())) {
      return ::testing::AssertionFailure() << "no field opened";
    }
    if (!QTest::qWaitFor([&] { return edits[port]->hasFocus(); }, 5000)) {
      return ::testing::AssertionFailure() << "the field took no focus";
    }
    QTest::keyClicks(QApplication::focusWidget(), text);
    return ::testing::AssertionSuccess();
  }

  void clickEmptyCanvas() const
  {
    const QPoint empty(5, 5);
    EXPECT_EQ(view()->itemAt(empty), nullptr);
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, empty);
    settle();
  }

  static void settle()
  {
    for (int turn = 0; turn < 3; ++turn) {
      QCoreApplication::processEvents();
    }
  }

  bool save() { return editor->saveTreeFile(file, file, false); }
  // The file on disk, each run of blanks and line breaks as one space.
  std::string saved() const { return QString::fromUtf8(read(file)).simplified().toStdString(); }

  QString file;
  SplitWidget* split = nullptr;
};

TEST_F(PortTypingTest, AClickIntoAFieldChangesNothingAndTypingKeepsTheCarriageReturnsOfTheRest)
{
  const NodeId prep = node("prep");
  const NodeId lone = node("lone");
  const QRect loneBefore = face(lone).portValueRect(0);
  const int steps = graph().undoStack().count();

  for (const NodeId id : {prep, lone}) {
    clickPortValue(id, 0);
    ASSERT_NE(face(id).editor(), nullptr);
    clickEmptyCanvas();
    ASSERT_EQ(face(id).editor(), nullptr);
  }
  EXPECT_EQ(value(prep, 0), "a:=1\r\nb:=2");
  EXPECT_EQ(value(lone, 0), "x:=1\ry:=2\t");
  // a lone CR is a line break on the canvas before and after the editor
  EXPECT_EQ(face(lone).portValueRect(0), loneBefore);
  EXPECT_GT(loneBefore.height(), face(node("go")).portValueRect(0).height());
  EXPECT_EQ(graph().undoStack().count(), steps);
  EXPECT_FALSE(panelShowsChanged(file));
  EXPECT_FALSE(editor->hasUnsavedChanges());

  ASSERT_TRUE(typeInto(prep, 0, "c"));
  clickEmptyCanvas();
  EXPECT_EQ(value(prep, 0), "a:=1\r\nb:=2c");
  EXPECT_EQ(stored("Deliver", "prep", 0), "a:=1\r\nb:=2c");
  EXPECT_TRUE(panelShowsChanged(file));
  ASSERT_TRUE(save());
  EXPECT_THAT(saved(), ::testing::HasSubstr(R"(<Script name="prep" code="a:=1&#13;&#10;b:=2c"/>)"));
  EXPECT_THAT(saved(), ::testing::HasSubstr(R"(<Script name="lone" code="x:=1&#13;y:=2&#9;"/>)"));
}

TEST_F(PortTypingTest, ClosingTheTabWhileTypingKeepsTheTyping)
{
  ASSERT_TRUE(typeInto(node("go"), 1, "7"));
  SplitTabWidget* pane = split->mainTabWidget();
  ASSERT_EQ(pane->count(), 1);
  auto* close = qobject_cast<QAbstractButton*>(pane->tabBar()->tabButton(0, QTabBar::RightSide));
  ASSERT_NE(close, nullptr);
  QTest::mouseClick(close, Qt::LeftButton);
  settle();

  ASSERT_EQ(pane->count(), 0);
  EXPECT_EQ(stored("Deliver", "go", 1), "57");
  EXPECT_TRUE(panelShowsChanged(file));
  ASSERT_TRUE(save());
  EXPECT_THAT(saved(), ::testing::HasSubstr(R"(<GoTo name="go" goal="{dock}" speed="57"/>)"));
}

TEST_F(PortTypingTest, UndoAndRedoWhileTypingTakeTheTypingAsAStepOfItsOwn)
{
  const NodeId go = node("go");
  ASSERT_TRUE(typeInto(go, 1, "1"));
  clickEmptyCanvas();
  ASSERT_EQ(value(go, 1), "51");

  // Undo from the toolbar while the next field is being typed into
  ASSERT_TRUE(typeInto(node("go"), 0, "3"));
  QTest::mouseClick(split->undoButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(value(node("go"), 0), "{dock}");
  EXPECT_EQ(value(node("go"), 1), "51");
  QTest::mouseClick(split->redoButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(value(node("go"), 0), "{dock}3");
  QTest::mouseClick(split->undoButton(), Qt::LeftButton);
  QTest::mouseClick(split->undoButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(value(node("go"), 0), "{dock}");
  EXPECT_EQ(value(node("go"), 1), "5");

  // a Redo while typing: the typing is the last step and nothing is redone over it
  ASSERT_TRUE(typeInto(node("go"), 1, "9"));
  QTest::mouseClick(split->redoButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(value(node("go"), 1), "59");
  EXPECT_EQ(value(node("go"), 0), "{dock}");
  EXPECT_FALSE(graph().undoStack().canRedo());
  ASSERT_TRUE(save());
  EXPECT_THAT(saved(), ::testing::HasSubstr(R"(<GoTo name="go" goal="{dock}" speed="59"/>)"));
}

TEST_F(PortTypingTest, AStyleChangeEndsTheEditOpenInANode)
{
  const NodeId go = node("go");
  const int steps = graph().undoStack().count();
  ASSERT_TRUE(typeInto(go, 1, "4"));
  {
    QSettings().setValue("Settings::multirow_ports", true);
    emit views.styleUpdated();
    settle();
  }
  EXPECT_EQ(face(go).editor(), nullptr);
  EXPECT_EQ(value(go, 1), "54");
  EXPECT_EQ(graph().undoStack().count(), steps + 1);

  // a field opened under the new style is the face's: Escape ends it
  ASSERT_TRUE(typeInto(go, 1, "2"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  settle();
  EXPECT_EQ(face(go).editor(), nullptr);
  EXPECT_EQ(graph().undoStack().count(), steps + 2);
  QSettings().remove("Settings::multirow_ports");
}

// A step in Deliver before GoTo is renamed to Drive; Recharge keeps using it.
struct StepBeforeRename
{
  const char* name;
  bool deletesTheNode;
};
void PrintTo(const StepBeforeRename& step, std::ostream* out)
{
  *out << step.name;
}

class ModelRenameTest : public PortTypingTest, public ::testing::WithParamInterface<StepBeforeRename>
{};

TEST_P(ModelRenameTest, AfterAModelRenameNoUndoBringsBackTheOldModel)
{
  views.onTreeShowRequested(TreeID(file, "Recharge"));
  views.onTreeShowRequested(TreeID(file, "Deliver"));
  settle();
  ASSERT_EQ(views.currentTreeId().treeName, "Deliver");
  if (GetParam().deletesTheNode) {
    graph().getNodeInfo(node("go"))->item->setSelected(true);
    view()->setFocus();
    QTest::keyClick(view(), Qt::Key_Delete);
    settle();
    ASSERT_EQ(node("go"), BtGraphics::InvalidNodeId);
  }
  else {
    ASSERT_TRUE(typeInto(node("go"), 1, "8"));
    clickEmptyCanvas();
  }
  ASSERT_TRUE(graph().undoStack().canUndo());

  // GoTo -> Drive in the palette's model editor, confirmed over its users
  WhenModalShown<NodeModelEditorDialog>([](NodeModelEditorDialog* dialog) {
    auto* name = dialog->findChild<QLineEdit*>("lineeditName");
    name->selectAll();
    QTest::keyClick(name, Qt::Key_Backspace);
    QTest::keyClicks(name, "Drive");
    WhenModalShown<NodeModelCompareDialog>([](NodeModelCompareDialog* compare) { compare->accept(); });
    dialog->accept();
  });
  emit panelWidget->findChild<NodeModelsWidget*>("modelsWidget")->editModelRequested("GoTo");
  settle();
  ASSERT_TRUE(data.modelLibrary()->contains("Drive"));

  views.forEachGraphicsWidget([](GraphicsWidget* tab) {
    EXPECT_FALSE(tab->graphModel()->undoStack().canUndo()) << tab->loadedTree().treeName.toStdString();
    EXPECT_FALSE(tab->graphModel()->undoStack().canRedo()) << tab->loadedTree().treeName.toStdString();
  });
  QTest::mouseClick(split->undoButton(), Qt::LeftButton);
  settle();
  EXPECT_FALSE(data.modelLibrary()->contains("GoTo"));

  ASSERT_TRUE(save());
  EXPECT_THAT(saved(), ::testing::Not(::testing::HasSubstr("GoTo")));
  EXPECT_THAT(saved(), ::testing::HasSubstr(R"(<Drive name="back" goal="{home}" speed="2"/>)"));
  if (GetParam().deletesTheNode) {
    EXPECT_EQ(node("go"), BtGraphics::InvalidNodeId);
    EXPECT_THAT(saved(), ::testing::Not(::testing::HasSubstr(R"(name="go")")));
  }
  else {
    EXPECT_EQ(graph().getNodeInfo(node("go"))->model()->name, "Drive");
    EXPECT_EQ(value(node("go"), 1), "58");
    EXPECT_THAT(saved(), ::testing::HasSubstr(R"(<Drive name="go" goal="{dock}" speed="58"/>)"));
  }
}

INSTANTIATE_TEST_SUITE_P(StepsBeforeTheRename, ModelRenameTest,
                         ::testing::Values(StepBeforeRename{"PortEdit", false}, StepBeforeRename{"NodeDeleted", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
