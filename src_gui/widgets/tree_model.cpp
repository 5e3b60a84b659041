/*
 * Keeps the check boxes of a tree list as plain flags and adds the tree's identity to a drag. For
 * cells that isCheckCell accepts, flags, data and setData translate between Qt's check role and
 * the CHECKED role; everything else goes to the base class. mimeData relies on storedTreeId, which
 * needs the root row.
 */
#include "widgets/tree_model.h"

#include "data_controller.h"
#include "utils/tree_id_mime.h"
#include "widgets/trees_widget.h"

TreeModel::TreeModel(int columns, QObject* parent) : QStandardItemModel(0, columns, parent) {}

bool TreeModel::isCheckCell(const QModelIndex& index) const
{
  return index.isValid() && index.column() == 1 && index.data(TreesWidget::IS_TREE).toBool();
}

Qt::ItemFlags TreeModel::flags(const QModelIndex& index) const
{
  const Qt::ItemFlags base = QStandardItemModel::flags(index);
  return isCheckCell(index) ? base | Qt::ItemIsUserCheckable : base;
}

QVariant TreeModel::data(const QModelIndex& index, int role) const
{
  if (role == Qt::CheckStateRole && isCheckCell(index)) {
    // A cell whose flag was never set reads as false, so new boxes start unchecked.
    return QStandardItemModel::data(index, TreesWidget::CHECKED).toBool() ? Qt::Checked : Qt::Unchecked;
  }
  return QStandardItemModel::data(index, role);
}

bool TreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
  if (role == Qt::CheckStateRole && isCheckCell(index)) {
    // Stored as a flag: true when checked.
    return QStandardItemModel::setData(index, value.toInt() == Qt::Checked, TreesWidget::CHECKED);
  }
  return QStandardItemModel::setData(index, value, role);
}

QMimeData* TreeModel::mimeData(const QModelIndexList& indexes) const
{
  QMimeData* data = QStandardItemModel::mimeData(indexes);
  // Without a root storedTreeId would follow a null pointer, so the drag then carries the base
  // class's data alone.
  if (!data || indexes.isEmpty() || !_root_node) {
    return data;
  }
  const QModelIndex& tree = indexes.first();
  // The tree name as the variant the item holds.
  data->setData(kTreeIdMimeType, TreeIdMimeData(storedTreeId(tree).filePath, tree.data(TreesWidget::FULLPATH)));
  return data;
}

TreeID TreeModel::storedTreeId(const QModelIndex& tree) const
{
  // Callers check _root_node first; it is not tested here.
  return DataController::documentTreeId(_root_node->data(TreesWidget::FULLPATH).toString(),
                                        tree.data(TreesWidget::FULLPATH).toString());
}
