// Hooks in the Monitor mode against the loopback peer: a breakpoint reached,
// its prompt placed beside the node and released by its buttons, the hook
// dialog of a node, and the decorations that mirror the hooks.
#include "monitor_mode_fixture.h"

#include <QBoxLayout>
#include <QFrame>
#include <QGraphicsProxyWidget>
#include <QLabel>
#include <QRadioButton>
#include <QTableView>

#include <bt_graphics/BtGraphicsView.h>

#include <nlohmann/json.hpp>

#include "../modal_answers.h"
#include "monitor/hooks_manager.h"
#include "monitor/tree_monitor_business.h"
#include "monitor/widgets/graphics_hook_prompt.h"
#include "monitor/widgets/node_hook_config.h"
#include "widgets/drop_graphics_scene.h"

using BT::NodeStatus;
using virelle::Monitor::Hook;

namespace {

Hook::Ptr Breakpoint(uint16_t uid)
{
  auto hook = std::make_shared<Hook>(uid);
  hook->mode = Hook::BREAKPOINT;
  return hook;
}

// The prompt of the current tab's tree, found in its scene.
GraphicsHookPrompt* ShownPrompt(ViewController* views)
{
  GraphicsWidget* view = views->currentGraphicsWidget();
  if (!view) {
    return nullptr;
  }
  for (QGraphicsItem* item : view->scene()->items()) {
    if (auto* proxy = qgraphicsitem_cast<QGraphicsProxyWidget*>(item)) {
      if (auto* prompt = qobject_cast<GraphicsHookPrompt*>(proxy->widget())) {
        return prompt;
      }
    }
  }
  return nullptr;
}

// The layout that holds the prompt's buttons.
QBoxLayout* ButtonsLayout(GraphicsHookPrompt* prompt)
{
  for (auto* frame : prompt->findChildren<QFrame*>()) {
    if (auto* layout = qobject_cast<QBoxLayout*>(frame->layout())) {
      return layout;
    }
  }
  return nullptr;
}

QGraphicsProxyWidget* ProxyOf(QWidget* widget)
{
  return widget ? widget->graphicsProxyWidget() : nullptr;
}

QPushButton* PromptButton(GraphicsHookPrompt* prompt, const QString& text)
{
  for (auto* button : prompt->findChildren<QPushButton*>()) {
    if (button->text() == text) {
      return button;
    }
  }
  return nullptr;
}

const QVariantList kBell{2u, QString(":/resources/icons_svg/bell.svg"), QString("Breakpoint")};
const QVariantList kCross{2u, QString(":/resources/icons_svg/cross-circled.svg"), QString("Force Failure")};
const QVariantList kNoDecoration{2u, QString(), QString()};

}  // namespace

class MonitorHooksTest : public MonitorModeTest
{
protected:
  void SetUp() override
  {
    MonitorModeTest::SetUp();
    peer->setTree(kTwoTrees);
    connectToPeer();
  }

  // Sets a breakpoint on the node and lets the process stop there.
  void stopAt(uint16_t uid)
  {
    mode->hooksManager()->addHook(Breakpoint(uid));
    QSignalSpy reached(mode->hooksManager(), &HooksManager::breakpointReached);
    peer->publishBreakpoint(uid);
    ASSERT_TRUE(reached.wait(kWait));
  }

  QTableView* table() const
  {
    return mode->leftPanel()->findChild<QWidget*>("hooksWidget")->findChild<QTableView*>("tableView");
  }

  // The hook dialog of node 2, answered by `answer`.
  void configureNode2(const ModalAnswers::Handler& answer)
  {
    ModalAnswers answers({answer});
    const auto instance = data->trees().at(treeId("MainTree"))->nodes.at(1);
    ASSERT_EQ(instance->uid, 2u);
    mode->onConfigRequested(treeId("MainTree"), 0, instance, BtGraphics::ClickedArea::kNone, -1);
    ASSERT_EQ(answers.answered(), 1u);
  }

  // The desired status of the last release the process received.
  std::string lastReleaseStatus() const
  {
    std::string status;
    for (const auto& request : peer->requests()) {
      if (request.type == 'U' && request.frames.size() > 1) {
        status = nlohmann::json::parse(request.frames[1]).at("desired_status").get<std::string>();
      }
    }
    return status;
  }
};

// Each prompt button releases the breakpoint with its result and hides the prompt.
TEST_F(MonitorHooksTest, ThePromptAtAReachedBreakpointReleasesItWithItsResult)
{
  const std::pair<const char*, const char*> buttons[] = {
      {"Continue", "SKIPPED"}, {"SUCCESS", "SUCCESS"}, {"FAILURE", "FAILURE"}};
  for (const auto& [text, status] : buttons) {
    SCOPED_TRACE(text);
    stopAt(2);
    GraphicsHookPrompt* prompt = ShownPrompt(views);
    ASSERT_NE(prompt, nullptr);
    ASSERT_TRUE(ProxyOf(prompt)->isVisible());
    EXPECT_EQ(prompt->property("uid").toUInt(), 2u);

    QPushButton* button = nullptr;
    for (auto* candidate : prompt->findChildren<QPushButton*>()) {
      if (candidate->text() == text) {
        button = candidate;
      }
    }
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(lastReleaseStatus(), status);
    EXPECT_FALSE(ProxyOf(prompt)->isVisible());
  }
}

// Beside the node (to the pixel: the proxy keeps whole-pixel geometry), on
// the side the tree grows from: left of it with buttons
// stacked when laid out horizontally, above it with buttons side by side when
// vertically. The new layout moves the node, and the prompt follows it.
TEST_F(MonitorHooksTest, ThePromptStandsBesideItsNodeAndFollowsIt)
{
  stopAt(2);
  GraphicsHookPrompt* prompt = ShownPrompt(views);
  ASSERT_NE(prompt, nullptr);
  QGraphicsProxyWidget* proxy = ProxyOf(prompt);
  const auto direction = [&] { return ButtonsLayout(prompt)->direction(); };
  const auto node = views->nodeGeometry(treeId("MainTree"), 2);
  ASSERT_TRUE(node);
  const QRectF left(proxy->pos(), proxy->size());
  EXPECT_NEAR(left.right(), node->left(), 1);
  EXPECT_NEAR(left.center().y(), node->center().y(), 1);
  EXPECT_EQ(direction(), QBoxLayout::TopToBottom);

  views->changeLayout(BtGraphics::PortLayout::Vertical);
  QApplication::processEvents();
  const auto moved = views->nodeGeometry(treeId("MainTree"), 2);
  ASSERT_TRUE(moved);
  ASSERT_NE(moved->topLeft(), node->topLeft());
  const QRectF above(proxy->pos(), proxy->size());
  EXPECT_NEAR(above.bottom(), moved->top(), 1);
  EXPECT_NEAR(above.center().x(), moved->center().x(), 1);
  EXPECT_EQ(direction(), QBoxLayout::LeftToRight);
  EXPECT_TRUE(proxy->isVisible());
}

// The waiting node is in a tree opened later: that tab shows the prompt at
// once, and the main tree's prompt stays hidden.
TEST_F(MonitorHooksTest, ATabOpenedWhileTheProcessWaitsShowsThePrompt)
{
  GraphicsHookPrompt* main_prompt = ShownPrompt(views);
  ASSERT_NE(main_prompt, nullptr);
  stopAt(4);
  EXPECT_FALSE(ProxyOf(main_prompt)->isVisible());

  views->onTreeShowRequested(treeId("Sub::3"));
  ASSERT_EQ(views->currentTreeId(), treeId("Sub::3"));
  GraphicsHookPrompt* prompt = ShownPrompt(views);
  ASSERT_NE(prompt, nullptr);
  EXPECT_NE(prompt, main_prompt);
  EXPECT_TRUE(ProxyOf(prompt)->isVisible());
  EXPECT_EQ(prompt->property("uid").toUInt(), 4u);
}

// The hook dialog of a double-clicked node: a replacement, then no hook.
TEST_F(MonitorHooksTest, TheHookDialogSetsAndRemovesTheNodesHook)
{
  QSignalSpy decorations(views, &ViewController::nodeDecorationUpdated);
  const auto instance = data->trees().at(treeId("MainTree"))->nodes.at(1);
  ASSERT_EQ(instance->uid, 2u);
  const auto answer = [](const char* mode, const char* result) {
    return [mode, result](QWidget* dialog) {
      dialog->findChild<QRadioButton*>(mode)->setChecked(true);
      if (result) {
        dialog->findChild<QRadioButton*>(result)->setChecked(true);
      }
      static_cast<QDialog*>(dialog)->accept();
    };
  };
  {
    ModalAnswers answers({answer("rbReplaceNode", "rbReplaceFailure")});
    mode->onConfigRequested(treeId("MainTree"), 0, instance, BtGraphics::ClickedArea::kNone, -1);
    ASSERT_EQ(answers.answered(), 1u);
  }
  ASSERT_EQ(peer->hooks().count(2), 1u);
  EXPECT_EQ(peer->hooks().at(2).mode, Hook::REPLACE);
  EXPECT_EQ(peer->hooks().at(2).desired_status, NodeStatus::FAILURE);
  ASSERT_FALSE(decorations.isEmpty());
  EXPECT_EQ(decorations.last(),
            (QVariantList{2u, QString(":/resources/icons_svg/cross-circled.svg"), QString("Force Failure")}));

  {
    ModalAnswers answers({answer("rbNone", nullptr)});
    mode->onConfigRequested(treeId("MainTree"), 0, instance, BtGraphics::ClickedArea::kNone, -1);
  }
  EXPECT_EQ(peer->hooks().count(2), 0u);
  EXPECT_EQ(decorations.last(), (QVariantList{2u, QString(), QString()}));
}

// The hook dialog names its node and opens over the main window, also when
// the user left it elsewhere last time.
TEST_F(MonitorHooksTest, TheHookDialogNamesItsNodeAndOpensOverTheWindow)
{
  window->move(300, 200);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  {
    NodeHookConfig earlier(std::make_shared<Hook>(2));
    earlier.move(0, 0);
    earlier.done(QDialog::Rejected);  // keeps its place for the next one
  }
  QString title;
  QPoint centre;
  QWidget* over = nullptr;
  {
    ModalAnswers answers({[&](QWidget* dialog) {
      title = dialog->windowTitle();
      centre = dialog->geometry().center();
      over = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
      static_cast<QDialog*>(dialog)->reject();
    }});
    const auto instance = data->trees().at(treeId("MainTree"))->nodes.at(1);
    mode->onConfigRequested(treeId("MainTree"), 0, instance, BtGraphics::ClickedArea::kNone, -1);
    ASSERT_EQ(answers.answered(), 1u);
  }
  EXPECT_EQ(title, "Hook Config: AlwaysSuccess");
  EXPECT_EQ(over, window.get());
  // Centred, give or take the dialog settling its size once shown.
  EXPECT_LE((centre - window->geometry().center()).manhattanLength(), 16)
      << centre.x() << "," << centre.y() << " over " << window->geometry().center().x() << ","
      << window->geometry().center().y();
}

// A node that comes into a view later (a tab opening) gets its hook's
// decoration, and the hook of every node goes to a newly connected process.
TEST_F(MonitorHooksTest, HooksReachNodesShownLaterAndProcessesConnectedLater)
{
  mode->hooksManager()->addHook(Breakpoint(4));
  QSignalSpy decorations(views, &ViewController::nodeDecorationUpdated);
  views->onTreeShowRequested(treeId("Sub::3"));
  QApplication::processEvents();
  EXPECT_TRUE(decorations.contains(QVariantList{4u, QString(":/resources/icons_svg/bell.svg"), QString("Breakpoint")}));

  button("buttonConnect")->click();  // Disconnect
  peer = std::make_unique<MonitorPeer>();
  peer->setTree(kTwoTrees);
  connectToPeer();
  EXPECT_EQ(peer->hooks().count(4), 1u);
}

// A breakpoint the process takes but does not answer for is shown with its
// row and a word about the failure; one it refuses leaves no row.
TEST_F(MonitorHooksTest, FailedInsertsAreShownAndTheTableFollowsTheProcess)
{
  using Fault = MonitorPeer::Fault;
  auto* table = mode->leftPanel()->findChild<QWidget*>("hooksWidget")->findChild<QTableView*>("tableView");
  ASSERT_NE(table, nullptr);
  mode->client()->setTimeout(300);

  MessageCapture log;  // locked: the client logs from its tasks meanwhile
  peer->setFault('I', {Fault::Unanswered}, 1);
  mode->hooksManager()->addHook(Breakpoint(2));
  peer->setFault('I', {Fault::Error}, 1);
  mode->hooksManager()->addHook(Breakpoint(4));

  const QStringList warnings = log.texts(QtWarningMsg).filter("[headless]");
  ASSERT_EQ(warnings.size(), 2) << warnings.join("\n").toStdString();
  EXPECT_TRUE(warnings[0].contains("AlwaysSuccess (uid 2): Reply timeout. The process holds a hook on it all the same"))
      << warnings[0].toStdString();
  EXPECT_TRUE(warnings[1].contains("AlwaysFailure (uid 4): Server doesn't recognize the request"))
      << warnings[1].toStdString();
  EXPECT_EQ(table->model()->rowCount(), 1);
  EXPECT_EQ(peer->hooks().size(), 1u);
  stopAt(2);
  EXPECT_NE(ShownPrompt(views), nullptr);
}

// Trees of format 3 offer no hooks: a double-click on a node opens no dialog,
// and the hooks set for an earlier process are not sent to one of format 3.
TEST_F(MonitorHooksTest, NoHookIsOfferedOrSentForFormat3Trees)
{
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  const auto doubleClick = [&](virelle::UID uid) {
    const auto* node = item(uid);
    ASSERT_NE(node, nullptr);
    auto* view = views->currentGraphicsWidget()->view();
    view->centerOn(node);
    const QPoint point = view->mapFromScene(node->mapToScene(node->boundingRect().center()));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, point);
  };
  const auto setBreakpoint = [](QWidget* dialog) {
    dialog->findChild<QRadioButton*>("rbBreakpoint")->setChecked(true);
    static_cast<QDialog*>(dialog)->accept();
  };
  {
    ModalAnswers answers({setBreakpoint});
    doubleClick(2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return answers.answered() == 1; }, kWait)) << "a tree of format 4 offers hooks";
  }
  ASSERT_EQ(peer->hooks().count(2), 1u);

  button("buttonConnect")->click();  // Disconnect
  peer->setTree(R"(<root ARBRX_format="3" main_tree_to_execute="MainTree">
  <BehaviorTree ID="MainTree"><Sequence _uid="1"><AlwaysSuccess _uid="2"/></Sequence></BehaviorTree>
</root>)");
  peer->clearRequests();
  auto* note = mode->leftPanel()->findChild<QLabel*>("hooksNotSentLabel");
  ASSERT_NE(note, nullptr);
  EXPECT_FALSE(note->isVisible());
  QSignalSpy decorations(views, &ViewController::nodeDecorationUpdated);
  connectToPeer();
  ASSERT_EQ(data->format(), BT::ARBRX_3);
  {
    ModalAnswers answers({setBreakpoint});
    doubleClick(2);
    QApplication::processEvents();
    EXPECT_EQ(answers.answered(), 0u);
  }
  EXPECT_EQ(peer->requestCount('I'), 0u);
  EXPECT_TRUE(peer->hooks().empty());

  // The hook is held, listed and said to be unsent; no node shows it.
  QApplication::processEvents();
  for (const auto& decoration : decorations) {
    EXPECT_EQ(decoration.at(1).toString(), "") << "uid " << decoration.at(0).toUInt();
  }
  EXPECT_EQ(mode->hooksManager()->getHooks().size(), 1u);
  EXPECT_EQ(table()->model()->rowCount(), 1);
  EXPECT_TRUE(note->isVisible());
  EXPECT_TRUE(note->text().contains("not sent to this process")) << note->text().toStdString();

  // A process of format 4 gets it again, and the node shows it.
  button("buttonConnect")->click();  // Disconnect
  peer->setTree(kTwoTrees);
  connectToPeer();
  EXPECT_EQ(peer->hooks().count(2), 1u);
  EXPECT_TRUE(decorations.contains(kBell));
  EXPECT_FALSE(note->isVisible());
}

// A process that already holds a breakpoint, left by an earlier client, shows
// it at the connection: its row, its bell, and the prompt once it stops there.
TEST_F(MonitorHooksTest, ABreakpointTheProcessHeldBeforeTheConnectionIsShownAndReleased)
{
  button("buttonConnect")->click();  // Disconnect
  peer = std::make_unique<MonitorPeer>();
  peer->setTree(kTwoTrees);
  peer->holdHook(*Breakpoint(2));
  QSignalSpy decorations(views, &ViewController::nodeDecorationUpdated);
  connectToPeer();
  ASSERT_EQ(table()->model()->rowCount(), 1);
  EXPECT_EQ(table()->model()->index(0, 0).data().toString(), "MainTree/AlwaysSuccess");
  EXPECT_TRUE(decorations.contains(kBell));

  QSignalSpy reached(mode->hooksManager(), &HooksManager::breakpointReached);
  peer->publishBreakpoint(2);
  ASSERT_TRUE(reached.wait(kWait));
  GraphicsHookPrompt* prompt = ShownPrompt(views);
  ASSERT_NE(prompt, nullptr);
  ASSERT_TRUE(ProxyOf(prompt)->isVisible());
  PromptButton(prompt, "Continue")->click();
  EXPECT_EQ(lastReleaseStatus(), "SKIPPED");
  EXPECT_FALSE(ProxyOf(prompt)->isVisible());
}

// A breakpoint removed while the connection is lost is removed from the
// process at the next connection, where it no longer stops.
TEST_F(MonitorHooksTest, ARemovalWhileTheConnectionIsLostReachesTheProcess)
{
  using Fault = MonitorPeer::Fault;
  mode->hooksManager()->addHook(Breakpoint(2));
  ASSERT_EQ(peer->hooks().count(2), 1u);

  // The connection is lost, and the attempts to renew it fail for now.
  peer->setFault('T', {Fault::Error});
  peer->setFault('S', {Fault::Error}, 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !mode->client()->isConnected(); }, kWait));
  table()->selectRow(0);
  button("buttonRemoveSelection")->click();
  ASSERT_EQ(table()->model()->rowCount(), 0);
  ASSERT_EQ(peer->hooks().count(2), 1u) << "sent nothing while not connected";

  QSignalSpy shown(views, &ViewController::treeIsShown);
  peer->clearRequests();
  peer->clearFaults();
  ASSERT_TRUE(shown.wait(kWait));
  EXPECT_TRUE(peer->hooks().empty());
  EXPECT_EQ(peer->requestCount('A'), 1u);
  EXPECT_EQ(peer->requestCount('I'), 0u);
  EXPECT_EQ(table()->model()->rowCount(), 0);
}

// A waiting breakpoint edited into a replacement that acts once: the process
// goes on and keeps the replacement, which stays on screen until it has acted.
TEST_F(MonitorHooksTest, AOnceReplacementStaysShownUntilTheProcessSaysItActed)
{
  stopAt(2);
  QSignalSpy decorations(views, &ViewController::nodeDecorationUpdated);
  configureNode2([](QWidget* dialog) {
    dialog->findChild<QRadioButton*>("rbReplaceNode")->setChecked(true);
    dialog->findChild<QRadioButton*>("rbReplaceFailure")->setChecked(true);
    dialog->findChild<QAbstractButton*>("checkBoxOnce")->setChecked(true);
    static_cast<QDialog*>(dialog)->accept();
  });
  ASSERT_EQ(peer->hooks().count(2), 1u);
  EXPECT_TRUE(peer->hooks().at(2).remove_when_done);
  EXPECT_EQ(table()->model()->rowCount(), 1);
  ASSERT_FALSE(decorations.isEmpty());
  EXPECT_EQ(decorations.last(), kCross);
  EXPECT_FALSE(ProxyOf(ShownPrompt(views))->isVisible()) << "the node no longer waits";

  QSignalSpy removed(mode->hooksManager(), &HooksManager::hookRemoved);
  peer->publishBreakpoint(2);
  ASSERT_TRUE(removed.wait(kWait));
  EXPECT_EQ(table()->model()->rowCount(), 0);
  EXPECT_EQ(decorations.last(), kNoDecoration);
}

// A release the process refuses says so and why; the prompt stays, and a
// second try releases the node.
// A sentence that follows a failed insert's reason comes after one full stop;
// a reason alone keeps its own.
TEST_F(MonitorHooksTest, AFailedInsertsReasonIsFollowedByOneFullStop)
{
  MessageCapture log;
  emit mode->hooksManager()->insertsFailed(
      {{2, "Hook refused.", false, {}}, {4, "Hook refused.", true, {}}, {2, "Reply timeout", false, "Reply timeout."}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !log.texts(QtWarningMsg).filter("[headless]").isEmpty(); }, kWait));
  const QString box = log.texts(QtWarningMsg).filter("[headless]").front();
  for (const char* line : {"AlwaysSuccess (uid 2): Hook refused.",
                           "AlwaysFailure (uid 4): Hook refused. The process holds a hook on it all the same",
                           "AlwaysSuccess (uid 2): Reply timeout. The hooks the process holds could not be read: "
                           "Reply timeout."}) {
    EXPECT_TRUE(box.contains(line)) << line << "\n" << box.toStdString();
  }
  EXPECT_FALSE(box.contains("..")) << box.toStdString();
}

TEST_F(MonitorHooksTest, ARefusedReleaseIsShownAndThePromptStays)
{
  stopAt(2);
  GraphicsHookPrompt* prompt = ShownPrompt(views);
  ASSERT_NE(prompt, nullptr);
  peer->setFault('U', {MonitorPeer::Fault::Error}, 1);
  MessageCapture log;  // locked: the client logs from its tasks meanwhile
  PromptButton(prompt, "SUCCESS")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !log.texts(QtWarningMsg).filter("[headless]").isEmpty(); }, kWait));
  const QStringList warnings = log.texts(QtWarningMsg).filter("[headless]");
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(warnings[0].contains("The process refused to release the breakpoint at AlwaysSuccess (uid 2): "
                                   "Server doesn't recognize the request"))
      << warnings[0].toStdString();
  EXPECT_TRUE(ProxyOf(prompt)->isVisible());
  EXPECT_TRUE(mode->leftPanel()->findChild<QWidget*>("breakpointButtonsFrame")->isEnabled());

  // a reason that ends with its own full stop gets no second one
  emit mode->hooksManager()->releaseRefused(2, "The server is not connected.");
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.texts(QtWarningMsg).filter("[headless]").size() == 2; }, kWait));
  const QString second = log.texts(QtWarningMsg).filter("[headless]")[1];
  EXPECT_TRUE(second.contains("(uid 2): The server is not connected.") && !second.contains(".."))
      << second.toStdString();

  PromptButton(prompt, "SUCCESS")->click();
  EXPECT_FALSE(ProxyOf(prompt)->isVisible());
  EXPECT_EQ(lastReleaseStatus(), "SUCCESS");
}
