/*
 * Checks which fields of a node model count for sameness, for the hash and for copying, along with
 * option flags, subtree models and port ordering. Most tests start from MakeModel and change one
 * thing, so a failing line points at one field. Sameness and hash do not cover the same fields,
 * and code that uses one in place of the other must allow for that.
 */
#include <gtest/gtest.h>

#include "virelle/hash.h"
#include "virelle/node_model.h"

using namespace virelle;
using BT::NodeType;
using BT::PortDirection;

namespace {

NodeModel MakeModel()
{
  NodeModel model;
  model.name = "Move";
  model.icon_name = "move.svg";
  model.type = NodeType::ACTION;
  model.num_children = {0, 0};
  model.ports = {
      {"goal", PortDirection::INPUT, "1", "int", "where to go"},
      {"result", PortDirection::OUTPUT, "", "string", ""},
  };
  return model;
}

TEST(HashCombine, FirstValueFromZeroSeedAddsTheConstant)
{
  uint64_t seed = 0;
  HashCombine(seed, uint32_t{5});
  // With a seed of 0 the shifted terms are 0 as well, so the first step leaves just the value plus
  // the constant.
  EXPECT_EQ(seed, 5u + 0x9e3779b9ULL);

  // A signed value keeps its sign: -1 widens to all bits set, and the sum wraps.
  uint64_t signed_seed = 0;
  HashCombine(signed_seed, int32_t{-1});
  EXPECT_EQ(signed_seed, 0x9e3779b9ULL - 1);

  uint64_t two = 0;
  // Several arguments are mixed in from left to right, as if by separate calls: 1 sets the seed to
  // 1 plus the constant, then 2 is combined with the shifts of that seed.
  HashCombine(two, 1, 2);
  uint64_t expected = 1 + 0x9e3779b9ULL;
  expected ^= 2 + 0x9e3779b9ULL + (expected << 6) + (expected >> 2);
  EXPECT_EQ(two, expected);
}

TEST(NodeModel, IsSameAndHashAgreeOnWhatTheyCompare)
{
  struct Case
  {
    const char* what;
    void (*change)(NodeModel&);
    bool same;
    bool same_hash;
  };
  // The description row is the one where the two disagree: the models count as the same but hash
  // differently. Equal hashes are therefore not to be expected of every pair that isSame accepts.
  // Icon and options count for neither.
  const Case cases[] = {
      {"description", [](NodeModel& m) { m.ports[0].description = "other"; }, true, false},
      {"icon", [](NodeModel& m) { m.icon_name = "other.svg"; }, true, true},
      {"options", [](NodeModel& m) { m.options = NodeModel::Builtin | NodeModel::Editable; }, true, true},
      {"port order", [](NodeModel& m) { std::swap(m.ports[0], m.ports[1]); }, false, false},
      {"name", [](NodeModel& m) { m.name = "Other"; }, false, false},
      {"type", [](NodeModel& m) { m.type = NodeType::CONDITION; }, false, false},
      {"max children", [](NodeModel& m) { m.num_children.max = 1; }, false, false},
      {"port default", [](NodeModel& m) { m.ports[1].default_value = "x"; }, false, false},
      {"port type", [](NodeModel& m) { m.ports[1].type_id = "int"; }, false, false},
      {"port direction", [](NodeModel& m) { m.ports[1].direction = PortDirection::INOUT; }, false, false},
      {"port count", [](NodeModel& m) { m.ports.pop_back(); }, false, false},
  };
  const NodeModel base = MakeModel();
  for(const auto& c : cases)
  {
    // A fresh copy per row keeps the changes from adding up.
    NodeModel changed = base;
    c.change(changed);
    EXPECT_EQ(base.isSame(changed), c.same) << c.what;
    EXPECT_EQ(GetHash(base) == GetHash(changed), c.same_hash) << c.what;
  }
}

TEST(NodeModel, ChildRangesDifferInSamenessAndHash)
{
  NodeModel control;
  control.name = "Seq";
  control.num_children = {1, Range::MAX};
  NodeModel decorator = control;
  // Both ranges start at 1, so the upper end alone must tell the two models apart.
  decorator.num_children = {1, 1};
  EXPECT_FALSE(control.isSame(decorator));
  EXPECT_NE(GetHash(control), GetHash(decorator));
}

TEST(NodeModel, CopyFromKeepsOwnIcon)
{
  NodeModel target;
  target.icon_name = "mine.svg";
  NodeModel source = MakeModel();
  source.options = NodeModel::Editable;
  target.copyFrom(source);
  EXPECT_EQ(target.icon_name, "mine.svg");
  // isSame looks at neither options nor descriptions, so those two are checked separately below.
  EXPECT_TRUE(target.isSame(source));
  EXPECT_EQ(target.options, NodeModel::Editable);
  EXPECT_EQ(target.ports[0].description, "where to go");
}

TEST(NodeModel, Options)
{
  NodeModel model;
  EXPECT_FALSE(model.hasOption(NodeModel::Builtin | NodeModel::Editable));
  model.setOption(NodeModel::Editable, true);
  // One matching flag is enough when several are asked for: Builtin is not set yet.
  EXPECT_TRUE(model.hasOption(NodeModel::Builtin | NodeModel::Editable));
  model.setOption(NodeModel::Builtin, true);
  model.setOption(NodeModel::Editable, false);
  EXPECT_EQ(model.options, NodeModel::Builtin);
  // Clearing a flag that is already off must change nothing; a toggle would switch it on here.
  model.setOption(NodeModel::Editable, false);
  EXPECT_EQ(model.options, NodeModel::Builtin);
}

TEST(NodeModel, CreateSubTreeModel)
{
  // Without a base model the result is an editable subtree with no ports and no room for children.
  auto bare = createSubTreeModel("Sub", nullptr);
  EXPECT_EQ(bare->name, "Sub");
  EXPECT_EQ(bare->type, NodeType::SUBTREE);
  EXPECT_TRUE(bare->ports.empty());
  EXPECT_EQ(bare->num_children.min, 0);
  EXPECT_EQ(bare->num_children.max, 0);
  EXPECT_EQ(bare->options, NodeModel::Editable);

  auto base = std::make_shared<NodeModel>(MakeModel());
  base->options = NodeModel::Builtin;
  base->num_children = {0, 1};
  auto derived = createSubTreeModel("Derived", base);
  EXPECT_EQ(derived->ports.size(), 2u);
  EXPECT_EQ(derived->ports[1].name, "result");
  EXPECT_EQ(derived->options, NodeModel::Builtin);
  EXPECT_TRUE(derived->icon_name.empty());
  // Ports and options are taken from the base, but the child range is not: it stays at 0 although
  // the base allows 1. The icon is not taken over either.
  EXPECT_EQ(derived->num_children.max, 0);
  EXPECT_NE(derived, base);
}

TEST(PortModel, OrderingByDirectionThenName)
{
  const PortModel z_in{"z", PortDirection::INPUT, "", "", ""};
  const PortModel a_out{"a", PortDirection::OUTPUT, "", "", ""};
  const PortModel a{"a", PortDirection::INPUT, "", "", ""};
  const PortModel ab{"ab", PortDirection::INPUT, "", "", ""};
  const PortModel b{"b", PortDirection::INPUT, "", "", ""};
  // Direction is compared before the name, so the input z comes before the output a.
  EXPECT_TRUE(z_in < a_out);
  EXPECT_FALSE(a_out < z_in);
  EXPECT_TRUE(a < ab);
  EXPECT_TRUE(ab < b);
  // A value must not come before itself, or sorting and ordered containers that use this operator
  // would misbehave.
  EXPECT_FALSE(a < a);

  const auto remap = PortModel::createSubtreeRemap("key");
  EXPECT_EQ(remap.name, "key");
  EXPECT_EQ(remap.direction, PortDirection::REMAP);
  EXPECT_TRUE(remap.default_value.empty() && remap.type_id.empty() && remap.description.empty());
}

}  // namespace
