#pragma once

#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QTreeView>

#include "editor/widgets/nodes_tree_model.h"

// A few models in every category: built-in ones (not editable) and custom
// ones (editable).
inline void AddSampleModels(NodesTreeModel& model)
{
  model.addModel("Script", "Action", true, false);
  model.addModel("MoveBase", "Action", false, true);
  model.addModel("IsBatteryOk", "Condition", false, true);
  model.addModel("ScriptCondition", "Condition", true, false);
  model.addModel("Sequence", "Control", true, false);
  model.addModel("Fallback", "Control", true, false);
  model.addModel("PreCONDitioned", "Decorator", false, true);
  model.addModel("Inverter", "Decorator", true, false);
  model.addModel("Docking", "SubTree", false, true);
}

// What a view shows: "Category" for a top-level row, "Category/Model" for a
// model row, in order, expanded or not.
inline QStringList VisibleRows(const QAbstractItemModel& model, const QModelIndex& parent = {})
{
  QStringList rows;
  for (int row = 0; row < model.rowCount(parent); row++) {
    const QModelIndex index = model.index(row, 0, parent);
    const QString text = index.data().toString();
    rows << (parent.isValid() ? parent.data().toString() + "/" + text : text);
    rows << VisibleRows(model, index);
  }
  return rows;
}

// The view's row showing `text` ("Category" or "Category/Model").
inline QModelIndex ViewRow(const QTreeView& view, const QString& text)
{
  const QAbstractItemModel* model = view.model();
  const QStringList parts = text.split('/');
  for (int row = 0; row < model->rowCount(); row++) {
    const QModelIndex category = model->index(row, 0);
    if (category.data().toString() != parts[0]) {
      continue;
    }
    if (parts.size() == 1) {
      return category;
    }
    for (int child = 0; child < model->rowCount(category); child++) {
      const QModelIndex index = model->index(child, 0, category);
      if (index.data().toString() == parts[1]) {
        return index;
      }
    }
  }
  return {};
}
