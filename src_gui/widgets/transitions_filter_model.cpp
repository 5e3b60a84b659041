#include "widgets/transitions_filter_model.h"

#include <algorithm>

#include <QDebug>
#include <QElapsedTimer>

void GetInOutFilters(const QString& filter, QStringList& filterIn, QStringList& filterOut)
{
  for (const QString& word : filter.split(' ', Qt::SkipEmptyParts)) {
    if (word.startsWith('-')) {
      filterOut << word.mid(1);
    } else {
      filterIn << word;
    }
  }
}

TransitionsFilterModel::TransitionsFilterModel(TransitionsModel* source, QObject* parent)
  : QSortFilterProxyModel(parent), _source(source)
{
  setSourceModel(source);
  setFilterKeyColumn(1);
  _name_verdicts.assign(size_t(UINT16_MAX) + 1, -1);
  // A change of the shown names (full or short) judges every row again at
  // once, when words are in force; the proxy's own reaction would update one
  // stretch of rows at a time.
  setDynamicSortFilter(false);
  connect(source, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
            const bool words = !_filter_in.isEmpty() || !_filter_out.isEmpty();
            if (words && topLeft.column() <= 1 && bottomRight.column() >= 1) {
              refilter();
            }
          });
}

void TransitionsFilterModel::setFilter(QString text)
{
  QElapsedTimer timer;
  timer.start();
  if (text == _filter) {
    return;
  }
  _filter = std::move(text);
  _filter_in.clear();
  _filter_out.clear();
  GetInOutFilters(_filter, _filter_in, _filter_out);
  refilter();
  if (timer.elapsed() > 100) {
    qInfo() << "Transition filter took: " << timer.elapsed() << "ms";
  }
}

void TransitionsFilterModel::setHideIdleStatus(bool hide)
{
  if (hide != _hide_idle) {
    _hide_idle = hide;
    refilter();
  }
}

void TransitionsFilterModel::setTimeRange(bool enabled, Microseconds start, Microseconds duration)
{
  const bool cut_changed = _source->setTimeRange(start, duration);
  if (_time_filter != enabled || (enabled && cut_changed)) {
    _time_filter = enabled;
    refilter();
  }
}

bool TransitionsFilterModel::filterAcceptsRow(int source_row, const QModelIndex&) const
{
  // With every filter off a large table is mapped without reading its rows.
  if (!_hide_idle && !_time_filter && _filter_in.isEmpty() && _filter_out.isEmpty()) {
    return true;
  }
  const TransitionsModel::FullRow row = _source->getFullRow(source_row);
  if (_hide_idle && row.status == BT::NodeStatus::IDLE) {
    return false;
  }
  if (_time_filter) {
    const auto [start, end] = _source->cutRange();
    if (source_row < start || source_row >= end) {
      return false;
    }
  }
  return nameAccepted(row);
}

bool TransitionsFilterModel::nameAccepted(const TransitionsModel::FullRow& row) const
{
  if (_filter_in.isEmpty() && _filter_out.isEmpty()) {
    return true;
  }
  int8_t& verdict = _name_verdicts[row.uid];
  if (verdict < 0) {
    const auto contains = [&](const QString& word) { return row.name->contains(word, Qt::CaseInsensitive); };
    verdict = std::all_of(_filter_in.begin(), _filter_in.end(), contains) &&
              std::none_of(_filter_out.begin(), _filter_out.end(), contains);
  }
  return verdict;
}

void TransitionsFilterModel::refilter()
{
  _name_verdicts.assign(size_t(UINT16_MAX) + 1, -1);
  // Rebuilds the mapping in one pass; an incremental update would remove the
  // hidden rows one stretch at a time, which is quadratic over a large table.
  invalidate();
}
