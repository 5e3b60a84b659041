#include <optional>

#include <gtest/gtest.h>

#include "utils/idle_result_color.h"
#include "utils/stylesheet.h"

using BT::NodeStatus;

// Monitor passes the current status with the last result apart; Log Replay
// passes the stored status, whose IDLE_FROM_* values carry the result.
TEST(IdleResultColor, OnlyANodeIdleAfterASuccessOrAFailureGetsTheThemesColour)
{
  TreeNodeStyle theme;
  theme.loadJSON(
      R"json({"BehaviorTreeNodeStyle": {"SuccessColor": "rgba(0, 170, 0, 0.5)", "FailureColor": "#cc0000"}})json");
  const QColor success(0, 170, 0, 128);
  const QColor failure(204, 0, 0);
  const struct
  {
    NodeStatus status;
    std::optional<NodeStatus> last;
    std::optional<QColor> color;
  } cases[] = {
      {NodeStatus::IDLE, NodeStatus::SUCCESS, success},
      {NodeStatus::IDLE, NodeStatus::FAILURE, failure},
      {NodeStatus::IDLE, NodeStatus::RUNNING, std::nullopt},
      {NodeStatus::IDLE, std::nullopt, std::nullopt},
      {NodeStatus::IDLE_FROM_SUCCESS, std::nullopt, success},
      {NodeStatus::IDLE_FROM_FAILURE, NodeStatus::SUCCESS, failure},  // the status's own result wins
      {NodeStatus::IDLE_FROM_RUNNING, NodeStatus::SUCCESS, std::nullopt},
      {NodeStatus::SUCCESS, NodeStatus::SUCCESS, std::nullopt},  // not idle
      {NodeStatus::RUNNING, NodeStatus::FAILURE, std::nullopt},
      {NodeStatus::SKIPPED, NodeStatus::SUCCESS, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IdleResultColor(c.status, c.last, theme), c.color)
        << int(c.status) << " after " << (c.last ? int(*c.last) : -1);
  }

  // A theme without the colours gives the invalid colour, as the node item expects.
  const std::optional<QColor> missing = IdleResultColor(NodeStatus::IDLE_FROM_SUCCESS, std::nullopt, TreeNodeStyle());
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->isValid());
}
