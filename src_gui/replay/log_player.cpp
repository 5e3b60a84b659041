/*
 * Replays a recorded list of status transitions: it keeps a map from node to status in step with a
 * position in that list and signals when the position moves. Jumps rebuild the map from a stored
 * snapshot and then run forward with applyUpTo(), while playback and single steps go on from where
 * they stand. Two positions are kept apart: the current index, from which steps are counted, and
 * the resume index, from which forward application goes on. A log has to be set before a range,
 * since setLogInfo() resets the range to the whole log.
 */
#include "replay/log_player.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

using BT::NodeStatus;
using virelle::LogTransition;

LogPlayer::LogPlayer(QObject* parent) : QObject(parent) {}

void LogPlayer::clear()
{
  _info.reset();
  _current_states.clear();
  _current_timestamp = Microseconds{0};
  _start_timestamp = Microseconds{0};
  _duration = Microseconds{0};
  _start_index = _last_index = _current_index = _resume_index = 0;
  _before_range = false;
}

void LogPlayer::setLogInfo(std::shared_ptr<virelle::LogInfo> info)
{
  _info = std::move(info);
  _start_index = 0;
  _last_index = _info ? _info->transitions.size() : 0;
  _start_timestamp = _info ? _info->firstTime() : Microseconds{0};
  _duration = _info ? _info->totalDuration() : Microseconds{0};
  _current_index = _resume_index = 0;
  _before_range = false;
  // Positioned even when the current time already equals the log's first
  // time (a log starting at 0 after clear()): otherwise its first
  // transitions would never be shown.
  rewind();
}

void LogPlayer::setTimeRange(Microseconds start, Microseconds duration)
{
  if (!_info) {
    return;
  }
  _start_timestamp = start;
  _duration = duration;
  const auto& transitions = _info->transitions;
  // The start is compared to the microsecond, the end by whole milliseconds. With a log that
  // begins at 0, a start of 1500 and a duration of 1000, a transition at 1400 stays out, while one
  // at 2900 is still in, because 2900 and the end 2500 both count as millisecond 2.
  const auto begin = std::lower_bound(transitions.begin(), transitions.end(), start,
                                      [](const LogTransition& t, Microseconds time) { return t.timestamp < time; });
  const Microseconds end_time = start + duration;
  // Searching from `begin` keeps the last index from falling below the first; a range without
  // transitions gives two equal indexes.
  const auto last = std::partition_point(begin, transitions.end(),
                                         [&](const LogTransition& t) { return !isGreaterThan(t.timestamp, end_time); });
  _start_index = size_t(begin - transitions.begin());
  _last_index = size_t(last - transitions.begin());

  if (_current_timestamp < start) {
    seek(start);
  } else if (isPastRange(_current_timestamp)) {
    rewindAndStop();
  }
}

void LogPlayer::seek(Microseconds t)
{
  // jumpTo() reads the first snapshot and the first transition unchecked, so neither list may be
  // empty.
  if (t == _current_timestamp || !canSeek()) {
    return;
  }
  if (isPastRange(t)) {
    rewindAndStop();
    return;
  }
  jumpTo(t);
  emit snapshotIsReady();
}

void LogPlayer::moveForward(Microseconds t)
{
  if (!hasLog()) {
    return;
  }
  if (isPastRange(t)) {
    rewindAndStop();
    return;
  }
  applyUpTo(t);
  _current_timestamp = clampToLog(t);
  emit snapshotIsReady();
}

void LogPlayer::nextTransition(bool skipIdle)
{
  if (!hasLog()) {
    return;
  }
  const auto& transitions = _info->transitions;
  // The end test sits inside the loop because running out of transitions rewinds. When `skipIdle`
  // finds only IDLE ones left, they are applied and the player then rewinds and stops.
  for (size_t index = _before_range ? _start_index : _current_index + 1;; index++) {
    if (index >= _last_index) {
      rewindAndStop();
      return;
    }
    apply(index);
    _current_index = index;
    _before_range = false;
    // A later playback replays what follows, in order, from here.
    _resume_index = index + 1;
    if (!skipIdle || transitions[index].status != NodeStatus::IDLE) {
      _current_timestamp = transitions[index].timestamp;
      emit snapshotIsReady();
      return;
    }
  }
}

void LogPlayer::previousTransition(bool skipIdle)
{
  if (!hasLog() || _before_range || _current_index <= _start_index) {
    return;
  }
  const auto& transitions = _info->transitions;
  size_t target = _current_index - 1;
  while (skipIdle && target > _start_index && transitions[target].status == NodeStatus::IDLE) {
    target--;
  }
  if (transitions[target].timestamp != _current_timestamp && canSeek()) {
    jumpTo(transitions[target].timestamp);
  }
  // jumpTo() leaves the index on the last of a run of equal times. Setting it to the target lets
  // steps walk back through the run: with 4, 5 and 6 at one time, stepping back from 7 gives 6, 5,
  // then 4.
  _current_index = target;
  // Also when the time stays: the position in the table moved.
  emit snapshotIsReady();
}

void LogPlayer::reset()
{
  if (canSeek()) {
    rewind();
  }
}

virelle::QueryResults LogPlayer::results(uint16_t uid) const
{
  virelle::QueryResults results;
  if (!_info) {
    return results;
  }
  // The RUNNING entry waiting for the node's next transition to end it.
  std::optional<size_t> running;
  for (const LogTransition& transition : _info->transitions) {
    if (transition.node_uid != uid) {
      continue;
    }
    // The node's next transition, whatever its status, ends a running entry: RUNNING at 1000 and
    // SUCCESS at 4000 give it 3000. An entry that nothing ends keeps a duration of zero and adds
    // nothing to the total.
    if (running) {
      auto& entry = results.transitions[*running];
      entry.duration = transition.timestamp - entry.transition.timestamp;
      results.running_duration += entry.duration;
      running.reset();
    }
    switch (transition.status) {
      case NodeStatus::SUCCESS:
        results.success_count++;
        results.transitions.push_back({transition, Microseconds{0}});
        break;
      case NodeStatus::FAILURE:
        results.failure_count++;
        results.transitions.push_back({transition, Microseconds{0}});
        break;
      case NodeStatus::RUNNING:
        // Taken before push_back(), the size is the index of the new entry. An index stays valid
        // when the vector grows, a reference might not.
        running = results.transitions.size();
        results.transitions.push_back({transition, Microseconds{0}});
        break;
      default:
        break;
    }
  }
  return results;
}

int LogPlayer::transitionIndex() const
{
  return _info && !_before_range ? int(_current_index) : -1;
}

int LogPlayer::transitionsCount() const
{
  return _info ? int(_info->transitions.size()) : 0;
}

const std::vector<LogTransition>& LogPlayer::transitions() const
{
  if (!_info) {
    throw std::runtime_error("invalid access to transitions");
  }
  return _info->transitions;
}

bool LogPlayer::isGreaterThan(Microseconds a, Microseconds b) const
{
  const Microseconds first = _info ? _info->firstTime() : Microseconds{0};
  // Subtracting the log's start moves the millisecond borders: with a start of 700, 1800 and 1600
  // give 1 and 0, so the first is greater, though both would fall in millisecond 1 without it.
  return (a - first).count() / 1000 > (b - first).count() / 1000;
}

bool LogPlayer::isPastRange(Microseconds t) const
{
  return isGreaterThan(t, _start_timestamp + _duration);
}

void LogPlayer::apply(size_t index)
{
  const LogTransition& transition = _info->transitions[index];
  // A node without an entry counts as IDLE.
  NodeStatus& status = _current_states.try_emplace(transition.node_uid, NodeStatus::IDLE).first->second;
  // The new value depends on the one held so far, so transitions have to be applied in log order.
  status = virelle::StoredStatus(status, transition.status);
}

void LogPlayer::applyUpTo(Microseconds t)
{
  const auto& transitions = _info->transitions;
  // The index is compared with the range end before the transition is read.
  while (_resume_index < _last_index && transitions[_resume_index].timestamp <= t) {
    apply(_resume_index);
    _current_index = _resume_index++;
    // Transitions between the snapshot and the range are applied too; with a range start of 5 the
    // flag is set after 4 and cleared by 5.
    _before_range = _current_index < _start_index;
  }
}

size_t LogPlayer::rangeStart() const
{
  // A range after the last transition starts at that transition.
  return std::min(_start_index, _info->transitions.size() - 1);
}

Microseconds LogPlayer::clampToLog(Microseconds t) const
{
  const auto& transitions = _info->transitions;
  return t < transitions.front().timestamp ? transitions.front().timestamp
                                           : std::min(t, transitions.back().timestamp);
}

void LogPlayer::jumpTo(Microseconds t)
{
  const auto& snapshots = _info->snapshots;
  const auto& transitions = _info->transitions;
  // Snapshots have to be in time order. With some at 0, 50 and 100, a target of 50 finds 100 here
  // and uses 50; a target before the first snapshot falls back to the first.
  auto after = std::upper_bound(snapshots.begin(), snapshots.end(), t,
                                [](Microseconds time, const virelle::LogSnapshot& s) { return time < s.timestamp; });
  const virelle::LogSnapshot& snapshot = after == snapshots.begin() ? snapshots.front() : *std::prev(after);

  _current_states.clear();
  if (snapshot.node_uids) {
    const auto& uids = *snapshot.node_uids;
    for (size_t i = 0; i < uids.size() && i < snapshot.states.size(); i++) {
      _current_states.try_emplace(uids[i], snapshot.states[i]);  // the first of a repeated uid wins
    }
  }
  const auto by_time = [](Microseconds time, const LogTransition& tr) { return time < tr.timestamp; };
  _resume_index = snapshot.transition_index >= 0
                      ? size_t(snapshot.transition_index) + 1
                      : size_t(std::upper_bound(transitions.begin(), transitions.end(), snapshot.timestamp, by_time) -
                               transitions.begin());
  _current_timestamp = snapshot.timestamp;
  applyUpTo(t);
  _current_timestamp = clampToLog(t);

  // The last transition of the range at or before `t`, whatever the snapshot
  // had applied already; when there is none, the range start if the snapshot
  // applied it, else the position before it.
  const auto range_begin = transitions.begin() + std::ptrdiff_t(_start_index);
  const auto range_end = transitions.begin() + std::ptrdiff_t(_last_index);
  const auto next = std::upper_bound(range_begin, range_end, t, by_time);
  _before_range = next == range_begin && _resume_index <= _start_index;
  _current_index = next == range_begin ? rangeStart() : size_t(next - transitions.begin()) - 1;
}

void LogPlayer::rewind()
{
  if (!canSeek()) {
    return;
  }
  jumpTo(_start_timestamp);
  // The first of a run of equal times at the range start.
  _current_index = rangeStart();
  emit snapshotIsReady();
}

void LogPlayer::rewindAndStop()
{
  rewind();
  emit stopped();
}
