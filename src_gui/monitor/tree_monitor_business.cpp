#include "monitor/tree_monitor_business.h"

#include "monitor/monitor_mode.h"
#include "utils/stylesheet.h"

namespace {

bool IsIdle(BT::NodeStatus status)
{
  switch (status) {
    case BT::NodeStatus::IDLE:
    case BT::NodeStatus::IDLE_FROM_RUNNING:
    case BT::NodeStatus::IDLE_FROM_SUCCESS:
    case BT::NodeStatus::IDLE_FROM_FAILURE:
      return true;
    default:
      return false;
  }
}

}  // namespace

TreeMonitorBusiness::TreeMonitorBusiness(TreeID treeId, MonitorMode& monitor, ViewController& viewController)
  : _tree_id(std::move(treeId)), _monitor(&monitor), _view_controller(&viewController)
{
  _view_controller->setTreeBusinessLogics(_tree_id, this);
}

TreeMonitorBusiness::~TreeMonitorBusiness()
{
  _view_controller->setTreeBusinessLogics(_tree_id, nullptr);
}

void TreeMonitorBusiness::updateNodeStyle(BtGraphics::NodeId, virelle::UID uid, BtGraphics::BtNodeStyle& style)
{
  // A node missing from the latest statuses counts as idle.
  if (const auto current = _monitor->currentState(uid); current && !IsIdle(*current)) {
    return;
  }
  const auto last = _monitor->lastActualState(uid);
  if (!last) {
    return;
  }
  if (*last == BT::NodeStatus::SUCCESS) {
    style.DashedBoundaryColor = ReadThemeColor(TreeNodeStyle::Global().param("SuccessColor"));
  } else if (*last == BT::NodeStatus::FAILURE) {
    style.DashedBoundaryColor = ReadThemeColor(TreeNodeStyle::Global().param("FailureColor"));
  }
}
