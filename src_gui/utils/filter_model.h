#pragma once

#include <QSortFilterProxyModel>
#include <QString>

// A filter for tree views: shows a row when it, one of its ancestors or one of
// its descendants contains the filter text (ignoring case). Rows with fewer
// ancestors than the filter level are always shown.
class FilterModel : public QSortFilterProxyModel
{
  Q_OBJECT
public:
  explicit FilterModel(QObject* parent = nullptr);

  // Filters again at once.
  void setFilter(const QString& text);
  // Set before the model is used.
  void setFilterLevel(int level);

  // The display text of the source index contains the filter text.
  bool filterAccepted(const QModelIndex& index) const;

  QString filter;

protected:
  bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

private:
  int _filter_level = 1;
};
