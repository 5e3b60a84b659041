#pragma once

#include <QMenu>
#include <QPoint>
#include <QString>

#include <bt_graphics/BtTypes.h>

#include "editor/widgets/nodemodels_widget.h"
#include "utils/definitions.h"

class QKeyEvent;
class QWidgetAction;

// The palette without its header, shown as a menu at a point of a canvas: the
// user picks a model with the keys or a double-click, and the popup asks for a
// node of that model at that point, below the given parent node.
//
// The popup lives inside its own menu, so the parent given at construction does
// not own it: its creator deletes it.
class NodeModelsPopup : public NodeModelsWidget
{
  Q_OBJECT
public:
  NodeModelsPopup(NodesTreeModel* model, QWidget* parent = nullptr);

public slots:
  // Opens the menu at the screen position `pos` with the full list and returns
  // when it has closed. `outNodeId` is the node to attach the new one below, or
  // BtGraphics::InvalidNodeId.
  void popup(TreeID treeId, QPoint pos, BtGraphics::NodeId outNodeId);

signals:
  // Emitted after the menu was told to close.
  void nodeRequested(TreeID treeId, QString modelName, QPoint pos, BtGraphics::NodeId outNodeId);

protected:
  // Escape closes; Return picks the selected model or selects the first one;
  // Up and Down move between the filter line and the view.
  void keyPressEvent(QKeyEvent* event) override;

private:
  void requestNode(const QString& modelName);
  // No selection, the list scrolled to the top, the focus in the filter line.
  void resetView();
  // Selects the first (or last) model that the filter leaves visible and
  // focuses the view; nothing when no model is visible.
  void selectOuterItem(bool last);

  QMenu _scene_model_menu;
  QWidgetAction* _scene_model_action;
  TreeID _requester_tree;
  BtGraphics::NodeId _out_nodeId = 0;
  QPoint _global_pos;
};
