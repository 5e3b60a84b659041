#pragma once

#include <optional>

#include <QColor>

#include <virelle/bt_types.h>

class TreeNodeStyle;

// The colour of the dashed boundary that marks a node gone idle after a
// result, in Monitor and in Log Replay alike: the theme's success or failure
// colour when the node is idle and its last result was SUCCESS or FAILURE;
// none otherwise. An IDLE_FROM_* status carries its own last result.
std::optional<QColor> IdleResultColor(BT::NodeStatus status, std::optional<BT::NodeStatus> last_result,
                                      const TreeNodeStyle& theme);
