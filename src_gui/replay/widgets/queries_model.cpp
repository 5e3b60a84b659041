/*
 * Presents a vector of shared query objects as a table and lets the view toggle, add, remove and
 * reorder them. The cells are read straight from the query objects, and ticking a check box writes
 * into the same object, so whoever else holds the query sees the change. A drag carries its source
 * row as a custom format, and a drop ends in the same move() that other callers use. Row changes
 * are bracketed by the begin and end calls of the Qt model, which keep the view's indexes in step
 * with the vector.
 */
#include "replay/widgets/queries_model.h"

#include <algorithm>

#include <QDataStream>
#include <QFont>
#include <QIODevice>
#include <QMimeData>

namespace {

const char* const kSourceRow = "source_row";

// The view's owner addresses these columns by literal numbers, for its section sizes and the
// colour button, so a changed order must be changed there too.
enum Column
{
  kVisible = 0,
  kType = 1,
  kFilter = 2,
  kColor = 3,
  kColumnCount = 4,
};

QString Summary(const virelle::LogQuery& query)
{
  // arg() fills the lowest-numbered marker left, so the gap between %0 and %2 does no harm. The
  // duration is divided by 1000 as an integer: a count of 1999 shows as 1.
  return QString("- Type: %0\n- Total Time in RUNNING state: %2 Milliseconds\n"
                 "- Number of Successes: %3\n- Number of Failures: %4")
      .arg(QString::fromStdString(query.info.typeStr()))
      .arg(query.results.running_duration.count() / 1000)
      .arg(query.results.success_count)
      .arg(query.results.failure_count);
}

}  // namespace

QueriesModel::QueriesModel(QObject* parent) : QAbstractTableModel(parent) {}

int QueriesModel::rowCount(const QModelIndex& parent) const
{
  return parent.isValid() ? 0 : int(_queries.size());
}

int QueriesModel::columnCount(const QModelIndex& parent) const
{
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant QueriesModel::data(const QModelIndex& index, int role) const
{
  const auto query = this->query(index);
  if (!query) {
    return {};
  }
  // The check box column answers just these two roles; returning here keeps the summary tooltip
  // below to the other columns.
  if (index.column() == kVisible) {
    if (role == Qt::CheckStateRole) {
      return query->visible ? Qt::Checked : Qt::Unchecked;
    }
    if (role == Qt::ToolTipRole) {
      return query->visible ? "Shows the results in the timeline\nToggle the checkbox to hide"
                            : "Toggle the checkbox to show the results in the timeline";
    }
    return {};
  }
  if (role == Qt::ToolTipRole) {
    return Summary(*query);
  }
  if (index.column() == kType && role == Qt::DisplayRole) {
    return QString::fromStdString(query->info.typeChar());
  }
  if (index.column() == kType && role == Qt::FontRole) {
    QFont font;
    font.setBold(true);
    return font;
  }
  if (index.column() == kFilter && role == Qt::DisplayRole) {
    return QString::fromStdString(query->info.filter);
  }
  return {};
}

bool QueriesModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
  const auto query = this->query(index);
  // Everything but the check box goes to the base class, which changes nothing and returns false.
  if (!query || index.column() != kVisible || role != Qt::CheckStateRole) {
    return QAbstractTableModel::setData(index, value, role);
  }
  query->visible = value.toInt() == Qt::Checked;
  // The role list matters: the query builder listens for the check state role to announce that the
  // queries changed.
  emit dataChanged(index, index, {Qt::CheckStateRole});
  return true;
}

QVariant QueriesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
  // The bounds check also guards the tips array below. An empty answer for the vertical header
  // replaces the row numbers that the base class would give.
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) {
    return {};
  }
  if (role == Qt::DisplayRole) {
    return section == kFilter ? "Filter" : "";
  }
  if (role == Qt::ToolTipRole) {
    static const char* const tips[kColumnCount] = {
        "Show the results in the timeline", "Filter type:\nT for Node Type,\nN for Instance Name",
        "Filter content", "Color in the timeline"};
    return tips[section];
  }
  return {};
}

QStringList QueriesModel::mimeTypes() const
{
  return QAbstractTableModel::mimeTypes() << kSourceRow;
}

QMimeData* QueriesModel::mimeData(const QModelIndexList& indexes) const
{
  QMimeData* data = QAbstractTableModel::mimeData(indexes);
  if (data && !indexes.isEmpty()) {
    QByteArray row;
    QDataStream stream(&row, QIODevice::WriteOnly);
    // Written as a fixed 32-bit integer because dropMimeData() reads back the same type.
    stream << qint32(indexes.first().row());
    data->setData(kSourceRow, row);
  }
  return data;
}

bool QueriesModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                   const QModelIndex& parent) const
{
  // Qt passes a valid parent when the drop lands on a cell, so rows can be dropped between rows or
  // on the empty area, not onto another row.
  return data->hasFormat(kSourceRow) && !parent.isValid();
}

bool QueriesModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                const QModelIndex& parent)
{
  if (!canDropMimeData(data, action, row, column, parent)) {
    return false;
  }
  QDataStream stream(data->data(kSourceRow));
  qint32 source = 0;
  stream >> source;
  if (stream.status() != QDataStream::Ok) {
    return false;
  }
  // Qt gives row -1 for a drop on the empty area, which counts as the gap after the last row. The
  // target is a gap in the table before the move; taking the source out shifts later gaps up by
  // one. Dragging row 0 to the gap before row 2 thus ends at row 1, and dropping the last row at
  // the end changes nothing.
  const int target = row == -1 ? rowCount() : row;
  const int destination = source < target ? target - 1 : target;
  if (destination == source || source < 0 || source >= rowCount()) {
    return false;
  }
  move(source, destination);
  return true;
}

Qt::DropActions QueriesModel::supportedDropActions() const
{
  return Qt::MoveAction;
}

Qt::ItemFlags QueriesModel::flags(const QModelIndex& index) const
{
  if (!index.isValid()) {
    return Qt::NoItemFlags;
  }
  Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  if (index.column() != kColor) {
    flags |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
  }
  if (index.column() == kVisible) {
    flags |= Qt::ItemIsUserCheckable;
  }
  return flags;
}

void QueriesModel::clear()
{
  beginResetModel();
  _queries.clear();
  endResetModel();
}

int QueriesModel::addQuery(std::shared_ptr<virelle::LogQuery> query)
{
  const int row = rowCount();
  beginInsertRows(QModelIndex(), row, row);
  updateOrders();
  query->order = row;
  _queries.push_back(std::move(query));
  endInsertRows();
  return row;
}

std::shared_ptr<virelle::LogQuery> QueriesModel::query(const QModelIndex& index) const
{
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) {
    return nullptr;
  }
  return _queries[size_t(index.row())];
}

void QueriesModel::move(int from, int to)
{
  if (from < 0 || to < 0 || from >= rowCount() || to >= rowCount() || from == to) {
    return;
  }
  // Qt wants the gap before which the row lands, counted before the move, so a downward move names
  // the row after its destination.
  beginMoveRows(QModelIndex(), from, from, QModelIndex(), from < to ? to + 1 : to);
  // The rows between shift by one; each order stays with its row.
  const auto first = _queries.begin() + std::min(from, to);
  const auto last = _queries.begin() + std::max(from, to) + 1;
  std::vector<int> orders;
  for (auto it = first; it != last; ++it) {
    orders.push_back((*it)->order);
  }
  // With rows A, B, C, move(0, 2) rotates left by one to B, C, A, and move(2, 0) rotates right by
  // one to C, A, B.
  if (from < to) {
    std::rotate(first, first + 1, last);
  } else {
    std::rotate(first, last - 1, last);
  }
  // Done before endMoveRows(), so that whoever hears of the move reads the new orders.
  for (size_t i = 0; i < orders.size(); i++) {
    first[std::ptrdiff_t(i)]->order = orders[i];
  }
  endMoveRows();
}

int QueriesModel::remove(const QModelIndex& index)
{
  const auto removed = query(index);
  if (!removed) {
    return -1;
  }
  beginRemoveRows(QModelIndex(), index.row(), index.row());
  _queries.erase(_queries.begin() + index.row());
  endRemoveRows();
  return removed->info.uid;
}

// Closes the gaps that remove() leaves. After removing the middle of orders 0, 1, 2 the rest hold
// 0 and 2; without renumbering, the next query added would get a second 2.
void QueriesModel::updateOrders()
{
  for (size_t row = 0; row < _queries.size(); row++) {
    _queries[row]->order = int(row);
  }
}

