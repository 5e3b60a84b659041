/*
 * Tests the port editor by sending it key, hover, focus and mouse events and reading back its
 * text, dynamic properties, signals and child windows. The helpers deliver events synchronously,
 * so effects can be checked on the next line, while deferred deletions and posted work have to be
 * run by hand. The error tests go from the stored messages to the window that a hover opens and
 * what closes it. The completion tests use a fixture in which a completer and its list of values
 * are attached to an editor, and the last of them shares that completer with a second editor.
 */
#include <functional>
#include <utility>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>

#include <gtest/gtest.h>

#include "widgets/port_edit.h"
#include "widgets/port_edit_error_tooltip.h"

namespace {

// The press goes straight to the widget, so neither keyboard focus nor an active window is needed.
// The text stays empty unless given, which allows a shortcut that carries none.
void SendKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             const QString& text = QString())
{
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QCoreApplication::sendEvent(widget, &press);
}

// An event counts as accepted until a handler ignores it, so false means that the press was turned
// down.
bool KeyAccepted(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
  QKeyEvent press(QEvent::KeyPress, key, modifiers, QString());
  QCoreApplication::sendEvent(widget, &press);
  return press.isAccepted();
}

void Enter(QWidget* widget)
{
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)));
  QCoreApplication::sendEvent(widget, &enter);
}

// Only the handlers run; Qt's own focus widget does not change. Tests therefore look at properties
// and signals, not at hasFocus().
void SendFocus(QWidget* widget, QEvent::Type type, Qt::FocusReason reason)
{
  QFocusEvent focus(type, reason);
  QCoreApplication::sendEvent(widget, &focus);
}

// An object passed to deleteLater() lives until this event is delivered, and no event loop is
// running here to do that. The null receiver covers all objects.
void RunDeferredDeletes()
{
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// An editor with a completer over a few values, as a node widget sets it up.
class PortEditCompletion : public ::testing::Test
{
protected:
  PortEditCompletion() : completer(&values)
  {
    values.setStringList({"SequenceA", "sequel", "{goal}"});
    edit.setCompleter(&completer);
  }

  // The order of these members matters: the completer is built on the address of the values, and
  // destruction runs backwards, so the editor goes first and the values last.
  QStringListModel values;
  QCompleter completer;
  PortEdit edit;
};

TEST(PortEdit, ErrorTextAndMarkerFollowTheWholeErrorMap)
{
  struct Case
  {
    const char* what;
    std::vector<std::pair<PortError, QString>> set;
    // These kinds are reset after all of the errors above have been set.
    std::vector<PortError> reset;
    QString text;
  };
  using enum PortError;
  const Case cases[] = {
      {"no error", {}, {}, ""},
      {"one error", {{VALUE_VALIDATION, "bad value"}}, {}, "bad value"},
      {"two errors, the latest first",
       {{VALUE_VALIDATION, "bad value"}, {AUTOCONNECTION_TYPE_MISMATCH, "type clash"}},
       {},
       "type clash\n\nbad value"},
      {"a replaced text keeps its place",
       {{VALUE_VALIDATION, "old"}, {AUTOCONNECTION_TYPE_MISMATCH, "type clash"}, {VALUE_VALIDATION, "new"}},
       {},
       "type clash\n\nnew"},
      {"an empty mismatch is no error", {{AUTOCONNECTION_TYPE_MISMATCH, ""}}, {}, ""},
      {"an empty mismatch leaves the validation message",
       {{VALUE_VALIDATION, "bad value"}, {AUTOCONNECTION_TYPE_MISMATCH, ""}},
       {},
       "bad value"},
      {"a reset kind is gone",
       {{VALUE_VALIDATION, "bad value"}, {AUTOCONNECTION_TYPE_MISMATCH, "type clash"}},
       {VALUE_VALIDATION},
       "type clash"},
      {"resetting a kind never set changes nothing", {{VALUE_VALIDATION, "bad value"}},
       {AUTOCONNECTION_TYPE_MISMATCH}, "bad value"},
  };
  for (const Case& c : cases) {
    PortEdit edit;
    for (const auto& [kind, text] : c.set) {
      edit.setError(kind, text);
    }
    for (PortError kind : c.reset) {
      edit.resetError(kind);
    }
    EXPECT_EQ(edit.errorsAsToolTipText(), c.text) << c.what;
    // The marker follows the combined text, so an empty mismatch message alone leaves it false.
    EXPECT_EQ(edit.property("hasInvalidValue").toBool(), !c.text.isEmpty()) << c.what;
  }
}

TEST(PortEdit, ErrorWindowOpensOnHoverOncePerErrorText)
{
  PortEdit edit;
  Enter(&edit);
  EXPECT_TRUE(edit.findChildren<PortEditErrorToolTip*>().isEmpty()) << "no errors, no window";

  edit.setError(PortError::VALUE_VALIDATION, "bad value");
  Enter(&edit);
  auto windows = edit.findChildren<PortEditErrorToolTip*>();
  ASSERT_EQ(windows.size(), 1);
  EXPECT_EQ(windows[0]->objectName(), "embeddedPortEditErrorToolTip");
  EXPECT_EQ(windows[0]->text(), "bad value");
  EXPECT_TRUE(windows[0]->isVisible());
  // Mouse events pass through the window, so it cannot take clicks meant for what lies beneath it.
  EXPECT_TRUE(windows[0]->testAttribute(Qt::WA_TransparentForMouseEvents));

  // The same text again changes nothing: the open window is still the editor's.
  edit.setError(PortError::VALUE_VALIDATION, "bad value");
  Enter(&edit);
  EXPECT_EQ(edit.findChildren<PortEditErrorToolTip*>().size(), 1);

  // A new text lets the next hover open a window with it.
  edit.setError(PortError::AUTOCONNECTION_TYPE_MISMATCH, "type clash");
  Enter(&edit);
  windows = edit.findChildren<PortEditErrorToolTip*>();
  // The first window is still a child of the editor at this point, so the new one comes second in
  // the list.
  ASSERT_EQ(windows.size(), 2);
  EXPECT_EQ(windows[1]->text(), "type clash\n\nbad value");
}

TEST(PortEdit, ErrorWindowClosesWhenThePointerLeavesOrTheUserActs)
{
  struct Case
  {
    const char* what;
    std::function<void(PortEdit&, QWidget&)> act;
  };
  const Case cases[] = {
      {"leaving the editor",
       [](PortEdit& edit, QWidget&) {
         QEvent leave(QEvent::Leave);
         QCoreApplication::sendEvent(&edit, &leave);
       }},
      {"a key press elsewhere", [](PortEdit&, QWidget& other) { SendKey(&other, Qt::Key_A, {}, "a"); }},
      {"a click elsewhere", [](PortEdit&, QWidget& other) { QTest::mousePress(&other, Qt::LeftButton); }},
  };
  for (const Case& c : cases) {
    PortEdit edit;
    QWidget other;
    edit.setError(PortError::VALUE_VALIDATION, "bad value");
    Enter(&edit);
    // The guarded pointer turns null when the window is destroyed, which makes its end visible
    // without touching a dead object.
    QPointer<PortEditErrorToolTip> window = edit.findChild<PortEditErrorToolTip*>();
    ASSERT_TRUE(window) << c.what;

    // Key presses and clicks on any widget may close the window, but a Leave counts only when it
    // is the editor's own. This step comes first to show that the window survives a foreign one.
    QEvent leaveOther(QEvent::Leave);
    QCoreApplication::sendEvent(&other, &leaveOther);
    RunDeferredDeletes();
    ASSERT_TRUE(window) << "a leave of another widget keeps the window";

    c.act(edit, other);
    RunDeferredDeletes();
    EXPECT_FALSE(window) << c.what;
  }
}

TEST(PortEdit, HighlightsOnlyTheSameBlackboardReference)
{
  struct Case
  {
    QString text;
    QString request;
    bool highlighted;
  };
  const Case cases[] = {
      {"{target}", "{target}", true},
      {"{=}", "{target}", true},  // the port's own name
      {" {target} ", "{target}", true},
      {"{target}", "{other}", false},
      {"target", "target", false},  // literals are never highlighted
      {"{target}", "", false},
  };
  for (const Case& c : cases) {
    PortEdit edit;
    edit.setProperty("portName", "target");
    edit.setPlainText(c.text);
    // With the port name "target", "{=}" is read as "{target}", and the spaces around " {target} "
    // are disregarded. Equal text is not enough: "target" against "target" gives false, as it has
    // no braces.
    EXPECT_EQ(edit.highlight(c.request), c.highlighted) << c.text.toStdString() << " / " << c.request.toStdString();
    EXPECT_EQ(edit.property("highlighted").toBool(), c.highlighted);
  }

  // Without a port name there is nothing to put in place of "{=}", so it stands for itself and
  // matches an equal request.
  PortEdit unnamed;
  unnamed.setPlainText("{=}");
  EXPECT_EQ(unnamed.interpretedText(), "{=}");
  EXPECT_TRUE(unnamed.highlight("{=}"));
}

TEST(PortEdit, PressAsksToSelectTheNodeAndToHighlight)
{
  PortEdit edit;
  edit.setProperty("portName", "target");
  edit.setPlainText("{=}");
  edit.resize(120, 26);
  QSignalSpy select(&edit, &PortEdit::selectNodeRequested);
  QSignalSpy highlight(&edit, &PortEdit::highlightPortsRequested);

  // The press goes to the viewport because that is the widget of a scroll area that receives the
  // mouse.
  QTest::mousePress(edit.viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
  QTest::mouseRelease(edit.viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
  QTest::mousePress(edit.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));

  ASSERT_EQ(select.count(), 2);
  // The signal's argument is true for the press with Ctrl and false for the plain one.
  EXPECT_TRUE(select[0][0].toBool());
  EXPECT_FALSE(select[1][0].toBool());
  ASSERT_EQ(highlight.count(), 2);
  // The request carries the interpreted reference, not the raw "{=}", so that editors of other
  // ports can compare it with their own text.
  EXPECT_EQ(highlight[0][0].toString(), "{target}");
}

TEST(PortEdit, FocusMarksSelectionAndLosingItFinishesEditing)
{
  PortEdit edit;
  QSignalSpy highlight(&edit, &PortEdit::highlightPortsRequested);
  QSignalSpy finished(&edit, &PortEdit::editingFinished);

  SendFocus(&edit, QEvent::FocusIn, Qt::MouseFocusReason);
  EXPECT_TRUE(edit.property("isSelected").toBool());

  SendFocus(&edit, QEvent::FocusOut, Qt::MouseFocusReason);
  EXPECT_FALSE(edit.property("isSelected").toBool());
  // A single request after both events means that gaining focus sent none.
  ASSERT_EQ(highlight.count(), 1);
  EXPECT_EQ(highlight[0][0].toString(), "") << "an empty request clears every highlight";
  EXPECT_EQ(finished.count(), 1);

  PortEdit readOnly;
  readOnly.setReadOnly(true);
  SendFocus(&readOnly, QEvent::FocusIn, Qt::MouseFocusReason);
  EXPECT_FALSE(readOnly.property("isSelected").toBool());
}

// The real window activation that opening an error window can cause needs a
// window system; here the focus loss it produces is sent by hand.
TEST(PortEdit, FocusLostToAnErrorWindowIsGivenBack)
{
  PortEdit edit;
  QSignalSpy finished(&edit, &PortEdit::editingFinished);
  SendFocus(&edit, QEvent::FocusIn, Qt::MouseFocusReason);
  edit.setError(PortError::VALUE_VALIDATION, "bad value");

  Enter(&edit);
  // A loss with this reason just after the window opened is taken as its side effect, so editing
  // goes on and the selection mark stays.
  SendFocus(&edit, QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  EXPECT_EQ(finished.count(), 0);
  EXPECT_TRUE(edit.property("isSelected").toBool());

  // Once the event loop ran, a window change is an ordinary focus loss again.
  QCoreApplication::processEvents();
  SendFocus(&edit, QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  EXPECT_EQ(finished.count(), 1);
  EXPECT_FALSE(edit.property("isSelected").toBool());
}

TEST_F(PortEditCompletion, OpensFromTheThirdCharacterOrOnCtrlE)
{
  QSignalSpy shown(&edit, &PortEdit::showCompleter);
  QTest::keyClicks(&edit, "se");
  EXPECT_EQ(shown.count(), 0);
  QTest::keyClicks(&edit, "q");
  ASSERT_EQ(shown.count(), 1);
  EXPECT_EQ(completer.completionPrefix(), "seq");
  // "SequenceA" and "sequel" both match "seq", since case is ignored; "{goal}" does not.
  EXPECT_EQ(completer.completionCount(), 2);
  EXPECT_GE(shown[0][0].toRect().left(), edit.cursorRect().right() + 20);

  // Ctrl+E on an empty editor, with a key event that carries no text.
  edit.clear();
  SendKey(&edit, Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(shown.count(), 2);
  // The prefix is taken afresh from the empty editor, so the earlier "seq" does not narrow the
  // list.
  EXPECT_EQ(completer.completionPrefix(), "");
  EXPECT_EQ(edit.toPlainText(), "") << "the shortcut inserts nothing";

  // Other modified keys without text do nothing.
  SendKey(&edit, Qt::Key_F5, Qt::ControlModifier);
  EXPECT_EQ(shown.count(), 2);
}

TEST_F(PortEditCompletion, DisabledEditorOpensNoCompletion)
{
  QSignalSpy shown(&edit, &PortEdit::showCompleter);
  // Three characters are present and the shortcut is sent, so the disabled state is what keeps the
  // completion shut.
  edit.setPlainText("seq");
  edit.setEnabled(false);
  SendKey(&edit, Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(shown.count(), 0);
}

TEST_F(PortEditCompletion, ReturnFinishesEditingUnlessThePopupIsOpen)
{
  QSignalSpy finished(&edit, &PortEdit::editingFinished);
  edit.setPlainText("  abc  ");
  edit.moveCursor(QTextCursor::End);

  EXPECT_FALSE(KeyAccepted(&edit, Qt::Key_Return));
  EXPECT_EQ(finished.count(), 1);
  EXPECT_EQ(edit.toPlainText(), "  abc  ") << "no line break";
  // The cursor stood at the end, position 7, and Return moved it to 3 while the spaces stayed in
  // the text.
  EXPECT_EQ(edit.textCursor().position(), 3);

  // Shift+Return is the way to a line break: it adds one and does not finish editing.
  SendKey(&edit, Qt::Key_Return, Qt::ShiftModifier, "\r");
  EXPECT_EQ(edit.toPlainText().count('\n'), 1);
  EXPECT_EQ(finished.count(), 1);

  const QString before = edit.toPlainText();
  completer.complete();
  ASSERT_TRUE(completer.popup()->isVisible());
  // While the popup is open these keys are left to the completer. The editor ignores them, so they
  // neither finish editing nor change the text.
  for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Escape}) {
    EXPECT_FALSE(KeyAccepted(&edit, key)) << key;
  }
  EXPECT_EQ(finished.count(), 1);
  EXPECT_EQ(edit.toPlainText(), before);
  completer.popup()->hide();
}

TEST_F(PortEditCompletion, ChosenEntryKeepsTheTypedLetters)
{
  QTest::keyClicks(&edit, "sEQ");
  // Only the part after the typed prefix is inserted: "sEQ" plus "uenceA", not the entry's own
  // "Seq".
  edit.insertCompletion("SequenceA");
  EXPECT_EQ(edit.toPlainText(), "sEQuenceA");

  // The shared completer serves only the editor it works for.
  PortEdit other;
  // Attaching the completer here takes it away from the first editor, whose insertCompletion()
  // then changes nothing.
  other.setCompleter(&completer);
  other.setPlainText("seq");
  edit.insertCompletion("SequenceA");
  EXPECT_EQ(edit.toPlainText(), "sEQuenceA");
  // Gaining focus makes the editor claim the shared completer again.
  SendFocus(&edit, QEvent::FocusIn, Qt::MouseFocusReason);
  EXPECT_EQ(completer.widget(), &edit);
}

}  // namespace
