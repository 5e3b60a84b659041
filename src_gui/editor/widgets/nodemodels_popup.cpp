/*
 * Runs the palette as a blocking menu and reports the model the user picks. popup() stores the
 * tree, the parent node and the position before the menu opens, and requestNode() puts them into
 * nodeRequested when a double-click or Return picks a model. That signal also closes the menu,
 * which lets popup() return.
 */
#include "editor/widgets/nodemodels_popup.h"

#include <QKeyEvent>
#include <QStandardItem>
#include <QWidgetAction>

#include "editor/widgets/nodes_tree_model.h"
#include "ui_nodemodels_widget.h"
#include "utils/filter_model.h"

namespace {

// Shows the popup as the menu's entry without owning it. A widget action
// deletes its default widget when it goes, but this action goes with the menu,
// which the popup holds: the popup would be deleted from inside its own
// destructor. A menu hands its entries back (deleteWidget) when it goes.
class PopupAction : public QWidgetAction
{
public:
  PopupAction(QWidget* popup, QObject* parent) : QWidgetAction(parent), _popup(popup) {}

protected:
  QWidget* createWidget(QWidget* parent) override
  {
    _popup->setParent(parent);
    return _popup;
  }
  void deleteWidget(QWidget* widget) override
  {
    widget->hide();
    // Without a parent the popup is no longer a child of the menu, so the menu's destructor leaves
    // it alone.
    widget->setParent(nullptr);
  }

private:
  QWidget* _popup;
};

}  // namespace

// The menu member is declared before the action, so it is already constructed when the action
// takes it as its parent.
NodeModelsPopup::NodeModelsPopup(NodesTreeModel* model, QWidget* parent)
  : NodeModelsWidget(model, parent), _scene_model_action(new PopupAction(this, &_scene_model_menu))
{
  ui->editorFrame->hide();
  ui->treeView->setContextMenuPolicy(Qt::NoContextMenu);
  ui->treeView->setDragEnabled(false);
  _scene_model_menu.addAction(_scene_model_action);

  // First, so that the menu is closed before anyone else hears of the request.
  connect(this, &NodeModelsPopup::nodeRequested, &_scene_model_menu, &QMenu::close);
  connect(ui->treeView, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    const QStandardItem* item = sourceItem(index);
    // A category row holds no ModelNameID, so a double-click on it gives an empty name and no
    // request.
    const QString name = item ? item->data(NodesTreeModel::ModelNameID).toString() : QString();
    if (!name.isEmpty()) {
      requestNode(name);
    }
  });
}

void NodeModelsPopup::popup(TreeID treeId, QPoint pos, BtGraphics::NodeId outNodeId)
{
  // Cleared before resetView(), so that the scrolling works on the full list.
  ui->leFilter->clear();
  resetView();
  _requester_tree = std::move(treeId);
  _out_nodeId = outNodeId;
  _global_pos = pos;
  _scene_model_menu.exec(pos);
}

void NodeModelsPopup::keyPressEvent(QKeyEvent* event)
{
  const int key = event->key();
  QTreeView* view = ui->treeView;
  if (key == Qt::Key_Escape) {
    _scene_model_menu.close();
  } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    const QModelIndexList selected = view->selectionModel()->selectedIndexes();
    if (selected.size() == 1) {
      // Categories are not selectable, so the selected row is a model and its text is the model's
      // name.
      requestNode(selected.first().data(Qt::DisplayRole).toString());
    } else if (selected.isEmpty()) {
      // The first Return only selects; a second one then finds one selected row and requests it.
      selectOuterItem(false);
    }
  } else if (key == Qt::Key_Up || key == Qt::Key_Down) {
    if (ui->leFilter->hasFocus()) {
      if (view->currentIndex().isValid()) {
        view->scrollTo(view->currentIndex());
        view->setFocus();
      } else {
        selectOuterItem(key == Qt::Key_Up);
      }
    } else if (view->hasFocus()) {
      // Reached when the focused view passes the key on to its parent instead of using it.
      resetView();
    }
  }
}

void NodeModelsPopup::requestNode(const QString& modelName)
{
  emit nodeRequested(_requester_tree, modelName, _global_pos, _out_nodeId);
}

void NodeModelsPopup::resetView()
{
  // Clears the current index along with the selection; keyPressEvent() tests that index to choose
  // between resuming and starting at an end.
  ui->treeView->selectionModel()->clear();
  ui->treeView->scrollTo(_proxy->index(0, 0), QAbstractItemView::PositionAtTop);
  ui->leFilter->setFocus();
}

void NodeModelsPopup::selectOuterItem(bool last)
{
  QTreeView* view = ui->treeView;
  view->selectionModel()->clear();
  const int categories = _proxy->rowCount();
  for (int i = 0; i < categories; i++) {
    // With five categories and `last` set, the rows are tried as 4, 3, 2, 1, 0; one without
    // visible children is passed over.
    const QModelIndex category = _proxy->index(last ? categories - 1 - i : i, 0);
    const int children = _proxy->rowCount(category);
    if (children > 0) {
      const QModelIndex item = _proxy->index(last ? children - 1 : 0, 0, category);
      view->selectionModel()->setCurrentIndex(item, QItemSelectionModel::ClearAndSelect);
      view->scrollTo(item);
      view->setFocus();
      return;
    }
  }
}
