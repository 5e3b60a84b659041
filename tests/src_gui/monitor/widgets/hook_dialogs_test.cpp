// The hook dialog's mapping between a hook and its controls, both ways, and
// the breakpoint prompt's buttons.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>

#include "monitor/widgets/graphics_hook_prompt.h"
#include "monitor/widgets/node_hook_config.h"

using virelle::Monitor::Hook;
using Status = BT::NodeStatus;

namespace {

// The hook is shared, not copied: a test keeps this pointer while the dialog holds the same
// object, so it can read back what accepting wrote. The uid 21 is fixed here and checked again
// after a dialog closes.
Hook::Ptr MakeHook(Hook::Mode mode, Status desired, bool once)
{
  auto hook = std::make_shared<Hook>(21);
  hook->mode = mode;
  hook->desired_status = desired;
  hook->remove_when_done = once;
  return hook;
}

// The name has to match a button's object name. findChild gives null for an unknown one, and the
// callers dereference the result at once.
QRadioButton* Radio(QWidget& dialog, const char* name)
{
  return dialog.findChild<QRadioButton*>(name);
}

// The checked mode and replacement buttons, the group box state and Once.
QString Controls(QWidget& dialog)
{
  QString text;
  // Names are joined without a separator, so two modes checked at once would read
  // "rbNonerbBreakpoint" and match no expected text.
  for (const char* name : {"rbNone", "rbBreakpoint", "rbReplaceNode"}) {
    if (Radio(dialog, name)->isChecked()) {
      text += name;
    }
  }
  text += dialog.findChild<QGroupBox*>("groupBoxReplace")->isEnabled() ? " enabled " : " disabled ";
  // The replacement buttons are read even while their group is disabled, which is why a plain
  // breakpoint still reads "rbBreakpoint disabled Success".
  text += Radio(dialog, "rbReplaceSuccess")->isChecked() ? "Success" : "";
  text += Radio(dialog, "rbReplaceFailure")->isChecked() ? "Failure" : "";
  text += dialog.findChild<QCheckBox*>("checkBoxOnce")->isChecked() ? " once" : "";
  return text;
}

}  // namespace

TEST(NodeHookConfigTest, ShowsTheHookAndAcceptingUnchangedKeepsIt)
{
  struct Case
  {
    Hook::Mode mode;
    Status desired;
    bool once;
    const char* controls;
  };
  // SKIPPED is neither of the two replacement choices, and the dialog then shows Success. The
  // first two rows pin that down along with the disabled group.
  const std::vector<Case> cases = {
      {Hook::UNDEFINED, Status::SKIPPED, false, "rbNone disabled Success"},
      {Hook::BREAKPOINT, Status::SKIPPED, true, "rbBreakpoint disabled Success once"},
      {Hook::REPLACE, Status::SUCCESS, false, "rbReplaceNode enabled Success"},
      {Hook::REPLACE, Status::FAILURE, true, "rbReplaceNode enabled Failure once"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.controls);
    const auto hook = MakeHook(c.mode, c.desired, c.once);
    NodeHookConfig dialog(hook);
    EXPECT_EQ(dialog.windowTitle(), "Hook Config");
    EXPECT_EQ(Controls(dialog), c.controls);
    // Clicking OK, rather than calling accept(), also covers the connection from the button box to
    // the dialog.
    dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(hook->mode, c.mode);
    // In the SKIPPED rows the dialog displays Success, so this check fails if accepting copies the
    // displayed choice into a hook that replaces nothing.
    EXPECT_EQ(hook->desired_status, c.desired);
    EXPECT_EQ(hook->remove_when_done, c.once);
  }
}

TEST(NodeHookConfigTest, WritesTheChoiceOnlyWhenAccepted)
{
  struct Case
  {
    const char* mode_button;
    // Null leaves the replacement buttons untouched.
    const char* replace_button;
    bool once;
    Hook::Mode mode;
    Status desired;  // starts as RUNNING: written only for a replacement
  };
  const std::vector<Case> cases = {
      {"rbNone", nullptr, true, Hook::UNDEFINED, Status::RUNNING},
      {"rbBreakpoint", nullptr, false, Hook::BREAKPOINT, Status::RUNNING},
      {"rbReplaceNode", "rbReplaceSuccess", true, Hook::REPLACE, Status::SUCCESS},
      {"rbReplaceNode", "rbReplaceFailure", false, Hook::REPLACE, Status::FAILURE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode_button);
    for (bool accept : {false, true}) {
      // The hook starts with the opposite of the wanted Once value and with RUNNING, which no
      // replacement button stands for. A write that is missing on accept, or that happens on
      // reject, therefore shows up in the checks.
      auto hook = MakeHook(Hook::BREAKPOINT, Status::RUNNING, !c.once);
      // The next three fields must come through both accept and reject unchanged, as the last
      // checks of the loop require.
      hook->position = Hook::POST;
      hook->enabled = false;
      hook->isWaiting = true;
      // This has to be a copy of the hook, since a second pointer would follow the dialog's writes
      // and the comparison after a reject would prove nothing.
      const Hook before = *hook;
      NodeHookConfig dialog(hook);
      // The mode comes first because click() does nothing on a disabled button, and the
      // replacement buttons are enabled only once rbReplaceNode is chosen.
      Radio(dialog, c.mode_button)->click();
      if (c.replace_button) {
        Radio(dialog, c.replace_button)->click();
      }
      dialog.findChild<QCheckBox*>("checkBoxOnce")->setChecked(c.once);
      accept ? dialog.accept() : dialog.reject();
      EXPECT_EQ(hook->mode, accept ? c.mode : before.mode);
      EXPECT_EQ(hook->desired_status, accept ? c.desired : before.desired_status);
      EXPECT_EQ(hook->remove_when_done, accept ? c.once : before.remove_when_done);
      EXPECT_EQ(hook->position, Hook::POST);
      EXPECT_FALSE(hook->enabled);
      EXPECT_TRUE(hook->isWaiting);
      EXPECT_EQ(hook->node_uid, 21);
    }
  }
}

TEST(NodeHookConfigTest, ReplacementChoicesFollowReplaceNode)
{
  // An UNDEFINED hook opens on rbNone with the group disabled, so the first click has to cause a
  // real change of state.
  NodeHookConfig dialog(MakeHook(Hook::UNDEFINED, Status::SKIPPED, false));
  auto* group = dialog.findChild<QGroupBox*>("groupBoxReplace");
  Radio(dialog, "rbReplaceNode")->click();
  EXPECT_TRUE(group->isEnabled());
  Radio(dialog, "rbBreakpoint")->click();
  EXPECT_FALSE(group->isEnabled());
}

namespace {

// The prompt's button texts in the order of their positions on screen, along
// the layout's direction.
QStringList ButtonsInOrder(GraphicsHookPrompt& prompt, Qt::Orientation orientation)
{
  // The prompt is never shown, so its geometry has to be forced from the outside in: the prompt's
  // size, then its own layout, which sizes the frame, then the frame's layout, which places the
  // buttons. Without this the positions compared below could be stale.
  prompt.adjustSize();
  prompt.layout()->activate();
  prompt.findChild<QFrame*>()->layout()->activate();
  auto buttons = prompt.findChildren<QPushButton*>();
  // findChildren follows the object tree, not the screen, so the order has to come from the
  // positions.
  std::sort(buttons.begin(), buttons.end(), [&](QPushButton* a, QPushButton* b) {
    return orientation == Qt::Horizontal ? a->x() < b->x() : a->y() < b->y();
  });
  QStringList texts;
  for (auto* button : buttons) {
    texts << button->text();
  }
  return texts;
}

}  // namespace

TEST(GraphicsHookPromptTest, ButtonsKeepTheirOrderAcrossOrientations)
{
  GraphicsHookPrompt prompt;
  EXPECT_EQ(prompt.parent(), nullptr);
  const QStringList order = {"Continue", "FAILURE", "SUCCESS"};
  EXPECT_EQ(ButtonsInOrder(prompt, Qt::Vertical), order) << "stacked when new";

  // The layout's address stands for its identity: setting the orientation it already has must
  // leave this very object in place.
  QLayout* stacked = prompt.findChild<QFrame*>()->layout();
  prompt.setButtonsOrientation(Qt::Vertical);
  EXPECT_EQ(prompt.findChild<QFrame*>()->layout(), stacked) << "the same orientation rebuilds nothing";

  prompt.setButtonsOrientation(Qt::Horizontal);
  EXPECT_EQ(ButtonsInOrder(prompt, Qt::Horizontal), order);
  for (auto* button : prompt.findChildren<QPushButton*>()) {
    // A property that was never set reads as false, so a button that misses it fails here.
    EXPECT_TRUE(button->property("small").toBool());
  }
}

TEST(GraphicsHookPromptTest, EachButtonSignalsItsChoice)
{
  GraphicsHookPrompt prompt;
  QStringList chosen;
  QObject::connect(&prompt, &GraphicsHookPrompt::continueSelected, [&] { chosen << "continue"; });
  QObject::connect(&prompt, &GraphicsHookPrompt::failureSelected, [&] { chosen << "failure"; });
  QObject::connect(&prompt, &GraphicsHookPrompt::successSelected, [&] { chosen << "success"; });
  // Three clicks must give three different entries. A button that signals twice or a choice that
  // never arrives changes the sorted list.
  for (auto* button : prompt.findChildren<QPushButton*>()) {
    button->click();
  }
  chosen.sort();
  EXPECT_EQ(chosen, QStringList({"continue", "failure", "success"}));
  // Each text to its own choice.
  chosen.clear();
  // Two texts are enough: the pass above showed that the three buttons give three different
  // choices, so FAILURE is left with the remaining one. The list stays unsorted here, as its order
  // ties each text to its choice.
  for (const char* text : {"SUCCESS", "Continue"}) {
    for (auto* button : prompt.findChildren<QPushButton*>()) {
      if (button->text() == text) {
        button->click();
      }
    }
  }
  EXPECT_EQ(chosen, QStringList({"success", "continue"}));
}
