#pragma once

#include <QMimeData>
#include <QStandardItem>
#include <QStandardItemModel>

#include "utils/definitions.h"

// The item model of the tree list: column 0 holds the texts; the optional
// column 1 gives tree rows a check box whose state is kept under
// TreesWidget::CHECKED. Dragging a tree row writes "virelle/TreeID".
class TreeModel : public QStandardItemModel
{
public:
  TreeModel(int columns, QObject* parent = nullptr);

  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;

  // The TreeID the modes store the tree of a tree row under: the root's path,
  // "/" and the tree's full path, with the full path as tree name.
  TreeID storedTreeId(const QModelIndex& tree) const;

  // The root row added last, or null.
  QStandardItem* _root_node = nullptr;

private:
  bool isCheckCell(const QModelIndex& index) const;
};
