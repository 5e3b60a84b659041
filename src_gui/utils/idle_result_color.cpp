/*
 * Reduces a node's status and its remembered result to one result, then looks up the theme colour
 * for it.
 */
#include "utils/idle_result_color.h"

#include "utils/stylesheet.h"

using BT::NodeStatus;

std::optional<QColor> IdleResultColor(NodeStatus status, std::optional<NodeStatus> last_result,
                                      const TreeNodeStyle& theme)
{
  switch (status) {
    case NodeStatus::IDLE_FROM_RUNNING:
    case NodeStatus::IDLE_FROM_SUCCESS:
    case NodeStatus::IDLE_FROM_FAILURE:
      // Overrides the caller's value: subtracting 10 gives the status the node went idle from.
      // RUNNING matches neither test below, so it yields no colour.
      last_result = NodeStatus(uint32_t(status) - 10);
      break;
    case NodeStatus::IDLE:
      break;
    default:
      return std::nullopt;
  }
  if (last_result == NodeStatus::SUCCESS) {
    return ReadThemeColor(theme.param("SuccessColor"));
  }
  if (last_result == NodeStatus::FAILURE) {
    return ReadThemeColor(theme.param("FailureColor"));
  }
  return std::nullopt;
}
