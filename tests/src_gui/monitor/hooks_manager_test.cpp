// The hook manager: its rules for waiting and release and the order of its
// signals, against a client that is not connected and against the loopback peer.
#include <functional>

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <nlohmann/json.hpp>

#include "monitor/hooks_manager.h"
#include "monitor/zmq_communication_manager.h"
#include "monitor_peer.h"

using virelle::Monitor::Hook;
using Fault = MonitorPeer::Fault;
using Status = BT::NodeStatus;

namespace {

constexpr int kWait = 15000;

Hook::Ptr MakeHook(uint16_t uid, Hook::Mode mode, bool once = false, Status desired = Status::SKIPPED)
{
  auto hook = std::make_shared<Hook>(uid);
  hook->mode = mode;
  hook->remove_when_done = once;
  hook->desired_status = desired;
  return hook;
}

// The stored hooks as "uid" or "uid*" when waiting, in ascending uid order.
QStringList Stored(const HooksManager& manager)
{
  QStringList hooks;
  for (const auto& hook : manager.getHooks()) {
    hooks << QString::number(hook->node_uid) + (hook->isWaiting ? "*" : "");
  }
  return hooks;
}

// The uids of the hooks the peer holds.
QStringList Held(const MonitorPeer& peer)
{
  QStringList uids;
  for (const auto& [uid, hook] : peer.hooks()) {
    uids << QString::number(uid);
  }
  return uids;
}

// The letters of the requests the peer received, but the poll task's statuses.
QString RequestTypes(const MonitorPeer& peer)
{
  QString types;
  for (const auto& request : peer.requests()) {
    if (request.type != 'S') {
      types += request.type;
    }
  }
  return types;
}

bool ConnectTo(ZMQCommunicationManager& client, const MonitorPeer& peer)
{
  client.connectToServer(MonitorPeer::host(), peer.port());
  return QTest::qWaitFor([&] { return client.isConnected(); }, kWait);
}

class HooksManagerTest : public ::testing::Test
{
protected:
  HooksManagerTest()
  {
    QObject::connect(&manager, &HooksManager::hookAdded, [this](unsigned uid) { add("added", uid); });
    QObject::connect(&manager, &HooksManager::hookRemoved, [this](unsigned uid) { add("removed", uid); });
    QObject::connect(&manager, &HooksManager::breakpointReached, [this](unsigned uid) { add("reached", uid); });
    QObject::connect(&manager, &HooksManager::breakpointUnlocked, [this](unsigned uid) { add("unlocked", uid); });
  }

  void add(const char* what, unsigned uid) { events << QString("%1:%2").arg(what).arg(uid); }

  QStringList stored() const { return Stored(manager); }

  // A breakpoint on `uid` at which the process waits; the events are cleared.
  void waitingBreakpoint(uint16_t uid, bool once = false)
  {
    manager.addHook(MakeHook(uid, Hook::BREAKPOINT, once));
    manager.onBreakpointReached(uid);
    events.clear();
  }

  ZMQCommunicationManager client;
  HooksManager manager{&client, nullptr};
  QStringList events;
};

// Against the loopback peer, connected before each test.
class ConnectedHooksManagerTest : public HooksManagerTest
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(ConnectTo(client, peer));
    peer.clearRequests();
  }

  QString requestTypes() const { return RequestTypes(peer); }

  MonitorPeer peer;
};

}  // namespace

TEST_F(HooksManagerTest, KeepsTheVeryHookAndHandsOutCopies)
{
  const auto hook = MakeHook(7, Hook::REPLACE, true, Status::FAILURE);
  manager.addHook(hook);
  EXPECT_EQ(events, QStringList({"added:7"}));
  ASSERT_EQ(manager.getHooks().size(), 1u);
  EXPECT_EQ(manager.getHooks().front(), hook) << "stored, not copied";

  const auto copy = manager.getHook(7, Hook::PRE);
  EXPECT_NE(copy, hook);
  EXPECT_EQ(copy->mode, Hook::REPLACE);
  EXPECT_EQ(copy->desired_status, Status::FAILURE);
  copy->mode = Hook::BREAKPOINT;
  EXPECT_EQ(hook->mode, Hook::REPLACE);

  const auto none = manager.getHook(40000, Hook::POST);
  EXPECT_EQ(none->node_uid, 40000);
  EXPECT_EQ(none->mode, Hook::UNDEFINED);
  EXPECT_EQ(none->position, Hook::PRE);
  EXPECT_EQ(none->desired_status, Status::SKIPPED);
  EXPECT_FALSE(none->remove_when_done);
  EXPECT_TRUE(none->enabled);

  EXPECT_EQ(manager.lockedBreakpoint().error(), "No breakpoint is locked!");
  // A node without a hook is still reported as removed.
  manager.removeHook(9);
  EXPECT_EQ(events, QStringList({"added:7", "removed:9"}));
  EXPECT_EQ(stored(), QStringList({"7"}));
}

TEST_F(HooksManagerTest, EditingAWaitingBreakpoint)
{
  struct Case
  {
    Hook::Mode mode;
    bool once;
    QStringList events;
    QStringList stored;
  };
  const std::vector<Case> cases = {
      {Hook::BREAKPOINT, false, {"added:5"}, {"5*"}},
      {Hook::BREAKPOINT, true, {"added:5"}, {"5*"}},
      {Hook::REPLACE, false, {"added:5", "unlocked:5"}, {"5"}},
      // The process keeps a once-replacement until it has acted.
      {Hook::REPLACE, true, {"added:5", "unlocked:5"}, {"5"}},
      {Hook::UNDEFINED, false, {"added:5", "unlocked:5"}, {"5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " once " << c.once);
    manager.removeAllHooks();
    waitingBreakpoint(5);
    manager.addHook(MakeHook(5, c.mode, c.once));
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(stored(), c.stored);
  }

  // The once-replacement goes at the notice that it acted.
  manager.removeAllHooks();
  waitingBreakpoint(5);
  manager.addHook(MakeHook(5, Hook::REPLACE, true, Status::FAILURE));
  events.clear();
  manager.onBreakpointReached(5);
  EXPECT_EQ(events, QStringList({"removed:5"}));
  EXPECT_TRUE(stored().isEmpty());
}

TEST_F(HooksManagerTest, NoticesMarkOnlyBreakpoints)
{
  manager.addHook(MakeHook(3, Hook::REPLACE, false, Status::SUCCESS));
  manager.addHook(MakeHook(4, Hook::REPLACE, true, Status::FAILURE));
  manager.addHook(MakeHook(8, Hook::BREAKPOINT));
  manager.addHook(MakeHook(6, Hook::BREAKPOINT));
  events.clear();

  manager.onBreakpointReached(99);  // no hook
  manager.onBreakpointReached(3);   // a replacement that stays
  manager.onBreakpointReached(4);   // a replacement that acted once
  EXPECT_EQ(events, QStringList({"removed:4"}));

  manager.onBreakpointReached(8);
  manager.onBreakpointReached(6);
  EXPECT_EQ(events, QStringList({"removed:4", "reached:8", "reached:6"}));
  ASSERT_TRUE(manager.lockedBreakpoint());
  EXPECT_EQ(manager.lockedBreakpoint().value()->node_uid, 6) << "the lowest uid";
  EXPECT_EQ(manager.lockedBreakpoint().value(), manager.getHooks()[1]) << "the stored hook";

  // Removing all releases each waiting hook before removing it, in uid order.
  events.clear();
  manager.removeAllHooks();
  EXPECT_EQ(events, QStringList({"removed:3", "unlocked:6", "removed:6", "unlocked:8", "removed:8"}));
  EXPECT_TRUE(manager.getHooks().empty());
}

TEST_F(HooksManagerTest, NotConnectedReleasesNothingAndLoadsLocally)
{
  waitingBreakpoint(5);
  // The release request fails inside the client: the node keeps waiting.
  manager.unlockBreakpoint(5, Status::SUCCESS);
  EXPECT_TRUE(events.isEmpty());
  EXPECT_EQ(stored(), QStringList({"5*"}));

  // An empty list keeps the hooks; any other replaces them.
  manager.loadHooks({});
  EXPECT_TRUE(events.isEmpty());
  EXPECT_EQ(stored(), QStringList({"5*"}));

  const auto own = manager.getHooks();
  manager.loadHooks({MakeHook(2, Hook::BREAKPOINT), MakeHook(9, Hook::REPLACE)});
  EXPECT_EQ(events, QStringList({"unlocked:5", "removed:5", "added:2", "added:9"}));
  EXPECT_EQ(stored(), QStringList({"2", "9"}));

  // The manager's own hooks handed back in survive their removal.
  events.clear();
  manager.loadHooks(manager.getHooks());
  EXPECT_EQ(events, QStringList({"removed:2", "removed:9", "added:2", "added:9"}));
  EXPECT_EQ(stored(), QStringList({"2", "9"}));
}

TEST_F(ConnectedHooksManagerTest, MirrorsEveryChangeToTheProcess)
{
  manager.addHook(MakeHook(7, Hook::BREAKPOINT));
  manager.addHook(MakeHook(9, Hook::REPLACE, false, Status::FAILURE));
  EXPECT_EQ(peer.hooks().size(), 2u);
  EXPECT_EQ(peer.hooks().at(9).desired_status, Status::FAILURE);

  manager.removeHook(9);
  manager.removeHook(12);  // no hook, still asked for
  EXPECT_EQ(peer.hooks().count(9), 0u);
  EXPECT_EQ(requestTypes(), "IIRR");
  EXPECT_EQ(events, QStringList({"added:7", "added:9", "removed:9", "removed:12"}));

  // Remembered hooks go again after a connection: removed there, then inserted.
  peer.clearRequests();
  events.clear();
  manager.loadHooks(manager.getHooks());
  EXPECT_EQ(requestTypes(), "AI");
  EXPECT_EQ(events, QStringList({"removed:7", "added:7"}));
  EXPECT_EQ(peer.hooks().size(), 1u);
}

TEST_F(ConnectedHooksManagerTest, ReleasingABreakpoint)
{
  struct Case
  {
    Status status;
    bool once;
    const char* sent;
    QStringList events;
    QStringList stored;
  };
  const std::vector<Case> cases = {
      {Status::SKIPPED, false, "SKIPPED", {"unlocked:5"}, {"5"}},
      {Status::SUCCESS, false, "SUCCESS", {"unlocked:5"}, {"5"}},
      {Status::FAILURE, true, "FAILURE", {"unlocked:5", "removed:5"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    manager.removeAllHooks();
    waitingBreakpoint(5, c.once);
    peer.clearRequests();
    manager.unlockBreakpoint(5, c.status);
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(stored(), c.stored);
    ASSERT_EQ(requestTypes(), "U");
    const auto sent = nlohmann::json::parse(peer.requests().back().frames.at(1));
    EXPECT_EQ(sent.at("desired_status"), c.sent);
    EXPECT_EQ(sent.at("remove_when_done"), false) << "the manager drops once-hooks itself";
    EXPECT_EQ(sent.at("uid"), 5);
    if (!c.stored.isEmpty()) {
      EXPECT_EQ(manager.getHooks().front()->desired_status, Status::SKIPPED) << "the stored hook keeps its own";
    }
  }

  // A hook that does not wait is not released: nothing sent, nothing emitted.
  events.clear();
  peer.clearRequests();
  manager.unlockBreakpoint(5, Status::SKIPPED);
  manager.unlockBreakpoint(77, Status::SKIPPED);
  EXPECT_TRUE(events.isEmpty());
  EXPECT_EQ(requestTypes(), "");
}

TEST_F(ConnectedHooksManagerTest, RefusedRequests)
{
  waitingBreakpoint(5);
  manager.addHook(MakeHook(6, Hook::REPLACE));
  events.clear();

  QSignalSpy refused(&manager, &HooksManager::releaseRefused);
  peer.setFault('U', {Fault::Error}, 1);
  manager.unlockBreakpoint(5, Status::SKIPPED);
  ASSERT_EQ(refused.size(), 1);
  EXPECT_EQ(refused[0], (QVariantList{5u, QString("Server doesn't recognize the request")}));
  peer.setFault('R', {Fault::Error}, 1);
  manager.removeHook(6);
  peer.setFault('A', {Fault::Error}, 1);
  manager.removeAllHooks();
  EXPECT_TRUE(events.isEmpty()) << events.join(", ").toStdString();
  EXPECT_EQ(stored(), QStringList({"5*", "6"}));

  // A refused insert leaves the node with what the process holds: here the
  // replacement whose removal it refused.
  peer.setFault('I', {Fault::Error}, 1);
  manager.addHook(MakeHook(6, Hook::BREAKPOINT));
  EXPECT_EQ(events, QStringList({"added:6"}));
  EXPECT_EQ(stored(), QStringList({"5*", "6"}));
  EXPECT_EQ(manager.getHook(6, Hook::PRE)->mode, Hook::REPLACE);

  // Loading: a refused hook is dropped, the others are added.
  events.clear();
  peer.setFault('I', {Fault::Error}, 1);
  manager.loadHooks({MakeHook(1, Hook::BREAKPOINT), MakeHook(2, Hook::BREAKPOINT)});
  EXPECT_EQ(events, QStringList({"unlocked:5", "removed:5", "removed:6", "removed:1", "added:2"}));
  EXPECT_EQ(stored(), QStringList({"2"}));
}

// An insert whose reply never came may still have reached the process, which
// may already wait at it: the node keeps what the process says it holds, and
// every failed insert is reported once per operation.
TEST_F(ConnectedHooksManagerTest, FailedInsertsFollowWhatTheProcessHoldsAndAreReported)
{
  std::vector<std::vector<HooksManager::InsertFailure>> reports;
  QObject::connect(&manager, &HooksManager::insertsFailed,
                   [&](const std::vector<HooksManager::InsertFailure>& failures) { reports.push_back(failures); });
  client.setTimeout(300);

  peer.setFault('I', {Fault::Unanswered}, 1);
  manager.addHook(MakeHook(5, Hook::BREAKPOINT));
  EXPECT_EQ(events, QStringList({"added:5"}));
  EXPECT_EQ(stored(), QStringList({"5"}));
  ASSERT_EQ(reports.size(), 1u);
  ASSERT_EQ(reports[0].size(), 1u);
  EXPECT_EQ(reports[0][0].uid, 5u);
  EXPECT_EQ(reports[0][0].reason, "Reply timeout");
  EXPECT_TRUE(reports[0][0].kept);
  // The process stops at it: the breakpoint shows.
  events.clear();
  peer.publishBreakpoint(5);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !events.isEmpty(); }, kWait));
  EXPECT_EQ(events, QStringList({"reached:5"}));

  // Refused, and not held: the node has no hook.
  events.clear();
  peer.setFault('I', {Fault::Error}, 1);
  manager.addHook(MakeHook(7, Hook::REPLACE));
  EXPECT_EQ(events, QStringList({"removed:7"}));
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1][0].reason, "Server doesn't recognize the request");
  EXPECT_FALSE(reports[1][0].kept);
  EXPECT_TRUE(reports[1][0].holdsUnknown.isEmpty());

  // Neither the insert nor the question of what the process holds gets an
  // answer: the hook goes here, and the report says why nothing is known.
  events.clear();
  peer.setFault('I', {Fault::Unanswered}, 1);
  peer.setFault('D', {Fault::Unanswered}, 1);
  manager.addHook(MakeHook(8, Hook::BREAKPOINT));
  EXPECT_EQ(events, QStringList({"removed:8"}));
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[2][0].holdsUnknown, "Reply timeout");

  // Loading several: one report for all that failed.
  peer.setFault('I', {Fault::Error}, 2);
  manager.loadHooks({MakeHook(1, Hook::BREAKPOINT), MakeHook(2, Hook::BREAKPOINT), MakeHook(3, Hook::BREAKPOINT)});
  EXPECT_EQ(stored(), QStringList({"3"}));
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[3].size(), 2u);
  EXPECT_EQ(peer.hooks().size(), 1u);
}

TEST_F(ConnectedHooksManagerTest, NoticesAndTheEndOfTheConnection)
{
  manager.addHook(MakeHook(2, Hook::BREAKPOINT));
  manager.addHook(MakeHook(3, Hook::BREAKPOINT));
  manager.addHook(MakeHook(4, Hook::REPLACE, true));
  events.clear();

  peer.publishBreakpoint(4);
  peer.publishBreakpoint(3);
  peer.publishBreakpoint(2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() >= 3; }, kWait));
  EXPECT_EQ(events, QStringList({"removed:4", "reached:3", "reached:2"}));

  // The hooks stay for the next connection; only the waiting ends, in uid order.
  events.clear();
  peer.clearRequests();
  client.disconnectFromServer();
  ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() >= 2; }, kWait));
  EXPECT_EQ(events, QStringList({"unlocked:2", "unlocked:3"}));
  EXPECT_EQ(stored(), QStringList({"2", "3"}));
  EXPECT_FALSE(requestTypes().contains('U')) << "released here only";
}

// After a connection the hooks shown are those the process holds: the hooks
// held here replace the process's, removals made while not connected reach it
// when it may hold what was removed, and with nothing to send the process's
// own hooks are taken up. The user's Disconnect has the process drop every
// hook, so what is removed after it is no removal the process needs.
TEST(HooksManagerConnectionTest, TheHooksShownAfterAConnectionAreThoseTheProcessHolds)
{
  using Step = std::function<void(HooksManager&)>;
  struct Case
  {
    const char* name;
    bool connectedFirst;  // the hooks are added during an earlier connection
    Step add, remove;     // the removal while not connected
    QString sent;
    QStringList shown;
  };
  const Step none = [](HooksManager&) {};
  const Step addTwo = [](HooksManager& manager) {
    manager.addHook(MakeHook(8, Hook::BREAKPOINT));
    manager.addHook(MakeHook(9, Hook::BREAKPOINT));
  };
  const Step removeAll = [](HooksManager& manager) { manager.removeAllHooks(); };
  const Step removeBoth = [](HooksManager& manager) {
    manager.removeHook(8);
    manager.removeHook(9);
  };
  const std::vector<Case> cases = {
      {"nothing held or removed here", false, none, none, "D", {"4", "6"}},
      {"hooks never sent, removed", false, addTwo, removeBoth, "D", {"4", "6"}},
      {"hooks never sent, all removed", false, addTwo, removeAll, "D", {"4", "6"}},
      {"hooks sent before the user's disconnect, removed", true, addTwo, removeBoth, "D", {"4"}},
      {"hooks sent before the user's disconnect, all removed", true, addTwo, removeAll, "D", {"4"}},
      {"hooks held here", false, addTwo, none, "AII", {"8", "9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorPeer peer;
    // Left by an earlier client.
    peer.holdHook(*MakeHook(4, Hook::BREAKPOINT));
    peer.holdHook(*MakeHook(6, Hook::REPLACE, true, Status::FAILURE));
    ZMQCommunicationManager client;
    HooksManager manager(&client, nullptr);
    if (c.connectedFirst) {
      ASSERT_TRUE(ConnectTo(client, peer));
    }
    c.add(manager);
    client.disconnectFromServer();
    // A breakpoint of the process's own, set while no client is connected.
    peer.holdHook(*MakeHook(4, Hook::BREAKPOINT));
    c.remove(manager);
    ASSERT_TRUE(ConnectTo(client, peer));
    peer.clearRequests();
    manager.syncWithProcess();
    EXPECT_EQ(RequestTypes(peer), c.sent);
    EXPECT_EQ(Stored(manager), c.shown);
    EXPECT_EQ(Held(peer), c.shown);
  }
}

TEST_F(ConnectedHooksManagerTest, ABreakpointTheProcessHeldBeforeCanBeReleased)
{
  peer.holdHook(*MakeHook(4, Hook::BREAKPOINT));
  manager.syncWithProcess();
  EXPECT_EQ(events, QStringList({"added:4"}));
  ASSERT_EQ(manager.getHooks().size(), 1u);
  EXPECT_EQ(manager.getHooks().front()->mode, Hook::BREAKPOINT);

  peer.publishBreakpoint(4);
  ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() == 2; }, kWait));
  EXPECT_EQ(events.last(), "reached:4");
  manager.unlockBreakpoint(4, Status::SKIPPED);
  EXPECT_EQ(events.last(), "unlocked:4");
  EXPECT_EQ(requestTypes(), "DU");

  // When the process's hooks cannot be read they are cleared there, so that
  // it holds none that is not shown.
  events.clear();
  manager.removeAllHooks();
  peer.holdHook(*MakeHook(4, Hook::BREAKPOINT));
  peer.clearRequests();
  peer.setFault('D', {Fault::Error}, 1);
  manager.syncWithProcess();
  EXPECT_EQ(requestTypes(), "DA");
  EXPECT_TRUE(Held(peer).isEmpty());
  EXPECT_TRUE(stored().isEmpty());
}
