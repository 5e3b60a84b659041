/*
 * Tests how a list of transitions becomes snapshots of node states, and the small records around
 * logs and queries. MakeUids, At and Busy build the input, and Times reduces snapshots to their
 * timestamps so that a whole result can be compared in one line. StoredStatus is tested alone
 * first, then through CreateLogSnapshots, which must apply the same rule while it walks the
 * transitions. The remaining tests cover log times, the transition limit, and the defaults and
 * merging of query records.
 */
#include <gtest/gtest.h>

#include "virelle/log_query.h"
#include "virelle/log_records.h"

using namespace virelle;
using BT::NodeStatus;

namespace {

using Uids = std::shared_ptr<std::vector<uint16_t>>;

Uids MakeUids(std::vector<uint16_t> uids)
{
  return std::make_shared<std::vector<uint16_t>>(std::move(uids));
}

LogTransition At(int64_t time, uint16_t uid, NodeStatus status)
{
  return {Microseconds{time}, uid, status};
}

// `count` transitions, one per microsecond, cycling over nodes 1 to 3 without IDLE.
std::vector<LogTransition> Busy(size_t count)
{
  std::vector<LogTransition> transitions;
  for(size_t i = 0; i < count; i++)
  {
    // Index 4 gives time 1004, node 2 and RUNNING. As 3 and 2 share no factor, each node gets both
    // statuses in turn.
    transitions.push_back(At(int64_t(1000 + i), uint16_t(1 + i % 3), i % 2 ? NodeStatus::SUCCESS : NodeStatus::RUNNING));
  }
  return transitions;
}

std::vector<int64_t> Times(const std::vector<LogSnapshot>& snapshots)
{
  std::vector<int64_t> times;
  for(const auto& snapshot : snapshots)
  {
    times.push_back(snapshot.timestamp.count());
  }
  return times;
}

TEST(LogSnapshots, OneEverySpacingTransitions)
{
  auto uids = MakeUids({1, 2, 3});
  auto snapshots = CreateLogSnapshots(uids, Busy(450), 200);
  // Snapshot points are the indexes 0, 200 and 400. The last 49 transitions get no snapshot of
  // their own.
  EXPECT_EQ(Times(snapshots), (std::vector<int64_t>{1000, 1200, 1400}));
  for(const auto& snapshot : snapshots)
  {
    // Comparing the shared pointers compares addresses, so an equal copy of the list would fail.
    EXPECT_EQ(snapshot.node_uids, uids);  // shared, not copied
    EXPECT_EQ(snapshot.states.size(), 3u);
  }
  // The first snapshot reflects the first transition, not the idle start.
  EXPECT_EQ(snapshots[0].states, (std::vector{NodeStatus::RUNNING, NodeStatus::IDLE, NodeStatus::IDLE}));

  EXPECT_TRUE(CreateLogSnapshots(uids, {}, 200).empty());
  // A spacing of 0 counts as 1.
  EXPECT_EQ(Times(CreateLogSnapshots(uids, Busy(3), 0)), (std::vector<int64_t>{1000, 1001, 1002}));
}

TEST(LogSnapshots, IdleTransitionsAfterASnapshotPointJoinIt)
{
  auto transitions = Busy(450);
  for(size_t i = 200; i <= 203; i++)
  {
    transitions[i].status = NodeStatus::IDLE;
  }
  auto snapshots = CreateLogSnapshots(MakeUids({1, 2, 3}), transitions, 200);
  // The point at index 200 takes in the IDLE transitions up to 203 and so gets the time 1203. The
  // next point is still index 400, not 403: the spacing does not restart after such a run.
  EXPECT_EQ(Times(snapshots), (std::vector<int64_t>{1000, 1203, 1400}));
  // Each records the last transition it applied: a seek resumes right after it.
  std::vector<int64_t> indexes;
  for(const auto& snapshot : snapshots)
  {
    indexes.push_back(snapshot.transition_index);
  }
  EXPECT_EQ(indexes, (std::vector<int64_t>{0, 203, 400}));

  // When the run of IDLE transitions passes the next snapshot point, that point gives none.
  for(size_t i = 204; i <= 400; i++)
  {
    transitions[i].status = NodeStatus::IDLE;
  }
  // The IDLE run now covers the indexes 200 to 400. The snapshot begun at 200 therefore ends at
  // 400 with time 1400 and uses up that point, so the 1400 here is not a third snapshot.
  EXPECT_EQ(Times(CreateLogSnapshots(MakeUids({1, 2, 3}), transitions, 200)), (std::vector<int64_t>{1000, 1400}));
}

TEST(LogSnapshots, StoredStatusRule)
{
  using S = NodeStatus;
  // A status other than IDLE is stored as it comes. IDLE after RUNNING, SUCCESS or FAILURE keeps
  // the earlier status by adding 10, so SUCCESS, 2, becomes 12. SKIPPED has no such form and turns
  // into plain IDLE, and a value that already has the form stays, so repeated IDLE does not lose
  // what came before.
  const struct
  {
    S previous, incoming, stored;
  } table[] = {
      {S::IDLE, S::IDLE, S::IDLE},
      {S::RUNNING, S::IDLE, S::IDLE_FROM_RUNNING},
      {S::SUCCESS, S::IDLE, S::IDLE_FROM_SUCCESS},
      {S::FAILURE, S::IDLE, S::IDLE_FROM_FAILURE},
      // Neither of these may leave the set of statuses (they once gave 14 and 22).
      {S::SKIPPED, S::IDLE, S::IDLE},
      {S::IDLE_FROM_RUNNING, S::IDLE, S::IDLE_FROM_RUNNING},
      {S::IDLE_FROM_SUCCESS, S::IDLE, S::IDLE_FROM_SUCCESS},
      {S::IDLE_FROM_FAILURE, S::IDLE, S::IDLE_FROM_FAILURE},
      {S::IDLE_FROM_SUCCESS, S::RUNNING, S::RUNNING},
      {S::SUCCESS, S::FAILURE, S::FAILURE},
      {S::RUNNING, S::SKIPPED, S::SKIPPED},
  };
  for(const auto& row : table)
  {
    EXPECT_EQ(StoredStatus(row.previous, row.incoming), row.stored)
        << BT::toStr(row.previous) << " then " << BT::toStr(row.incoming);
  }
}

TEST(LogSnapshots, SnapshotsApplyTheStoredStatusRule)
{
  // Node 1: RUNNING, SUCCESS, IDLE, IDLE. Node 2: SKIPPED, IDLE. Node 3: IDLE. Node 4: FAILURE, IDLE.
  // Node 9 is not listed: its transitions are applied but never shown.
  const std::vector<LogTransition> transitions = {
      At(1, 1, NodeStatus::RUNNING), At(2, 9, NodeStatus::RUNNING), At(3, 1, NodeStatus::SUCCESS),
      At(4, 1, NodeStatus::IDLE),    At(5, 2, NodeStatus::SKIPPED), At(6, 1, NodeStatus::IDLE),
      At(7, 2, NodeStatus::IDLE),    At(8, 3, NodeStatus::IDLE),    At(9, 4, NodeStatus::FAILURE),
      At(10, 4, NodeStatus::IDLE),   At(11, 9, NodeStatus::SUCCESS),
  };
  // With a spacing of 4 the points are the indexes 0, 4 and 8. Index 4 is the SKIPPED at time 5,
  // and three IDLE transitions join it up to time 8. Index 8 is the FAILURE at time 9, joined by
  // the IDLE at 10. The SUCCESS at 11 ends that run.
  auto snapshots = CreateLogSnapshots(MakeUids({1, 2, 3, 4}), transitions, 4);
  ASSERT_EQ(Times(snapshots), (std::vector<int64_t>{1, 8, 10}));
  EXPECT_EQ(snapshots[1].states,
            (std::vector{NodeStatus::IDLE_FROM_SUCCESS, NodeStatus::IDLE, NodeStatus::IDLE, NodeStatus::IDLE}));
  EXPECT_EQ(snapshots[2].states, (std::vector{NodeStatus::IDLE_FROM_SUCCESS, NodeStatus::IDLE, NodeStatus::IDLE,
                                              NodeStatus::IDLE_FROM_FAILURE}));
}

TEST(LogSnapshots, NodeMapKeepsTheFirstOfARepeatedUid)
{
  LogSnapshot snapshot;
  snapshot.node_uids = MakeUids({5, 6, 5});
  // States pair with node_uids by position, so the FAILURE belongs to the second 5 and is dropped
  // from the map.
  snapshot.states = {NodeStatus::SUCCESS, NodeStatus::RUNNING, NodeStatus::FAILURE};
  EXPECT_EQ(snapshot.toNodeMap(), (BT::NodeStatusMap{{5, NodeStatus::SUCCESS}, {6, NodeStatus::RUNNING}}));
}

TEST(LogInfo, FirstTimeAndDuration)
{
  LogInfo log;
  // A log without transitions must give zero for both, not read a first or last element.
  EXPECT_EQ(log.firstTime().count(), 0);
  EXPECT_EQ(log.totalDuration().count(), 0);
  log.transitions = {At(500, 1, NodeStatus::RUNNING), At(800, 1, NodeStatus::SUCCESS), At(2500, 1, NodeStatus::IDLE)};
  EXPECT_EQ(log.firstTime().count(), 500);
  // Last time minus first, 2500 - 500; the transition between them plays no part.
  EXPECT_EQ(log.totalDuration().count(), 2000);
}

TEST(LogInfo, LimitsOfALogThatOpens)
{
  EXPECT_TRUE(CheckLogTransitionCount(0));
  // The limit itself is still allowed; one more is refused.
  EXPECT_TRUE(CheckLogTransitionCount(MaxLogTransitions));
  EXPECT_EQ(CheckLogTransitionCount(MaxLogTransitions + 1).error(),
            "The log has 50000001 transitions, more than the 50000000 that can be opened.");
}

TEST(LogQuery, Records)
{
  QueryInfo first;
  QueryInfo second;
  // Uids come from a running count, so other tests may have used some already. Only the step of 1
  // between two neighbours is fixed.
  EXPECT_GE(first.uid, 1);
  EXPECT_EQ(second.uid, first.uid + 1);
  EXPECT_EQ(second.type, QueryInfo::NodeType);

  const struct
  {
    uint32_t type;
    const char* text;
    const char* letter;
  } table[] = {{0, "Node Type", "T"}, {1, "Instance Name", "N"}, {7, "Unknown", ""}};
  for(const auto& row : table)
  {
    // 7 is none of the named types; it must give "Unknown" and no letter.
    first.type = static_cast<QueryInfo::Type>(row.type);
    EXPECT_EQ(first.typeStr(), row.text);
    EXPECT_EQ(first.typeChar(), row.letter);
  }

  // The values are the transitions, the running duration, the successes and the failures.
  // Appending joins the lists in order and adds up the rest, so the durations 10 and 4 give 14.
  QueryResults results{{{At(1, 1, NodeStatus::SUCCESS), Microseconds{10}}}, Microseconds{10}, 1, 0};
  results.append({{{At(5, 1, NodeStatus::FAILURE), Microseconds{4}}}, Microseconds{4}, 0, 1});
  ASSERT_EQ(results.transitions.size(), 2u);
  EXPECT_EQ(results.transitions[1].transition.status, NodeStatus::FAILURE);
  EXPECT_EQ(results.running_duration.count(), 14);
  EXPECT_EQ(results.success_count, 1);
  EXPECT_EQ(results.failure_count, 1);

  LogQuery query;
  EXPECT_EQ(query.order, -1);
  EXPECT_TRUE(query.visible);
  EXPECT_TRUE(query.results.transitions.empty());
}

}  // namespace
