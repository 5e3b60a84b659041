/*
 * Checks the dialog that shows an existing node model beside the one about to overwrite it and
 * reports which of the two to keep. The fixture builds two "Move" models that differ by one port,
 * and each test makes its own dialogs from them and compares widget state with what was put in.
 * One test runs the dialog modally and answers it from a callback; the others drive it directly.
 * The window geometry kept in QSettings outlives a dialog, so it is removed before each test.
 */
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QTextBrowser>

#include <virelle/xml_writer.h>

#include "../document_test_support.h"
#include "../modal_answers.h"
#include "widgets/code_editor.h"
#include "widgets/nodemodelcompare_dialog.h"

namespace {

class NodeModelCompareDialogTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    QSettings().remove("NodeModelCompareDialog::geometry");
    // Both models are held by value, so a test can add ports before it builds a dialog, as the
    // scroll test does.
    current = *MakeModel("Move", BT::NodeType::ACTION, {InputPort("goal")});
    incoming = *MakeModel("Move", BT::NodeType::ACTION, {InputPort("goal"), InputPort("speed")});
  }

  template <typename T>
  static T* child(const QWidget& dialog, const char* name)
  {
    // The search covers all descendants and gives null unless both the object name and the type T
    // match. Callers dereference the result at once, so these names must follow the dialog's
    // widgets.
    return dialog.findChild<T*>(name);
  }

  virelle::NodeModel current;
  virelle::NodeModel incoming;
};

TEST_F(NodeModelCompareDialogTest, ShowsBothModelsReadOnlyWithoutWrapping)
{
  NodeModelCompareDialog dialog(current, incoming, nullptr);
  EXPECT_EQ(dialog.windowTitle(), "Overwriting Exisiting Model");
  // The dialog is never shown here, so isVisible() would be false for every child. isHidden()
  // tells whether the frame itself was hidden.
  EXPECT_TRUE(child<QFrame>(dialog, "frameWarning")->isHidden());
  struct Pane
  {
    const char* name;
    const virelle::NodeModel& model;
  };
  for (const Pane& pane : {Pane{"textExisting", current}, Pane{"textOverwriting", incoming}}) {
    auto* editor = child<CodeEditor>(dialog, pane.name);
    EXPECT_EQ(editor->toPlainText().toStdString(), *virelle::PrintXML(pane.model, true));
    EXPECT_TRUE(editor->isReadOnly());
    EXPECT_EQ(editor->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_NE(editor->highlighter(), nullptr);
  }
  // Only the incoming model has a "speed" port, so this ties the pane to the right model.
  EXPECT_TRUE(child<CodeEditor>(dialog, "textOverwriting")->toPlainText().contains("speed"));
}

TEST_F(NodeModelCompareDialogTest, WarningShowsOnlyWithText)
{
  NodeModelCompareDialog dialog(current, incoming, nullptr);
  dialog.setWarning("a.xml/Main\na.xml/Other");
  EXPECT_FALSE(child<QFrame>(dialog, "frameWarning")->isHidden());
  EXPECT_EQ(child<QTextBrowser>(dialog, "textWarning")->toPlainText(), "a.xml/Main\na.xml/Other");
  dialog.setWarning("");
  EXPECT_TRUE(child<QFrame>(dialog, "frameWarning")->isHidden());
}

TEST_F(NodeModelCompareDialogTest, TheChoiceDecidesWhichModelIsKept)
{
  struct Case
  {
    bool checkNew;
    bool ok;
    int result;
    bool keepCurrent;
  };
  for (const Case& c : {Case{true, true, QDialog::Accepted, false}, Case{false, true, QDialog::Accepted, true},
                        Case{true, false, QDialog::Rejected, false}}) {
    NodeModelCompareDialog dialog(current, incoming, nullptr);
    EXPECT_TRUE(dialog.keepCurrent());
    // The answer must be in place before exec(), which does not return until the dialog is closed.
    ModalAnswers answers({[&](QWidget* shown) {
      EXPECT_FALSE(child<QRadioButton>(*shown, "rbCurrent")->isHidden());
      EXPECT_TRUE(child<QLabel>(*shown, "labelOK")->isHidden());
      if (c.checkNew) {
        child<QRadioButton>(*shown, "rbLoad")->click();
      }
      auto* buttons = child<QDialogButtonBox>(*shown, "buttonBox");
      buttons->button(c.ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    }});
    EXPECT_EQ(dialog.exec(), c.result);
    // The radio button decides this even after Cancel: the third case is Rejected and still gives
    // false, so a caller has to look at the result code too.
    EXPECT_EQ(dialog.keepCurrent(), c.keepCurrent);
  }
}

TEST_F(NodeModelCompareDialogTest, ConfirmationTakesTheNewModel)
{
  NodeModelCompareDialog dialog(current, incoming, nullptr);
  dialog.setRadioEnabled(false);
  // A new dialog starts with the current model chosen; turning the radio buttons off switches the
  // choice to the incoming one.
  EXPECT_FALSE(dialog.keepCurrent());
  for (const char* hidden : {"rbCurrent", "rbLoad", "labelRadio"}) {
    EXPECT_TRUE(child<QWidget>(dialog, hidden)->isHidden()) << hidden;
  }
  EXPECT_FALSE(child<QLabel>(dialog, "labelOK")->isHidden());

  // Back to the choice: the buttons keep their state.
  dialog.setRadioEnabled(true);
  EXPECT_TRUE(child<QRadioButton>(dialog, "rbLoad")->isChecked());
  EXPECT_TRUE(child<QLabel>(dialog, "labelOK")->isHidden());
}

TEST_F(NodeModelCompareDialogTest, PanesScrollTogether)
{
  // One long model and one short, in a small window, so that both scroll.
  for (int i = 0; i < 60; i++) {
    // The incoming model ends with 62 ports and the current one with 21, which gives the two panes
    // different scroll ranges.
    incoming.ports.push_back(InputPort("a_rather_long_port_name_that_needs_horizontal_room_" + std::to_string(i)));
    if (i < 20) {
      current.ports.push_back(InputPort("port_" + std::to_string(i)));
    }
  }
  NodeModelCompareDialog dialog(current, incoming, nullptr);
  dialog.resize(400, 300);
  dialog.show();
  auto* existing = child<CodeEditor>(dialog, "textExisting");
  auto* overwriting = child<CodeEditor>(dialog, "textOverwriting");
  // setValue() clamps to the range, so without enough room the comparisons below could hold with
  // no scrolling at all.
  ASSERT_GT(overwriting->verticalScrollBar()->maximum(), 3);
  ASSERT_GT(existing->verticalScrollBar()->maximum(), 0);
  ASSERT_LT(existing->verticalScrollBar()->maximum(), overwriting->verticalScrollBar()->maximum());

  overwriting->verticalScrollBar()->setValue(2);
  EXPECT_EQ(existing->verticalScrollBar()->value(), qMin(2, existing->verticalScrollBar()->maximum()));
  // The shorter pane stops at its own end; the other keeps its value.
  overwriting->verticalScrollBar()->setValue(overwriting->verticalScrollBar()->maximum());
  EXPECT_EQ(existing->verticalScrollBar()->value(), existing->verticalScrollBar()->maximum());
  EXPECT_EQ(overwriting->verticalScrollBar()->value(), overwriting->verticalScrollBar()->maximum());

  ASSERT_GT(overwriting->horizontalScrollBar()->maximum(), 5);
  existing->horizontalScrollBar()->setValue(0);
  overwriting->horizontalScrollBar()->setValue(5);
  EXPECT_EQ(existing->horizontalScrollBar()->value(), qMin(5, existing->horizontalScrollBar()->maximum()));
}

TEST_F(NodeModelCompareDialogTest, OpensWhereThePreviousOneWasLeft)
{
  QRect geometry;
  {
    // The scope destroys the first dialog before the second is built, so the geometry can only
    // reach it through what was stored.
    NodeModelCompareDialog first(current, incoming, nullptr);
    first.show();
    first.setGeometry(120, 130, 640, 420);
    geometry = first.geometry();
  }
  NodeModelCompareDialog second(current, incoming, nullptr);
  second.show();
  EXPECT_EQ(second.geometry().size(), geometry.size());
  EXPECT_EQ(second.geometry().topLeft(), geometry.topLeft());
}

}  // namespace
