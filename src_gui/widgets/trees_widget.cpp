/*
 * Fills and reads the list of trees. A root has to be added before its trees, and a parent tree
 * before its children, since addTree looks the parent up in _treesItem, the map from full path to
 * the item in column 0. That map, the model's rows and _root_node describe the same items and are
 * reset together by clear. User actions leave as signals: a changed check box, or a double click
 * with the tree's stored id.
 */
#include "widgets/trees_widget.h"

#include <functional>

#include <QDebug>
#include <QFileInfo>
#include <QFont>
#include <QHeaderView>

#include "ui_trees_widget.h"
#include "widgets/tree_model.h"

namespace {

QFont ItemFont(const QFont& base, int weight)
{
  QFont font = base;
  font.setWeight(QFont::Weight(weight));
  font.setPointSize(10);
  return font;
}

}  // namespace

TreesWidget::TreesWidget(bool selectableTrees, QWidget* parent)
  : QWidget(parent), ui(std::make_unique<Ui::TreesWidget>())
{
  ui->setupUi(this);
  ui->treeView->setExpandsOnDoubleClick(false);
  // The column count records the mode: addRoot and addTree test it to decide whether a row needs a
  // check cell.
  _model = new TreeModel(selectableTrees ? 2 : 1, this);
  ui->treeView->setModel(_model);
  ui->treeView->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  connect(_model, &QStandardItemModel::dataChanged, this,
          [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
            // Matches the role under which TreeModel::setData stores a check; changes of other
            // roles are not announced.
            if (roles.contains(CHECKED)) {
              emit selectedTreesChanged();
            }
          });
}

TreesWidget::~TreesWidget() = default;

void TreesWidget::addRoot(const QString& fullpath)
{
  const QFileInfo file(fullpath);
  auto* root = new QStandardItem(file.isFile() ? file.fileName() : fullpath);
  root->setToolTip(fullpath);
  root->setData(fullpath, FULLPATH);
  root->setFont(ItemFont(root->font(), 700));
  root->setFlags(root->flags() & ~(Qt::ItemIsDragEnabled | Qt::ItemIsSelectable));
  QList<QStandardItem*> row{root};
  if (_model->columnCount() == 2) {
    auto* cell = new QStandardItem;
    cell->setFont(root->font());
    // Same flags as the title, so the root row cannot be selected or dragged by its second cell
    // either.
    cell->setFlags(root->flags());
    row << cell;
  }
  _model->appendRow(row);
  // Replaces an earlier root: later trees without a listed parent go under this one, and
  // selectedTrees walks only this one.
  _model->_root_node = root;
}

void TreesWidget::addTree(const QString& treeName, const QString& treeFullpath, const QString& treeParentFullpath)
{
  if (_treesItem.contains(treeFullpath)) {
    return;
  }
  // An unknown parent path falls back to the root, so a child added before its parent stays at the
  // top level.
  QStandardItem* parent = _treesItem.value(treeParentFullpath, _model->_root_node);
  if (!parent) {
    qWarning() << "Tree" << treeFullpath << "not listed: the list has no root yet";
    return;
  }
  // The full path "Main/Door/Open" is shown as "Open".
  auto* tree = new QStandardItem(treeFullpath.split('/').last());
  QList<QStandardItem*> row{tree};
  if (_model->columnCount() == 2) {
    row << new QStandardItem;
  }
  // Both cells carry the roles: the check box logic reads IS_TREE in column 1, and selectedTrees
  // takes FULLPATH from there.
  for (QStandardItem* cell : row) {
    cell->setData(true, IS_TREE);
    cell->setData(treeName, NAME);
    cell->setData(treeFullpath, FULLPATH);
    cell->setFont(ItemFont(cell->font(), 400));
  }
  parent->appendRow(row);
  _treesItem.insert(treeFullpath, tree);
  // Every row is kept expanded: the parent's ancestors already are, so the
  // parent is all that opens (expanding the whole view per tree is quadratic).
  ui->treeView->expand(parent->index());
}

void TreesWidget::clear()
{
  _model->removeRows(0, _model->rowCount());
  // Removing the rows deleted the items, so this pointer and the map's values would dangle if they
  // were kept.
  _model->_root_node = nullptr;
  _treesItem.clear();
}

QStringList TreesWidget::selectedTrees() const
{
  QStringList trees;
  if (!_model->_root_node) {
    return trees;
  }
  // Lists a checked tree before its checked descendants. In a one-column list child(row, 1) is
  // null, so nothing is collected. Child rows hang on column 0 only.
  const std::function<void(const QStandardItem*)> walk = [&](const QStandardItem* parent) {
    for (int row = 0; row < parent->rowCount(); row++) {
      const QStandardItem* check = parent->child(row, 1);
      if (check && check->data(CHECKED).toBool()) {
        trees << check->data(FULLPATH).toString();
      }
      walk(parent->child(row, 0));
    }
  };
  walk(_model->_root_node);
  return trees;
}

void TreesWidget::setCheckboxesVisible(bool visible)
{
  // Hiding leaves the stored checks alone; selectedTrees still returns them.
  ui->treeView->setColumnHidden(1, !visible);
}

void TreesWidget::on_treeView_doubleClicked(const QModelIndex& index)
{
  if (!index.isValid() || !index.data(IS_TREE).toBool() || !_model->_root_node) {
    return;
  }
  emit treeShowRequested(_model->storedTreeId(index));
  // Queued: the release that ends the double click would select the row again.
  QMetaObject::invokeMethod(ui->treeView, &QTreeView::clearSelection, Qt::QueuedConnection);
}
