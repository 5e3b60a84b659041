/*
 * Decides for a tree view which source rows stay visible. A new text invalidates the filter, upon
 * which the base class asks filterAcceptsRow() again; that looks up through the ancestors first
 * and then recursively down through the children.
 */
#include "utils/filter_model.h"

FilterModel::FilterModel(QObject* parent) : QSortFilterProxyModel(parent)
{
  setFilterKeyColumn(0);
}

void FilterModel::setFilter(const QString& text)
{
  filter = text;
  invalidateFilter();
}

void FilterModel::setFilterLevel(int level)
{
  // Does not filter again by itself, unlike setFilter().
  _filter_level = level;
}

bool FilterModel::filterAccepted(const QModelIndex& index) const
{
  return index.data(Qt::DisplayRole).toString().contains(filter, Qt::CaseInsensitive);
}

bool FilterModel::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const
{
  if (filter.isEmpty()) {
    return true;
  }
  int parent_level = 0;
  bool parent_accepted = false;
  for (QModelIndex parent = source_parent; parent.isValid(); parent = parent.parent()) {
    parent_level++;
    parent_accepted = parent_accepted || filterAccepted(parent);
  }
  // With level 1, a top-level row has 0 ancestors and shows regardless of the text; its child has
  // 1 and must pass the tests below.
  if (parent_accepted || parent_level < _filter_level) {
    return true;
  }

  const QModelIndex index = sourceModel()->index(source_row, filterKeyColumn(), source_parent);
  // A row that matches shows (and so do its children, through their ancestor),
  // also when its source reports children but holds none yet.
  if (filterAccepted(index)) {
    return true;
  }
  if (!sourceModel()->hasChildren(index)) {
    return false;
  }
  const int children = sourceModel()->rowCount(index);
  for (int row = 0; row < children; row++) {
    // The ancestors are known not to match and the level is reached, so a child passes only by its
    // own text or a descendant's.
    if (filterAcceptsRow(row, index)) {
      return true;
    }
  }
  return false;
}
