#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "virelle/bt_types.h"
#include "virelle/expected.h"

namespace virelle {

// One status change of a log.
struct LogTransition
{
  Microseconds timestamp{0};
  uint16_t node_uid = 0;
  BT::NodeStatus status = BT::NodeStatus::IDLE;  // as logged
};

// The statuses of all nodes at one moment, for seeking.
struct LogSnapshot
{
  Microseconds timestamp{0};  // of the last transition applied
  // Shared with the log and every other snapshot.
  std::shared_ptr<std::vector<uint16_t>> node_uids;
  std::vector<BT::NodeStatus> states;  // entry i belongs to node_uids entry i
  // Index in the log's transitions of the last transition applied, so that a
  // seek resumes right after it even inside a run of equal times; -1 when
  // unknown (then a seek resumes after the snapshot's time). Kept in memory only.
  int64_t transition_index = -1;

  // The first position of a uid that occurs twice wins.
  BT::NodeStatusMap toNodeMap() const;
};

// One whole log, shared between the parser that read it and the program.
struct LogInfo
{
  std::shared_ptr<std::vector<uint16_t>> node_uids;
  std::vector<LogSnapshot> snapshots;
  std::vector<LogTransition> transitions;

  Microseconds firstTime() const;
  Microseconds totalDuration() const;
};

// The most transitions a log may have to be opened: some 40 bytes each once
// the log is replayable, so about 2 GB at the limit.
constexpr uint64_t MaxLogTransitions = 50'000'000;

// Log times are kept within this many microseconds either side of 0 (about
// 31,700 years), so that every span between two of them, and every time plus
// such a span, fits in 64 bits.
constexpr int64_t MaxLogTime = 1'000'000'000'000'000'000;

// Fails, naming both, when a log of `count` transitions is over the limit.
Valid CheckLogTransitionCount(uint64_t count);

// The status a node holds after a transition to `incoming`, given the status it
// held before. IDLE after RUNNING, SUCCESS or FAILURE remembers the result
// (IDLE_FROM_...); IDLE after an IDLE_FROM_... value keeps it; IDLE after
// anything else is IDLE. Snapshots and the log player both apply this rule, so
// a state rebuilt from a snapshot equals one reached by stepping.
BT::NodeStatus StoredStatus(BT::NodeStatus previous, BT::NodeStatus incoming);

// One snapshot after transition 0, spacing, 2 x spacing, ... (each one also
// taking the IDLE transitions that directly follow). A spacing of 0 counts as 1.
std::vector<LogSnapshot> CreateLogSnapshots(std::shared_ptr<std::vector<uint16_t>> node_uids,
                                            const std::vector<LogTransition>& transitions,
                                            uint32_t spacing);

}  // namespace virelle
