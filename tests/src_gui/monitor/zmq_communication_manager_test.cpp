// The protocol client against the loopback peer: requests and replies, the
// connection's life, reconnection, recording, notices and the peer's faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>
#include <QTest>

#include "../../common/gui_rescue.h"
#include "../../common/queued_signal_spy.h"
#include "../message_capture.h"
#include "monitor/zmq_communication_manager.h"
#include "monitor_peer.h"

using namespace virelle;
using namespace virelle::Monitor;
using Fault = MonitorPeer::Fault;

namespace {

// Drives a real ZMQCommunicationManager over a loopback connection to a MonitorPeer that answers,
// delays or spoils replies as each test asks. The client polls on its own while signals reach the
// test through Qt's event loop, so tests wait with QTest::qWaitFor, which runs that loop, instead
// of reading results straight after a call. SignalLog turns the connection signals into strings
// whose order is compared, and the peer's request list shows what was really sent. Faults are set
// before the request they should hit. The wait limit here, in milliseconds, is a ceiling for slow
// machines: a wait returns as soon as its condition holds.
constexpr int kWait = 15000;

// The client's signals in the order they reached the GUI thread, with the time.
class SignalLog : public QObject
{
public:
  // Passing the log as context object ties the lambdas to its life and its thread, so they run
  // where the test reads the events. A failure becomes one string holding text and flag: "Reply
  // timeout" with reconnect true is logged as "failed:Reply timeout:1", and an abort as
  // "failed:Aborted:0".
  explicit SignalLog(ZMQCommunicationManager* client)
  {
    _clock.start();
    connect(client, &ZMQCommunicationManager::connectionStarted, this, [this] { add("started"); });
    connect(client, &ZMQCommunicationManager::connected, this, [this] { add("connected"); });
    connect(client, &ZMQCommunicationManager::disconnected, this, [this] { add("disconnected"); });
    connect(client, &ZMQCommunicationManager::connectionFailed, this, [this](QString error, bool reconnect) {
      add(QString("failed:%1:%2").arg(error).arg(reconnect));
    });
  }

  // Both lists grow together in add(), so one index names the same event in each. timeOf() relies
  // on that and is meaningful only while events has not been cleared on its own.
  QStringList events;
  std::vector<qint64> times;

  // Matches whole strings, so a failure is counted only when its text and flag are given too.
  int count(const QString& event) const { return int(events.count(event)); }
  // Counts from the log's beginning, not from the call: to wait for one more event, pass the
  // earlier count plus one. It returns at once if the count is already reached.
  bool waitFor(const QString& event, int count = 1)
  {
    return QTest::qWaitFor([&] { return this->count(event) >= count; }, kWait);
  }
  // The first failure's text and reconnect flag.
  QString firstFailure() const
  {
    for(const auto& event : events)
    {
      if(event.startsWith("failed:"))
      {
        // Cuts the seven characters of "failed:", so "failed:Reply timeout:1" yields "Reply
        // timeout:1".
        return event.mid(7);
      }
    }
    return {};
  }
  // The flag is part of the text, so even a failure with an empty error gives ":0" or ":1" and
  // ends the wait.
  bool waitForFailure()
  {
    return QTest::qWaitFor([&] { return !firstFailure().isEmpty(); }, kWait);
  }
  // Milliseconds from the log's construction to the event's first occurrence, or -1 if it has not
  // occurred.
  qint64 timeOf(const QString& event) const
  {
    const qsizetype i = events.indexOf(event);
    return i < 0 ? -1 : times[size_t(i)];
  }

private:
  void add(const QString& event)
  {
    events << event;
    times.push_back(_clock.elapsed());
  }
  QElapsedTimer _clock;
};

// Sets just the fields the tests vary and leaves the others at Hook's own defaults. Each call
// makes a separate object, so changing one hook does not affect another.
Hook::Ptr MakeHook(uint16_t uid, Hook::Position position, Hook::Mode mode, BT::NodeStatus desired)
{
  auto hook = std::make_shared<Hook>(uid);
  hook->position = position;
  hook->mode = mode;
  hook->desired_status = desired;
  return hook;
}

class ZMQClientTest : public ::testing::Test
{
protected:
  // The order of these members matters. The log needs a constructed client, and since destruction
  // runs backwards, the log goes first, then the client, and the peer last, so the client is torn
  // down while its peer still exists.
  MonitorPeer peer;
  ZMQCommunicationManager client;
  SignalLog log{&client};

  // Usable again after a disconnect, because it waits for one "connected" more than were logged
  // before. A failed ASSERT in here returns from this helper only; the calling test goes on with
  // its failure recorded.
  void connectClient()
  {
    const int before = log.count("connected");
    client.connectToServer(MonitorPeer::host(), peer.port());
    ASSERT_TRUE(log.waitFor("connected", before + 1)) << log.events.join(", ").toStdString();
  }

  // Waits for `count` more status replies.
  void waitForPolls(int count)
  {
    // A new spy starts empty, so replies it has not seen do not shorten the wait. Tests use this
    // to let the client complete poll rounds before checking that something did not happen.
    QueuedSignalSpy statuses(&client, &ZMQCommunicationManager::statusReady);
    ASSERT_TRUE(QTest::qWaitFor([&] { return statuses.count() >= count; }, kWait));
  }

  // Keeps overwriting the result, so the newest request of that type remains. Without a match it
  // returns a default-made Request. Frame 0 is the header and frame 1, where there is one, the
  // payload.
  MonitorPeer::Request lastRequest(char type) const
  {
    MonitorPeer::Request found;
    for(const auto& request : peer.requests())
    {
      if(request.type == type)
      {
        found = request;
      }
    }
    return found;
  }
};

}  // namespace

// Checks the order of a plain connection: one tree request, then status polls, with no blackboard
// request as long as none is monitored.
TEST_F(ZMQClientTest, FetchesTheTreeThenPollsStatuses)
{
  // Uid 5 is listed twice on purpose. The map built from the reply keeps the later record, so 5
  // ends as SUCCESS and the expected map has two entries.
  peer.setStatuses({{5, BT::NodeStatus::RUNNING}, {2, BT::NodeStatus::FAILURE}, {5, BT::NodeStatus::SUCCESS}});
  // Created before connecting so that the first status reply cannot slip past it.
  QueuedSignalSpy statuses(&client, &ZMQCommunicationManager::statusReady);
  connectClient();
  EXPECT_TRUE(client.isConnected());
  EXPECT_EQ(log.events.mid(0, 2), QStringList({"started", "connected"}));
  EXPECT_EQ(client.getConnectionAddress(), QString("tcp://127.0.0.1:%1").arg(peer.port()));
  EXPECT_TRUE(client.getTreeXML().contains("<AlwaysSuccess _uid=\"2\"/>"));

  ASSERT_TRUE(statuses.wait(kWait));
  EXPECT_EQ(statuses.first().first().value<BT::NodeStatusMap>(),
            (BT::NodeStatusMap{{5, BT::NodeStatus::SUCCESS}, {2, BT::NodeStatus::FAILURE}}));

  const auto requests = peer.requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].type, 'T');
  EXPECT_EQ(requests[0].frames.size(), 1u);
  EXPECT_EQ(requests[1].type, 'S');
  EXPECT_EQ(requests[1].frames.size(), 1u);
  EXPECT_EQ(requests[1].frames[0].size(), 6u);
  EXPECT_EQ(requests[1].frames[0][0], char(kProtocolID));
  EXPECT_EQ(peer.requestCount('B'), 0u) << "no blackboard is monitored";

  // An empty status frame still reports; frames beyond those read are ignored.
  peer.setStatuses({});
  peer.setFault('S', {Fault::ExtraFrames});
  statuses.clear();
  // Looks at the last reply, not the first: one made before the statuses were emptied may still be
  // delivered after the clear.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !statuses.isEmpty() && statuses.last().first().value<BT::NodeStatusMap>().empty(); }, kWait));
  EXPECT_TRUE(client.isConnected());
  EXPECT_TRUE(log.firstFailure().isEmpty());
}

TEST_F(ZMQClientTest, FetchesTheMonitoredBlackboardsUntilTheConnectionEnds)
{
  const json pose = {{"__type", "Pose"}, {"x", 1.5}};
  peer.setBlackboard("MainTree", {{"pose", pose}, {"count", 3}});
  peer.setBlackboard("Other", {{"flag", true}});
  connectClient();

  QueuedSignalSpy boards(&client, &ZMQCommunicationManager::blackboardReady);
  // "Missing" is unknown to the peer. Both names go out in one payload joined by a semicolon, yet
  // the result holds just "MainTree", so an absent blackboard is no error.
  client.setMonitoredBlackboards({"MainTree", "Missing"});
  ASSERT_TRUE(boards.wait(kWait));
  EXPECT_EQ(client.takeBlackboard(), virelle::BlackboardParser::parse({{"MainTree", {{"pose", pose}, {"count", 3}}}}));
  EXPECT_EQ(lastRequest('B').frames.at(1), "MainTree;Missing");

  // The next connection starts without monitored blackboards.
  client.disconnectFromServer();
  connectClient();
  // Three further polls must leave this count unchanged, which shows that the names set before the
  // disconnect were dropped.
  const size_t fetched = peer.requestCount('B');
  waitForPolls(3);
  EXPECT_EQ(peer.requestCount('B'), fetched);
}

// A receiver busier than the polls gets one signal and the newest reply,
// not a queue of every reply that came meanwhile.
TEST_F(ZMQClientTest, BlackboardRepliesWaitingForTheGuiAreReplacedByTheNewest)
{
  peer.setBlackboard("MainTree", {{"n", 1}});
  connectClient();
  int announced = 0;
  QObject receiver;
  QObject::connect(&client, &ZMQCommunicationManager::blackboardReady, &receiver, [&] { announced++; });
  client.setMonitoredBlackboards({"MainTree"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return announced > 0; }, kWait));
  ASSERT_EQ(client.takeBlackboard(), virelle::BlackboardParser::parse({{"MainTree", {{"n", 1}}}}));

  // The GUI thread is busy while the process answers several polls.
  announced = 0;
  peer.setBlackboard("MainTree", {{"n", 2}});
  const size_t fetched = peer.requestCount('B');
  QElapsedTimer busy;
  busy.start();
  // Sleeping without running the event loop is the point: signals meant for this thread pile up
  // while the client keeps polling in the background. The time limit turns a stalled client into a
  // failed assertion instead of an endless loop.
  while(peer.requestCount('B') < fetched + 5 && busy.elapsed() < kWait)
  {
    QThread::msleep(10);
  }
  ASSERT_GE(peer.requestCount('B'), fetched + 5);
  QTest::qWait(100);
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(client.takeBlackboard(), virelle::BlackboardParser::parse({{"MainTree", {{"n", 2}}}}));
  // Taking a reply empties its place, so a second take gives nullopt until another reply comes in.
  EXPECT_EQ(client.takeBlackboard(), std::nullopt);
}

// Follows two hooks, 7 and 9, through insert, fetch, unlock, remove, disable and remove all,
// comparing the payloads of the hook requests as exact text. That works because the JSON library
// writes object keys in sorted order; renaming a key or changing an enum's number breaks the
// comparison.
TEST_F(ZMQClientTest, HookRequestsCarryTheirJson)
{
  connectClient();
  const auto breakpoint = MakeHook(7, Hook::PRE, Hook::BREAKPOINT, BT::NodeStatus::SKIPPED);
  ASSERT_TRUE(client.insertHook(breakpoint));
  EXPECT_EQ(lastRequest('I').frames.at(1),
            R"({"desired_status":"SKIPPED","enabled":true,"mode":0,"once":false,"position":0,"uid":7})");
  const auto replace = MakeHook(9, Hook::POST, Hook::REPLACE, BT::NodeStatus::FAILURE);
  replace->remove_when_done = true;
  ASSERT_TRUE(client.insertHook(replace));

  auto hooks = client.fetchHooks();
  ASSERT_TRUE(hooks) << hooks.error();
  // The fetched hooks are looked up by uid, not by position, hence at(9) for the second one
  // inserted.
  ASSERT_EQ(hooks->size(), 2u);
  EXPECT_EQ(hooks->at(9).mode, Hook::REPLACE);
  EXPECT_TRUE(hooks->at(9).remove_when_done);
  EXPECT_EQ(hooks->at(9).desired_status, BT::NodeStatus::FAILURE);

  // The unlock names "remove_when_done" after the argument, not the hook's own flag.
  ASSERT_TRUE(client.unlockBreakpoint(replace, false));
  EXPECT_EQ(lastRequest('U').frames.at(1),
            R"({"desired_status":"FAILURE","position":1,"remove_when_done":false,"uid":9})");
  ASSERT_TRUE(client.removeHook(replace));
  EXPECT_EQ(lastRequest('R').frames.at(1), R"({"position":1,"uid":9})");
  EXPECT_EQ(peer.hooks().count(9), 0u);

  // Hook 9 is already gone, so 7 is the one left. Disabling keeps it in the peer's list with its
  // flag off, and the removal after it empties the list.
  ASSERT_TRUE(client.disableAllHooks());
  EXPECT_FALSE(peer.hooks().at(7).enabled);
  ASSERT_TRUE(client.removeAllHooks(false));
  EXPECT_TRUE(peer.hooks().empty());
  for(char type : {'X', 'A'})
  {
    EXPECT_EQ(lastRequest(type).frames.size(), 1u) << type;
  }
}

// The peer runs but the client is never connected to it. Requests that need the server must fail
// with one common text, while those with nothing to do succeed; either way the peer must see
// nothing.
TEST_F(ZMQClientTest, RequestsThatNeedAConnectionSendNothingWithout)
{
  const auto hook = MakeHook(1, Hook::PRE, Hook::BREAKPOINT, BT::NodeStatus::SKIPPED);
  const std::string not_connected = "The server is not connected.";
  EXPECT_EQ(client.insertHook(hook).error(), not_connected);
  EXPECT_EQ(client.removeHook(hook).error(), not_connected);
  EXPECT_EQ(client.unlockBreakpoint(hook, false).error(), not_connected);
  EXPECT_EQ(client.removeAllHooks(false).error(), not_connected);
  EXPECT_EQ(client.disableAllHooks().error(), not_connected);
  EXPECT_EQ(client.fetchHooks().error(), not_connected);
  EXPECT_EQ(client.startLoggingFile().error(), not_connected);
  // Forced, but there is no socket to send on.
  EXPECT_EQ(client.removeAllHooks(true).error(), not_connected);
  // Nothing monitored: success without a request.
  EXPECT_TRUE(client.fetchBlackboard());
  EXPECT_TRUE(client.stopLoggingFile());
  // Gives a request sent by mistake time to arrive; without the pause the empty list would prove
  // little.
  QTest::qWait(50);
  EXPECT_TRUE(peer.requests().empty());
}

// Runs each spoiled reply through one hook request, then the same spoiled header through each kind
// of hook request. Throughout, a bad reply is that caller's error and leaves the connection up,
// unlike a bad reply to a poll.
TEST_F(ZMQClientTest, RepliesOfHookRequestsAreChecked)
{
  connectClient();
  const auto hook = MakeHook(4, Hook::PRE, Hook::REPLACE, BT::NodeStatus::SUCCESS);
  struct Case
  {
    // In a Fault the second value is a delay in milliseconds and the third a protocol number, so
    // {Protocol, 0, 9} answers at once as protocol 9.
    Fault fault;
    std::string error;  // empty: accepted
  };
  for(const auto& [fault, error] : std::vector<Case>{
          {{Fault::Error}, "Server doesn't recognize the request"},
          {{Fault::WrongType}, "insertHook: Wrong ReplyHeader"},
          {{Fault::WrongUid}, "insertHook: Wrong ReplyHeader"},
          {{Fault::WrongTreeId}, "insertHook: Wrong ReplyHeader"},
          {{Fault::ShortHeader}, "insertHook: Wrong ReplyHeader"},
          {{Fault::Protocol, 0, 9}, "Not compatible with server protocol 9"},
          {{Fault::Protocol, 0, 1}, ""},
          {{Fault::ExtraFrames}, ""},
      })
  {
    // The final 1 limits the fault to a single reply, so each row starts with a peer that answers
    // properly again.
    peer.setFault('I', fault, 1);
    auto result = client.insertHook(hook);
    // error() may be read only when the result holds one, so success is mapped to the empty string
    // that the table uses for "accepted".
    EXPECT_EQ(result ? std::string() : result.error(), error) << int(fault.kind);
  }

  // Each operation names itself in its header error.
  struct Operation
  {
    char type;
    std::function<Valid()> call;
    std::string error;
  };
  for(const auto& [type, call, error] : std::vector<Operation>{
          {'I', [&] { return client.insertHook(hook); }, "insertHook: Wrong ReplyHeader"},
          {'R', [&] { return client.removeHook(hook); }, "removeHook: Wrong ReplyHeader"},
          {'U', [&] { return client.unlockBreakpoint(hook, false); }, "unlockHook: Wrong ReplyHeader"},
          {'A', [&] { return client.removeAllHooks(false); }, "removeAllHooks: Wrong ReplyHeader"},
          {'X', [&] { return client.disableAllHooks(); }, "disableAllHooks: Wrong ReplyHeader"},
          {'D',
           [&] {
             // fetchHooks returns the list itself on success. Reducing it to Valid lets it share
             // the table with operations that return no data.
             auto hooks = client.fetchHooks();
             return hooks ? Valid() : Unexpected(hooks.error());
           },
           "fetch hooks: Wrong ReplyHeader"},
      })
  {
    peer.setFault(type, {Fault::WrongUid}, 1);
    auto result = call();
    ASSERT_FALSE(result) << type;
    EXPECT_EQ(result.error(), error);
  }

  // A hook list that is no JSON, or nested too deeply, fails the request only.
  peer.setPayload('D', "[{]");
  auto bad = client.fetchHooks();
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("parse_error"), std::string::npos) << bad.error();
  // This text is unfinished JSON as well as deeply nested. Expecting the nesting message and no
  // parse error means the depth is judged before the parser gets to complain.
  peer.setPayload('D', std::string(100000, '['));
  EXPECT_EQ(client.fetchHooks().error(), "Reply nested deeper than 128 levels");
  peer.setFault('D', {Fault::NoPayload}, 1);
  EXPECT_FALSE(client.fetchHooks());
  EXPECT_TRUE(client.isConnected());
}

// Each row spoils one reply that the client's own polling depends on and expects the connection to
// end, report the reason with the reconnect flag set, and come back by itself.
TEST_F(ZMQClientTest, FailedPollRequestsEndTheConnectionAndItIsStartedAgain)
{
  struct Case
  {
    char type;
    Fault fault;
    std::string error;
  };
  const std::vector<Case> cases{
      {'T', {Fault::Error}, "Server doesn't recognize the request"},
      {'T', {Fault::WrongUid}, "Fetch FullTree: Wrong ReplyHeader"},
      {'T', {Fault::ShortHeader}, "Fetch FullTree: Wrong ReplyHeader"},
      {'T', {Fault::NoPayload}, "Reply without its payload frame"},
      {'T', {Fault::Protocol, 0, 3}, "Not compatible with server protocol 3"},
      {'S', {Fault::WrongTreeId}, "Fetch Status: Wrong ReplyHeader"},
      {'S', {Fault::WrongType}, "Fetch Status: Wrong ReplyHeader"},
      {'S', {Fault::PartialRecord}, "Status reply of 1 bytes: not a whole number of 3-byte records"},
      {'B', {Fault::WrongUid}, "Fetch Blackboard: Wrong ReplyHeader"},
      {'B', {Fault::BadMsgPack}, "parse_error"},
      {'t', {Fault::WrongUid}, "Fetch Transitions: Wrong ReplyHeader"},
      {'t', {Fault::PartialRecord}, "Transitions reply of 1 bytes: not a whole number of 9-byte records"},
  };
  for(const auto& [type, fault, error] : cases)
  {
    SCOPED_TRACE(std::string(1, type) + " " + error);
    // A peer, client and log for each row keep the event counts starting at zero and stop one
    // row's reconnection from reaching into the next.
    MonitorPeer faulty;
    faulty.setBlackboard("MainTree", json::object());
    ZMQCommunicationManager faulty_client;
    SignalLog events(&faulty_client);
    if(type == 'T')
    {
      // The tree is requested while connecting, so its fault must be in place beforehand. The
      // other requests follow the connection, and their fault is set once it stands, or it could
      // spoil a reply too early.
      faulty.setFault(type, fault, 1);
    }
    faulty_client.connectToServer(MonitorPeer::host(), faulty.port());
    if(type != 'T')
    {
      ASSERT_TRUE(events.waitFor("connected"));
      // Set before the blackboards and the recording are switched on, because 'B' and 't' are
      // polled only from then on; the first reply of either kind is then the spoiled one.
      faulty.setFault(type, fault, 1);
      faulty_client.setMonitoredBlackboards({"MainTree"});
      ASSERT_TRUE(faulty_client.startLoggingFile());
    }
    ASSERT_TRUE(events.waitForFailure());
    const QString failure = events.firstFailure();
    EXPECT_TRUE(failure.endsWith(":1")) << failure.toStdString();
    // Looks for a part of the text, since a row may give just a fragment, as "parse_error" does.
    EXPECT_TRUE(failure.contains(QString::fromStdString(error))) << failure.toStdString();
    // Then started again, and connected, as the fault was for one reply only.
    ASSERT_TRUE(events.waitFor("connected", type == 'T' ? 1 : 2)) << events.events.join(", ").toStdString();
    // indexOf with a regular expression wants the whole string to match, hence the trailing ".*".
    const int failed_at = int(events.events.indexOf(QRegularExpression("^failed:.*")));
    // The failure already ends in its flag, so the expected text reads, for instance,
    // "failed:Reply without its payload frame:1,disconnected,started".
    EXPECT_EQ(events.events.mid(failed_at, 3).join(","),
              QString("failed:%1,disconnected,started").arg(failure));
  }
}

TEST_F(ZMQClientTest, ServerProtocolsUpToTwoAreAccepted)
{
  for(int protocol : {0, 1, 2})
  {
    // Given no reply limit, so it holds for every tree reply until replaced by the next round's
    // setting.
    peer.setFault('T', {Fault::Protocol, 0, uint8_t(protocol)});
    connectClient();
    client.disconnectFromServer();
  }
  EXPECT_TRUE(log.firstFailure().isEmpty());

  // Protocol 3 is retried, failing each time.
  peer.setFault('T', {Fault::Protocol, 0, 3});
  client.connectToServer(MonitorPeer::host(), peer.port());
  // Waiting for the second identical failure shows that a refused protocol does not stop the
  // client from trying again.
  ASSERT_TRUE(log.waitFor("failed:Not compatible with server protocol 3:1", 2));
  client.disconnectFromServer();
}

TEST_F(ZMQClientTest, ANewTreeIdIsTakenAtTheNextConnection)
{
  connectClient();
  TreeUniqueUUID other_id{};
  other_id.fill(0xAB);
  peer.setTree("<root/>", other_id);
  // The status replies now carry another tree id: the connection ends and the
  // next one accepts the new tree.
  ASSERT_TRUE(log.waitFor("connected", 2));
  EXPECT_TRUE(log.events.contains("failed:Fetch Status: Wrong ReplyHeader:1"));
  EXPECT_EQ(client.getTreeXML(), "<root/>");
  // Status replies getting through now show that the client checks them against the new tree id,
  // not the one of the first connection.
  waitForPolls(2);
}

// With a 300 ms limit the failure may not come earlier than that. The upper bound is loose, so a
// busy machine does not fail the test.
TEST_F(ZMQClientTest, ASilentServerTimesOutAfterTheDeadline)
{
  client.setTimeout(300);
  peer.setFault('T', {Fault::Silence});
  client.connectToServer(MonitorPeer::host(), peer.port());
  ASSERT_TRUE(log.waitForFailure());
  EXPECT_EQ(log.firstFailure(), "Reply timeout:1");
  EXPECT_GE(log.timeOf("failed:Reply timeout:1") - log.timeOf("started"), 300);
  EXPECT_LT(log.timeOf("failed:Reply timeout:1") - log.timeOf("started"), 5000);
  client.disconnectFromServer();
}

TEST_F(ZMQClientTest, DisconnectAbortsARequestInFlight)
{
  struct Case
  {
    char type;  // the request held by the server
    bool connected_first;
  };
  for(const auto& [type, connected_first] : std::vector<Case>{{'T', false}, {'S', true}})
  {
    SCOPED_TRACE(type);
    MonitorPeer silent;
    ZMQCommunicationManager held_client;
    SignalLog events(&held_client);
    // Far longer than the 2000 ms allowed to the disconnect below, so a quick return can only mean
    // that the wait was cut short, not that it ran out.
    held_client.setTimeout(20000);
    silent.setFault(type, {Fault::Silence});
    held_client.connectToServer(MonitorPeer::host(), silent.port());
    ASSERT_TRUE(events.waitFor(connected_first ? "connected" : "started"));
    // The request must have reached the peer first; otherwise the disconnect might come before
    // anything is in flight, and there would be nothing to abort.
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.requestCount(type) > 0; }, kWait));

    QElapsedTimer clock;
    clock.start();
    held_client.disconnectFromServer();
    EXPECT_LT(clock.elapsed(), 2000);
    ASSERT_TRUE(events.waitFor("disconnected"));
    // The 0 at the end says that no reconnection follows, and the failure must come directly
    // before "disconnected".
    const int failed_at = int(events.events.indexOf("failed:Aborted:0"));
    ASSERT_GE(failed_at, 0) << events.events.join(", ").toStdString();
    EXPECT_EQ(events.events.indexOf("disconnected"), failed_at + 1);
    silent.clearFaults();
  }
}

// A disconnect with no request held up is orderly: the client sends one remove-all request, the
// peer's hooks are gone when the call returns, and no failure is logged.
TEST_F(ZMQClientTest, DisconnectFromAnAnsweringServerRemovesItsHooks)
{
  connectClient();
  ASSERT_TRUE(client.insertHook(MakeHook(3, Hook::PRE, Hook::BREAKPOINT, BT::NodeStatus::SKIPPED)));
  client.disconnectFromServer();
  EXPECT_FALSE(client.isConnected());
  ASSERT_TRUE(log.waitFor("disconnected"));
  EXPECT_EQ(log.events, QStringList({"started", "connected", "disconnected"}));
  EXPECT_EQ(peer.requestCount('A'), 1u);
  EXPECT_TRUE(peer.hooks().empty());

  // Disconnecting again changes nothing; nor does a connect while one runs.
  client.disconnectFromServer();
  connectClient();
  // This connect is ignored because one is already running. "started" stays at 2, one for each
  // connectClient() call, and the repeated disconnects add no further "disconnected".
  client.connectToServer(MonitorPeer::host(), peer.port());
  QTest::qWait(200);
  EXPECT_EQ(log.count("started"), 2);
  client.disconnectFromServer();
  QTest::qWait(200);
  EXPECT_EQ(log.count("started"), 2);
  EXPECT_EQ(log.count("disconnected"), 2);
}

// A ZeroMQ connect succeeds even when nobody listens at the port, so the missing server shows only
// as a reply time-out.
TEST_F(ZMQClientTest, WithNobodyListeningItRetriesUntilDisconnected)
{
  client.setTimeout(200);
  client.connectToServer(MonitorPeer::host(), MonitorPeer::unusedPort());
  EXPECT_EQ(log.events, QStringList({"started"})) << "a connect while connecting changes nothing";
  client.connectToServer(MonitorPeer::host(), MonitorPeer::unusedPort());
  // Each attempt starts only after the previous one has ended.
  ASSERT_TRUE(log.waitFor("started", 3));
  // Seven events are two complete attempts of three events each and the start of the third, so no
  // attempt overlaps the one before.
  EXPECT_EQ(log.events.mid(0, 7), QStringList({"started", "failed:Reply timeout:1", "disconnected", "started",
                                               "failed:Reply timeout:1", "disconnected", "started"}));
  client.disconnectFromServer();
  const int started = log.count("started");
  QTest::qWait(400);
  EXPECT_EQ(log.count("started"), started);
}

TEST_F(ZMQClientTest, DisconnectBeforeTheReconnectionCancelsIt)
{
  client.setTimeout(200);
  // Calls the disconnect from inside the signal, after the attempt ended and before the next one
  // begins. The log connected to this signal earlier, and slots run in connection order, so the
  // event is recorded before this lambda acts.
  QObject::connect(&client, &ZMQCommunicationManager::disconnected, &log, [this] { client.disconnectFromServer(); });
  client.connectToServer(MonitorPeer::host(), MonitorPeer::unusedPort());
  ASSERT_TRUE(log.waitFor("disconnected"));
  QTest::qWait(400);
  EXPECT_EQ(log.events, QStringList({"started", "failed:Reply timeout:1", "disconnected"}));
}

// A Connect that reaches the GUI thread while a Disconnect runs, as a double
// click on the connection button does, at several points of the connection:
// the Disconnect returns, and the Connect starts one new connection once the
// ended one has reported its end.
TEST_F(ZMQClientTest, AConnectQueuedDuringADisconnectStartsOneConnectionAfterIt)
{
  struct Case
  {
    const char* point;
    char delayed;  // the request whose next reply comes 150 ms late, or 0
    int pause_ms;  // after a status reply
  };
  for(const auto& [point, delayed, pause_ms] : std::vector<Case>{{"while fetching the tree", 'T', 0},
                                                                 {"right after a status reply", 0, 0},
                                                                 {"early in the poll's sleep", 0, 40},
                                                                 {"late in the poll's sleep", 0, 80},
                                                                 {"while a status request is held", 'S', 0}})
  {
    SCOPED_TRACE(point);
    // This row must catch the client before it is connected, so it cannot use connectClient(); it
    // waits until the delayed tree request has reached the peer.
    if(delayed == 'T')
    {
      peer.setFault('T', {Fault::Delay, 150}, 1);
      client.connectToServer(MonitorPeer::host(), peer.port());
      ASSERT_TRUE(QTest::qWaitFor([&] { return peer.requestCount('T') > 0; }, kWait));
    }
    else
    {
      connectClient();
      waitForPolls(1);
      if(delayed)
      {
        // Read before the fault is set; the count going up then tells that a further request has
        // arrived at the peer and is waiting there.
        const size_t before = peer.requestCount(delayed);
        peer.setFault(delayed, {Fault::Delay, 150}, 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return peer.requestCount(delayed) > before; }, kWait));
      }
      // Sleeps without running the event loop, so that the disconnect comes a chosen time after
      // the last status reply seen.
      QThread::msleep(pause_ms);
    }
    // From here the log and the request list describe just the disconnect and what follows, which
    // is why a single 'T' is expected below and the final disconnect waits for a second
    // "disconnected".
    log.events.clear();
    peer.clearRequests();

    // Queued, so the connect does not run here but when events are next processed, be it within
    // the disconnect below or after it.
    QMetaObject::invokeMethod(
        &client, [this] { client.connectToServer(MonitorPeer::host(), peer.port()); }, Qt::QueuedConnection);
    {
      // Ends the connection from outside should the GUI thread be held in it.
      GuiRescue rescue(std::chrono::seconds(10), [this] { client.disconnectFromServer(); });
      client.disconnectFromServer();
      ASSERT_FALSE(rescue.release()) << "the disconnect did not return";
    }
    ASSERT_TRUE(log.waitFor("connected")) << log.events.join(", ").toStdString();
    // Leaves time for a surplus second connection to show up in the log before it is compared.
    QTest::qWait(300);
    EXPECT_TRUE(client.isConnected());
    EXPECT_EQ(peer.requestCount('T'), 1u);
    // The ended connection's end, then the new one.
    QStringList expected{"disconnected", "started", "connected"};
    if(delayed)
    {
      // A request held by the peer is cut off by the disconnect, so its failure is reported ahead
      // of "disconnected". Rows that hold no request expect no failure.
      expected.prepend("failed:Aborted:0");
    }
    EXPECT_EQ(log.events, expected);
    client.disconnectFromServer();
    ASSERT_TRUE(log.waitFor("disconnected", 2));
    peer.clearFaults();
  }
}

TEST_F(ZMQClientTest, RecordingStartsOnceAndStopsWithItsLastUser)
{
  connectClient();
  peer.setReferenceTime("1712345678901234");
  // Waiting in the process before the recording starts: the first reply holds them all.
  constexpr int kBatch = 5000;
  // 2^32 microseconds does not fit in 32 bits, so reading 4294967296 back proves that the upper
  // bytes of the time are carried. Being first in the batch yet latest in time, it also shows that
  // the order is kept and not sorted by time.
  peer.addTransition(uint64_t(1) << 32, 9, BT::NodeStatus::SUCCESS);
  for(int i = 1; i < kBatch; i++)
  {
    peer.addTransition(uint64_t(i), uint16_t(i), BT::NodeStatus::RUNNING);
  }
  QueuedSignalSpy batches(&client, &ZMQCommunicationManager::transitionsRecorded);
  auto started = client.startLoggingFile();
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(started->first, client.getTreeXML());
  EXPECT_EQ(started->second, "1712345678901234");
  EXPECT_EQ(lastRequest('r').frames.at(1), "start");
  EXPECT_TRUE(peer.recording());

  // The transitions of one reply come in one signal, in their order; the time has 48 bits.
  ASSERT_TRUE(batches.wait(kWait));
  const auto batch = batches[0][0].value<ZMQCommunicationManager::LogTransitions>();
  ASSERT_EQ(batch.size(), size_t(kBatch));
  EXPECT_EQ(batch[0].timestamp.count(), 4294967296LL);
  EXPECT_EQ(batch[0].node_uid, 9);
  EXPECT_EQ(batch[0].status, BT::NodeStatus::SUCCESS);
  EXPECT_EQ(batch[1].timestamp.count(), 1);
  EXPECT_EQ(batch.back().node_uid, kBatch - 1);
  // Polls without transitions send nothing.
  waitForPolls(3);
  EXPECT_EQ(batches.count(), 1);

  // A second user gets the same start without a request.
  auto again = client.startLoggingLive();
  ASSERT_TRUE(again);
  // Compares the tree text and the reference time together. The second user is served from the
  // stored start, so the peer's request count stays at one.
  EXPECT_EQ(*again, *started);
  EXPECT_EQ(peer.requestCount('r'), 1u);

  // File and live log are separate users of one recording. Stopping the first sends nothing; the
  // stop request goes out with the last.
  ASSERT_TRUE(client.stopLoggingFile());
  EXPECT_EQ(peer.requestCount('r'), 1u) << "the live log still records";
  ASSERT_TRUE(client.stopLoggingLive());
  EXPECT_EQ(peer.requestCount('r'), 2u);
  EXPECT_EQ(lastRequest('r').frames.at(1), "stop");
  EXPECT_FALSE(peer.recording());
}

// A protocol 1 server may be connected to but not recorded from. The client refuses by itself, so
// no recording request is sent, and stopping afterwards is still a success.
TEST_F(ZMQClientTest, RecordingNeedsProtocolTwo)
{
  peer.setProtocol(1);
  connectClient();
  EXPECT_EQ(client.startLoggingFile().error(), "This server doesn't support recording.");
  EXPECT_TRUE(client.stopLoggingFile());
  EXPECT_EQ(peer.requestCount('r'), 0u);
}

TEST_F(ZMQClientTest, AFailedStartLeavesNoRecording)
{
  connectClient();
  peer.setFault('r', {Fault::Error}, 1);
  EXPECT_EQ(client.startLoggingFile().error(), "Server doesn't recognize the request");
  ASSERT_TRUE(client.stopLoggingFile());
  EXPECT_TRUE(client.startLoggingFile()) << "started anew, not the stored start";
  // The three are the refused start, the stop and the second start: a stop after a refused start
  // does reach the peer.
  EXPECT_EQ(peer.requestCount('r'), 3u);
  EXPECT_EQ(lastRequest('r').frames.at(1), "start");
}

TEST_F(ZMQClientTest, ALostConnectionEndsTheRecording)
{
  connectClient();
  ASSERT_TRUE(client.startLoggingFile());
  // As the workspace does when the connection is lost: the stop sends nothing then.
  QObject::connect(&client, &ZMQCommunicationManager::disconnected, &log, [this] { EXPECT_TRUE(client.stopLoggingFile()); });
  // One bad status reply is enough to drop the connection, and as the fault is then used up, the
  // reconnection succeeds.
  peer.setFault('S', {Fault::Error}, 1);
  ASSERT_TRUE(log.waitFor("connected", 2));
  // A later connection neither asks for transitions nor reuses the old start.
  peer.clearRequests();
  waitForPolls(3);
  EXPECT_EQ(peer.requestCount('t'), 0u);
  // Differs from the earlier start's time, so getting "555" back shows that the value was asked
  // for again.
  peer.setReferenceTime("555");
  auto restarted = client.startLoggingFile();
  ASSERT_TRUE(restarted) << restarted.error();
  EXPECT_EQ(restarted->second, "555");
  EXPECT_EQ(peer.requestCount('r'), 1u);
}

TEST_F(ZMQClientTest, BreakpointNoticesReachTheClient)
{
  connectClient();
  MessageCapture warnings;
  QueuedSignalSpy reached(&client, &ZMQCommunicationManager::breakpointReached);
  const std::string notice = SerializeHeader(RequestHeader(BREAKPOINT_REACHED));
  // Published until the uid arrives: a subscription takes a moment to reach the
  // publisher, so earlier copies may still come in later.
  const auto publishUntilReached = [&](const std::vector<MonitorPeer::Frames>& messages, uint16_t uid) {
    // Each evaluation publishes the whole set again, so a notice may arrive many times. Checks on
    // the result must therefore look for presence or a minimum, not an exact count.
    return QTest::qWaitFor(
        [&] {
          for(const auto& message : messages)
          {
            peer.publish(message);
          }
          return std::any_of(reached.begin(), reached.end(),
                             [&](const QList<QVariant>& args) { return args.first().value<uint16_t>() == uid; });
        },
        kWait);
  };
  ASSERT_TRUE(publishUntilReached({{notice, "7"}}, 7));
  // The uid is cut to 16 bits: 70000 - 65536 = 4464.
  ASSERT_TRUE(publishUntilReached({{notice, "70000"}}, 4464));

  // Malformed notices are skipped with a warning, other letters silently; the
  // notices after them still arrive.
  const MonitorPeer::Frames other_letter{SerializeHeader(RequestHeader(STATUS)), "32"};
  // The good notice "12" comes last on purpose. Messages from one publisher arrive in order, so
  // once it is seen, the malformed ones before it have been handled.
  ASSERT_TRUE(publishUntilReached({{notice, "31", "extra"}, {notice, "abc"}, {notice}, other_letter, {notice, "12"}}, 12));
  for(const auto& args : reached)
  {
    EXPECT_NE(args.first().value<uint16_t>(), 31);
    EXPECT_NE(args.first().value<uint16_t>(), 32);
  }
  // Three of the messages are malformed: one frame too many, text that is no number, and a missing
  // uid. Repeated publishing can raise the number, hence the minimum.
  EXPECT_GE(warnings.texts(QtWarningMsg).count("breakPoint wrong format"), 3);
  EXPECT_TRUE(client.isConnected());
}

// A reply of a newer protocol is refused whatever the request, with the text
// the tree request gives; in the poll task it ends the connection.
TEST_F(ZMQClientTest, EveryReplyIsCheckedForItsProtocol)
{
  connectClient();
  const auto hook = MakeHook(4, Hook::PRE, Hook::BREAKPOINT, BT::NodeStatus::SKIPPED);
  // Drops the value of a successful result, so that operations returning a hook list or a
  // recording start fit the same signature as the rest.
  const auto valid = [](const auto& result) { return result ? Valid() : Unexpected(result.error()); };
  struct Operation
  {
    char type;
    std::function<Valid()> call;
  };
  for(const auto& [type, call] : std::vector<Operation>{
          {'I', [&] { return client.insertHook(hook); }},
          {'R', [&] { return client.removeHook(hook); }},
          {'U', [&] { return client.unlockBreakpoint(hook, false); }},
          {'A', [&] { return client.removeAllHooks(false); }},
          {'X', [&] { return client.disableAllHooks(); }},
          {'D', [&] { return valid(client.fetchHooks()); }},
          {'r', [&] { return valid(client.startLoggingFile()); }},
      })
  {
    peer.setFault(type, {Fault::Protocol, 0, 3}, 1);
    const Valid result = call();
    ASSERT_FALSE(result) << type;
    EXPECT_EQ(result.error(), "Not compatible with server protocol 3") << type;
  }
  (void)client.stopLoggingFile();
  ASSERT_TRUE(client.startLoggingFile());
  // Set after a successful start, so that the one spoiled reply is the one to the stop request.
  peer.setFault('r', {Fault::Protocol, 0, 3}, 1);
  const Valid stopped = client.stopLoggingFile();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "Not compatible with server protocol 3");

  peer.setFault('S', {Fault::Protocol, 0, 3}, 1);
  ASSERT_TRUE(log.waitForFailure());
  EXPECT_EQ(log.firstFailure(), "Not compatible with server protocol 3:1");
  client.disconnectFromServer();
}

// The reference time that a start returns must be a count of microseconds:
// anything else fails the start, quoting it, and the process is told to stop.
TEST_F(ZMQClientTest, AStartWhoseReferenceTimeIsNoNumberIsRefused)
{
  connectClient();
  // The quoted text is cut to 40 characters followed by "...", as the row of a hundred sevens and
  // an "x" expects, which keeps a long reply from flooding the message.
  const auto refused = [](const std::string& quoted) {
    return "The server's reference time \"" + quoted + "\" is not a decimal number of microseconds";
  };
  struct Case
  {
    std::string text;
    std::string error;
  };
  for(const auto& [text, error] : std::vector<Case>{
          {"abc", refused("abc")},
          {"", refused("")},
          {"12x", refused("12x")},
          {"-5", refused("-5")},
          {" 12", refused(" 12")},
          {"9223372036854775808", refused("9223372036854775808")},
          {std::string(100, '7') + "x", refused(std::string(40, '7') + "...")},
      })
  {
    peer.setReferenceTime(text);
    auto started = client.startLoggingFile();
    ASSERT_FALSE(started) << text;
    EXPECT_EQ(started.error(), error);
    // Ends this row's use of the recording even though its start was refused, so the next row asks
    // the peer anew.
    ASSERT_TRUE(client.stopLoggingFile());
    EXPECT_FALSE(peer.recording()) << text;
  }
  // The largest signed 64-bit number is still accepted; the table above refuses the number one
  // higher.
  peer.setReferenceTime("9223372036854775807");
  auto started = client.startLoggingFile();
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(started->second, "9223372036854775807");
}

// A request whose reply never came leaves a fresh request socket behind: the
// caller sees the time-out, and the next requests, the poll's too, go through.
TEST_F(ZMQClientTest, RequestsAfterATimeoutGoThrough)
{
  connectClient();
  client.setTimeout(300);
  const auto hook = MakeHook(4, Hook::PRE, Hook::BREAKPOINT, BT::NodeStatus::SKIPPED);
  peer.setFault('I', {Fault::Unanswered}, 1);
  EXPECT_EQ(client.insertHook(hook).error(), "Reply timeout");
  // A ZeroMQ request socket cannot send again while a reply is outstanding, so this call would
  // fail if the timed-out socket were kept.
  const Valid again = client.insertHook(hook);
  EXPECT_TRUE(again) << again.error();
  const Valid removed = client.removeHook(hook);
  EXPECT_TRUE(removed) << removed.error();
  waitForPolls(3);
  EXPECT_TRUE(client.isConnected());
  // A time-out of a caller's own request is reported to that caller only and does not count as a
  // lost connection.
  EXPECT_TRUE(log.firstFailure().isEmpty()) << log.firstFailure().toStdString();
}

TEST_F(ZMQClientTest, AFrameLargerThanTheLimitIsNeverTaken)
{
  client.setTimeout(500);
  // One byte over the limit. The cast comes before the addition, so the sum is formed in size_t.
  // The client reports no size error: to it the reply simply never came, hence the time-out below.
  peer.setPayload('T', std::string(size_t(kMaxFrameSize) + 1, 'x'));
  client.connectToServer(MonitorPeer::host(), peer.port());
  ASSERT_TRUE(log.waitForFailure());
  EXPECT_EQ(log.firstFailure(), "Reply timeout:1");
  client.disconnectFromServer();
}
