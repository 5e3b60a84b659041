/*
 * Sends mouse clicks and keys to the canvas and checks what they do to the graph model, the
 * painted nodes and the undo stack. The fixture opens one example tree, and its helpers turn a
 * node name into an id, the id into the painted face, and a point on that face into a click on the
 * viewport. A node is painted without a widget until it is edited, so the count of live node
 * widgets shows whether an editor is open. Edits and clicks can post further work, so many checks
 * run the event loop first. Tests that read keyboard focus first wait for the window to become
 * active.
 */
#include <cmath>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <bt_graphics/BtConnectionItem.h>
#include <bt_graphics/BtGraphicsView.h>
#include <bt_graphics/BtNodeItem.h>

#include "../modal_answers.h"
#include "../saved_styles.h"
#include "editor_files_fixture.h"
#include "widgets/drop_graphics_scene.h"
#include "widgets/graphic_node_widget.h"
#include "widgets/node_face.h"
#include "widgets/port_edit.h"

namespace {

using BtGraphics::BtNodeItem;
using BtGraphics::NodeId;

// The patrol example open in the Editor, edited the way a user does: clicks
// and keys sent to the canvas and to the one editor widget.
class SharedEditorTest : public EditorFilesFixture
{
protected:
  // Opens the tree first, since the graph and the view are both taken from the tab this creates.
  // The open is checked with EXPECT because a fatal assertion cannot return from a constructor, so
  // a failed open is reported but does not stop here.
  SharedEditorTest()
  {
    views.updateStyle(true);
    const QString examples = qEnvironmentVariable("VIRELLE_TEST_DATA") + "/../../examples/";
    EXPECT_TRUE(editor->openFile(QDir::cleanPath(examples + "patrol.xml")));
    graph = currentGraph();
    view = views.currentGraphicsWidget()->findChild<BtGraphics::BtGraphicsView*>();
    // The tests count undo steps and call undo, so recording has to be on before the first edit.
    graph->setUndoStackEnabled(true);
    // Clicks are sent to viewport positions, so the window gets a fixed size and is shown and laid
    // out before a test maps its first point.
    window.resize(1200, 800);
    window.show();
    QCoreApplication::processEvents();
  }

  // The dictionary is a singleton that outlives the fixture. Without this reset, the words one
  // test sets would be offered in the tests after it.
  ~SharedEditorTest() override { PortsDictionary::Instance()->completerDictionary()->setStringList({}); }

  NodeId node(const std::string& name) const { return nodeNamed(*graph, name); }
  // The face is looked up anew at each call instead of being kept, so a caller that has undone a
  // step can ask again with a fresh id.
  NodeFace& face(NodeId id) const { return *NodeFace::of(graph->getNodeInfo(id)->face); }
  BtNodeItem& item(NodeId id) const { return *graph->getNodeInfo(id)->item; }
  // Reads the model and not the widget, so it shows what has been written back. The port index is
  // not checked and must be below the number of values.
  std::string value(NodeId id, size_t port) const { return graph->getNodeInfo(id)->instance->port_values[port]; }

  // A left click on the canvas at a point of the node's painted content.
  void clickContent(NodeId id, QPointF contentPoint) const
  {
    // Scrolling comes first: it brings the node into the viewport, and mapFromScene below depends
    // on the scroll position it leaves.
    view->centerOn(&item(id));
    // Content points count from the top left of the painted content, which sits inside the item at
    // widgetPosition, so that offset is added before mapping to the scene.
    const QPointF scenePoint = item(id).mapToScene(item(id).geometry().widgetPosition() + contentPoint);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(scenePoint));
  }
  void clickPortValue(NodeId id, size_t port) const { clickContent(id, face(id).portValueRect(port).center()); }

  // Null has two meanings here: the node has no editor open, or the editor has too few fields for
  // this port. Fields are counted in the order findChildren returns them, so the port number has
  // to match that order.
  PortEdit* valueEditor(NodeId id, int port) const
  {
    NodeWidget* widget = face(id).editor();
    const auto edits = widget ? widget->findChildren<PortEdit*>() : QList<PortEdit*>();
    return port < edits.size() ? edits[port] : nullptr;
  }

  // How many node widgets the canvas holds.
  int liveWidgets() const
  {
    int count = 0;
    for (QGraphicsItem* item : views.currentGraphicsWidget()->scene()->items()) {
      if (auto* proxy = dynamic_cast<QGraphicsProxyWidget*>(item)) {
        // The scene may hold proxies for other kinds of widget; the cast leaves them out of the
        // count.
        count += qobject_cast<NodeWidget*>(proxy->widget()) ? 1 : 0;
      }
    }
    return count;
  }

  // Every connection ends on the ports of its nodes.
  ::testing::AssertionResult connectionsOnTheirPorts() const
  {
    // Stops at the first connection that is off and names its two nodes. A scene without
    // connections passes.
    for (QGraphicsItem* item : views.currentGraphicsWidget()->scene()->items()) {
      auto* connection = qgraphicsitem_cast<BtGraphics::BtConnectionItem*>(item);
      if (!connection) {
        continue;
      }
      const auto id = connection->connectionId();
      const QPointF out = graph->getNodeInfo(id.outNodeId)->item->portScenePosition(BtGraphics::PortType::Out);
      const QPointF in = graph->getNodeInfo(id.inNodeId)->item->portScenePosition(BtGraphics::PortType::In);
      // The end points are stored in the connection's own coordinates, so they are mapped to the
      // scene before they are compared. Half a scene unit is allowed for rounding.
      if (QLineF(connection->mapToScene(connection->outPoint()), out).length() > 0.5 ||
          QLineF(connection->mapToScene(connection->inPoint()), in).length() > 0.5) {
        return ::testing::AssertionFailure() << "connection " << id.outNodeId << " -> " << id.inNodeId << " is off its ports";
      }
    }
    return ::testing::AssertionSuccess();
  }

  static void settle()
  {
    // One turn may run a handler that posts more events; the further turns give those, and what
    // they post in turn, a chance to run.
    for (int turn = 0; turn < 3; ++turn) {
      QCoreApplication::processEvents();
    }
  }

  BehaviorTreeInstanceGraphModel* graph = nullptr;
  // Found as a child of the tab's graphics widget, which owns it, so it is not deleted here.
  BtGraphics::BtGraphicsView* view = nullptr;
};

// Follows one edit from the click to its undo. The value is checked while the editor is open,
// after it has closed and after the undo, because each of these could lose or repeat the write.
TEST_F(SharedEditorTest, AClickOnAPortValueEditsItTypingWritesBackEscapeClosesAndUndoRestores)
{
  const NodeId drive = node("drive");
  ASSERT_NE(drive, BtGraphics::InvalidNodeId);
  EXPECT_EQ(liveWidgets(), 0);

  clickPortValue(drive, 0);
  PortEdit* edit = valueEditor(drive, 0);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(item(drive).embeddedWidget(), face(drive).editor());
  EXPECT_EQ(liveWidgets(), 1);

  // Counted after the editor has opened, so the single step expected below covers the typing and
  // the closing, two characters together.
  const int steps = graph->undoStack().count();
  // Nothing moves the cursor first, so the expected value also requires the editor to open with
  // the cursor at the end and no text selected.
  QTest::keyClicks(edit, "_x");
  EXPECT_EQ(value(drive, 0), "{waypoint}_x");
  // The spy must exist before the key is sent. The signal may come during the key click, and
  // wait() takes notice of later signals only, so the list is checked before waiting.
  QSignalSpy written(&views, &ViewController::treeUpdated);
  QTest::keyClick(edit, Qt::Key_Escape);
  ASSERT_TRUE(!written.isEmpty() || written.wait(5000));
  settle();
  settle();
  EXPECT_EQ(face(drive).editor(), nullptr);
  EXPECT_EQ(item(drive).embeddedWidget(), nullptr);
  EXPECT_EQ(liveWidgets(), 0);
  EXPECT_EQ(value(drive, 0), "{waypoint}_x");
  // braces with text after them are no blackboard entry and no plain value
  EXPECT_TRUE(face(drive).isPortInvalid(0));
  ASSERT_EQ(graph->undoStack().count(), steps + 1);

  // Drops the signals of the edit; otherwise the next check would pass before the undo had been
  // reported.
  written.clear();
  graph->undoStack().undo();
  ASSERT_TRUE(!written.isEmpty() || written.wait(5000));
  settle();
  // The node is looked up by name again, so the check does not depend on its old id still being
  // valid after the undo.
  EXPECT_EQ(value(node("drive"), 0), "{waypoint}");
  EXPECT_FALSE(face(node("drive")).isPortInvalid(0));
  EXPECT_TRUE(connectionsOnTheirPorts());
}

TEST_F(SharedEditorTest, OneEditorAtATimeAndAnUnchangedValueMakesNoUndoStep)
{
  const NodeId drive = node("drive");
  const NodeId sleep = node("Sleep");
  // Taken before either editor opens, so a step made by just opening or closing one would show up
  // at the end.
  const int steps = graph->undoStack().count();
  clickPortValue(drive, 1);
  ASSERT_NE(valueEditor(drive, 1), nullptr);
  // the editor closes when its node loses the focus; offscreen there is no
  // focus, so the next node's editor is opened directly
  face(drive).closeEditor();
  clickPortValue(sleep, 0);
  settle();
  EXPECT_EQ(face(drive).editor(), nullptr);
  ASSERT_NE(valueEditor(sleep, 0), nullptr);
  // Two editors have been opened by now, but the first one's widget must be gone from the scene.
  EXPECT_EQ(liveWidgets(), 1);
  face(sleep).closeEditor();
  settle();
  EXPECT_EQ(liveWidgets(), 0);
  EXPECT_EQ(graph->undoStack().count(), steps);
  EXPECT_EQ(value(drive, 1), "0.8");
}

TEST_F(SharedEditorTest, TheEditorCompletesFromTheDictionaryAndEscapeFirstClosesTheList)
{
  // The list is filled before the editor opens, with two entries of which just one starts with the
  // text typed below.
  PortsDictionary::Instance()->completerDictionary()->setStringList({"{home}", "{waypoint}"});
  const NodeId drive = node("drive");
  clickPortValue(drive, 1);
  PortEdit* edit = valueEditor(drive, 1);
  ASSERT_NE(edit, nullptr);
  QSignalSpy shown(graph, &BehaviorTreeInstanceGraphModel::showCompleter);
  // The typed text has to replace the old value. Without the selection the field would hold "0.8"
  // as well, and "{ho" would not be the whole text to complete.
  edit->selectAll();
  QTest::keyClicks(edit, "{ho");
  ASSERT_FALSE(shown.isEmpty());
  QCompleter* completer = edit->completer();
  ASSERT_NE(completer, nullptr);
  EXPECT_EQ(completer->currentCompletion(), "{home}");
  // Shown by hand so that the list is certainly open when Escape arrives, which is the case being
  // tested.
  completer->popup()->show();
  QTest::keyClick(edit, Qt::Key_Escape);
  settle();
  EXPECT_NE(face(drive).editor(), nullptr);  // the key was the list's
  completer->popup()->hide();
  // The completion has to replace the typed "{ho" and not follow it: the value expected after
  // closing is "{home}", not "{ho{home}".
  edit->insertCompletion("{home}");
  face(drive).closeEditor();
  EXPECT_EQ(value(drive, 1), "{home}");
  // a blackboard entry is a valid value whatever the port's type
  EXPECT_FALSE(face(drive).isPortInvalid(1));
}

// The middle of the first run of content points the face gives to a part.
QPointF PartPoint(const NodeFace& face, NodeFace::Part part)
{
  // Scans row by row from the top left, so the first hit is the leftmost point of the part's
  // topmost row. The shift of 3 moves the click off the edge: a first hit at (10, 20) gives (13,
  // 23). The shifted point is not tested again, so the part must reach that far.
  for (int y = 0; y < face.contentSize().height(); ++y) {
    for (int x = 0; x < face.contentSize().width(); ++x) {
      if (face.hitAt(QPointF(x, y)).part == part) {
        return QPointF(x + 3, y + 3);
      }
    }
  }
  // The face has no such part. Content points start at 0, so this one lies outside the content.
  return {-1, -1};
}

TEST_F(SharedEditorTest, TheSubTreeControlsAnswerClicksOnThePaintedNodeWithoutAnEditor)
{
  const NodeId recover = node("Recover");
  ASSERT_NE(recover, BtGraphics::InvalidNodeId);
  // Held by reference, so the check after the click reads what the click wrote.
  auto& attributes = graph->getNodeInfo(recover)->instance->attributes;
  const int steps = graph->undoStack().count();

  clickContent(recover, PartPoint(face(recover), NodeFace::Part::Autoremap));
  settle();
  EXPECT_EQ(attributes[virelle::NodeAttribute::sub_autoremap], "false");
  EXPECT_EQ(graph->undoStack().count(), steps + 1);

  // Connected before the click, since the signal is expected by the time the click returns. Its
  // argument is the state asked for: true means expand.
  QSignalSpy expand(&face(recover), &NodeFace::expandRequested);
  clickContent(recover, PartPoint(face(recover), NodeFace::Part::Expand));
  ASSERT_EQ(expand.size(), 1);
  EXPECT_TRUE(expand[0][0].toBool());
  // The request is out already, but the expansion itself is checked after the event loop has run.
  settle();
  EXPECT_TRUE(graph->getNodeInfo(recover)->is_expanded_subtree);
  EXPECT_EQ(liveWidgets(), 0);
}

// The keys reach the canvas as they do from the keyboard: through the view,
// which has the focus.
TEST_F(SharedEditorTest, TabOnASelectedNodeOpensItsEditorOnTheFirstFieldAndBacktabOnTheLast)
{
  // A widget or item reports focus only in an active window, so the focus checks below would fail
  // without this wait.
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  const NodeId drive = node("drive");
  const NodeId recover = node("Recover");
  const int steps = graph->undoStack().count();

  // a press on the header selects the node, which takes the focus
  clickContent(drive, PartPoint(face(drive), NodeFace::Part::None));
  ASSERT_TRUE(item(drive).hasFocus());
  // The key goes to the view, which has to pass it to the focused node; sending it to the editor
  // would skip the step under test.
  QTest::keyClick(view, Qt::Key_Tab);
  PortEdit* first = valueEditor(drive, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->hasFocus());
  EXPECT_EQ(liveWidgets(), 1);
  // End drops any selection and puts the cursor last, so the typed text is added to the old value
  // instead of replacing it.
  QTest::keyClick(view, Qt::Key_End);
  QTest::keyClicks(view, "_x");
  QTest::keyClick(view, Qt::Key_Return);
  settle();
  EXPECT_EQ(value(drive, 0), "{waypoint}_x");
  EXPECT_EQ(graph->undoStack().count(), steps + 1);

  // Escape leaves the focus on the node: Tab opens the editor again
  QTest::keyClick(view, Qt::Key_Escape);
  settle();
  EXPECT_EQ(face(drive).editor(), nullptr);
  EXPECT_TRUE(item(drive).hasFocus());
  QTest::keyClick(view, Qt::Key_Tab);
  ASSERT_NE(valueEditor(drive, 0), nullptr);
  EXPECT_TRUE(valueEditor(drive, 0)->hasFocus());
  face(drive).closeEditor();
  settle();

  // the last field of a SubTree node is its expand button, which Space presses
  clickContent(recover, PartPoint(face(recover), NodeFace::Part::None));
  ASSERT_TRUE(item(recover).hasFocus());
  QSignalSpy expand(&face(recover), &NodeFace::expandRequested);
  QTest::keyClick(view, Qt::Key_Backtab);
  ASSERT_NE(face(recover).editor(), nullptr);
  QTest::keyClick(view, Qt::Key_Space);
  ASSERT_EQ(expand.size(), 1);
  EXPECT_TRUE(expand[0][0].toBool());
}

TEST_F(SharedEditorTest, KeysOtherThanTabAndNodesWithoutFieldsOpenNoEditor)
{
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  const NodeId drive = node("drive");
  clickContent(drive, PartPoint(face(drive), NodeFace::Part::None));
  ASSERT_TRUE(item(drive).hasFocus());
  QTest::keyClicks(view, "ab");
  // Tab with a modifier must not count as plain Tab.
  QTest::keyClick(view, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(face(drive).editor(), nullptr);
  EXPECT_EQ(value(drive, 0), "{waypoint}");

  // a node without ports and controls has nothing to edit
  NodeId bare = BtGraphics::InvalidNodeId;
  // Port 0 with an empty value rectangle means the node has no ports. The loop runs on after a
  // match, so the last fitting node is used; which one it is does not matter.
  for (const NodeId id : graph->allNodeIds()) {
    if (face(id).portValueRect(0).isEmpty() && !face(id).isSubTree() && !item(id).isLocked()) {
      bare = id;
    }
  }
  ASSERT_NE(bare, BtGraphics::InvalidNodeId);
  clickContent(bare, PartPoint(face(bare), NodeFace::Part::None));
  ASSERT_TRUE(item(bare).hasFocus());
  QTest::keyClick(view, Qt::Key_Tab);
  EXPECT_EQ(face(bare).editor(), nullptr);
  EXPECT_EQ(liveWidgets(), 0);
}

TEST_F(SharedEditorTest, DoubleClickingANodeWithoutACommentOpensItsConfiguration)
{
  const NodeId drive = node("drive");
  ASSERT_FALSE(graph->getNodeInfo(drive)->instance->attributes.contains(virelle::NodeAttribute::comment));
  const NodeFace& drawn = face(drive);
  // the header's middle (model and instance name) and a port's name
  const QPointF header(drawn.contentSize().width() / 2.0, 8);
  // Makes sure the chosen point is on no control, so the double click is tested on plain header
  // space.
  ASSERT_EQ(drawn.hitAt(header).part, NodeFace::Part::None);
  for (const QPointF point : {header, PartPoint(drawn, NodeFace::Part::Ports)}) {
    SCOPED_TRACE(QString("%1,%2").arg(point.x()).arg(point.y()).toStdString());
    // Declared before the answers that capture it, and new for each point, so exactly one name is
    // expected per double click.
    QStringList shownNames;
    ModalAnswers answers({[&](QWidget* dialog) {
      if (auto* name = dialog->findChild<QLineEdit*>("lineEditInstanceName")) {
        shownNames << name->text();
      }
      // The handler gets a plain QWidget, which has no reject(), so the slot is called by name.
      // Without it the modal dialog would stay open.
      QMetaObject::invokeMethod(dialog, "reject");
    }});
    view->centerOn(&item(drive));
    const QPointF scenePoint = item(drive).mapToScene(item(drive).geometry().widgetPosition() + point);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(scenePoint));
    EXPECT_TRUE(QTest::qWaitFor([&] { return answers.answered() == 1; }, 5000));
    EXPECT_EQ(shownNames, QStringList{"drive"});
    settle();
  }
}

// The extent of what is drawn on the button's face, its frame left out: the
// pixels that differ clearly from the face's colour at its corner.
QSize InkExtent(QWidget* button)
{
  // The colour at (4, 4) counts as the background. A pixel is ink when its lightness, from 0 to
  // 255, differs by more than 60: on a face of 240, a pixel of 100 counts and a soft edge of 200
  // does not. The result is the size of the box around the ink, or 0 by 0 if there is none.
  const QImage image = button->grab().toImage();
  const int margin = 4;
  const QColor face = image.pixelColor(margin, margin);
  QRect ink;
  for (int y = margin; y < image.height() - margin; ++y) {
    for (int x = margin; x < image.width() - margin; ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (std::abs(pixel.lightness() - face.lightness()) > 60) {
        ink = ink.united(QRect(x, y, 1, 1));
      }
    }
  }
  return ink.size();
}

TEST_F(SharedEditorTest, TheEditorsExpandButtonShowsPlusAndMinusUnderTheApplicationStyle)
{
  const NodeId recover = node("Recover");
  NodeWidget* editor = face(recover).openEditor();
  ASSERT_TRUE(editor);
  auto* button = editor->findChild<QPushButton*>("embeddedExpandButton");
  ASSERT_TRUE(button);
  settle();

  // "+": as wide as high; "-": wide and flat
  const QSize plus = InkExtent(button);
  EXPECT_GE(plus.width(), 5);
  EXPECT_LE(std::abs(plus.width() - plus.height()), 2) << plus.width() << "x" << plus.height();
  editor->expand(true);
  settle();
  // A blank button would pass the height check too; the minimum width is what rules it out.
  const QSize minus = InkExtent(button);
  EXPECT_GE(minus.width(), 3);
  EXPECT_LE(minus.height(), 2) << minus.width() << "x" << minus.height();
}

TEST_F(SharedEditorTest, AClickOnEmptyCanvasEndsTheEditAndGivesTheViewTheKeys)
{
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  const NodeId drive = node("drive");
  const int steps = graph->undoStack().count();
  clickPortValue(drive, 0);
  PortEdit* edit = valueEditor(drive, 0);
  ASSERT_NE(edit, nullptr);
  // The keys below go to whichever widget has the focus, so the test waits until that is the
  // editor.
  ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, 5000));
  QTest::keyClicks(QApplication::focusWidget(), "_x");

  const QPoint empty(5, 5);
  // An item at this corner would take the click, and the test would no longer be about empty
  // canvas.
  ASSERT_EQ(view->itemAt(empty), nullptr);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, empty);
  settle();
  EXPECT_EQ(face(drive).editor(), nullptr);
  EXPECT_EQ(value(drive, 0), "{waypoint}_x");
  EXPECT_EQ(graph->undoStack().count(), steps + 1);
  EXPECT_TRUE(view->hasFocus());

  // the keys now act on the tree: undo takes the edit back
  QTest::keyClick(view->viewport(), Qt::Key_Z, Qt::ControlModifier);
  // The node is looked up on each poll, so the wait also works if the undo puts a new node in
  // place of the old one.
  EXPECT_TRUE(QTest::qWaitFor([&] { return value(node("drive"), 0) == "{waypoint}"; }, 5000));
  EXPECT_FALSE(face(node("drive")).isPortInvalid(0));
}

}  // namespace
