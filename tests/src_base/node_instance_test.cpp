/*
 * Checks how a node instance takes its name and port values from a model, how it moves to another
 * model, and how a tree finds, walks, hashes and prints its nodes. The tree tests share SmallTree,
 * whose shared pointers own the nodes while the parent and child links are weak pointers paired
 * with a uid. That pairing is the thread through them: a link whose pointer has expired can still
 * be resolved by uid through the tree, but not by code that sees the node alone.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "virelle/tree_instance.h"

using namespace virelle;
using BT::NodeType;
using BT::PortDirection;

namespace {

NodeModel::Ptr Model(const std::string& name, NodeType type, std::vector<PortModel> ports)
{
  auto model = std::make_shared<NodeModel>();
  model->name = name;
  model->type = type;
  // The icon is derived from the name, so a test can tell from "Old.svg" or "First.svg" which
  // model an icon was taken from.
  model->icon_name = name + ".svg";
  model->ports = std::move(ports);
  return model;
}

PortModel Port(const std::string& name, const std::string& default_value = "")
{
  return {name, PortDirection::INPUT, default_value, "", ""};
}

// root -> {a -> {c}, b}
struct SmallTree
{
  // root and a share one model, b and c another. Port values and names belong to the instances, so
  // changing c leaves b as it was.
  TreeInstance tree;
  NodeInstance::Ptr root, a, b, c;

  SmallTree()
  {
    auto seq = Model("Sequence", NodeType::CONTROL, {});
    auto act = Model("Act", NodeType::ACTION, {Port("x", "1")});
    root = std::make_shared<NodeInstance>(seq);
    a = std::make_shared<NodeInstance>(seq);
    b = std::make_shared<NodeInstance>(act);
    c = std::make_shared<NodeInstance>(act);
    link(root, a);
    link(root, b);
    link(a, c);
    tree.tree_name = "Main";
    // Listed in preorder with the root first, the same order in which the links lead through the
    // tree.
    tree.nodes = {root, a, c, b};
  }

  static void link(const NodeInstance::Ptr& parent, const NodeInstance::Ptr& child)
  {
    // Both directions must be set, and each keeps the uid beside the pointer so that the link can
    // be looked up after the pointer is gone.
    parent->children.push_back({child->uid, child});
    child->parent = {parent->uid, parent};
  }
};

TEST(NodeInstance, StartsFromTheModel)
{
  auto model = Model("Act", NodeType::ACTION, {Port("a", "1"), Port("b")});
  NodeInstance node(model);
  EXPECT_EQ(node.instance_name, "Act");
  // One value per port, in port order; a port without a default still gets an entry, the empty
  // text, so indexes into values and ports match.
  EXPECT_EQ(node.port_values, (std::vector<std::string>{"1", ""}));
  EXPECT_EQ(node.parent.uid, InvalidUID);
  EXPECT_TRUE(node.children.empty());
  EXPECT_EQ(node.state, BT::NodeStatus::IDLE);
  EXPECT_TRUE(node.attributes.empty());
  EXPECT_EQ(node.model, model);

  NodeInstance copy(node);
  // A copy stands for the same node: it keeps the uid and shares the model.
  EXPECT_EQ(copy.uid, node.uid);
  EXPECT_EQ(copy.model, model);
}

TEST(NodeInstance, UpdateModelCarriesValuesByPortName)
{
  auto old_model = Model("Old", NodeType::ACTION, {Port("a"), Port("b")});
  auto new_model = Model("New", NodeType::ACTION, {Port("b"), Port("c", "cdef")});

  NodeInstance renamed(old_model);
  renamed.port_values = {"x", "y"};
  renamed.updateModel(new_model);
  EXPECT_EQ(renamed.instance_name, "New");
  // Values move by port name, not by position: "y" follows b from the second place to the first, c
  // is new and takes its default, and the "x" of the vanished a is dropped.
  EXPECT_EQ(renamed.port_values, (std::vector<std::string>{"y", "cdef"}));
  EXPECT_EQ(renamed.model, new_model);

  NodeInstance named(old_model);
  // A name that equals the old model's name is treated as not chosen and follows the model, as
  // "Old" became "New" above. A name of its own survives the change.
  named.instance_name = "mine";
  named.updateModel(new_model);
  EXPECT_EQ(named.instance_name, "mine");
}

TEST(NodeInstance, UpdateModelToSubtreeKeepsVanishedPortsAsRemaps)
{
  auto old_model = Model("Old", NodeType::ACTION, {Port("a"), Port("b")});
  old_model->options = NodeModel::Builtin;
  auto subtree = Model("Sub", NodeType::SUBTREE, {Port("b"), Port("c", "cdef")});
  subtree->num_children = {0, 1};

  NodeInstance node(old_model);
  node.port_values = {"x", "y"};
  node.updateModel(subtree);

  // The ports of the subtree come first, b with its carried value and c with its default; then the
  // vanished a is appended with its "x".
  EXPECT_EQ(node.port_values, (std::vector<std::string>{"y", "cdef", "x"}));
  // The appended port belongs to this node alone. Adding it to the shared subtree model would show
  // it on every other node that uses that model.
  ASSERT_NE(node.model, subtree);
  const auto& ports = node.model->ports;
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[0].name, "b");
  EXPECT_EQ(ports[1].name, "c");
  EXPECT_EQ(ports[2].name, "a");
  EXPECT_EQ(ports[2].direction, PortDirection::REMAP);
  EXPECT_EQ(node.model->name, "Sub");
  // The node is a subtree now: kind and child range come from the subtree model.
  EXPECT_EQ(node.model->type, NodeType::SUBTREE);
  EXPECT_EQ(node.model->num_children.max, 1);
  // Icon and options still come from the old model, unlike the name, kind and child range checked
  // above.
  EXPECT_EQ(node.model->icon_name, "Old.svg");
  EXPECT_EQ(node.model->options, NodeModel::Builtin);
}

TEST(NodeInstance, UpdateModelFromSubtreeToSubtreeKeepsOldModelTraits)
{
  auto first = Model("First", NodeType::SUBTREE, {Port("a")});
  first->num_children = {0, 0};
  first->options = NodeModel::Editable;
  auto second = Model("Second", NodeType::SUBTREE, {Port("b")});
  second->num_children = {0, 1};

  NodeInstance node(first);
  node.port_values = {"va"};
  node.updateModel(second);
  // When the old model is a subtree too, its child range is kept along with its icon and options:
  // the maximum stays 0 although the second model allows 1.
  EXPECT_EQ(node.model->num_children.max, 0);
  EXPECT_EQ(node.model->icon_name, "First.svg");
  EXPECT_EQ(node.model->options, NodeModel::Editable);
  // b takes its empty default, then the vanished a is appended with "va", so values and ports
  // again have the same length.
  EXPECT_EQ(node.port_values, (std::vector<std::string>{"", "va"}));
  ASSERT_EQ(node.model->ports.size(), 2u);
  EXPECT_EQ(node.model->ports[1].direction, PortDirection::REMAP);
}

TEST(NodeInstance, UpdateModelWithDuplicatePortNamesKeepsLaterValue)
{
  auto old_model = Model("Old", NodeType::ACTION, {Port("a"), Port("a")});
  auto new_model = Model("New", NodeType::ACTION, {Port("a")});
  NodeInstance node(old_model);
  node.port_values = {"first", "second"};
  node.updateModel(new_model);
  // Both old values go under the name a, and the later one replaces the earlier.
  EXPECT_EQ(node.port_values, (std::vector<std::string>{"second"}));
}

TEST(NodeAttributes, KeysGroupsAndList)
{
  const char* keys[] = {"_description", "_skipIf",    "_successIf", "_failureIf",
                        "_while",       "_onSuccess", "_onFailure", "_onHalted",
                        "_post",        "_autoremap", "_fullpath"};
  const auto& all = AllNodeAttributes();
  ASSERT_EQ(all.size(), 11u);
  // The enum values double as indexes into the list and the key table. 1 to 4 are preconditions, 5
  // to 8 postconditions, and 0, 9 and 10 are neither, so reordering the enum breaks these ranges.
  for(int i = 0; i < 11; i++)
  {
    EXPECT_EQ(static_cast<int>(all[i]), i);
    EXPECT_STREQ(toStr(all[i]), keys[i]);
    EXPECT_EQ(IsPrecondition(all[i]), i >= 1 && i <= 4) << i;
    EXPECT_EQ(IsPostcondition(all[i]), i >= 5 && i <= 8) << i;
  }
  // Values just outside the list on either end give a null pointer, so a caller must check before
  // building a string from the result.
  EXPECT_EQ(toStr(NodeAttribute::COUNT), nullptr);
  EXPECT_EQ(toStr(static_cast<NodeAttribute>(-1)), nullptr);
  EXPECT_TRUE(std::all_of(PreConditions.begin(), PreConditions.end(), IsPrecondition));
  EXPECT_TRUE(std::all_of(PostConditions.begin(), PostConditions.end(), IsPostcondition));
}

TEST(TreeInstance, FindFallsBackToUid)
{
  SmallTree t;
  // The pointer is empty but the uid is right, so the node is found by searching the tree for the
  // uid.
  NodeInstance::Ref expired{t.c->uid, {}};
  EXPECT_EQ(t.tree.find(expired), t.c);
  EXPECT_EQ(t.tree.find({12345678, {}}), nullptr);
  EXPECT_EQ(t.tree.find({t.b->uid, t.b}), t.b);
  EXPECT_EQ(t.tree.root(), t.root);
}

TEST(TreeInstance, ForEachNodeIsPreorderAndSkipsUnresolved)
{
  SmallTree t;
  // This uid belongs to no node in the tree and the pointer is empty. The walk passes over the
  // entry and still visits the others.
  t.root->children.push_back({98765, {}});
  std::vector<UID> seen;
  t.tree.forEachNode([&](const NodeInstance& n) { seen.push_back(n.uid); });
  EXPECT_EQ(seen, (std::vector<UID>{t.root->uid, t.a->uid, t.c->uid, t.b->uid}));
}

TEST(TreeInstance, HashFollowsContentNotIdentity)
{
  struct Case
  {
    const char* what;
    // A lambda without captures converts to this plain function pointer, which keeps the table an
    // ordinary array.
    void (*change)(SmallTree&);
    bool changes_hash;
  };
  const Case cases[] = {
      {"uid", [](SmallTree& t) { t.b->uid = 424242; }, false},
      {"full path", [](SmallTree& t) { t.tree.tree_fullpath = "/elsewhere"; }, false},
      {"port value", [](SmallTree& t) { t.c->port_values[0] = "2"; }, true},
      {"attribute", [](SmallTree& t) { t.c->attributes[NodeAttribute::comment] = "hi"; }, true},
      {"status", [](SmallTree& t) { t.b->state = BT::NodeStatus::RUNNING; }, true},
      {"instance name", [](SmallTree& t) { t.a->instance_name = "renamed"; }, true},
      {"child order", [](SmallTree& t) { std::swap(t.root->children[0], t.root->children[1]); }, true},
      {"tree name", [](SmallTree& t) { t.tree.tree_name = "Other"; }, true},
  };
  for(const auto& c : cases)
  {
    // Built anew per case, so one change cannot carry over into the next comparison.
    SmallTree t;
    const uint64_t before = t.tree.updateHash();
    c.change(t);
    // The tree is hashed before and after a single change. Uid and full path must not count, or
    // the same tree loaded twice or from another place would look different.
    EXPECT_EQ(t.tree.updateHash() != before, c.changes_hash) << c.what;
    EXPECT_EQ(t.tree.hash, t.tree.updateHash()) << c.what;
  }
}

TEST(TreeInstance, ExpiredChildContributesNothingToHash)
{
  SmallTree t;
  // The expected value is the hash of a copy of a with its children removed.
  const uint64_t parent_alone = [&] {
    NodeInstance lonely(*t.a);
    lonely.children.clear();
    return GetHash(lonely, true);
  }();
  // The member c still keeps the node alive, but the link no longer leads to it. GetHash receives
  // just the node, with no tree to search for the uid, so the child drops out.
  t.a->children[0].ptr.reset();
  EXPECT_EQ(GetHash(*t.a, true), parent_alone);
  // The same link is still resolved here, because the tree can search for the uid.
  EXPECT_EQ(t.tree.find(t.a->children[0]), t.c);
}

TEST(TreeInstance, TextForms)
{
  SmallTree t;
  // With an empty instance name the bracketed part is left out. The root and c keep the name taken
  // from their model, so it appears twice on their lines.
  t.a->instance_name = "";
  t.b->instance_name = "go";
  const std::string expected = "BehaviorTree [Main]\n"
                               "  Sequence [Sequence] (uid: " + std::to_string(t.root->uid) + ")\n"
                               "    Sequence (uid: " + std::to_string(t.a->uid) + ")\n"
                               "      Act [Act] (uid: " + std::to_string(t.c->uid) + ")\n"
                               "    Act [go] (uid: " + std::to_string(t.b->uid) + ")\n";
  EXPECT_EQ(toStr(t.tree), expected);
}

}  // namespace
