/*
 * Creates the fixed category rows and keeps the model rows below them in order. The constructor
 * registers each category in _typeNodes, where adding and removing look it up, so no category
 * appears later. The addModel() that takes a name builds and styles the item, then leaves its
 * placing to the one that takes an item.
 */
#include "editor/widgets/nodes_tree_model.h"

#include <QBrush>
#include <QFont>
#include <QIcon>
#include <QMimeData>
#include <QtDebug>

namespace {

void SetFont(QStandardItem* item, int weight)
{
  QFont font = item->font();
  font.setWeight(QFont::Weight(weight));
  font.setPointSize(10);
  item->setFont(font);
}

}  // namespace

NodesTreeModel::NodesTreeModel(QObject* parent) : QStandardItemModel(parent)
{
  for (const char* type : {"Action", "Condition", "Control", "Decorator", "SubTree"}) {
    auto* category = new QStandardItem(type);
    SetFont(category, 700);
    // Categories stay enabled but cannot be selected, dragged or renamed, so a selection holds
    // model rows only.
    category->setFlags(category->flags() & ~(Qt::ItemIsDragEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable));
    appendRow(category);
    _typeNodes.insert(type, category);
  }
}

void NodesTreeModel::addModel(const QString& modelName, const QString& type, bool isBuiltin, bool editable)
{
  auto* item = new QStandardItem(modelName);
  item->setData(modelName, ModelNameID);
  SetFont(item, 400);
  item->setData(editable, ModelEditable);
  item->setData(isBuiltin, ModelBuiltin);
  item->setForeground(QBrush(isBuiltin ? Qt::black : Qt::blue));
  if (editable) {
    item->setIcon(QIcon(":/resources/icons_svg/pencil-1.svg"));
  }
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  addModel(item, type);
}

void NodesTreeModel::addModel(QStandardItem* item, const QString& type)
{
  QStandardItem* category = _typeNodes.value(type);
  if (!category) {
    qWarning() << "Node model" << item->text() << "has the unknown category" << type;
    // The item belongs to this method from the call on, so the caller must not use it after a
    // refusal.
    delete item;
    return;
  }
  // The rows stay sorted: the item goes after every row that does not sort
  // after it, where a stable sort of the whole model would put it.
  int row = 0;
  for (int end = category->rowCount(); row < end;) {
    // Adding B to A, B, B, C: middle 2 is B, not greater, so row becomes 3; middle 3 is C, so end
    // becomes 3. The new B goes to row 3, behind its equals.
    const int middle = (row + end) / 2;
    if (*item < *category->child(middle)) {
      end = middle;
    }
    else {
      row = middle + 1;
    }
  }
  category->insertRow(row, item);
}

void NodesTreeModel::removeModel(const QString& modelName, const QString& type)
{
  QStandardItem* category = _typeNodes.value(type);
  if (!category) {
    return;
  }
  for (int row = 0; row < category->rowCount(); row++) {
    if (category->child(row)->data(ModelNameID).toString() == modelName) {
      // Deletes the item too, so pointers to it become invalid.
      category->removeRow(row);
      return;
    }
  }
}

QMimeData* NodesTreeModel::mimeData(const QModelIndexList& indexes) const
{
  auto* data = new QMimeData;
  if (!indexes.isEmpty() && indexes.first().parent().isValid()) {
    data->setData("ModelNameID", indexes.first().data(ModelNameID).toString().toUtf8());
  }
  return data;
}
