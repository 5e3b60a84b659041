#pragma once

#include <optional>

#include <QGraphicsProxyWidget>
#include <QObject>
#include <QPointer>

#include <bt_graphics/BtNodeStyle.h>
#include <bt_graphics/BtTypes.h>
#include <virelle/bt_types.h>
#include <virelle/node_instance.h>

#include "monitor/widgets/graphics_hook_prompt.h"
#include "utils/definitions.h"
#include "view_controller.h"

class HooksManager;
class MonitorMode;

// The Monitor's object of one open tree tab. As the tree's styling object it
// gives an idle node whose last result was a success or a failure a dashed
// boundary in the theme's colour of that result, so that a finished tick still
// shows how each node ended. It also holds the breakpoint prompt in the tree's
// scene: shown beside the node where the process waits, following it, hidden
// when the breakpoint is released or the node leaves the view.
//
// Registers itself with the view controller for its tree while it lives.
class TreeMonitorBusiness : public QObject, public TreeModelBusiness
{
  Q_OBJECT
public:
  TreeMonitorBusiness(TreeID treeId, MonitorMode& monitor, ViewController& viewController);
  ~TreeMonitorBusiness() override;

  void updateNodeStyle(BtGraphics::NodeId nodeId, virelle::UID uid, BtGraphics::BtNodeStyle& style) override;

  // The prompt, null when the tree had no view to embed it in.
  GraphicsHookPrompt* hookPrompt() const { return _hook_prompt; }

public slots:
  // Places the prompt beside the node when this tree holds it.
  void onHookPromptRequested(unsigned uid);
  void onBreakpointRemove(unsigned uid);
  void onNodeAdded(TreeID treeId, BtGraphics::NodeId nodeId, virelle::NodeInstance::Ptr instance);
  void onNodePositionUpdated(TreeID treeId, BtGraphics::NodeId nodeId, virelle::NodeInstance::Ptr instance);
  void onNodeDeleted(TreeID treeId, virelle::UID uid, BT::NodeType type);

private:
  // The node the visible prompt stands at, or nothing.
  std::optional<unsigned> promptedUid() const;
  void unlock(BT::NodeStatus status);

  TreeID _tree_id;
  MonitorMode* _monitor;
  ViewController* _view_controller;
  HooksManager* _hooks_manager;
  // The scene's proxy owns the prompt; either may go with the scene.
  QPointer<GraphicsHookPrompt> _hook_prompt;
  QPointer<QGraphicsProxyWidget> _prompt_proxy;
};
