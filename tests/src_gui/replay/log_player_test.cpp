#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>

#include <QSignalSpy>

#include "replay/log_player.h"

using BT::NodeStatus;
using virelle::LogInfo;
using virelle::LogTransition;

namespace {

constexpr auto I = NodeStatus::IDLE;
constexpr auto R = NodeStatus::RUNNING;
constexpr auto S = NodeStatus::SUCCESS;
constexpr auto F = NodeStatus::FAILURE;

Microseconds us(int64_t count)
{
  return Microseconds{count};
}

// A log over nodes 1 to `nodes`, with snapshots every `spacing` transitions as
// the Log Replay mode builds them.
std::shared_ptr<LogInfo> MakeLog(std::vector<LogTransition> transitions, uint32_t spacing, uint16_t nodes = 3)
{
  auto log = std::make_shared<LogInfo>();
  log->node_uids = std::make_shared<std::vector<uint16_t>>();
  for (uint16_t uid = 1; uid <= nodes; uid++) {
    log->node_uids->push_back(uid);
  }
  log->transitions = std::move(transitions);
  log->snapshots = virelle::CreateLogSnapshots(log->node_uids, log->transitions, spacing);
  return log;
}

// What a replay from the very start shows after the first `count` transitions.
BT::NodeStatusMap Replayed(const LogInfo& log, size_t count)
{
  BT::NodeStatusMap states;
  for (uint16_t uid : *log.node_uids) {
    states[uid] = I;
  }
  for (size_t i = 0; i < count; i++) {
    auto& status = states[log.transitions[i].node_uid];
    status = virelle::StoredStatus(status, log.transitions[i].status);
  }
  return states;
}

// The number of transitions not later than `t`.
size_t CountUpTo(const LogInfo& log, Microseconds t)
{
  return size_t(std::upper_bound(log.transitions.begin(), log.transitions.end(), t,
                                 [](Microseconds time, const LogTransition& tr) { return time < tr.timestamp; }) -
                log.transitions.begin());
}

// A random log full of equal times and IDLE runs, with snapshots every 1 to 8 transitions.
std::shared_ptr<LogInfo> RandomLog(std::mt19937& random)
{
  std::vector<LogTransition> transitions;
  int64_t time = 100;
  const int count = 20 + int(random() % 200);
  for (int i = 0; i < count; i++) {
    time += std::array{0, 0, 1, 700, 1500}[random() % 5];
    const auto status = std::array{I, I, R, S, F, NodeStatus::SKIPPED}[random() % 6];
    transitions.push_back({us(time), uint16_t(1 + random() % 4), status});
  }
  return MakeLog(std::move(transitions), 1 + random() % 8, 4);
}

struct Loaded
{
  std::shared_ptr<LogInfo> log;
  LogPlayer player;
  Loaded(std::shared_ptr<LogInfo> info) : log(std::move(info))
  {
    player.clear();
    player.setLogInfo(log);
    player.setTimeRange(log->firstTime(), log->totalDuration());
  }
};

struct Case
{
  const char* name;
  std::vector<LogTransition> transitions;
  uint32_t spacing;
  std::function<void(LogPlayer&)> act;
  BT::NodeStatusMap states;
  int64_t time;
  int index;
  int stopped;  // stopped() emitted by `act`
};

TEST(LogPlayer, EdgeCases)
{
  // Transitions 2 and 3 share time 20; the snapshot after transition 2 ends inside that run.
  const std::vector<LogTransition> split_run = {{us(0), 1, R}, {us(10), 2, R}, {us(20), 1, S}, {us(20), 2, F},
                                                {us(30), 3, R}, {us(40), 3, S}};
  // Range end tests: the first transition at 1000 µs, the range 5 s long.
  const std::vector<LogTransition> long_log = {{us(1000), 1, R}, {us(5'000'500), 2, R}, {us(5'001'000), 1, S},
                                               {us(5'002'000), 2, S}};
  const std::vector<LogTransition> idle_run = {{us(0), 1, R}, {us(10), 2, R}, {us(20), 1, I},
                                               {us(30), 2, I}, {us(40), 3, S}, {us(50), 3, I}};
  // A range cut from 1500 µs on starts between the transitions at 1000 and 2000 µs.
  const std::vector<LogTransition> cut_between = {{us(0), 1, R}, {us(1000), 2, R}, {us(2000), 3, R},
                                                  {us(3000), 1, S}};
  const auto cut = [](LogPlayer& p) { p.setTimeRange(us(1500), us(1500)); };
  const Case table[] = {
      {"a cut between two transitions stands before the range's first one", cut_between, 200, cut,
       {{1, R}, {2, R}, {3, I}}, 1500, -1, 0},
      {"a step from there applies the range's first transition", cut_between, 200,
       [&](LogPlayer& p) {
         cut(p);
         p.nextTransition(false);
       },
       {{1, R}, {2, R}, {3, R}}, 2000, 2, 0},
      {"a rewind from later in the range stands before it again", cut_between, 1,
       [&](LogPlayer& p) {
         cut(p);
         p.seek(us(3000));
         p.reset();
       },
       {{1, R}, {2, R}, {3, I}}, 1500, -1, 0},
      {"a step after that rewind applies it", cut_between, 1,
       [&](LogPlayer& p) {
         cut(p);
         p.seek(us(3000));
         p.reset();
         p.nextTransition(false);
         p.nextTransition(false);
       },
       {{1, S}, {2, R}, {3, R}}, 3000, 3, 0},
      {"a step back before the range's first transition does nothing", cut_between, 200,
       [&](LogPlayer& p) {
         cut(p);
         p.previousTransition(false);
       },
       {{1, R}, {2, R}, {3, I}}, 1500, -1, 0},
      {"a seek into a run split by a snapshot applies the whole run", split_run, 2,
       [](LogPlayer& p) { p.seek(us(25)); }, {{1, S}, {2, F}, {3, I}}, 25, 3, 0},
      {"playback after a backward seek into that run applies its rest", split_run, 2,
       [](LogPlayer& p) {
         p.seek(us(40));
         p.seek(us(20));
         p.moveForward(us(35));
       },
       {{1, S}, {2, F}, {3, R}}, 35, 4, 0},
      {"a step into a run, then playback, applies the rest of the run", split_run, 100,
       [](LogPlayer& p) {
         p.nextTransition(false);
         p.nextTransition(false);
         p.moveForward(us(25));
       },
       {{1, S}, {2, F}, {3, I}}, 25, 3, 0},
      {"a backward seek moves the stepping point: the next step follows the sought time", split_run, 2,
       [](LogPlayer& p) {
         p.seek(us(40));
         p.seek(us(15));
         p.nextTransition(false);
       },
       {{1, S}, {2, R}, {3, I}}, 20, 2, 0},
      {"a target in the last millisecond of the range stays inside", long_log, 200,
       [](LogPlayer& p) {
         p.setTimeRange(us(1000), us(5'000'000));
         p.moveForward(us(1000 + 5'000'999));
       },
       {{1, S}, {2, R}, {3, I}}, 5'001'999, 2, 0},
      {"a target one millisecond later rewinds and stops", long_log, 200,
       [](LogPlayer& p) {
         p.setTimeRange(us(1000), us(5'000'000));
         p.moveForward(us(1000 + 5'001'000));
       },
       {{1, R}, {2, I}, {3, I}}, 1000, 0, 1},
      {"skipping IDLE applies the run and stops on the next other transition", idle_run, 200,
       [](LogPlayer& p) {
         p.nextTransition(false);
         p.nextTransition(true);
       },
       {{1, NodeStatus::IDLE_FROM_RUNNING}, {2, NodeStatus::IDLE_FROM_RUNNING}, {3, S}}, 40, 4, 0},
      {"skipping IDLE to the range end rewinds and stops", idle_run, 200,
       [](LogPlayer& p) {
         p.seek(us(40));
         p.nextTransition(true);
       },
       {{1, R}, {2, I}, {3, I}}, 0, 0, 1},
      {"stepping back at the range start does nothing", idle_run, 200,
       [](LogPlayer& p) {
         p.setTimeRange(us(20), us(30));
         p.previousTransition(false);
       },
       {{1, NodeStatus::IDLE_FROM_RUNNING}, {2, R}, {3, I}}, 20, 2, 0},
      {"skipping IDLE backwards stops at the range start", idle_run, 200,
       [](LogPlayer& p) {
         p.setTimeRange(us(10), us(40));
         p.seek(us(40));
         p.previousTransition(true);
       },
       {{1, R}, {2, R}, {3, I}}, 10, 1, 0},
      {"stepping back to an earlier time rebuilds the statuses there", idle_run, 2,
       [](LogPlayer& p) {
         p.seek(us(50));
         p.previousTransition(true);
       },
       {{1, NodeStatus::IDLE_FROM_RUNNING}, {2, NodeStatus::IDLE_FROM_RUNNING}, {3, S}}, 40, 4, 0},
      {"a target after the last transition keeps the last transition's time", idle_run, 200,
       [](LogPlayer& p) { p.moveForward(us(50) + us(600)); },
       {{1, NodeStatus::IDLE_FROM_RUNNING}, {2, NodeStatus::IDLE_FROM_RUNNING}, {3, NodeStatus::IDLE_FROM_SUCCESS}},
       50, 5, 0},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    Loaded loaded(MakeLog(c.transitions, c.spacing));
    QSignalSpy stopped(&loaded.player, &LogPlayer::stopped);
    c.act(loaded.player);
    EXPECT_EQ(loaded.player.currentStates(), c.states);
    EXPECT_EQ(loaded.player.currentTimestamp().count(), c.time);
    EXPECT_EQ(loaded.player.transitionIndex(), c.index);
    EXPECT_EQ(stopped.count(), c.stopped);
  }
}

// Seeks to `seeks` random targets in [start, end] of the player's range, each
// followed by playback or by a step: every one shows what a replay from the
// start shows, and the table's row is the range's last transition reached,
// none before its first.
void SeekStepAndPlay(LogPlayer& player, const LogInfo& log, std::mt19937& random, Microseconds start,
                     Microseconds end, int seeks, const std::string& where)
{
  const size_t first = size_t(std::lower_bound(log.transitions.begin(), log.transitions.end(), player.firstTimestamp(),
                                               [](const LogTransition& tr, Microseconds t) { return tr.timestamp < t; }) -
                              log.transitions.begin());
  std::uniform_int_distribution<int64_t> target(start.count(), end.count());
  for (int seek = 0; seek < seeks; seek++) {
    const Microseconds t = us(target(random));
    player.seek(t);
    const size_t applied = CountUpTo(log, t);
    ASSERT_EQ(player.currentStates(), Replayed(log, applied)) << where << ", seek to " << t.count();
    ASSERT_EQ(player.transitionIndex(), applied > first ? int(applied) - 1 : -1) << where << ", seek to " << t.count();

    if (seek % 2 == 0) {
      const Microseconds later = std::min(t + us(target(random) % 3000), end);
      player.moveForward(later);
      ASSERT_EQ(player.currentStates(), Replayed(log, CountUpTo(log, later))) << where << ", play to " << later.count();
    } else if (applied < log.transitions.size() && !player.isGreaterThan(log.transitions[applied].timestamp, end)) {
      player.nextTransition(false);
      ASSERT_EQ(player.currentStates(), Replayed(log, applied + 1)) << where << ", step after " << t.count();
      const Microseconds stepped = player.currentTimestamp();
      player.moveForward(stepped);
      ASSERT_EQ(player.currentStates(), Replayed(log, CountUpTo(log, stepped))) << where;
    }
  }
}

// For random logs full of equal times and IDLE runs, and random targets in any
// order: a seek shows what a replay from the start shows, and so does playback
// after the seek or after a step.
TEST(LogPlayer, SeekingAgreesWithAReplayFromTheStart)
{
  std::mt19937 random(20261226);
  for (int round = 0; round < 200; round++) {
    Loaded loaded(RandomLog(random));
    const LogInfo& log = *loaded.log;
    loaded.player.moveForward(log.transitions.back().timestamp);
    // Before the first snapshot's time the snapshot may already hold later IDLE transitions.
    ASSERT_NO_FATAL_FAILURE(SeekStepAndPlay(loaded.player, log, random, log.snapshots.front().timestamp,
                                            log.transitions.back().timestamp, 20, "round " + std::to_string(round)));
  }
}

// The same in random cut ranges, whose start often lies between two
// transitions; before the seeks, a rewind to the range start, and a step from
// there that applies the range's first transition.
TEST(LogPlayer, InACutRangeSeekingAndSteppingAgreeWithAReplayFromTheStart)
{
  std::mt19937 random(20261227);
  for (int round = 0; round < 300; round++) {
    Loaded loaded(RandomLog(random));
    const LogInfo& log = *loaded.log;
    LogPlayer& player = loaded.player;
    std::uniform_int_distribution<int64_t> any_time(log.snapshots.front().timestamp.count(),
                                                    log.transitions.back().timestamp.count());
    const Microseconds start = us(any_time(random));
    const Microseconds end = us(std::uniform_int_distribution<int64_t>(start.count(), any_time.max())(random));
    player.setTimeRange(start, end - start);
    const std::string where = "round " + std::to_string(round) + ", range [" + std::to_string(start.count()) + ", " +
                              std::to_string(end.count()) + "]";

    player.reset();
    const size_t at_start = CountUpTo(log, start);
    ASSERT_EQ(player.currentStates(), Replayed(log, at_start)) << where;
    const size_t first = size_t(std::lower_bound(log.transitions.begin(), log.transitions.end(), start,
                                                 [](const LogTransition& tr, Microseconds t) { return tr.timestamp < t; }) -
                                log.transitions.begin());
    // A run of equal times at the start is left aside: the rewind stands on its first transition.
    if (at_start == first || at_start == first + 1) {
      ASSERT_EQ(player.transitionIndex(), at_start > first ? int(first) : -1) << where;
      if (at_start < log.transitions.size() && !player.isGreaterThan(log.transitions[at_start].timestamp, end)) {
        player.nextTransition(false);
        ASSERT_EQ(player.currentStates(), Replayed(log, at_start + 1)) << where << ", step after the rewind";
        ASSERT_EQ(player.transitionIndex(), int(at_start)) << where;
        player.moveForward(player.currentTimestamp());
        ASSERT_EQ(player.currentStates(), Replayed(log, CountUpTo(log, player.currentTimestamp()))) << where;
      }
    }
    ASSERT_NO_FATAL_FAILURE(SeekStepAndPlay(player, log, random, start, end, 10, where));
  }
}

TEST(LogPlayer, SignalsAndTheEmptyPlayer)
{
  LogPlayer player;
  QSignalSpy ready(&player, &LogPlayer::snapshotIsReady);
  QSignalSpy stopped(&player, &LogPlayer::stopped);
  player.seek(us(5));
  player.moveForward(us(5));
  player.nextTransition(true);
  player.previousTransition(true);
  player.reset();
  EXPECT_EQ(ready.count() + stopped.count(), 0);
  EXPECT_EQ(player.transitionIndex(), -1);
  EXPECT_EQ(player.transitionsCount(), 0);
  EXPECT_THROW(player.transitions(), std::runtime_error);

  // A log that starts at time 0 is shown from its first transitions, although
  // the cleared player already stands at time 0.
  auto log = MakeLog({{us(0), 1, R}, {us(0), 2, R}, {us(10), 1, S}}, 200);
  player.setLogInfo(log);
  EXPECT_EQ(ready.count(), 1);
  EXPECT_EQ(player.currentStates(), (BT::NodeStatusMap{{1, R}, {2, R}, {3, I}}));
  EXPECT_EQ(player.transitionIndex(), 0);
  EXPECT_EQ(player.transitionsCount(), 3);

  ready.clear();
  player.seek(us(0));  // the current time
  EXPECT_EQ(ready.count(), 0);
  player.moveForward(us(0));  // applies nothing, still announced
  EXPECT_EQ(ready.count(), 1);
  // Stepping back through a run of one time moves only the position, announced.
  player.nextTransition(false);
  player.previousTransition(false);
  EXPECT_EQ(player.transitionIndex(), 0);
  EXPECT_EQ(ready.count(), 3);

  player.clear();
  EXPECT_EQ(player.transitionIndex(), -1);
  EXPECT_TRUE(player.currentStates().empty());
  EXPECT_EQ(player.currentTimestamp().count(), 0);
}

TEST(LogPlayer, ResultsOfANode)
{
  // Node 1 runs twice (the second run is still going at the end), node 2 only goes idle.
  auto log = MakeLog({{us(100), 1, R}, {us(150), 2, I}, {us(400), 1, S}, {us(500), 1, I}, {us(600), 1, R},
                      {us(650), 1, F}, {us(700), 1, NodeStatus::SKIPPED}, {us(900), 1, R}},
                     200);
  Loaded loaded(log);
  loaded.player.setTimeRange(us(600), us(10));  // results cover the whole log anyway
  const virelle::QueryResults results = loaded.player.results(1);
  std::vector<std::pair<int64_t, int64_t>> entries;  // (time, duration)
  for (const auto& entry : results.transitions) {
    entries.emplace_back(entry.transition.timestamp.count(), entry.duration.count());
  }
  EXPECT_EQ(entries, (std::vector<std::pair<int64_t, int64_t>>{{100, 300}, {400, 0}, {600, 50}, {650, 0}, {900, 0}}));
  EXPECT_EQ(results.running_duration.count(), 350);
  EXPECT_EQ(results.success_count, 1);
  EXPECT_EQ(results.failure_count, 1);
  EXPECT_EQ(results.transitions[3].transition.status, F);  // the logged status, unchanged

  const virelle::QueryResults idle_only = loaded.player.results(2);
  EXPECT_TRUE(idle_only.transitions.empty());
  EXPECT_EQ(idle_only.success_count + idle_only.failure_count, 0);
  EXPECT_EQ(idle_only.running_duration.count(), 0);
}

}  // namespace
