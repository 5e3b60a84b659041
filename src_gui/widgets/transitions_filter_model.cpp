/*
 * Presents the rows of a transitions table that pass a word filter, an idle filter and a time
 * range, in their source order. With no filter in force the flag _all is set and rows map one to
 * one; otherwise _rows lists the accepted source rows in ascending order, and the binary searches
 * depend on that order. A changed filter goes through refilter, which rebuilds the list, while
 * inserted source rows are judged and merged in place. Name verdicts are remembered per uid until
 * the next rebuild.
 */
#include "widgets/transitions_filter_model.h"

#include <algorithm>

#include <QDebug>
#include <QElapsedTimer>

// Splits at spaces: "move -arm" gives "move" to filterIn and "arm" to filterOut. Words are
// appended, so the caller empties both lists first.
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
  : QAbstractProxyModel(parent), _source(source)
{
  setSourceModel(source);
  // One entry for each 16-bit uid, so a uid indexes it directly. -1 means not judged yet, 0
  // rejected, 1 accepted.
  _name_verdicts.assign(size_t(UINT16_MAX) + 1, -1);
  // Passing through, the rows are announced before they are there; filtered,
  // only once they can be judged.
  connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
          [this](const QModelIndex& parent, int first, int last) {
            if (!parent.isValid() && _all) {
              beginInsertRows({}, first, last);
            }
          });
  connect(source, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int last) {
    if (!parent.isValid()) {
      onRowsInserted(first, last);
    }
  });
  // The table drops its rows only all at once, but a removal is followed too.
  const auto begin_reset = [this] { beginResetModel(); };
  // The rows are rebuilt between the two reset calls, so views never read the old mapping against
  // the changed source.
  const auto end_reset = [this] {
    rebuildRows();
    endResetModel();
  };
  connect(source, &QAbstractItemModel::modelAboutToBeReset, this, begin_reset);
  connect(source, &QAbstractItemModel::modelReset, this, end_reset);
  connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this, begin_reset);
  connect(source, &QAbstractItemModel::rowsRemoved, this, end_reset);
  connect(source, &QAbstractItemModel::dataChanged, this, &TransitionsFilterModel::onDataChanged);
}

void TransitionsFilterModel::setFilter(QString text)
{
  QElapsedTimer timer;
  timer.start();
  // An unchanged text returns early and spares a pass over the whole table.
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
  // The range goes to the source even while the time filter is off. A new cut then leaves the
  // shown rows alone, and refiltering is needed only when the filter is switched or its cut moves
  // while it is on.
  const bool cut_changed = _source->setTimeRange(start, duration);
  if (_time_filter != enabled || (enabled && cut_changed)) {
    _time_filter = enabled;
    refilter();
  }
}

QModelIndex TransitionsFilterModel::index(int row, int column, const QModelIndex& parent) const
{
  if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) {
    return {};
  }
  return createIndex(row, column);
}

QModelIndex TransitionsFilterModel::parent(const QModelIndex&) const
{
  return {};
}

int TransitionsFilterModel::rowCount(const QModelIndex& parent) const
{
  if (parent.isValid()) {
    return 0;
  }
  return _all ? _source->rowCount() : int(_rows.size());
}

int TransitionsFilterModel::columnCount(const QModelIndex& parent) const
{
  return parent.isValid() ? 0 : _source->columnCount();
}

bool TransitionsFilterModel::hasChildren(const QModelIndex& parent) const
{
  return !parent.isValid() && rowCount() > 0 && columnCount() > 0;
}

QVariant TransitionsFilterModel::headerData(int section, Qt::Orientation orientation, int role) const
{
  // Vertical sections are translated so that a row keeps its source header: with _rows {2, 5, 9},
  // section 1 asks for the header of source row 5. Columns are the same on both sides and need no
  // translation.
  if (orientation == Qt::Vertical && section >= 0 && section < rowCount()) {
    section = sourceRow(section);
  }
  return _source->headerData(section, orientation, role);
}

QModelIndex TransitionsFilterModel::mapToSource(const QModelIndex& proxyIndex) const
{
  if (!proxyIndex.isValid() || proxyIndex.model() != this) {
    return {};
  }
  return _source->index(sourceRow(proxyIndex.row()), proxyIndex.column());
}

QModelIndex TransitionsFilterModel::mapFromSource(const QModelIndex& sourceIndex) const
{
  if (!sourceIndex.isValid() || sourceIndex.model() != _source) {
    return {};
  }
  if (_all) {
    return index(sourceIndex.row(), sourceIndex.column());
  }
  // lower_bound finds the first entry not below the row, which may be a different one: in {2, 5,
  // 9}, row 5 gives position 1, while row 6 lands on 9 and counts as hidden.
  const auto found = std::lower_bound(_rows.begin(), _rows.end(), sourceIndex.row());
  if (found == _rows.end() || *found != sourceIndex.row()) {
    return {};
  }
  return index(int(found - _rows.begin()), sourceIndex.column());
}

bool TransitionsFilterModel::filtering() const
{
  return _hide_idle || _time_filter || !_filter_in.isEmpty() || !_filter_out.isEmpty();
}

// All active filters must agree. The name test comes last, as it may have to search text.
bool TransitionsFilterModel::filterAcceptsRow(int source_row) const
{
  const TransitionsModel::FullRow row = _source->getFullRow(source_row);
  if (_hide_idle && row.status == BT::NodeStatus::IDLE) {
    return false;
  }
  if (_time_filter) {
    const auto [start, end] = _source->cutRange();
    // The cut is half open and counts source rows: with (10, 20), rows 10 to 19 stay.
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
  // A reference into the cache, so the assignment below stores the verdict. Rows with the same uid
  // share one text search, which holds only as long as their name stays the same.
  int8_t& verdict = _name_verdicts[row.uid];
  if (verdict < 0) {
    const auto contains = [&](const QString& word) { return row.name->contains(word, Qt::CaseInsensitive); };
    // Every plain word must occur in the name and no excluded word may, regardless of case.
    verdict = std::all_of(_filter_in.begin(), _filter_in.end(), contains) &&
              std::none_of(_filter_out.begin(), _filter_out.end(), contains);
  }
  return verdict;
}

void TransitionsFilterModel::refilter()
{
  // Rebuilds the mapping in one pass; an incremental update would remove the
  // hidden rows one stretch at a time, which is quadratic over a large table.
  emit layoutAboutToBeChanged();
  // Persistent indexes, such as those of a selection, are taken to source rows while the old
  // mapping still stands, then back through the new one. Those whose row is now hidden become
  // invalid. Both lists keep the same order, as changePersistentIndexList pairs them by position.
  const QModelIndexList before = persistentIndexList();
  QModelIndexList sources;
  for (const QModelIndex& index : before) {
    sources << mapToSource(index);
  }
  rebuildRows();
  QModelIndexList after;
  for (const QModelIndex& source : sources) {
    after << mapFromSource(source);
  }
  changePersistentIndexList(before, after);
  emit layoutChanged();
}

void TransitionsFilterModel::rebuildRows()
{
  // Judged anew: after a reset a uid may stand for another node, or the
  // names may have switched between full and short while the table was empty.
  _name_verdicts.assign(size_t(UINT16_MAX) + 1, -1);
  _rows.clear();
  _all = !filtering();
  if (_all) {
    // Passing through needs no list, so its memory is given back too.
    _rows.shrink_to_fit();
    return;
  }
  for (int row = 0, count = _source->rowCount(); row < count; row++) {
    if (filterAcceptsRow(row)) {
      _rows.push_back(row);
    }
  }
}

void TransitionsFilterModel::onRowsInserted(int first, int last)
{
  // Closes the beginInsertRows made when the source announced these rows.
  if (_all) {
    endInsertRows();
    return;
  }
  // The shown rows after the new ones move down with them.
  const auto at = std::lower_bound(_rows.begin(), _rows.end(), first);
  // Needed even if no new row passes, or the later entries would point at the wrong source rows.
  // With {2, 5, 9} and rows 4 to 5 inserted, the list becomes {2, 7, 11}; if row 4 passes, it goes
  // in at position 1.
  for (auto row = at; row != _rows.end(); ++row) {
    *row += last - first + 1;
  }
  // Judged before beginInsertRows, which has to be told the exact number of rows.
  std::vector<int> passed;
  for (int row = first; row <= last; row++) {
    if (filterAcceptsRow(row)) {
      passed.push_back(row);
    }
  }
  if (passed.empty()) {
    return;
  }
  const int position = int(at - _rows.begin());
  beginInsertRows({}, position, position + int(passed.size()) - 1);
  _rows.insert(_rows.begin() + position, passed.begin(), passed.end());
  endInsertRows();
}

void TransitionsFilterModel::onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                           const QList<int>& roles)
{
  if (_all) {
    emit dataChanged(index(topLeft.row(), topLeft.column()), index(bottomRight.row(), bottomRight.column()), roles);
  } else {
    // Narrows the source range to the shown rows within it: for {2, 5, 9} and a change of rows 3
    // to 9, proxy rows 1 to 2 are reported. A change that touches hidden rows only is not passed
    // on.
    const auto from = std::lower_bound(_rows.begin(), _rows.end(), topLeft.row());
    const auto to = std::upper_bound(from, _rows.end(), bottomRight.row());
    if (from != to) {
      emit dataChanged(index(int(from - _rows.begin()), topLeft.column()),
                       index(int(to - _rows.begin()) - 1, bottomRight.column()), roles);
    }
  }
  // A change of the shown names (full or short) judges every row again at
  // once when words are in force.
  const bool words = !_filter_in.isEmpty() || !_filter_out.isEmpty();
  // True when the changed columns include column 1. The rebuild also drops the remembered
  // verdicts, which were made on the former names.
  if (words && topLeft.column() <= 1 && bottomRight.column() >= 1) {
    refilter();
  }
}
