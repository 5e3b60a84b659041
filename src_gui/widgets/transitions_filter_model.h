#pragma once

#include <cstdint>
#include <vector>

#include <QAbstractProxyModel>
#include <QString>
#include <QStringList>

#include "utils/transitions_model.h"

// Splits a filter text at spaces (empty parts dropped): a word that begins
// with "-" goes, without that character, to `filterOut`, any other word to
// `filterIn`. Appends to both lists.
void GetInOutFilters(const QString& filter, QStringList& filterIn, QStringList& filterOut);

// The rows of a transitions table that pass its filters: node-name words
// (the name column 1 shows, any case, anywhere in the name), transitions to
// IDLE hidden on request, and the model's cut range. Every filter is off at
// first. The table's rows keep their order; with every filter off they pass
// through one to one, so a large table costs nothing to show.
class TransitionsFilterModel : public QAbstractProxyModel
{
  Q_OBJECT
public:
  TransitionsFilterModel(TransitionsModel* source, QObject* parent = nullptr);

  // Filters again unless `text` is the filter in force; a slow one is logged.
  void setFilter(QString text);
  void setHideIdleStatus(bool hide);
  // Hands the range to the model and filters again when the rows it keeps may
  // have changed.
  void setTimeRange(bool enabled, Microseconds start, Microseconds duration);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
  QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;

private:
  // Whether any filter is on.
  bool filtering() const;
  bool filterAcceptsRow(int source_row) const;
  // Every row judged anew in one pass; persistent indexes (the current row,
  // the selection) follow their rows or end where a row is hidden.
  void refilter();
  void rebuildRows();
  bool nameAccepted(const TransitionsModel::FullRow& row) const;
  int sourceRow(int row) const { return _all ? row : _rows[size_t(row)]; }
  // The source rows [first, last] arrived: those that pass are shown.
  void onRowsInserted(int first, int last);
  void onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles);

  TransitionsModel* _source;
  bool _hide_idle = false;
  QString _filter;
  QStringList _filter_in;
  QStringList _filter_out;
  bool _time_filter = false;
  // Every source row shown as it is, or else the rows in `_rows`, ascending:
  // the mapping in force, which may be behind the filters while they change.
  bool _all = true;
  std::vector<int> _rows;
  // The words' verdict on each uid's name (-1: not judged yet). A uid keeps
  // its name, so a table of many rows over few nodes is judged once per node.
  mutable std::vector<int8_t> _name_verdicts;
};
