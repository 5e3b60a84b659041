/*
 * Shows the shared model through a filter proxy and turns double-clicks, menu entries and buttons
 * into request signals. The view works with proxy indexes, so sourceItem() maps them back before a
 * row's roles are read, and selectModel() maps the other way. The roles decide which requests a
 * row offers. The request connections are made only in setupEditConnections(), so a derived widget
 * such as NodeModelsPopup can leave them out and give the double-click another meaning.
 */
#include "editor/widgets/nodemodels_widget.h"

#include <QIcon>
#include <QMenu>

#include "editor/widgets/nodes_tree_model.h"
#include "ui_nodemodels_widget.h"
#include "utils/filter_model.h"

NodeModelsWidget::NodeModelsWidget(NodesTreeModel* model, QWidget* parent)
  : QWidget(parent), ui(std::make_unique<Ui::NodeModelsWidget>()), _model(model), _proxy(new FilterModel(this))
{
  ui->setupUi(this);
  _proxy->setSourceModel(_model);
  ui->treeView->setModel(_proxy);
  ui->treeView->setContextMenuPolicy(Qt::CustomContextMenu);
  // Must follow setModel(), because the view forgets which rows are expanded when it gets a model.
  ui->treeView->expandAll();
}

// Defined here, where Ui::NodeModelsWidget is a complete type, as unique_ptr needs to delete it.
NodeModelsWidget::~NodeModelsWidget() = default;

void NodeModelsWidget::setupEditConnections()
{
  connect(ui->treeView, &QWidget::customContextMenuRequested, this, &NodeModelsWidget::onCustomMenu);
  connect(ui->treeView, &QAbstractItemView::doubleClicked, this, &NodeModelsWidget::onTreeViewEditRequest);
  connect(ui->buttonImport, &QPushButton::clicked, this, &NodeModelsWidget::importModelRequested);
  // The empty type leaves the category open, while the menu of a category row sends that
  // category's name.
  connect(ui->buttonCustomModel, &QPushButton::clicked, this, [this] { emit createCustomModelRequested(QString()); });
}

void NodeModelsWidget::selectModel(const QString& modelName)
{
  for (int type = 0; type < _model->rowCount(); type++) {
    const QStandardItem* category = _model->item(type);
    for (int row = 0; row < category->rowCount(); row++) {
      const QStandardItem* item = category->child(row);
      if (item->data(NodesTreeModel::ModelNameID).toString() == modelName) {
        // A row that the filter hides has no counterpart in the proxy, so the view then ends up
        // without a current row.
        ui->treeView->setCurrentIndex(_proxy->mapFromSource(item->index()));
        return;
      }
    }
  }
}

std::set<QString> NodeModelsWidget::getExistingSubtrees() const
{
  std::set<QString> names;
  // Without the recursive flag only top-level rows are searched, so a model that is itself named
  // "SubTree" cannot be taken for the category.
  const QList<QStandardItem*> found = _model->findItems("SubTree");
  if (!found.isEmpty()) {
    for (int row = 0; row < found.first()->rowCount(); row++) {
      names.insert(found.first()->child(row)->text());
    }
  }
  return names;
}

void NodeModelsWidget::fillContextMenu(QMenu& menu, const QModelIndex& index)
{
  const QStandardItem* item = sourceItem(index);
  if (!item) {
    return;
  }
  // Only model rows have a valid parent; category rows go on to the entries at the end. A built-in
  // model that is not editable gets "View..." and "Duplicate...", an editable subtree only
  // "Edit...".
  if (index.parent().isValid()) {
    const QString name = item->data(NodesTreeModel::ModelNameID).toString();
    const bool editable = item->data(NodesTreeModel::ModelEditable).toBool();
    const bool builtin = item->data(NodesTreeModel::ModelBuiltin).toBool();
    const bool subtree = item->parent()->text() == "SubTree";

    if (editable) {
      // The entries capture the name by value rather than the item, so they do not depend on the
      // row still existing.
      connect(menu.addAction(QIcon(":/resources/icons_svg/pencil-2.svg"), "Edit..."), &QAction::triggered, this,
              [this, name] { emit editModelRequested(name); });
    } else {
      connect(menu.addAction("View..."), &QAction::triggered, this, [this, name] { emit viewModelRequested(name); });
    }
    if (!subtree) {
      connect(menu.addAction(QIcon(":/resources/icons_svg/copy.svg"), "Duplicate..."), &QAction::triggered, this,
              [this, name] { emit cloneModelRequested(name); });
    }
    if (!subtree && !builtin) {
      menu.addSeparator();
      connect(menu.addAction(QIcon(":/resources/icons_svg/delete_bin.svg"), "Remove"), &QAction::triggered, this,
              [this, name] { emit removeModelRequested(name); });
    }
    return;
  }

  const QString category = item->text();
  if (category == "SubTree") {
    connect(menu.addAction(QIcon(":/resources/icons_svg/tree-delete.svg"), "Remove orphans"), &QAction::triggered,
            this, &NodeModelsWidget::removeSubtreeOrphansRequested);
  } else {
    connect(menu.addAction(QIcon(":/resources/icons_svg/note_add.svg"), "Add " + category + " Model"),
            &QAction::triggered, this, [this, category] { emit createCustomModelRequested(category); });
  }
}

void NodeModelsWidget::on_leFilter_textChanged(const QString& text)
{
  _proxy->setFilter(text);
}

void NodeModelsWidget::onTreeViewEditRequest(const QModelIndex& index)
{
  const QStandardItem* item = sourceItem(index);
  const QString name = item ? item->data(NodesTreeModel::ModelNameID).toString() : QString();
  // Covers a null item as well as a category row, so `item` can be used below.
  if (name.isEmpty()) {
    return;
  }
  if (item->data(NodesTreeModel::ModelEditable).toBool()) {
    emit editModelRequested(name);
  } else {
    emit viewModelRequested(name);
  }
}

void NodeModelsWidget::onCustomMenu(QPoint pos)
{
  const QModelIndex index = ui->treeView->indexAt(pos);
  if (!index.isValid()) {
    return;
  }
  // A scroll area reports this position in the coordinates of its viewport, not of the whole view,
  // so the viewport has to map it.
  const QPoint global = ui->treeView->viewport()->mapToGlobal(pos);
  QMenu menu(this);
  fillContextMenu(menu, index);
  if (!menu.isEmpty()) {
    menu.exec(global);
  }
}

QStandardItem* NodeModelsWidget::sourceItem(const QModelIndex& index) const
{
  // An invalid index stays invalid through the mapping and gives null, which the callers check.
  return _model->itemFromIndex(_proxy->mapToSource(index));
}
