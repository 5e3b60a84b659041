#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <QObject>

#include "virelle/bt_types.h"
#include "virelle/log_query.h"
#include "virelle/log_records.h"

// One loaded log and the replay position in it: the status of every node at
// the current time, the active time range and the transition applied last.
// Jumps go through the log's snapshots, so a seek applies at most one snapshot
// spacing of transitions. Every test of a time against the end of the range
// compares whole milliseconds counted from the log's first transition.
// GUI thread only; the log must be complete (snapshots built) when loaded.
class LogPlayer : public QObject
{
  Q_OBJECT
public:
  explicit LogPlayer(QObject* parent = nullptr);

  // Drops the log and every status; times, range and position become 0.
  void clear();
  // Needs at least one transition and one snapshot; shows the log's beginning.
  void setLogInfo(std::shared_ptr<virelle::LogInfo> info);
  // Needs a loaded log. The range end takes every transition of its last
  // whole millisecond.
  void setTimeRange(Microseconds start, Microseconds duration);

  // Jumps to `t`: rebuilt from the last snapshot not later than `t`, then
  // played forward. The transition applied last becomes the last one of the
  // range at or before `t`. Nothing happens when `t` is the current time.
  void seek(Microseconds t);
  // Plays forward to `t`; past the range end it rewinds and emits stopped().
  // A target before the current time moves the time back and undoes nothing.
  void moveForward(Microseconds t);
  // Applies the next transition; with `skipIdle` the IDLE ones on the way are
  // applied too and the step ends on the next other one.
  void nextTransition(bool skipIdle);
  // Goes back to the previous transition (the previous non-IDLE one with
  // `skipIdle`, never before the range start).
  void previousTransition(bool skipIdle);
  // Rewinds to the range start.
  void reset();

  // Statistics of one node over the whole log.
  virelle::QueryResults results(uint16_t uid) const;

  Microseconds duration() const { return _duration; }
  // The start of the range.
  Microseconds firstTimestamp() const { return _start_timestamp; }
  const BT::NodeStatusMap& currentStates() const { return _current_states; }
  Microseconds currentTimestamp() const { return _current_timestamp; }
  // The transition of the range applied last; -1 when no log is loaded or
  // when the range's first transition lies after the current time.
  int transitionIndex() const;
  int transitionsCount() const;
  // Throws std::runtime_error when no log is loaded.
  const std::vector<virelle::LogTransition>& transitions() const;

  // The whole-millisecond offset of `a` from the log's start is greater than that of `b`.
  bool isGreaterThan(Microseconds a, Microseconds b) const;

signals:
  // After every move, also one that applied nothing.
  void snapshotIsReady();
  // Playback or stepping ran past the range end (after the rewind).
  void stopped();

private:
  bool hasLog() const { return _info && !_info->transitions.empty(); }
  bool canSeek() const { return hasLog() && !_info->snapshots.empty(); }
  bool isPastRange(Microseconds t) const;
  void apply(size_t index);
  // Applies the transitions from the resume index on while they are in the
  // range and not later than `t`.
  void applyUpTo(Microseconds t);
  Microseconds clampToLog(Microseconds t) const;
  size_t rangeStart() const;
  // The work of seek(), without its signal.
  void jumpTo(Microseconds t);
  // Back to the range start, announced; a log without snapshots stays put.
  void rewind();
  void rewindAndStop();

  std::shared_ptr<virelle::LogInfo> _info;
  BT::NodeStatusMap _current_states;
  Microseconds _current_timestamp{0};
  Microseconds _start_timestamp{0};
  Microseconds _duration{0};
  // Indexes into the log's transitions: the range is [_start_index, _last_index).
  size_t _start_index = 0;
  size_t _last_index = 0;
  // The transition applied most recently: the reference point of stepping.
  size_t _current_index = 0;
  // The range starts between two transitions and the position stands before
  // the first one of the range, which is not applied yet (or the range holds
  // none): the next step applies it. `_current_index` is then the range start.
  bool _before_range = false;
  // Where forward application resumes: every transition before it has been
  // applied. An index rather than a time, so that the rest of a run of equal
  // times is still applied after a jump or a step into it.
  size_t _resume_index = 0;
};
