/*
 * Shows the breakpoint prompt beside the waiting node of one tree and colours idle nodes by their
 * last result. The constructor puts the prompt into the tree's scene, subscribes to the hooks
 * manager and the view controller, and registers the object for its tree. A reached breakpoint
 * leads to onHookPromptRequested, which places the prompt and stores the node's uid in its "uid"
 * property; the buttons read that property back in unlock(), and the manager's breakpointUnlocked
 * signal hides the prompt.
 */
#include "monitor/tree_monitor_business.h"

#include <QGraphicsProxyWidget>
#include <QVariant>

#include "monitor/hooks_manager.h"
#include "monitor/monitor_mode.h"
#include "monitor/widgets/graphics_hook_prompt.h"
#include "utils/idle_result_color.h"
#include "utils/stylesheet.h"

namespace {

// Beside a tree laid out left to right the buttons stand one above the other.
Qt::Orientation ButtonsOrientation(BtGraphics::PortLayout layout)
{
  return layout == BtGraphics::PortLayout::Horizontal ? Qt::Vertical : Qt::Horizontal;
}

}  // namespace

TreeMonitorBusiness::TreeMonitorBusiness(TreeID treeId, MonitorMode& monitor, ViewController& viewController)
  : _tree_id(std::move(treeId)), _monitor(&monitor), _view_controller(&viewController),
    _hooks_manager(monitor.hooksManager())
{
  auto* prompt = new GraphicsHookPrompt();
  _prompt_proxy = _view_controller->addWidgetToScene(_tree_id, prompt);
  // Without a proxy the scene did not take the prompt, so it is still owned here and must be
  // deleted. The tests of both pointers further down then turn the prompt methods into no-ops.
  if (_prompt_proxy) {
    _hook_prompt = prompt;
  } else {
    delete prompt;
  }

  if (_hook_prompt) {
    // Continuing is sent as SKIPPED; the other two buttons force the result they name.
    connect(_hook_prompt, &GraphicsHookPrompt::continueSelected, this, [this] { unlock(BT::NodeStatus::SKIPPED); });
    connect(_hook_prompt, &GraphicsHookPrompt::failureSelected, this, [this] { unlock(BT::NodeStatus::FAILURE); });
    connect(_hook_prompt, &GraphicsHookPrompt::successSelected, this, [this] { unlock(BT::NodeStatus::SUCCESS); });
    connect(_view_controller, &ViewController::layoutChanged, this, [this](BtGraphics::PortLayout layout) {
      if (_hook_prompt) {
        _hook_prompt->setButtonsOrientation(ButtonsOrientation(layout));
      }
    });
  }
  connect(_hooks_manager, &HooksManager::breakpointReached, this, &TreeMonitorBusiness::onHookPromptRequested);
  // After the view has finished adding the node.
  connect(_view_controller, &ViewController::nodeAdded, this, &TreeMonitorBusiness::onNodeAdded,
          Qt::QueuedConnection);
  connect(_view_controller, &ViewController::nodePositionUpdatedInTree, this,
          &TreeMonitorBusiness::onNodePositionUpdated);
  connect(_view_controller, &ViewController::nodeDeletedInTree, this, &TreeMonitorBusiness::onNodeDeleted);
  connect(_hooks_manager, &HooksManager::breakpointUnlocked, this, &TreeMonitorBusiness::onBreakpointRemove);

  // A tab opened while the process waits shows the prompt at once.
  if (const auto locked = _hooks_manager->lockedBreakpoint()) {
    onHookPromptRequested((*locked)->node_uid);
  }
  _view_controller->setTreeBusinessLogics(_tree_id, this);
}

TreeMonitorBusiness::~TreeMonitorBusiness()
{
  // Unregistered first, so that the view controller does not keep a pointer to an object being
  // destroyed.
  _view_controller->setTreeBusinessLogics(_tree_id, nullptr);
  delete _prompt_proxy;  // and the prompt with it
}

void TreeMonitorBusiness::updateNodeStyle(BtGraphics::NodeId, virelle::UID uid, BtGraphics::BtNodeStyle& style)
{
  // A node missing from the latest statuses counts as idle.
  const auto current = _monitor->currentState(uid);
  const auto last = _monitor->lastActualState(uid);
  // Without a colour the style keeps the boundary it came with.
  if (const auto color = IdleResultColor(current ? *current : BT::NodeStatus::IDLE,
                                         last ? std::optional(*last) : std::nullopt, TreeNodeStyle::Global())) {
    style.DashedBoundaryColor = *color;
  }
}

// ---------------------------------------------------------------------------
// The breakpoint prompt

std::optional<unsigned> TreeMonitorBusiness::promptedUid() const
{
  // Visibility is what marks a prompt as active: the "uid" property survives hiding, so an old uid
  // must not be reported.
  if (!_hook_prompt || !_prompt_proxy || !_prompt_proxy->isVisible()) {
    return std::nullopt;
  }
  return _hook_prompt->property("uid").toUInt();
}

void TreeMonitorBusiness::unlock(BT::NodeStatus status)
{
  if (_hook_prompt) {
    // The prompt stays up here; onBreakpointRemove hides it once the manager reports the unlock.
    _hooks_manager->unlockBreakpoint(_hook_prompt->property("uid").toUInt(), status);
  }
}

void TreeMonitorBusiness::onHookPromptRequested(unsigned uid)
{
  const auto node = _view_controller->nodeGeometry(_tree_id, uid);
  if (!node || !_hook_prompt || !_prompt_proxy) {
    return;  // the breakpoint is in another tree
  }
  const BtGraphics::PortLayout layout = _view_controller->layout();
  _hook_prompt->setButtonsOrientation(ButtonsOrientation(layout));
  // The orientation changes the prompt's size, so it is set first, then the proxy is fitted, and
  // only then is the size read for placing.
  _prompt_proxy->adjustSize();
  const QSizeF prompt = _prompt_proxy->size();
  if (layout == BtGraphics::PortLayout::Vertical) {
    // Centred above the node: with node x 100, node width 80 and prompt width 120, x is 100 - 20 =
    // 80. The other layout centres it vertically at the node's left edge.
    _prompt_proxy->setPos(node->x() + (node->width() - prompt.width()) * 0.5, node->y() - prompt.height());
  } else {
    _prompt_proxy->setPos(node->x() - prompt.width(), node->y() + (node->height() - prompt.height()) * 0.5);
  }
  _hook_prompt->setProperty("uid", uid);
  _prompt_proxy->show();
}

void TreeMonitorBusiness::onBreakpointRemove(unsigned uid)
{
  // An empty optional equals no uid, so a match also proves that the proxy exists. An unlock of
  // another node leaves the prompt alone.
  if (promptedUid() == uid) {
    _prompt_proxy->hide();
  }
}

void TreeMonitorBusiness::onNodeAdded(TreeID treeId, BtGraphics::NodeId, virelle::NodeInstance::Ptr instance)
{
  if (treeId != _tree_id) {
    return;
  }
  // Brings the prompt back when the waiting node is added again, since its deletion hid the
  // prompt.
  if (const auto locked = _hooks_manager->lockedBreakpoint(); locked && (*locked)->node_uid == instance->uid) {
    onHookPromptRequested(instance->uid);
  }
}

void TreeMonitorBusiness::onNodePositionUpdated(TreeID treeId, BtGraphics::NodeId,
                                                virelle::NodeInstance::Ptr instance)
{
  // Repeating the request moves a visible prompt along with its node; a hidden one stays hidden.
  if (treeId == _tree_id && promptedUid() == instance->uid) {
    onHookPromptRequested(instance->uid);
  }
}

void TreeMonitorBusiness::onNodeDeleted(TreeID treeId, virelle::UID uid, BT::NodeType)
{
  // Only hides: the breakpoint is not unlocked, so the process gets no answer from a deletion in
  // the view.
  if (treeId == _tree_id && promptedUid() == uid) {
    _prompt_proxy->hide();
  }
}
