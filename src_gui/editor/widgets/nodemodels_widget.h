#pragma once

#include <memory>
#include <set>

#include <QModelIndex>
#include <QPoint>
#include <QString>
#include <QWidget>

class FilterModel;
class NodesTreeModel;
class QMenu;
class QStandardItem;

namespace Ui {
class NodeModelsWidget;
}

// The node-model palette: a header with the add and import buttons, a filter
// line and the shared NodesTreeModel in a tree view, from which models are
// dragged onto a canvas. It holds no model data and performs no model
// operation: its owner fills the model and carries out the requests below.
class NodeModelsWidget : public QWidget
{
  Q_OBJECT
public:
  // `model` is not owned and must outlive the widget.
  NodeModelsWidget(NodesTreeModel* model, QWidget* parent = nullptr);
  ~NodeModelsWidget() override;

  // The context menu, double-click and button requests of the palette.
  void setupEditConnections();

  // Makes the first row named exactly `modelName` the view's current row;
  // nothing when there is none.
  void selectModel(const QString& modelName);

  // The names listed under "SubTree".
  std::set<QString> getExistingSubtrees() const;

  // Fills `menu` with the context-menu entries of the view's row `index`;
  // leaves it empty when the row has no menu.
  void fillContextMenu(QMenu& menu, const QModelIndex& index);

signals:
  void createCustomModelRequested(QString type = QString());
  void cloneModelRequested(QString modelName);
  void editModelRequested(QString modelName);
  void viewModelRequested(QString modelName);
  void removeModelRequested(QString modelName);
  void removeSubtreeOrphansRequested();
  void importModelRequested();

public slots:
  void on_leFilter_textChanged(const QString& text);
  void onTreeViewEditRequest(const QModelIndex& index);
  void onCustomMenu(QPoint pos);

protected:
  // The item of the shared model behind the view's `index`, or null.
  QStandardItem* sourceItem(const QModelIndex& index) const;

  std::unique_ptr<Ui::NodeModelsWidget> ui;
  NodesTreeModel* _model;
  FilterModel* _proxy;
};
