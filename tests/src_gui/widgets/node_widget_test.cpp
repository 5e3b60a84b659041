/*
 * Checks NodeWidget from its header to its saved state: a test builds an instance from a model,
 * puts a widget on it and compares child widgets, instance fields or signals. Widget and test
 * share the instance, so edits land in it at once, while changes made by the test show after
 * onInstanceUpdated() and changed settings after onStyleUpdated(). SignalLog keeps the signals in
 * order as short texts, and take() empties it between steps. Mouse presses are built by hand with
 * their own timestamps, so double clicks do not depend on how fast a test runs.
 */
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QGridLayout>
#include <QImage>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStringList>
#include <QSvgRenderer>
#include <QTest>

#include <gtest/gtest.h>

#include "../shown_text.h"
#include "utils/utils.h"
#include "widgets/graphic_node_widget.h"
#include "widgets/node_display.h"
#include "widgets/port_edit.h"
#include "node_widget_test_support.h"

namespace {

using BtGraphics::ClickedArea;
using virelle::NodeAttribute;

// Tests index this list by port: editor 0 belongs to the model's first port. The editors stay
// owned by the widget.
std::vector<PortEdit*> Editors(const NodeWidget& widget)
{
  const auto list = widget.findChildren<PortEdit*>();
  return {list.begin(), list.end()};
}

QLabel* Label(const NodeWidget& widget, const char* name)
{
  // Where several rows share a name this finds the first one, and it gives null when there is
  // none.
  return widget.findChild<QLabel*>(name);
}

QStringList Texts(const NodeWidget& widget, const char* name)
{
  QStringList texts;
  for (const QLabel* label : widget.findChildren<QLabel*>(name)) {
    texts << label->text();
  }
  return texts;
}

// The widget's signals in the order they came.
class SignalLog
{
public:
  // The lambdas write into this object, so they are tied to _context. As the last member it is
  // destroyed first, which cuts the connections before events goes away.
  explicit SignalLog(NodeWidget& widget)
  {
    const NodeSignals* said = widget.nodeSignals();
    QObject::connect(said, &NodeSignals::changed, &_context, [this] { events << "changed"; });
    QObject::connect(said, &NodeSignals::sizeChanged, &_context, [this] { events << "sizeChanged"; });
    QObject::connect(said, &NodeSignals::undoableChange, &_context, [this] { events << "undoable"; });
    QObject::connect(said, &NodeSignals::expandRequested, &_context,
                     [this](bool expand) { events << QString("expand %1").arg(expand); });
    QObject::connect(said, &NodeSignals::configRequested, &_context, [this](ClickedArea area, int index) {
      events << QString("config %1 %2").arg(static_cast<int>(area)).arg(index);
    });
    QObject::connect(said, &NodeSignals::openCorrespondingSubtree, &_context, [this] { events << "openSubtree"; });
  }

  // The events so far, joined by ", ".
  std::string take() { return std::exchange(events, {}).join(", ").toStdString(); }

  QStringList events;

private:
  QObject _context;
};

// Writes a config request exactly as SignalLog does, so the two formats have to change together.
std::string Config(ClickedArea area, int index)
{
  return QString("config %1 %2").arg(static_cast<int>(area)).arg(index).toStdString();
}

void Press(QWidget* widget, QPoint pos, quint64 timestamp, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
  QMouseEvent press(QEvent::MouseButtonPress, pos, widget->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                    modifiers);
  // The widget judges double clicks by this timestamp. sendEvent() delivers at once and straight
  // to the given widget, even when a child lies at the position.
  press.setTimestamp(timestamp);
  QCoreApplication::sendEvent(widget, &press);
}

// Two presses that form a double click at `pos`.
void DoubleClick(QWidget* widget, QPoint pos)
{
  // The time is kept between calls and jumps by ten intervals, so the first press cannot pair up
  // with the last press of an earlier call. The second press follows one millisecond later.
  static quint64 time = 1'000'000;
  time += 10 * QApplication::doubleClickInterval();
  Press(widget, pos, time);
  Press(widget, pos, time + 1);
}

QPoint CenterIn(const NodeWidget& widget, const QWidget* part)
{
  // mapTo() needs the part to be a descendant of the widget, and the result means something once
  // the widget has been laid out.
  return part->mapTo(&widget, part->rect().center());
}

void ShowAndLayOut(QWidget& widget)
{
  // Tests that aim at a child's position call this first, because the children get their final
  // places when the widget is shown and pending events have run.
  widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
  QCoreApplication::processEvents();
}

// ---------------------------------------------------------------------------
// Header

TEST(NodeWidget, HeaderNamesTheModelAndTheInstanceOnlyWhenItDiffers)
{
  struct Case
  {
    BT::NodeType type;
    const char* typeLabel;
  };
  // Control and decorator nodes have type labels with names of their own, while actions and
  // conditions share "embeddedType".
  for (const Case& c : {Case{BT::NodeType::ACTION, "embeddedType"}, Case{BT::NodeType::CONDITION, "embeddedType"},
                        Case{BT::NodeType::CONTROL, "embeddedTypeControl"},
                        Case{BT::NodeType::DECORATOR, "embeddedTypeDecorator"}}) {
    // Both names are shown as written: a file's model names are never checked.
    const QString model = "<img src='pic.png'><a href='https://example.invalid'>Model</a>";
    auto instance = InstanceOf(NodeModelOf(model.toStdString(), c.type));
    NodeWidget widget(instance);
    QLabel* type = Label(widget, c.typeLabel);
    ASSERT_NE(type, nullptr) << c.typeLabel;
    EXPECT_EQ(type->text(), model);
    EXPECT_EQ(type->textFormat(), Qt::PlainText);
    EXPECT_TRUE(Label(widget, "embeddedNameLabel")->isHidden()) << "same name as the model";

    // The test writes to the shared instance directly, and the widget shows it after the update
    // call. The new name differs from the model's, so the label appears, with its tags as visible
    // text.
    instance->instance_name = "<b>named</b>";
    widget.onInstanceUpdated();
    QLabel* name = Label(widget, "embeddedNameLabel");
    EXPECT_FALSE(name->isHidden());
    EXPECT_EQ(name->text(), "<b>named</b>");
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
  }
}

// The icon widget as painted, against the expected file painted in the model
// name's colour.
bool ShowsIcon(const NodeWidget& widget, const QString& file)
{
  auto* icon = widget.findChild<QWidget*>("embeddedModelIcon");
  QImage shown(icon->size(), QImage::Format_ARGB32);
  shown.fill(Qt::transparent);
  // DrawChildren alone leaves out the window background, so pixels without icon stay transparent
  // as they do in the expected image.
  icon->render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);

  // The type label's name depends on the node type, so it is found by its common beginning. Its
  // text colour is the one the icon is drawn in.
  const QLabel* type = icon->parentWidget()->findChildren<QLabel*>(QRegularExpression("^embeddedType")).first();
  std::unique_ptr<QSvgRenderer> renderer(GetSvgRendered(file, type->palette().brush(QPalette::Text).color(), nullptr));
  QImage expected(icon->size(), QImage::Format_ARGB32);
  expected.fill(Qt::transparent);
  QPainter painter(&expected);
  renderer->render(&painter, QRectF(icon->rect()));
  painter.end();
  // Both images have the same size, format and transparent start, so a plain comparison tells
  // whether every pixel agrees.
  return shown == expected;
}

TEST(NodeWidget, ModelIconFallsBackFromIconNameToModelNameToNodeType)
{
  struct Case
  {
    const char* what;
    virelle::NodeModel::Ptr model;
    QString file;  // empty: no icon
  };
  // The lookup goes from the icon name to the model name to the node type. "Sequence" with
  // "missing.svg" ends at Sequence.svg, "MoveTo" has no file of its own and ends at Action.svg,
  // and "MyControl" finds nothing in any step, so its icon is hidden.
  const Case cases[] = {
      {"its own icon name", NodeModelOf("Sequence", BT::NodeType::CONTROL, {}, "letter_A.svg"),
       ":/resources/model_icons/letter_A.svg"},
      {"an icon name without file: the model name",
       NodeModelOf("Sequence", BT::NodeType::CONTROL, {}, "missing.svg"), ":/resources/model_icons/Sequence.svg"},
      {"no file of its name: the node type", NodeModelOf("MoveTo", BT::NodeType::ACTION),
       ":/resources/model_icons/Action.svg"},
      {"no control icon", NodeModelOf("MyControl", BT::NodeType::CONTROL), ""},
      {"no decorator icon", NodeModelOf("MyDecorator", BT::NodeType::DECORATOR), ""},
  };
  for (const Case& c : cases) {
    NodeWidget widget(InstanceOf(c.model));
    auto* icon = widget.findChild<QWidget*>("embeddedModelIcon");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->isHidden(), c.file.isEmpty()) << c.what;
    if (!c.file.isEmpty()) {
      EXPECT_TRUE(ShowsIcon(widget, c.file)) << c.what;
    }
  }
}

TEST(NodeWidget, CommentIconShowsForAnyCommentAndAsksToEditIt)
{
  // An empty comment is among the cases: the attribute being there decides, not its text. Markup
  // must reach the tool tip as written.
  for (const std::string comment : {"", "Checks the door", kMarkupText}) {
    NodeWidget widget(InstanceOf(MoveModel(), {{NodeAttribute::comment, comment}}));
    auto* icon = widget.findChild<QWidget*>("embeddedCommentIcon");
    EXPECT_FALSE(icon->isHidden());
    EXPECT_EQ(ShownToolTip(icon->toolTip()).toStdString(), comment);

    SignalLog log(widget);
    widget.findChild<QPushButton*>("embeddedCommentButton")->click();
    // The comment belongs to the node as a whole, so the request carries -1 in place of an index.
    EXPECT_EQ(log.take(), Config(ClickedArea::kDescription, -1));
  }
  NodeWidget plain(InstanceOf(MoveModel()));
  EXPECT_TRUE(plain.findChild<QWidget*>("embeddedCommentIcon")->isHidden());
}

TEST(NodeWidget, DecorationChangesOnlyWithItsPath)
{
  NodeWidget widget(InstanceOf(MoveModel()));
  SignalLog log(widget);
  auto* icon = widget.findChild<QWidget*>("embeddedDecorationIcon");
  EXPECT_TRUE(icon->isHidden());

  EXPECT_TRUE(widget.setDecoration(":/resources/icons_svg/cross.svg", "first"));
  EXPECT_FALSE(icon->isHidden());
  EXPECT_EQ(icon->toolTip(), "first");
  EXPECT_EQ(log.take(), "changed");

  // With the same path the call returns false and sends no signal, but the new tool tip is
  // remembered and appears with the next update.
  EXPECT_FALSE(widget.setDecoration(":/resources/icons_svg/cross.svg", "second"));
  EXPECT_EQ(icon->toolTip(), "first") << "the new tool tip waits for the next header rebuild";
  EXPECT_EQ(log.take(), "");
  widget.onInstanceUpdated();
  EXPECT_EQ(icon->toolTip(), "second");

  // An empty path takes the decoration away, which counts as a change too.
  EXPECT_TRUE(widget.setDecoration("", ""));
  EXPECT_TRUE(icon->isHidden());
}

// ---------------------------------------------------------------------------
// Condition rows

TEST(NodeWidget, ConditionRowsShowTheNonEmptyScriptsInTheirOrder)
{
  // _while is given before _skipIf but shown after it, and the empty failure condition gets no
  // row.
  auto instance = InstanceOf(MoveModel(), {{NodeAttribute::pre_whileDo, "busy"},
                                           {NodeAttribute::pre_skipIf, "done"},
                                           {NodeAttribute::pre_failureIf, ""},
                                           {NodeAttribute::post_postScript, "<count> += 1"}});
  NodeWidget widget(instance);
  EXPECT_EQ(Texts(widget, "embeddedConditionsLabel"),
            (QStringList{"<b>_skipIf: </b>", "<b>_while: </b>", "<b>_post: </b>"}));
  EXPECT_EQ(Texts(widget, "embeddedConditionsField"), (QStringList{"done", "busy", "<count> += 1"}));
  for (const QLabel* field : widget.findChildren<QLabel*>("embeddedConditionsField")) {
    EXPECT_EQ(field->textFormat(), Qt::PlainText);
  }
  EXPECT_FALSE(widget.findChild<QWidget*>("embeddedConditionsPre")->isHidden());

  // Erasing the single post condition leaves that section without rows, so the section itself is
  // hidden.
  instance->attributes.erase(NodeAttribute::pre_skipIf);
  instance->attributes.erase(NodeAttribute::post_postScript);
  widget.onInstanceUpdated();
  EXPECT_EQ(Texts(widget, "embeddedConditionsLabel"), QStringList{"<b>_while: </b>"});
  EXPECT_TRUE(widget.findChild<QWidget*>("embeddedConditionsPost")->isHidden());

  // The setting hides the section even though it still has a row to show.
  ScopedSetting hidden("Settings::prepost_show", false);
  widget.onStyleUpdated();
  EXPECT_TRUE(widget.findChild<QWidget*>("embeddedConditionsPre")->isHidden());
}

// For each condition row: whether its text sits under its name.
std::vector<bool> SplitRows(const NodeWidget& widget)
{
  std::vector<bool> split;
  for (const char* sectionName : {"embeddedConditionsPre", "embeddedConditionsPost"}) {
    auto* section = widget.findChild<QWidget*>(sectionName);
    // The cast relies on both sections using a grid layout.
    auto* grid = static_cast<QGridLayout*>(section->layout());
    for (const QLabel* field : section->findChildren<QLabel*>("embeddedConditionsField")) {
      int row = 0, column = 0, rows = 0, columns = 0;
      grid->getItemPosition(grid->indexOf(field), &row, &column, &rows, &columns);
      // In a row on one line the name holds column 0 and the text comes after it; a text that
      // starts in column 0 has therefore moved below its name.
      split.push_back(column == 0);
    }
  }
  return split;
}

TEST(NodeWidget, ConditionRowsSplitByTheMultiRowSettings)
{
  // A text of 300 wide letters cannot fit beside its name, while "x" and "y" can.
  const std::string wide(300, 'w');
  auto instance = InstanceOf(MoveModel(), {{NodeAttribute::pre_skipIf, "x"},
                                           {NodeAttribute::pre_whileDo, wide},
                                           {NodeAttribute::post_onSuccess, "y"}});
  struct Case
  {
    bool multiRow;
    bool adaptive;
    std::vector<bool> split;
  };
  // The adaptive setting matters just while multiple rows are on: with {false, true} each row
  // stays on one line, with {true, true} the wide one alone is split.
  const Case cases[] = {
      {false, false, {false, false, false}},
      {false, true, {false, false, false}},
      {true, false, {true, true, true}},
      {true, true, {false, true, false}},  // only the row too wide for the node
  };
  for (const Case& c : cases) {
    ScopedSetting multiRow("Settings::multirow_ports", c.multiRow);
    ScopedSetting adaptive("Settings::multirow_adaptive", c.adaptive);
    NodeWidget widget(instance);
    widget.onStyleUpdated();  // the adaptive setting is read by style passes
    EXPECT_EQ(SplitRows(widget), c.split) << c.multiRow << c.adaptive;
  }
}

TEST(NodeWidget, DoubleClickAsksToConfigureThePartUnderThePointer)
{
  NodeWidget widget(InstanceOf(MoveModel(), {{NodeAttribute::pre_skipIf, "done"},
                                             {NodeAttribute::pre_whileDo, "busy"},
                                             {NodeAttribute::post_onHalted, "stop()"}}));
  ShowAndLayOut(widget);
  SignalLog log(widget);
  const auto labels = widget.findChildren<QLabel*>("embeddedConditionsLabel");
  ASSERT_EQ(labels.size(), 3);

  // The index names the condition, not the visible row: _while is the second row but reports 3,
  // and the halted script is the first post row but reports 2. The point near the section's corner
  // reports 0, and the header and an editor belong to no condition part, hence -1.
  DoubleClick(&widget, CenterIn(widget, labels[1]));
  DoubleClick(&widget, widget.findChild<QWidget*>("embeddedConditionsPre")->mapTo(&widget, QPoint(2, 1)));
  DoubleClick(&widget, CenterIn(widget, labels[2]));
  DoubleClick(&widget, CenterIn(widget, Label(widget, "embeddedType")));
  DoubleClick(&widget, CenterIn(widget, Editors(widget)[0]));
  EXPECT_EQ(log.take(), Config(ClickedArea::kPreConditions, 3) + ", " + Config(ClickedArea::kPreConditions, 0) +
                            ", " + Config(ClickedArea::kPostConditions, 2) + ", " +
                            Config(ClickedArea::kNone, -1) + ", " + Config(ClickedArea::kNone, -1));
}

TEST(NodeWidget, DoubleClickOnSubTreePortsAsksForRemapsAndRootNeverAsks)
{
  NodeWidget subtree(InstanceOf(SubTreeModel()));
  ShowAndLayOut(subtree);
  SignalLog log(subtree);
  // On a subtree the same double click on a port name asks for the remaps, again without an index.
  DoubleClick(&subtree, CenterIn(subtree, Label(subtree, "embeddedPortName")));
  EXPECT_EQ(log.take(), Config(ClickedArea::kPortRemaps, -1));

  // The root gets its double click at a plain point and must stay silent, although other nodes
  // answer there with a request.
  NodeWidget root(InstanceOf(NodeModelOf("Root", BT::NodeType::UNDEFINED)));
  SignalLog rootLog(root);
  DoubleClick(&root, QPoint(5, 5));
  EXPECT_EQ(rootLog.take(), "");
}

TEST(NodeWidget, DoubleClicksAreTimedByEventTimes)
{
  NodeWidget widget(InstanceOf(SubTreeModel()));
  SignalLog log(widget);
  const quint64 interval = QApplication::doubleClickInterval();
  const QPoint where(3, 3);
  const std::string config = Config(ClickedArea::kNone, -1);

  quint64 t = 5'000'000;
  // The gap is one millisecond longer than the interval, so no pair forms and the second press
  // becomes the new first click.
  Press(&widget, where, t);
  Press(&widget, where, t + interval + 1);
  EXPECT_EQ(log.take(), "") << "too far apart";

  // This press comes exactly one interval after the last, which still counts. The pair is then
  // used up, so a press one millisecond later starts afresh.
  Press(&widget, where, t + 2 * interval + 1);
  EXPECT_EQ(log.take(), config) << "exactly one interval apart";
  Press(&widget, where, t + 2 * interval + 2);
  EXPECT_EQ(log.take(), "") << "the press after a double click is a first click";

  // The jump of ten intervals leaves the pending first click behind. The Ctrl press opens the
  // subtree and is passed over for timing, so the presses at t and t + 2 still form a pair.
  t += 10 * interval;
  Press(&widget, where, t);
  Press(&widget, where, t + 1, Qt::ControlModifier);
  Press(&widget, where, t + 2);
  EXPECT_EQ(log.take(), "openSubtree, " + config) << "Ctrl presses are no part of a double click";
}

// ---------------------------------------------------------------------------
// Port rows

TEST(NodeWidget, PortRowsShowDirectionNameAndValueOfEveryPort)
{
  auto instance = InstanceOf(MoveModel());
  // Values belong to ports by position: the empty second one is speed, whose editor then offers
  // the default "1" as its placeholder.
  instance->port_values = {"{goal}", "", "{out}", "{state}"};
  NodeWidget widget(instance);

  EXPECT_EQ(Texts(widget, "embeddedPortDirection"),
            (QStringList{"<b>IN: </b>", "<b>IN: </b>", "<b>OUT: </b>", "<b>IN/OUT: </b>"}));
  EXPECT_EQ(Texts(widget, "embeddedPortName"), (QStringList{"goal", "speed", "result", "state"}));
  EXPECT_EQ(ShownToolTip(Label(widget, "embeddedPortName")->toolTip()), "Where to go");
  // a description from a file's or the process's models shows as written
  auto described = MoveModel();
  described->ports[0].description = kMarkupText;
  NodeWidget markup(InstanceOf(described));
  EXPECT_EQ(ShownToolTip(Label(markup, "embeddedPortName")->toolTip()).toStdString(), described->ports[0].description);

  const auto editors = Editors(widget);
  ASSERT_EQ(editors.size(), 4u);
  EXPECT_EQ(editors[0]->toPlainText(), "{goal}");
  EXPECT_EQ(editors[1]->placeholderText(), "1");
  EXPECT_EQ(editors[1]->property("portName").toString(), "speed");
  EXPECT_EQ(editors[1]->property("portType").toString(), "int");
  EXPECT_EQ(editors[2]->property("portDirection").toInt(), static_cast<int>(BT::PortDirection::OUTPUT));
  // Comparing the first and the last editor shows that the completer is shared and not made for
  // each row.
  EXPECT_EQ(editors[0]->completer(), editors[3]->completer()) << "one completer per node";

  NodeWidget subtree(InstanceOf(SubTreeModel()));
  EXPECT_EQ(Texts(subtree, "embeddedPortDirection"), QStringList{""}) << "remapping ports show no direction";
}

TEST(NodeWidget, PortRowsFollowTheInstance)
{
  auto instance = InstanceOf(MoveModel());
  NodeWidget widget(instance);
  // QPointer becomes null if the editor is deleted, so the comparison below proves that the row
  // was kept and not rebuilt at the same address.
  QPointer<PortEdit> first = Editors(widget)[0];

  auto smaller = NodeModelOf("MoveTo", BT::NodeType::ACTION, {MoveModel()->ports[0]});
  instance->updateModel(smaller);
  widget.onInstanceUpdated();
  EXPECT_EQ(Editors(widget).size(), 1u);
  EXPECT_EQ(Editors(widget)[0], first) << "rows are reused";
  EXPECT_EQ(Texts(widget, "embeddedPortName"), QStringList{"goal"});

  // The larger model has to be set first, because the next line writes the value of the fourth
  // port.
  instance->updateModel(MoveModel());
  instance->port_values[3] = "{again}";
  widget.onInstanceUpdated();
  ASSERT_EQ(Editors(widget).size(), 4u);
  EXPECT_EQ(Editors(widget)[3]->toPlainText(), "{again}");
}

TEST(NodeWidget, EditingWritesPortValuesBack)
{
  auto instance = InstanceOf(MoveModel());
  NodeWidget widget(instance);
  SignalLog log(widget);
  PortEdit* goal = Editors(widget)[0];

  // Setting the text counts as typing: it is stored at once with its blanks and reported as a
  // change of size, but not yet as an undoable edit.
  goal->setPlainText("  {target} ");
  EXPECT_EQ(instance->port_values[0], "  {target} ") << "typed text is stored as it is";
  EXPECT_EQ(log.take(), "sizeChanged");

  // Finishing trims the value and the editor's text. Replacing the text is what adds the
  // "sizeChanged"; the second finish finds nothing to trim and sends the other two signals alone.
  emit goal->editingFinished();
  EXPECT_EQ(instance->port_values[0], "{target}");
  EXPECT_EQ(goal->toPlainText(), "{target}");
  EXPECT_EQ(log.take(), "sizeChanged, changed, undoable");

  emit goal->editingFinished();
  EXPECT_EQ(log.take(), "changed, undoable") << "every finish is an undoable edit";
}

TEST(NodeWidget, AnEditorShowsLineBreaksAndSpacesAsItsDocumentReadsThem)
{
  // the editor's own reading of each form, which the stored value keeps
  for (const QString& value : {QString("a:=1\r\nb:=2"), QString("x\ry\tz"), QString("\r\r\n\n"),
                              QString("p") + QChar::LineSeparator + "q" + QChar::ParagraphSeparator + "r",
                              QString("no") + QChar::Nbsp + "break", QString("plain")}) {
    PortEdit edit;
    edit.setPlainText(value);
    // The document turns "\r\n" and a lone "\r" into "\n" and a no-break space into a plain one.
    // ShownPortText() has to predict exactly what the editor gives back for the same value.
    EXPECT_EQ(edit.toPlainText(), ShownPortText(value)) << value.toStdString();
  }
}

TEST(NodeWidget, AnEditChangesOnlyWhatWasTypedOfTheValue)
{
  struct Case
  {
    const char* value;
    const char* edited;  // the editor's text after the edit
    const char* stored;
  };
  // The editor's text has lost its CRs, so it cannot simply replace the value. Only the differing
  // middle part is exchanged: in "a\r\nb" a second break typed after the first gives "a\r\n\nb",
  // where the old break keeps its CR and the new one has none. Deleting the break removes both of
  // its characters.
  const Case cases[] = {
      {"a:=1\r\nb:=2", "a:=1\nb:=2", "a:=1\r\nb:=2"},     // nothing typed
      {"a:=1\r\nb:=2", "a:=1\nb:=2c", "a:=1\r\nb:=2c"},   // typed at the end
      {"a:=1\r\nb:=2", "ca:=1\nb:=2", "ca:=1\r\nb:=2"},   // typed at the start
      {"x\ry\r\tz", "x\nY\n\tz", "x\rY\r\tz"},         // one letter replaced between CRs
      {"a\r\nb", "ab", "ab"},                            // the line break deleted
      {"a\r\nb", "a\n\nb", "a\r\n\nb"},                 // a line break typed after it
      {"a\r\nb", "", ""},                                // everything deleted
      {"", "new", "new"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EditedPortText(c.value, c.edited).toStdString(), c.stored) << c.value << " -> " << c.edited;
  }
}

TEST(NodeWidget, AFieldLeftWithoutTypingKeepsItsValueAndTypingKeepsTheRest)
{
  auto instance = InstanceOf(MoveModel());
  instance->port_values[0] = " a:=1\r\nb:=2\t";
  NodeWidget widget(instance);
  SignalLog log(widget);
  PortEdit* goal = Editors(widget)[0];

  // a finish without an edit keeps the value exactly, blanks included
  emit goal->editingFinished();
  EXPECT_EQ(instance->port_values[0], " a:=1\r\nb:=2\t");
  EXPECT_EQ(log.take(), "changed, undoable");

  // a letter typed at the end: the rest keeps its CR and the finish trims
  QTextCursor cursor = goal->textCursor();
  cursor.movePosition(QTextCursor::End);
  goal->setTextCursor(cursor);
  QTest::keyClicks(goal, "c");
  EXPECT_EQ(instance->port_values[0], " a:=1\r\nb:=2\tc");
  // The value has been edited, so finishing trims it now: the leading blank goes, while the tab
  // before "c" is inside the text and stays.
  emit goal->editingFinished();
  EXPECT_EQ(instance->port_values[0], "a:=1\r\nb:=2\tc");
  EXPECT_EQ(goal->toPlainText(), "a:=1\nb:=2\tc");
}

TEST(NodeWidget, DestroyedWhileAnEditorHasTheFocusWritesNothing)
{
  auto instance = InstanceOf(MoveModel());
  // Created with new because the test itself destroys it in the middle, while an editor has the
  // focus.
  auto* widget = new NodeWidget(instance);
  ShowAndLayOut(*widget);
  PortEdit* goal = Editors(*widget)[0];
  widget->activateWindow();
  goal->setFocus();
  QCoreApplication::processEvents();
  ASSERT_TRUE(goal->hasFocus());
  // The blanks reveal a late finish: if losing the focus during destruction ended the edit, the
  // value would be trimmed to "{typed}" and a change would be signalled.
  goal->setPlainText(" {typed} ");
  int changes = 0;
  QObject context;
  QObject::connect(widget->nodeSignals(), &NodeSignals::changed, &context, [&changes] { changes++; });

  delete widget;
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(instance->port_values[0], " {typed} ");
}

TEST(NodeWidget, ForwardsEditorRequests)
{
  NodeWidget widget(InstanceOf(MoveModel()));
  ShowAndLayOut(widget);
  PortEdit* speed = Editors(widget)[1];
  QSignalSpy completer(widget.nodeSignals(), &NodeSignals::showCompleter);
  QSignalSpy select(widget.nodeSignals(), &NodeSignals::selectNodeRequested);
  QSignalSpy highlight(widget.nodeSignals(), &NodeSignals::highlightPortsRequested);

  // The editor gives the rectangle in its own coordinates. The node forwards it with the corner
  // mapped into the node and the size unchanged, along with the completer that goes with it.
  emit speed->showCompleter(QRect(10, 2, 50, 20));
  ASSERT_EQ(completer.count(), 1);
  EXPECT_EQ(completer[0][0].value<QCompleter*>(), speed->completer());
  EXPECT_EQ(completer[0][1].toRect(), QRect(speed->mapTo(&widget, QPoint(10, 2)), QSize(50, 20)));

  emit speed->selectNodeRequested(true);
  emit speed->highlightPortsRequested("{x}");
  ASSERT_EQ(select.count(), 1);
  EXPECT_TRUE(select[0][0].toBool());
  ASSERT_EQ(highlight.count(), 1);
  EXPECT_EQ(highlight[0][0].toString(), "{x}");
}

TEST(NodeWidget, HighlightCountsMatchingReferences)
{
  auto instance = InstanceOf(MoveModel());
  // "{=}" stands for the port's own name, so on the port goal it matches "{goal}" as well, which
  // makes two. The last value has no braces and is plain text, not a reference.
  instance->port_values = {"{=}", "{goal}", "{other}", "goal"};
  NodeWidget widget(instance);
  EXPECT_EQ(widget.highlightPorts("{goal}"), 2);
  EXPECT_TRUE(Editors(widget)[0]->property("highlighted").toBool());
  // An empty reference matches nothing and so clears the earlier highlighting.
  EXPECT_EQ(widget.highlightPorts(""), 0);
  EXPECT_FALSE(Editors(widget)[1]->property("highlighted").toBool());
}

TEST(NodeWidget, PortEditorsAreMeasuredByTheirText)
{
  // The three ports cover a short value, an empty one whose long default serves as placeholder,
  // and one with three lines.
  auto model = NodeModelOf("Say", BT::NodeType::ACTION,
                           {Port("short", BT::PortDirection::INPUT),
                            Port("long", BT::PortDirection::INPUT, "", "a rather long default value for this port"),
                            Port("lines", BT::PortDirection::INPUT)});
  auto instance = InstanceOf(model);
  instance->port_values = {"ab", "", "one\ntwo\nthree"};
  NodeWidget widget(instance);
  const auto editors = Editors(widget);

  EXPECT_EQ(editors[0]->minimumWidth(), 60);
  EXPECT_EQ(editors[0]->maximumHeight(), 26);
  const QFontMetrics metrics(editors[1]->font());
  // The width is the advance of the shown text in the editor's font plus 20 pixels, so the
  // expectation follows whatever font is in use.
  EXPECT_EQ(editors[1]->minimumWidth(), metrics.horizontalAdvance(editors[1]->placeholderText()) + 4 + 16)
      << "an empty value is measured by its placeholder";
  EXPECT_GT(editors[2]->maximumHeight(), 3 * metrics.height());
}

TEST(NodeWidget, HiddenPortsAreStillValidated)
{
  // The setting is in place before the widget is built, so the rows are hidden from the start. The
  // editors exist all the same, and the empty output port is marked.
  ScopedSetting hidden("Settings::ports_show", false);
  NodeWidget widget(InstanceOf(MoveModel()));
  const auto editors = Editors(widget);
  ASSERT_EQ(editors.size(), 4u);
  EXPECT_TRUE(editors[0]->parentWidget()->isHidden());
  EXPECT_TRUE(editors[2]->property("hasInvalidValue").toBool()) << "an empty output port";
}

// ---------------------------------------------------------------------------
// Validation

TEST(NodeWidget, ValidationMarksInvalidValues)
{
  using BT::PortDirection;
  struct Case
  {
    PortDirection direction;
    std::string type;
    std::string value;
    QString error;  // empty: valid
  };
  // Direction is judged before content: an empty text is wrong for an output port but fine for an
  // input or in/out port. For an int, blanks around "42" are accepted and "{count}" is a reference
  // that is not converted. An untyped port takes any text except a brace that is not closed.
  const Case cases[] = {
      {PortDirection::OUTPUT, "", "", "Output ports must use blackboard variables"},
      {PortDirection::OUTPUT, "", "literal", "Output ports must use blackboard variables"},
      {PortDirection::OUTPUT, "", "{result}", ""},
      {PortDirection::INOUT, "", "", ""},
      {PortDirection::INPUT, "int", "abc", "Value cannot be converted to int"},
      {PortDirection::INPUT, "int", " 42 ", ""},
      {PortDirection::INPUT, "int", "", ""},
      {PortDirection::INPUT, "int", "{count}", ""},
      {PortDirection::INPUT, "", "anything at all", ""},
      {PortDirection::INPUT, "", "{unclosed", "Blackboard values should start with '{' and end with '}'."},
  };
  for (const Case& c : cases) {
    auto instance = InstanceOf(NodeModelOf("Node", BT::NodeType::ACTION, {Port("p", c.direction, c.type)}));
    instance->port_values = {c.value};
    NodeWidget widget(instance);
    PortEdit* edit = Editors(widget)[0];
    EXPECT_EQ(edit->property("hasInvalidValue").toBool(), !c.error.isEmpty()) << c.value;
    EXPECT_EQ(edit->errorsAsToolTipText(), c.error) << c.value;
    // Both braces are needed to count as a reference, so "{unclosed" does not. The error is
    // offered as text by the editor, while its own tool tip stays empty.
    EXPECT_EQ(edit->property("isBlackboard").toBool(), c.value.starts_with('{') && c.value.ends_with('}'));
    EXPECT_TRUE(edit->toolTip().isEmpty());
  }
}

TEST(NodeWidget, LockedNodesAndSwitchedOffChecksShowValuesValid)
{
  // Two ways to switch the checks off. In the second the update must run while the setting is in
  // force, since the setting ends with the function; the result stays until the next validation.
  const std::function<void(NodeWidget&)> switches[] = {
      [](NodeWidget& widget) {
        widget.lock(true);
        widget.onStyleUpdated();
      },
      [](NodeWidget& widget) {
        ScopedSetting off("Settings::validate_ports", false);
        widget.onStyleUpdated();
      },
  };
  for (const auto& switchOff : switches) {
    NodeWidget widget(InstanceOf(MoveModel()));
    PortEdit* result = Editors(widget)[2];
    PortEdit* speed = Editors(widget)[1];
    ASSERT_TRUE(result->property("hasInvalidValue").toBool());
    // This error comes from outside the editor's own value check, so switching that check off must
    // not remove it.
    widget.setPortTypeMismatchError(1, "Type clash with {x}");

    switchOff(widget);
    EXPECT_FALSE(result->property("hasInvalidValue").toBool());
    EXPECT_EQ(result->errorsAsToolTipText(), "");
    EXPECT_TRUE(speed->property("hasInvalidValue").toBool()) << "a mismatch of the graph stays";
  }
}

TEST(NodeWidget, TypeMismatchKeepsTheEditorMarkedWhateverTheValidation)
{
  NodeWidget widget(InstanceOf(MoveModel()));
  PortEdit* speed = Editors(widget)[1];
  ASSERT_FALSE(speed->property("hasInvalidValue").toBool());

  widget.setPortTypeMismatchError(1, "Type clash with {x}");
  // The model has four ports, so index 9 has no row and the call changes nothing.
  widget.setPortTypeMismatchError(9, "beyond the rows: ignored");
  speed->setPlainText("7");
  emit speed->editingFinished();  // validates again: the value itself is fine
  EXPECT_TRUE(speed->property("hasInvalidValue").toBool());
  EXPECT_EQ(speed->errorsAsToolTipText(), "Type clash with {x}");

  speed->setPlainText("seven");
  emit speed->editingFinished();
  // Both errors are kept apart and joined for display: the value's own first, then a blank line
  // and the mismatch.
  EXPECT_EQ(speed->errorsAsToolTipText(), "Value cannot be converted to int\n\nType clash with {x}");

  // An empty message withdraws the mismatch. The value "7" is valid too, so the next finish leaves
  // the editor unmarked.
  widget.setPortTypeMismatchError(1, "");
  speed->setPlainText("7");
  emit speed->editingFinished();
  EXPECT_FALSE(speed->property("hasInvalidValue").toBool());
}

// ---------------------------------------------------------------------------
// SubTree controls and lock

TEST(NodeWidget, AutoremapBoxReadsAndWritesTheAttribute)
{
  struct Case
  {
    std::optional<std::string> text;
    bool checked;
    std::optional<std::string> stored;
  };
  // Reading ignores case and surrounding blanks, and a true value is stored again as plain "true".
  // Other texts, such as "yes", count as false and stay as they are, and a missing attribute is
  // not added.
  const Case cases[] = {
      {" TRUE ", true, "true"}, {"1", true, "true"},     {"true", true, "true"},
      {"yes", false, "yes"},    {"false", false, "false"}, {std::nullopt, false, std::nullopt},
  };
  for (const Case& c : cases) {
    auto instance = InstanceOf(SubTreeModel());
    if (c.text) {
      instance->attributes[NodeAttribute::sub_autoremap] = *c.text;
    }
    NodeWidget widget(instance);
    auto* box = widget.findChild<QCheckBox*>("embeddedAutoremapCheckbox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->isChecked(), c.checked) << c.text.value_or("(none)");
    const auto stored = instance->attributes.find(NodeAttribute::sub_autoremap);
    // This is checked before the click, so it shows what building the widget alone does to the
    // attribute.
    EXPECT_EQ(stored == instance->attributes.end() ? std::nullopt : std::optional(stored->second), c.stored);

    SignalLog log(widget);
    box->click();
    // The click flips the box: " TRUE " was read as checked and is now "false", while "yes" was
    // read as unchecked and is now "true".
    EXPECT_EQ(instance->attributes[NodeAttribute::sub_autoremap], c.checked ? "false" : "true");
    EXPECT_EQ(log.take(), "changed, undoable");
  }

  NodeWidget action(InstanceOf(MoveModel()));
  EXPECT_EQ(action.findChild<QCheckBox*>(), nullptr);
  EXPECT_FALSE(action.isSubTree());
}

TEST(NodeWidget, AutoremapBoxNamesTheFormatThreeAttribute)
{
  struct Case
  {
    BT::BTFormat format;
    virelle::NodeModel::ModelOption options;
    QString text;
  };
  for (const Case& c : {Case{BT::ARBRX_4, virelle::NodeModel::NoOption, "_autoremap"},
                        Case{BT::ARBRX_3, virelle::NodeModel::SubtreePlus, "__autoremap"},
                        Case{BT::ARBRX_3, virelle::NodeModel::NoOption, "__shared_blackboard"}}) {
    // The format is switched for one case at a time and before the widget is built. In format 3
    // the attribute's name also depends on the model's SubtreePlus option.
    ScopedFormat format(c.format);
    NodeWidget widget(InstanceOf(SubTreeModel(c.options)));
    EXPECT_EQ(widget.findChild<QCheckBox*>("embeddedAutoremapCheckbox")->text(), c.text);
  }
}

TEST(NodeWidget, ExpandButtonAsksAndOnlyExpandSetsIt)
{
  NodeWidget widget(InstanceOf(SubTreeModel()));
  SignalLog log(widget);
  auto* button = widget.findChild<QPushButton*>("embeddedExpandButton");
  ASSERT_NE(button, nullptr);

  // A click is a request: the button goes back to its former state and waits for expand() to be
  // called with the outcome.
  button->click();
  EXPECT_EQ(log.take(), "expand 1");
  EXPECT_EQ(button->text(), "+");
  EXPECT_FALSE(button->isChecked());

  // expand() sets the button without asking again, so an owner may call it while answering a
  // request.
  widget.expand(true);
  EXPECT_EQ(button->text(), "-");
  EXPECT_EQ(log.take(), "");

  button->click();
  EXPECT_EQ(log.take(), "expand 0");
  EXPECT_EQ(button->text(), "-");
}

TEST(NodeWidget, LockMakesEditsReadOnlyAndRootStaysLocked)
{
  NodeWidget widget(InstanceOf(SubTreeModel()));
  auto* box = widget.findChild<QCheckBox*>();
  auto* comment = widget.findChild<QPushButton*>("embeddedCommentButton");
  EXPECT_FALSE(widget.property("locked").toBool());

  widget.lock(true);
  EXPECT_TRUE(widget.property("locked").toBool());
  EXPECT_TRUE(Editors(widget)[0]->isReadOnly());
  EXPECT_FALSE(box->isEnabled());
  EXPECT_FALSE(comment->isEnabled());

  // Unlocking has to restore each control that the lock switched off.
  widget.lock(false);
  EXPECT_FALSE(Editors(widget)[0]->isReadOnly());
  EXPECT_TRUE(box->isEnabled());
  EXPECT_TRUE(comment->isEnabled());

  // The root is locked from its construction and ignores lock(false). It is given a port here so
  // that an editor shows the effect.
  NodeWidget root(InstanceOf(NodeModelOf("Root", BT::NodeType::UNDEFINED, {Port("p", BT::PortDirection::INPUT)})));
  EXPECT_TRUE(root.property("locked").toBool());
  root.lock(false);
  EXPECT_TRUE(root.property("locked").toBool());
  EXPECT_TRUE(Editors(root)[0]->isReadOnly());
}

// ---------------------------------------------------------------------------
// State

TEST(NodeWidget, SaveAndLoadStateRoundTrip)
{
  // Each attribute is saved under its own key, with ports in a nested object by name, so the value
  // of target becomes {"target": "{hall}"}.
  auto instance = InstanceOf(SubTreeModel(), {{NodeAttribute::comment, "note"},
                                              {NodeAttribute::pre_skipIf, "done"},
                                              {NodeAttribute::sub_autoremap, "true"},
                                              {NodeAttribute::sub_fullpath, "main/Patrol::3"}});
  instance->instance_name = "patrol hall";
  instance->port_values = {"{hall}"};
  NodeWidget source(instance);
  const QJsonObject state = source.saveState();
  EXPECT_EQ(state, (QJsonObject{{"_name", "patrol hall"},
                                {"_description", "note"},
                                {"_skipIf", "done"},
                                {"_autoremap", "true"},
                                {"_fullpath", "main/Patrol::3"},
                                {"_ports", QJsonObject{{"target", "{hall}"}}}}));

  // The copy starts with a condition that the state lacks. Loading replaces the attributes and
  // does not merge them, so it must be gone afterwards.
  auto copy = InstanceOf(SubTreeModel(), {{NodeAttribute::post_onHalted, "gone after loading"}});
  NodeWidget target(copy);
  SignalLog log(target);
  target.loadState(state);
  EXPECT_EQ(target.saveState(), state);
  EXPECT_EQ(copy->instance_name, instance->instance_name);
  EXPECT_EQ(copy->attributes, instance->attributes);
  EXPECT_EQ(copy->port_values, instance->port_values);
  EXPECT_TRUE(target.findChild<QCheckBox*>()->isChecked());
  EXPECT_EQ(Editors(target)[0]->toPlainText(), "{hall}");
  EXPECT_EQ(log.take(), "sizeChanged, changed, undoable, sizeChanged, changed")
      << "the new port text, the flipped box (an edit like a click), the rebuild";
}

TEST(NodeWidget, LoadStateReadsMissingAndNonTextValuesAsEmpty)
{
  auto instance = InstanceOf(MoveModel(), {{NodeAttribute::comment, "old"}});
  NodeWidget widget(instance);
  // The number given as name and the one for speed are read as empty text, and the unknown port is
  // passed over. _while is present but not text, so it is stored empty and gets no row. The old
  // comment is missing from the state and is removed.
  widget.loadState(QJsonObject{{"_name", 5},
                               {"_ports", QJsonObject{{"goal", "{g}"}, {"speed", 3}, {"unknown", "x"}}},
                               {"_skipIf", "x"},
                               {"_while", true}});
  EXPECT_EQ(instance->instance_name, "");
  EXPECT_EQ(instance->port_values, (std::vector<std::string>{"{g}", "", "", ""}));
  EXPECT_EQ(instance->attributes, (std::map<NodeAttribute, std::string>{{NodeAttribute::pre_skipIf, "x"},
                                                                        {NodeAttribute::pre_whileDo, ""}}));
  EXPECT_EQ(Texts(widget, "embeddedConditionsLabel"), QStringList{"<b>_skipIf: </b>"});

  NodeWidget empty(InstanceOf(NodeModelOf("Sequence", BT::NodeType::CONTROL)));
  // Absent attributes leave no keys, but the name and the port object are written even when there
  // are no ports.
  EXPECT_EQ(empty.saveState(), (QJsonObject{{"_name", "Sequence"}, {"_ports", QJsonObject{}}}));
}

TEST(NodeWidget, AnnouncesItsSizeAfterTheFirstEventLoopTurn)
{
  NodeWidget widget(InstanceOf(MoveModel()));
  // The spy starts after the constructor, so a signal sent during construction would be missed.
  // wait() runs the event loop and returns true as soon as the delayed signal arrives, at the
  // latest after five seconds with false.
  QSignalSpy size(widget.nodeSignals(), &NodeSignals::sizeChanged);
  EXPECT_TRUE(size.wait(5000));
}

}  // namespace
