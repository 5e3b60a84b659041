/*
 * Pins the numbers and texts of the BT enums and the reading of status texts. Tables of raw
 * numbers are cast to the enum and passed to toStr, including numbers that no enumerator has, for
 * which it returns null. The fromString test goes the other way and also checks that unknown text
 * leaves the variable alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "virelle/bt_types.h"

namespace {

// Building a std::string from a null pointer is undefined, so null becomes a text that can be
// compared.
std::string Text(const char* text)
{
  return text ? text : "<null>";
}

TEST(BtTypes, NodeTypeTextForms)
{
  const std::pair<uint32_t, std::string> table[] = {
      {0, "Undefined"}, {1, "Action"},    {2, "Condition"}, {3, "Control"},
      {4, "Decorator"}, {5, "SubTree"},   {6, "<null>"},    {0xffffffff, "<null>"},
  };
  for(const auto& [value, text] : table)
  {
    EXPECT_EQ(Text(BT::toStr(static_cast<BT::NodeType>(value))), text) << value;
  }
}

TEST(BtTypes, NodeStatusTextForms)
{
  // The IDLE_FROM_ values lie 10 above the status they come from: SUCCESS is 2 and
  // IDLE_FROM_SUCCESS 12. The numbers 5, 10 and 14 test the edges of the gaps.
  const std::pair<uint32_t, std::string> table[] = {
      {0, "IDLE"},     {1, "RUNNING"},  {2, "SUCCESS"},           {3, "FAILURE"},
      {4, "SKIPPED"},  {5, "<null>"},   {10, "<null>"},           {11, "IDLE_FROM_RUNNING"},
      {12, "IDLE_FROM_SUCCESS"},        {13, "IDLE_FROM_FAILURE"}, {14, "<null>"},
      {255, "<null>"},
  };
  for(const auto& [value, text] : table)
  {
    EXPECT_EQ(Text(BT::toStr(static_cast<BT::NodeStatus>(value))), text) << value;
  }
}

TEST(BtTypes, PortDirectionTextForms)
{
  const std::pair<uint32_t, std::string> table[] = {
      {0, "Input"}, {1, "Output"}, {2, "InOut"}, {3, "Remapping"}, {4, "<null>"},
  };
  for(const auto& [value, text] : table)
  {
    EXPECT_EQ(Text(BT::toStr(static_cast<BT::PortDirection>(value))), text) << value;
  }
}

TEST(BtTypes, FromStringSetsOnlyExactPlainStatuses)
{
  const std::pair<std::string, BT::NodeStatus> recognised[] = {
      {"IDLE", BT::NodeStatus::IDLE},       {"RUNNING", BT::NodeStatus::RUNNING},
      {"SUCCESS", BT::NodeStatus::SUCCESS}, {"FAILURE", BT::NodeStatus::FAILURE},
      {"SKIPPED", BT::NodeStatus::SKIPPED},
  };
  for(const auto& [text, expected] : recognised)
  {
    // None of the expected results, so a call that sets nothing fails the comparison.
    auto status = BT::NodeStatus::IDLE_FROM_FAILURE;
    BT::fromString(text, status);
    EXPECT_EQ(status, expected) << text;
  }

  // IDLE_FROM_SUCCESS has a text in toStr but is not read back. Case, a trailing blank and a
  // missing letter matter too.
  for(const std::string text : {"success", "SUCCESS ", "", "IDLE_FROM_SUCCESS", "SUCCES"})
  {
    auto status = BT::NodeStatus::RUNNING;
    BT::fromString(text, status);
    EXPECT_EQ(status, BT::NodeStatus::RUNNING) << '"' << text << '"';
  }
}

TEST(BtTypes, FormatStartsAtVersion4)
{
  EXPECT_EQ(virelle::BTFormat, BT::ARBRX_4);
  EXPECT_EQ(static_cast<uint32_t>(BT::ARBRX_3), 3u);
}

}  // namespace
