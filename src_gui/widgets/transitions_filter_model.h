#pragma once

#include <cstdint>
#include <vector>

#include <QSortFilterProxyModel>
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
// first.
class TransitionsFilterModel : public QSortFilterProxyModel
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

protected:
  bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

private:
  // Every row judged anew in one pass.
  void refilter();
  bool nameAccepted(const TransitionsModel::FullRow& row) const;

  TransitionsModel* _source;
  bool _hide_idle = false;
  QString _filter;
  QStringList _filter_in;
  QStringList _filter_out;
  bool _time_filter = false;
  // The words' verdict on each uid's name (-1: not judged yet). A uid keeps
  // its name, so a table of many rows over few nodes is judged once per node.
  mutable std::vector<int8_t> _name_verdicts;
};
