/*
 * Turns a log's flat list of transitions into periodic snapshots of every listed node's status, so
 * that a state can be rebuilt from a nearby snapshot instead of from the start. CreateLogSnapshots
 * replays the transitions through StoredStatus, which remembers what a node was before it went
 * idle. The snapshots share one uid list, and their states run parallel to it; toNodeMap joins the
 * two again.
 */
#include "virelle/log_records.h"

#include <limits>

#include <fmt/format.h>

namespace virelle {

using BT::NodeStatus;

BT::NodeStatusMap LogSnapshot::toNodeMap() const
{
  BT::NodeStatusMap map;
  if(!node_uids)
  {
    return map;
  }
  map.reserve(node_uids->size());
  for(size_t i = 0; i < node_uids->size() && i < states.size(); i++)
  {
    map.emplace((*node_uids)[i], states[i]);  // keeps the first position of a repeated uid
  }
  return map;
}

Microseconds LogInfo::firstTime() const
{
  return transitions.empty() ? Microseconds{0} : transitions.front().timestamp;
}

Microseconds LogInfo::totalDuration() const
{
  // Relies on the transitions being in time order; a single one gives zero.
  return transitions.empty() ? Microseconds{0} : transitions.back().timestamp - transitions.front().timestamp;
}

Valid CheckLogTransitionCount(uint64_t count)
{
  if(count <= MaxLogTransitions)
  {
    return {};
  }
  return Unexpected(fmt::format("The log has {} transitions, more than the {} that can be opened.", count,
                                MaxLogTransitions));
}

// RUNNING followed by IDLE is stored as IDLE_FROM_RUNNING, and a further IDLE keeps that. After
// SKIPPED or IDLE, the result is plain IDLE.
NodeStatus StoredStatus(NodeStatus previous, NodeStatus incoming)
{
  if(incoming != NodeStatus::IDLE)
  {
    return incoming;
  }
  switch(previous)
  {
    case NodeStatus::RUNNING: return NodeStatus::IDLE_FROM_RUNNING;
    case NodeStatus::SUCCESS: return NodeStatus::IDLE_FROM_SUCCESS;
    case NodeStatus::FAILURE: return NodeStatus::IDLE_FROM_FAILURE;
    case NodeStatus::IDLE_FROM_RUNNING:
    case NodeStatus::IDLE_FROM_SUCCESS:
    case NodeStatus::IDLE_FROM_FAILURE: return previous;
    default: return NodeStatus::IDLE;
  }
}

std::vector<LogSnapshot> CreateLogSnapshots(std::shared_ptr<std::vector<uint16_t>> node_uids,
                                            const std::vector<LogTransition>& transitions,
                                            uint32_t spacing)
{
  spacing = spacing == 0 ? 1 : spacing;
  std::vector<LogSnapshot> snapshots;
  if(transitions.empty())
  {
    return snapshots;
  }
  // Enough for one snapshot per started group of `spacing` transitions, so the vector doesn't grow
  // while it is filled.
  snapshots.reserve(transitions.size() / spacing + 2);

  // A uid is 16 bits wide: a flat table is the cheapest map. Every node starts
  // idle, listed or not.
  std::vector<NodeStatus> stored(size_t(std::numeric_limits<uint16_t>::max()) + 1, NodeStatus::IDLE);
  auto apply = [&](const LogTransition& transition) {
    auto& status = stored[transition.node_uid];
    status = StoredStatus(status, transition.status);
  };

  const size_t node_count = node_uids ? node_uids->size() : 0;
  for(size_t i = 0; i < transitions.size(); i++)
  {
    apply(transitions[i]);
    if(i % spacing != 0)
    {
      continue;
    }
    // Idle transitions that follow directly are taken into the same snapshot. With a spacing of 2,
    // if 3 and 4 are IDLE, the snapshot begun at 2 gets index 4, and the next one is due at 6.
    while(i + 1 < transitions.size() && transitions[i + 1].status == NodeStatus::IDLE)
    {
      apply(transitions[++i]);
    }
    LogSnapshot& snapshot = snapshots.emplace_back();
    snapshot.timestamp = transitions[i].timestamp;
    // The last transition already applied; a replay from this snapshot continues at the next
    // index.
    snapshot.transition_index = int64_t(i);
    snapshot.node_uids = node_uids;
    snapshot.states.reserve(node_count);
    for(size_t n = 0; n < node_count; n++)
    {
      snapshot.states.push_back(stored[(*node_uids)[n]]);
    }
  }
  return snapshots;
}

}  // namespace virelle
