// The Monitor mode against the loopback peer: loading the process's trees,
// live statuses with the idle folding and the dashed boundaries, the question
// before leaving, clearing, and a peer that stops answering.
#include "monitor_mode_fixture.h"

#include <functional>
#include <map>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QThread>
#include <QTreeView>

#include "mainwindow.h"
#include "utils/stylesheet.h"
#include "widgets/split_widget.h"

using BT::NodeStatus;
using Fault = MonitorPeer::Fault;

namespace {

QColor ThemeColor(const char* name)
{
  return ReadThemeColor(TreeNodeStyle::Global().param(name));
}

// What `look` says at each message box (logged in a headless run) shown on
// the GUI thread while it lives. Messages go on to the handler before it.
class AtEachBox
{
public:
  explicit AtEachBox(std::function<QString()> look)
  {
    _look = std::move(look);
    _seen.clear();
    _previous = qInstallMessageHandler(&AtEachBox::handle);
  }
  ~AtEachBox()
  {
    qInstallMessageHandler(_previous);
    _look = nullptr;
  }
  AtEachBox(const AtEachBox&) = delete;
  AtEachBox& operator=(const AtEachBox&) = delete;

  QStringList seen() const { return _seen; }

private:
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
  {
    if (QThread::currentThread() == qApp->thread() && text.startsWith("[headless]")) {
      _seen << _look();
    }
    _previous(type, context, text);
  }

  static inline std::function<QString()> _look;
  static inline QStringList _seen;
  static inline QtMessageHandler _previous = nullptr;
};

}  // namespace

TEST_F(MonitorModeTest, ConnectionLoadsTheTreesUnderTheAddressAndShowsTheMainTree)
{
  peer->setTree(kTwoTrees);
  QSignalSpy welcome(views, &ViewController::welcomePageVisibilityChanged);
  connectToPeer();

  EXPECT_EQ(views->currentTreeId(), treeId("MainTree"));
  QList<TreeID> stored;
  for (const auto& [id, tree] : data->trees()) {
    stored << id;
  }
  EXPECT_EQ(stored, (QList<TreeID>{treeId("MainTree"), treeId("Sub::3")}));
  // The tree list: the address, the main tree, the subtree below the tree using it.
  auto* list = mode->leftPanel()->findChild<QTreeView*>();
  ASSERT_NE(list, nullptr);
  const QModelIndex root = list->model()->index(0, 0);
  EXPECT_EQ(root.data().toString(), address());
  ASSERT_EQ(list->model()->rowCount(root), 1);
  const QModelIndex main = list->model()->index(0, 0, root);
  EXPECT_EQ(main.data().toString(), "MainTree");
  ASSERT_EQ(list->model()->rowCount(main), 1);
  EXPECT_EQ(list->model()->index(0, 0, main).data().toString(), "Sub::3");
  EXPECT_TRUE(button("buttonRecord")->isEnabled());
  EXPECT_TRUE(button("buttonLog")->isEnabled());
  ASSERT_FALSE(welcome.isEmpty());
  EXPECT_FALSE(welcome.last().first().toBool());
  EXPECT_EQ(connectionStatus(), "Connected.");
}

// A tree that cannot be loaded ends the connection: the form goes back to
// Connect with its status, and nothing tries again. The message names the
// process, and the connection is closed while it is shown.
TEST_F(MonitorModeTest, ATreeThatCannotBeLoadedDisconnectsAndTheFormSaysSo)
{
  const struct
  {
    const char* xml;
    const char* message;
  } cases[] = {
      {"<nothing/>", "The tree sent by the monitored process does not contain the header <root>."},
      {"", "The tree sent by the monitored process is not valid XML"},
      {R"(<root ARBRX_format="4"><BehaviorTree ID="Main"><Sequence _uid="1">)"
       R"(<AlwaysSuccess _uid="2"/><AlwaysSuccess _uid="2"/></Sequence></BehaviorTree></root>)",
       "The tree sent by the monitored process cannot be loaded:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    peer->setTree(c.xml);
    peer->clearRequests();
    QueuedSignalSpy disconnected(mode->client(), &ZMQCommunicationManager::disconnected);
    MessageCapture log;  // locked: the client logs from its tasks meanwhile
    const AtEachBox box([this] {
      return connectionStatus() + (mode->client()->isConnected() ? " (connected)" : " (closed)");
    });
    pressConnect();

    ASSERT_TRUE(disconnected.wait(kWait));
    EXPECT_EQ(box.seen().value(0).toStdString(), "Disconnected. (closed)");
    EXPECT_FALSE(mode->client()->isConnected());
    EXPECT_TRUE(data->trees().empty());
    EXPECT_FALSE(button("buttonRecord")->isEnabled());
    EXPECT_FALSE(button("buttonLog")->isEnabled());
    const QString boxes = log.texts(QtWarningMsg).join("\n");
    EXPECT_TRUE(boxes.contains(c.message)) << boxes.toStdString();
    EXPECT_TRUE(boxes.contains("The connection was closed")) << boxes.toStdString();
    EXPECT_EQ(connectionStatus(), "Disconnected.");
    EXPECT_FALSE(button("buttonConnect")->isChecked());
    EXPECT_EQ(button("buttonConnect")->text(), "Connect");
    EXPECT_FALSE(mode->leftPanel()->findChild<QLineEdit*>("lineEditPort")->isReadOnly());
    // It does not try again by itself.
    QTest::qWait(300);
    EXPECT_FALSE(mode->client()->isConnected());
    EXPECT_EQ(peer->requestCount('T'), 1u);
  }
}

TEST_F(MonitorModeTest, LiveStatusesFoldIdleResultsAndDashTheBoundaryOfIdleNodes)
{
  peer->setTree(kTwoTrees);
  connectToPeer();
  QSignalSpy delivered(views, &ViewController::statusReady);
  peer->setStatuses({{1, NodeStatus::RUNNING}, {2, NodeStatus::IDLE_FROM_SUCCESS}, {3, NodeStatus::IDLE_FROM_FAILURE}});
  ASSERT_TRUE(waitForState(2, NodeStatus::IDLE));

  EXPECT_EQ(*mode->lastActualState(2), NodeStatus::SUCCESS);
  EXPECT_EQ(*mode->lastActualState(3), NodeStatus::FAILURE);
  EXPECT_EQ(*mode->currentState(1), NodeStatus::RUNNING);
  // The trees and the views get the statuses as the process sent them.
  const auto& sent = delivered.last().first().value<BT::NodeStatusMap>();
  EXPECT_EQ(sent.at(2), NodeStatus::IDLE_FROM_SUCCESS);
  for (const auto& node : data->trees().at(treeId("MainTree"))->nodes) {
    if (node->uid == 2) {
      EXPECT_EQ(node->state, NodeStatus::IDLE_FROM_SUCCESS);
    }
  }

  ASSERT_NE(item(1), nullptr);
  EXPECT_EQ(item(1)->style().DashedBoundaryColor.alpha(), 0) << "a running node keeps its style";
  EXPECT_EQ(item(2)->style().DashedBoundaryColor, ThemeColor("SuccessColor"));
  EXPECT_EQ(item(3)->style().DashedBoundaryColor, ThemeColor("FailureColor"));

  // The next tick: the sequence fails, the first child runs again.
  peer->setStatuses({{1, NodeStatus::FAILURE}, {2, NodeStatus::RUNNING}, {3, NodeStatus::IDLE}});
  ASSERT_TRUE(waitForState(2, NodeStatus::RUNNING));
  EXPECT_EQ(item(2)->style().DashedBoundaryColor.alpha(), 0);
  EXPECT_EQ(item(1)->style().DashedBoundaryColor.alpha(), 0);
  EXPECT_EQ(item(3)->style().DashedBoundaryColor, ThemeColor("FailureColor")) << "idle after a failure";
}

// Tabs that open while the process runs, with statuses that no longer
// change: the main tree closed and opened again, and the subtree's tab, show
// the statuses and dashed boundaries at once.
TEST_F(MonitorModeTest, TabsOpenedMidRunShowTheCurrentStatuses)
{
  peer->setTree(kTwoTrees);
  connectToPeer();
  peer->setStatuses({{1, NodeStatus::RUNNING},
                     {2, NodeStatus::IDLE_FROM_SUCCESS},
                     {3, NodeStatus::RUNNING},
                     {4, NodeStatus::IDLE_FROM_FAILURE}});
  ASSERT_TRUE(waitForState(4, NodeStatus::IDLE));
  // The colours of the status and of the dashed boundary, by uid.
  const auto shown = [&] {
    std::map<virelle::UID, std::pair<QColor, QColor>> colours;
    for (virelle::UID uid : {1u, 2u, 3u}) {
      if (const auto* node = item(uid)) {
        colours[uid] = {node->style().ConnectionPointColor, node->style().DashedBoundaryColor};
      }
    }
    return colours;
  };
  const auto open_all_along = shown();
  ASSERT_EQ(open_all_along.size(), 3u);
  ASSERT_EQ(open_all_along.at(2).second, ThemeColor("SuccessColor"));

  auto* split = qobject_cast<SplitWidget*>(views->graphicViews());
  ASSERT_NE(split, nullptr);
  split->closeTab(split->tabWidgets().first(), 0, true);
  ASSERT_EQ(views->currentGraphicsWidget(), nullptr);
  views->onTreeShowRequested(treeId("MainTree"));
  EXPECT_EQ(shown(), open_all_along);

  views->onTreeShowRequested(treeId("Sub::3"));
  ASSERT_EQ(views->currentTreeId(), treeId("Sub::3"));
  ASSERT_NE(item(4), nullptr);
  EXPECT_EQ(item(4)->style().DashedBoundaryColor, ThemeColor("FailureColor"));
}

// The folding rules, one status map after the other for node 1.
TEST_F(MonitorModeTest, FoldingKeepsTheLastActualResult)
{
  struct Step
  {
    std::optional<NodeStatus> sent;  // nothing: the map lacks the node
    std::optional<NodeStatus> current;
    std::optional<NodeStatus> last;
  };
  const std::vector<Step> steps = {
      {NodeStatus::IDLE, NodeStatus::IDLE, std::nullopt},
      {NodeStatus::SKIPPED, NodeStatus::SKIPPED, std::nullopt},
      {NodeStatus::SUCCESS, NodeStatus::SUCCESS, NodeStatus::SUCCESS},
      {NodeStatus::IDLE, NodeStatus::IDLE, NodeStatus::SUCCESS},
      {NodeStatus::SKIPPED, NodeStatus::SKIPPED, NodeStatus::SUCCESS},
      {std::nullopt, std::nullopt, NodeStatus::SUCCESS},
      {NodeStatus::IDLE_FROM_RUNNING, NodeStatus::IDLE, NodeStatus::RUNNING},
      {NodeStatus::IDLE_FROM_FAILURE, NodeStatus::IDLE, NodeStatus::FAILURE},
      {static_cast<NodeStatus>(7), std::nullopt, NodeStatus::FAILURE},
  };
  for (size_t i = 0; i < steps.size(); i++) {
    BT::NodeStatusMap map = {{2, NodeStatus::RUNNING}};
    if (steps[i].sent) {
      map[1] = *steps[i].sent;
    }
    mode->onStatusReceived(map);
    const auto current = mode->currentState(1);
    const auto last = mode->lastActualState(1);
    EXPECT_EQ(current ? std::optional(*current) : std::nullopt, steps[i].current) << "step " << i;
    EXPECT_EQ(last ? std::optional(*last) : std::nullopt, steps[i].last) << "step " << i;
  }
  EXPECT_EQ(mode->currentState(9).error(), "not found.");
  EXPECT_EQ(mode->lastActualState(9).error(), "not found.");
}

// Statuses of nodes no tree has, and status bytes without a name, touch
// nothing; the rest of the map still applies.
TEST_F(MonitorModeTest, UnknownUidsAndNamelessStatusesAreIgnored)
{
  peer->setTree(kTwoTrees);
  connectToPeer();
  QSignalSpy delivered(views, &ViewController::statusReady);
  peer->setStatuses({{999, NodeStatus::SUCCESS},
                     {1, static_cast<NodeStatus>(7)},
                     {3, static_cast<NodeStatus>(250)},
                     {2, NodeStatus::FAILURE}});
  ASSERT_TRUE(waitForState(2, NodeStatus::FAILURE));

  EXPECT_FALSE(mode->currentState(1));
  EXPECT_FALSE(mode->currentState(3));
  const auto sent = delivered.last().first().value<BT::NodeStatusMap>();
  EXPECT_FALSE(sent.contains(1));
  EXPECT_FALSE(sent.contains(3));
  EXPECT_EQ(item(2)->style().DashedBoundaryColor.alpha(), 0);
  EXPECT_EQ(item(1)->style().DashedBoundaryColor.alpha(), 0);
}

TEST_F(MonitorModeTest, CanExitAsksOnlyWhileConnectedWithTrees)
{
  MessageCapture log;
  const auto asked = [&] { return log.texts().join("\n").contains("Exiting monitor mode"); };
  EXPECT_TRUE(mode->canExit(true)) << "no connection";
  EXPECT_FALSE(asked());

  connectToPeer();
  EXPECT_TRUE(mode->canExit(false));
  EXPECT_FALSE(asked());
  // Headless, the question gets its default answer: No.
  EXPECT_FALSE(mode->canExit(true));
  EXPECT_TRUE(asked());

  QueuedSignalSpy disconnected(mode->client(), &ZMQCommunicationManager::disconnected);
  button("buttonConnect")->click();  // Disconnect
  log.clear();
  EXPECT_TRUE(mode->canExit(true)) << "disconnected";
  EXPECT_FALSE(asked());
}

// A stop of the program's own, while the first attempt waits for the
// process or while failed attempts are tried again, is no failure: leaving
// the mode, or the mode going away as the program ends, shows no box.
TEST_F(MonitorModeTest, LeavingOrEndingTheModeWhileConnectingShowsNoBox)
{
  const struct
  {
    bool ends;
    bool retrying;
  } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ends ? "ending" : "leaving") + (c.retrying ? ", retrying" : ", waiting"));
    peer->setFault('T', {Fault::Silence});
    MessageCapture log;  // locked: the client logs from its tasks meanwhile
    QSignalSpy started(mode->client(), &ZMQCommunicationManager::connectionStarted);
    QueuedSignalSpy failed(mode->client(), &ZMQCommunicationManager::connectionFailed);
    mode->client()->setTimeout(c.retrying ? 200 : 20000);
    mode->leftPanel()->findChild<QLineEdit*>("lineEditHost")->setText(MonitorPeer::host());
    const int port = c.retrying ? MonitorPeer::unusedPort() : peer->port();
    mode->leftPanel()->findChild<QLineEdit*>("lineEditPort")->setText(QString::number(port));
    button("buttonConnect")->click();
    if (c.retrying) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() >= 2; }, kWait));
      EXPECT_EQ(failed.first(), (QVariantList{"Reply timeout", true}));
    } else {
      ASSERT_TRUE(QTest::qWaitFor([&] { return peer->requestCount('T') > 0; }, kWait));
    }

    if (c.ends) {
      delete mode;
      mode = nullptr;
    } else {
      mode->prepareToHide();
      EXPECT_FALSE(mode->client()->isConnected());
      EXPECT_FALSE(button("buttonConnect")->isChecked());
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.texts(QtWarningMsg).filter("[headless]").isEmpty()) << log.texts().join("\n").toStdString();

    peer->clearFaults();
    peer->clearRequests();
    if (c.ends) {
      makeMode();
    }
    mode->prepareToShow();
  }
}

// The program's window, with the settings of its own.
class MonitorProgramWindowTest : public ::testing::Test
{
protected:
  void SetUp() override { QSettings().clear(); }
  void TearDown() override { QSettings().clear(); }
};

// The window in the Monitor mode, retrying a process that does not answer:
// neither Ctrl+Q nor the window going away without a close shows a box.
TEST_F(MonitorProgramWindowTest, QuittingWhileRetryingShowsNoBox)
{
  QSettings().setValue("APP::Mode", "Monitor");
  QSettings().setValue("Settings::monitor_timeout", 200);
  for (const bool quits : {true, false}) {
    SCOPED_TRACE(quits ? "Ctrl+Q" : "no close");
    MessageCapture log;  // locked: the client logs from its tasks meanwhile
    auto window = std::make_unique<MainWindow>(nullptr);
    window->show();
    auto* client = window->findChild<ZMQCommunicationManager*>();
    auto* connect = window->findChild<QPushButton*>("buttonConnect");
    QSignalSpy started(client, &ZMQCommunicationManager::connectionStarted);
    window->findChild<QLineEdit*>("lineEditHost")->setText(MonitorPeer::host());
    window->findChild<QLineEdit*>("lineEditPort")->setText(QString::number(MonitorPeer::unusedPort()));
    connect->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() >= 2; }, kWait));

    if (quits) {
      window->findChild<QAction*>("actionQuit")->trigger();
      EXPECT_FALSE(window->isVisible());
      EXPECT_FALSE(connect->isChecked()) << "the window left the mode";
    }
    window.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.texts(QtWarningMsg).filter("[headless]").isEmpty()) << log.texts().join("\n").toStdString();
  }
}

// A disconnection keeps what is shown; hiding the mode clears it all.
TEST_F(MonitorModeTest, DisconnectKeepsTheTreesAndHidingClearsThem)
{
  connectToPeer();
  peer->setStatuses({{2, NodeStatus::IDLE_FROM_SUCCESS}});
  ASSERT_TRUE(waitForState(2, NodeStatus::IDLE));

  button("buttonConnect")->click();  // Disconnect
  ASSERT_TRUE(QTest::qWaitFor([&] { return !button("buttonRecord")->isEnabled(); }, kWait));
  EXPECT_FALSE(button("buttonLog")->isEnabled());
  EXPECT_FALSE(data->trees().empty());
  EXPECT_TRUE(views->isTreeLoaded(treeId("MainTree")));
  EXPECT_TRUE(mode->currentState(2));

  QSignalSpy closed(views, &ViewController::treeClosed);
  mode->prepareToHide();
  EXPECT_TRUE(data->trees().empty());
  EXPECT_FALSE(views->isTreeLoaded(treeId("MainTree")));
  EXPECT_EQ(closed.count(), 1);
  EXPECT_FALSE(mode->currentState(2));
  EXPECT_FALSE(mode->lastActualState(2));
}

// The process stops answering: the mode shows the lost connection, then the
// client connects again and the mode loads the trees anew.
TEST_F(MonitorModeTest, APeerThatStopsAnsweringIsReconnected)
{
  connectToPeer();
  QueuedSignalSpy disconnected(mode->client(), &ZMQCommunicationManager::disconnected);
  QueuedSignalSpy connected(mode->client(), &ZMQCommunicationManager::connected);
  peer->setFault('S', {Fault::Silence});

  ASSERT_TRUE(disconnected.wait(kWait));
  EXPECT_FALSE(button("buttonRecord")->isEnabled());
  EXPECT_TRUE(views->isTreeLoaded(treeId("MainTree"))) << "the trees stay while it is gone";
  EXPECT_TRUE(connectionStatus().startsWith("Disconnected.") || connectionStatus().startsWith("Connecting"))
      << connectionStatus().toStdString();

  peer->clearFaults();
  ASSERT_TRUE(connected.count() > 0 || connected.wait(kWait));
  ASSERT_TRUE(QTest::qWaitFor([&] { return button("buttonRecord")->isEnabled(); }, kWait));
  EXPECT_EQ(connectionStatus(), "Connected.");
  EXPECT_TRUE(views->isTreeLoaded(treeId("MainTree")));
  peer->setStatuses({{2, NodeStatus::SUCCESS}});
  EXPECT_TRUE(waitForState(2, NodeStatus::SUCCESS));
}

// Ticking a tree in the list asks the process for its blackboard and shows the
// right panel; unticking the last one hides it again.
TEST_F(MonitorModeTest, TickedTreesShowTheBlackboardPanel)
{
  peer->setTree(kTwoTrees);
  peer->setBlackboard("MainTree", {{"goal", 3}});
  connectToPeer();
  QSignalSpy panel(views, &ViewController::rightPanelVisiblityChanged);
  auto* list = mode->leftPanel()->findChild<QTreeView*>();
  const QModelIndex main = list->model()->index(0, 0, list->model()->index(0, 0));
  const QModelIndex tick = main.siblingAtColumn(1);

  ASSERT_TRUE(list->model()->setData(tick, Qt::Checked, Qt::CheckStateRole));
  ASSERT_FALSE(panel.isEmpty());
  EXPECT_TRUE(panel.last().first().toBool());
  // The panel lists the blackboard's entries once the process sent them.
  auto* entries = mode->rightPanel()->findChild<QTreeView*>("treeView");
  ASSERT_NE(entries, nullptr);
  const auto shows = [&](const QString& text) {
    return !entries->model()->match(entries->model()->index(0, 0), Qt::DisplayRole, text, 1,
                                    Qt::MatchRecursive | Qt::MatchExactly).isEmpty();
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return shows("goal"); }, kWait));

  ASSERT_TRUE(list->model()->setData(tick, Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_FALSE(panel.last().first().toBool());
}

// Trees of format 3 offer neither blackboards nor hooks; statuses still apply.
TEST_F(MonitorModeTest, Format3TreesHaveNoBlackboardTicksAndNoHooks)
{
  peer->setTree(R"(<root ARBRX_format="3" main_tree_to_execute="MainTree">
  <BehaviorTree ID="MainTree"><Sequence _uid="1"><AlwaysSuccess _uid="2"/></Sequence></BehaviorTree>
</root>)");
  connectToPeer();
  ASSERT_EQ(data->format(), BT::ARBRX_3);
  auto* list = mode->leftPanel()->findChild<QTreeView*>();
  EXPECT_TRUE(list->isColumnHidden(1));
  EXPECT_FALSE(mode->leftPanel()->findChild<QWidget*>("hooksWidget")->isEnabled());
  peer->setStatuses({{2, NodeStatus::IDLE_FROM_SUCCESS}});
  EXPECT_TRUE(waitForState(2, NodeStatus::IDLE));

  // A process in format 4 brings both back.
  button("buttonConnect")->click();
  peer->setTree(kTwoTrees);
  connectToPeer();
  EXPECT_FALSE(list->isColumnHidden(1));
  EXPECT_TRUE(mode->leftPanel()->findChild<QWidget*>("hooksWidget")->isEnabled());
}

// A connection to another address takes the trees and blackboards of the
// last one away as soon as it starts; one to the same address keeps them
// until the process answers, as a lost connection does while it is retried.
TEST_F(MonitorModeTest, TheTreesOfAnotherAddressGoWhenItsAttemptStarts)
{
  peer->setTree(kTwoTrees);
  peer->setBlackboard("MainTree", {{"goal", 3}});
  auto* list = mode->leftPanel()->findChild<QTreeView*>();
  auto* entries = mode->rightPanel()->findChild<QTreeView*>("treeView");
  ASSERT_NE(entries, nullptr);
  for (const bool same : {true, false}) {
    SCOPED_TRACE(same ? "same address" : "another address");
    connectToPeer();
    const QModelIndex main = list->model()->index(0, 0, list->model()->index(0, 0));
    ASSERT_TRUE(list->model()->setData(main.siblingAtColumn(1), Qt::Checked, Qt::CheckStateRole));
    ASSERT_TRUE(QTest::qWaitFor([&] { return entries->model()->rowCount(entries->rootIndex()) > 0; }, kWait));
    button("buttonConnect")->click();  // Disconnect
    ASSERT_FALSE(data->trees().empty());

    // The attempt waits for an answer that does not come.
    peer->setFault('T', {Fault::Silence});
    QSignalSpy panel(views, &ViewController::rightPanelVisiblityChanged);
    QSignalSpy started(mode->client(), &ZMQCommunicationManager::connectionStarted);
    const int port = same ? peer->port() : MonitorPeer::unusedPort();
    mode->leftPanel()->findChild<QLineEdit*>("lineEditPort")->setText(QString::number(port));
    button("buttonConnect")->click();
    // It starts once the ended connection has reported its end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() == 1; }, kWait));

    EXPECT_EQ(data->trees().empty(), !same);
    EXPECT_EQ(views->isTreeLoaded(treeId("MainTree")), same);
    EXPECT_EQ(list->model()->rowCount() == 0, !same);
    EXPECT_EQ(entries->model()->rowCount(entries->rootIndex()) == 0, !same);
    EXPECT_EQ(panel.isEmpty(), same);
    if (!panel.isEmpty()) {
      EXPECT_FALSE(panel.last().first().toBool());
    }
    button("buttonConnect")->click();  // Disconnect
    peer->clearFaults();
  }
}
