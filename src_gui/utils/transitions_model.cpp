/*
 * Serves status transitions to Qt views from one of two stores: rows of its own in `_transitions`,
 * or a shared log read in place through `_log`, with the previous statuses beside it. rowCount()
 * and rowAt() hide which one is in use, and the methods that append or trim rows call
 * copyLogRows() first, so the two are never mixed. A uid must go through addNames() before its row
 * is shown, because shownName() throws for an unknown one. Times count from origin(), which
 * dropOldest() freezes.
 */
#include "utils/transitions_model.h"

#include <algorithm>
#include <cstdlib>
#include <ranges>

#include <QColor>
#include <QDateTime>
#include <QTime>

#include "utils/utils.h"

using BT::NodeStatus;

namespace {

constexpr int64_t kMinute = 60'000'000;
constexpr int64_t kHour = 3'600'000'000;
constexpr int64_t kDay = 86'400'000'000;
// First timestamps above this are wall-clock times (microseconds since 1970).
constexpr double kWallClockFrom = 1e15;

uint8_t StatusByte(NodeStatus status)
{
  // Without the limit 300 would wrap to 44, another status value. A negative status turns into a
  // huge unsigned number and so also ends as 255.
  return uint8_t(std::min<uint32_t>(uint32_t(status), UINT8_MAX));
}

QString StatusText(NodeStatus status)
{
  const char* text = BT::toStr(status);
  return text ? QString(text) : QString();
}

QVariant StatusColor(NodeStatus status)
{
  switch (status) {
    case NodeStatus::SUCCESS: return QColor(46, 194, 126);
    case NodeStatus::FAILURE: return QColor(220, 50, 50);
    case NodeStatus::RUNNING: return QColor(255, 140, 0);
    case NodeStatus::IDLE: return QColor(222, 222, 222);
    // An empty variant leaves the text in the view's own colour.
    default: return {};
  }
}

}  // namespace

// Stops the build when a change to the fields makes a row larger, since the row is stored once per
// transition.
static_assert(sizeof(TransitionsModel::TransitionRow) == 16);

TransitionsModel::TransitionRow::TransitionRow(Microseconds time, uint16_t node, NodeStatus now, NodeStatus before)
  : timestamp(time), uid(node), _status(StatusByte(now)), _prev_status(StatusByte(before))
{}

TransitionsModel::TransitionsModel(FullNameLookup fullNames, QObject* parent)
  : QAbstractTableModel(parent), _full_name_lookup(std::move(fullNames))
{}

// A table has no rows or columns below a cell.
int TransitionsModel::rowCount(const QModelIndex& parent) const
{
  return parent.isValid() ? 0 : int(_log ? _log->size() : _transitions.size());
}

int TransitionsModel::columnCount(const QModelIndex& parent) const
{
  return parent.isValid() ? 0 : 4;
}

QVariant TransitionsModel::headerData(int section, Qt::Orientation, int role) const
{
  static const char* const titles[4] = {"Time", "Node Name", "Prev", "Status"};
  static const char* const tips[4] = {"Timestamp in seconds, relative to the first transition", "Node Name",
                                      "Previous Status", "Current Status"};
  if (section < 0 || section > 3) {
    return {};
  }
  if (role == Qt::DisplayRole) {
    return QString(titles[section]);
  }
  if (role == Qt::ToolTipRole) {
    return QString(tips[section]);
  }
  return {};
}

QVariant TransitionsModel::data(const QModelIndex& index, int role) const
{
  // rowAt() checks no bounds, so an index kept from before rows were dropped must be stopped here.
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount() || index.column() < 0 ||
      index.column() > 3) {
    return {};
  }
  const TransitionRow row = rowAt(index.row());
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
      switch (column) {
        case 0: return timeText(row);
        case 1: return shownName(row.uid);
        case 2: return StatusText(row.prevStatus());
        default: return StatusText(row.status());
      }
    case Qt::ToolTipRole:
      return column == 0 ? QVariant(timeToolTip(row)) : QVariant();
    case Qt::ForegroundRole:
      return column == 2 ? StatusColor(row.prevStatus()) : column == 3 ? StatusColor(row.status()) : QVariant();
    case ValueRole:
      switch (column) {
        case 0: return QVariant::fromValue(row.timestamp);
        case 1: return _node_names.at(row.uid);
        case 2: return QVariant::fromValue(row.prevStatus());
        default: return QVariant::fromValue(row.status());
      }
    default:
      return {};
  }
}

void TransitionsModel::addTransition(Microseconds timestamp, int uid, const QString& name, NodeStatus status,
                                     NodeStatus prevStatus, bool notify)
{
  const auto key = static_cast<uint16_t>(uid);
  if (!_node_names.contains(key)) {
    addNames(key, name);
  }
  // While `_log` is set, rowCount() and rowAt() look only there, and a row added to `_transitions`
  // would stay unseen.
  copyLogRows();
  const int row = rowCount();
  // Qt wants the announcement before the data changes, with the numbers the new rows will have.
  if (notify) {
    beginInsertRows({}, row, row);
  }
  _transitions.emplace_back(timestamp, key, status, prevStatus);
  if (notify) {
    endInsertRows();
  }
}

void TransitionsModel::addTransitions(std::shared_ptr<const std::vector<virelle::LogTransition>> transitions,
                                      const QHash<uint16_t, QString>& names)
{
  // Flat tables by uid: a hash lookup per row would cost more than the row.
  std::vector<bool> named(size_t(UINT16_MAX) + 1, false);
  for (const auto& entry : _node_names) {
    named[entry.first] = true;
  }
  // The last status seen of each uid within this log; rows already in the model do not count.
  std::vector<NodeStatus> previous(size_t(UINT16_MAX) + 1, NodeStatus::IDLE);
  // A log of millions of rows is not kept twice.
  const bool in_place = rowCount() == 0;
  // Also lets go of an empty log held from before, so that `_log_previous` starts empty and its
  // entry i belongs to transition i.
  copyLogRows();
  if (in_place) {
    _log_previous.reserve(transitions->size());
  } else {
    _transitions.reserve(_transitions.size() + transitions->size());
  }
  for (const auto& transition : *transitions) {
    const uint16_t uid = transition.node_uid;
    if (!named[uid]) {
      named[uid] = true;
      addNames(uid, names.value(uid));
    }
    if (in_place) {
      _log_previous.push_back(StatusByte(previous[uid]));
    } else {
      _transitions.emplace_back(transition.timestamp, uid, transition.status, previous[uid]);
    }
    previous[uid] = transition.status;
  }
  if (in_place) {
    // Set only after the loop, which still reads through `transitions`; from here on the log's
    // rows are the model's rows.
    _log = std::move(transitions);
  }
}

void TransitionsModel::appendRows(const std::vector<TransitionRow>& rows,
                                  const std::function<QString(uint16_t uid)>& name)
{
  // With no rows the last row number below would come before the first, which beginInsertRows()
  // does not allow.
  if (rows.empty()) {
    return;
  }
  // Names come first: a view may ask for the new rows as soon as endInsertRows() tells it of them.
  for (const TransitionRow& row : rows) {
    if (!_node_names.contains(row.uid)) {
      addNames(row.uid, name(row.uid));
    }
  }
  copyLogRows();
  const int first = rowCount();
  // The last row number is inclusive: 3 rows added to 100 are rows 100 to 102.
  beginInsertRows({}, first, first + int(rows.size()) - 1);
  _transitions.insert(_transitions.end(), rows.begin(), rows.end());
  endInsertRows();
}

void TransitionsModel::dropOldest(int count)
{
  count = std::min(count, rowCount());
  if (count <= 0) {
    return;
  }
  copyLogRows();
  beginRemoveRows({}, 0, count - 1);
  // Must run before `_dropped` is set and before the erase, while origin() still reads row 0. On
  // later drops it returns the origin already kept.
  _origin = origin();
  _dropped = true;
  _transitions.erase(_transitions.begin(), _transitions.begin() + count);
  // Row numbers have shifted: after a drop of 10, row 50 is row 40. The span is renewed before
  // views are told, so they never see the old one.
  updateCutRange();
  endRemoveRows();
}

void TransitionsModel::addNames(uint16_t uid, const QString& name)
{
  const QString shown = BoundedText(name);
  _node_names.emplace(uid, shown);
  // Callers ask only for uids not yet in `_node_names`, so the lookup runs once per uid. Both maps
  // get the same keys, which lets shownName() use at() on either.
  const QString full_name = _full_name_lookup ? _full_name_lookup(uid) : QString();
  _node_full_names.emplace(uid, full_name.isEmpty() ? shown : BoundedText(full_name));
}

void TransitionsModel::clear()
{
  beginResetModel();
  _transitions.clear();  // keeps the reserved room
  _log.reset();
  _log_previous = {};
  // The next first row becomes the origin again.
  _dropped = false;
  _start_index = _end_index = 0;
  endResetModel();
}

void TransitionsModel::reserveMemory(unsigned long size)
{
  _transitions.reserve(size);
}

void TransitionsModel::setShowFullname(bool show)
{
  if (show == _show_fullname) {
    return;
  }
  _show_fullname = show;
  // Without rows there is no last index to name. Only the display role is sent, as ValueRole gives
  // the short name either way.
  if (rowCount() > 0) {
    emit dataChanged(index(0, 1), index(rowCount() - 1, 1), {Qt::DisplayRole});
  }
}

bool TransitionsModel::setTimeRange(Microseconds start, Microseconds duration)
{
  if (start == _start_time && duration == _duration) {
    return false;
  }
  _start_time = start;
  _duration = duration;
  return updateCutRange();
}

TransitionsModel::FullRow TransitionsModel::getFullRow(int row) const
{
  // The row must exist, here and in the two getters below: rowAt() does not check it.
  const TransitionRow transition = rowAt(row);
  return {transition.timestamp, transition.uid, &shownName(transition.uid), transition.status()};
}

Microseconds TransitionsModel::timestamp(const QModelIndex& index) const
{
  return rowAt(index.row()).timestamp;
}

uint16_t TransitionsModel::uid(const QModelIndex& index) const
{
  return rowAt(index.row()).uid;
}

QString TransitionsModel::timeText(const TransitionRow& row) const
{
  const int64_t offset = (row.timestamp - origin()).count();
  // QTime holds less than a day, so whole days are split off first. An offset of 90,061,500,000 is
  // 1 day and 3,661,500,000 microseconds, shown as "1d, 01:01:01.500".
  if (offset > kDay - 1) {
    const QTime within_day = QTime::fromMSecsSinceStartOfDay(int((offset % kDay) / 1000));
    return QString("%0d, %1").arg(offset / kDay).arg(within_day.toString("hh:mm:ss.zzz"));
  }
  // The format grows with the offset: 75,250,000 microseconds show as "01:15.250", and hours
  // appear from one hour on.
  QString format = "ss.zzz";
  if (offset > kMinute - 1) {
    format.prepend("mm:");
  }
  if (std::abs(offset) > kHour - 1) {
    format.prepend("hh:");
  }
  return QTime::fromMSecsSinceStartOfDay(int(offset / 1000)).toString(format);
}

QString TransitionsModel::timeToolTip(const TransitionRow& row) const
{
  const Microseconds first = origin();
  // The origin decides for all rows: a wall-clock log shows dates, any other log seconds with six
  // decimals, such as "1.250000" for an offset of 1,250,000.
  if (double(first.count()) > kWallClockFrom) {
    return QDateTime::fromMSecsSinceEpoch(row.timestamp.count() / 1000).toString("ddd MMM d HH:mm:ss.zzz, yyyy");
  }
  return QString::number(double((row.timestamp - first).count()) * 1e-6, 'f', 6);
}

const QString& TransitionsModel::shownName(uint16_t uid) const
{
  return _show_fullname ? _node_full_names.at(uid) : _node_names.at(uid);
}

bool TransitionsModel::updateCutRange()
{
  int start = 0;
  int end = 0;
  if (rowCount() > 0) {
    const int64_t first = origin().count();
    // In microseconds from the origin; the division by 1000 comes in the comparison below.
    const int64_t end_ms = (_start_time + _duration).count() - first;
    const auto rows = std::views::iota(0, rowCount());
    // Both binary searches rely on time order. The second starts where the first ended, so the
    // span's end is never before its start.
    const auto begin =
        std::ranges::partition_point(rows, [&](int row) { return rowAt(row).timestamp < _start_time; });
    // Inside while the row's whole millisecond is not past the range end's.
    const auto last = std::ranges::partition_point(begin, rows.end(), [&](int row) {
      // With a range end at offset 5,200, a row at 5,999 is inside (5 <= 5) and one at 6,000 is
      // outside.
      return (rowAt(row).timestamp.count() - first) / 1000 <= end_ms / 1000;
    });
    start = int(begin - rows.begin());
    end = int(last - rows.begin());
  }
  if (start == _start_index && end == _end_index) {
    return false;
  }
  _start_index = start;
  _end_index = end;
  return true;
}

// Returns by value, because a log read in place has no stored TransitionRow: it is put together
// from the log entry and the status byte at the same position.
TransitionsModel::TransitionRow TransitionsModel::rowAt(int row) const
{
  if (!_log) {
    return _transitions[size_t(row)];
  }
  const virelle::LogTransition& transition = (*_log)[size_t(row)];
  return {transition.timestamp, transition.node_uid, transition.status, NodeStatus(_log_previous[size_t(row)])};
}

void TransitionsModel::copyLogRows()
{
  if (!_log) {
    return;
  }
  _transitions.reserve(_transitions.size() + _log->size());
  // Rows keep their numbers and contents, so no view needs telling. The log is released only after
  // the loop, since rowAt() reads from it until then.
  for (int row = 0; row < int(_log->size()); row++) {
    _transitions.push_back(rowAt(row));
  }
  _log.reset();
  _log_previous = {};
}
