// Expanding and collapsing SubTree nodes, and expanded content following the
// changes of its tree made in another tab over the same store.
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include <QSignalSpy>

#include "graph_model_fixture.h"
#include "widgets/node_face.h"

namespace {

class SubtreeExpandTest : public GraphModelTest
{
protected:
  SubtreeExpandTest()
  {
    main_id = store("<BehaviorTree ID='Main'><Seq name='top'><Sub name='s'/><Act name='after'/></Seq></BehaviorTree>");
    sub_id = store("<BehaviorTree ID='Sub'><Seq name='inner'><Act name='x' goal='1'/><Check name='c'/></Seq>"
                   "</BehaviorTree>");
    load(main_id);
    other->setScene(&other_scene);
  }

  // The tab of the subtree itself, loaded as a tab loads it.
  void loadOther(const TreeID& id)
  {
    other->setTreeSyncEnabled(false);
    other->setUndoStackEnabled(false);
    other->clearScene();
    other->clearModel();
    other->initializeTree(id);
    other->setTreeSyncEnabled(true);
    other->setUndoStackEnabled(true);
  }

  static NodeId named(const Model& graph, const std::string& name)
  {
    for (NodeId id : graph.allNodeIds()) {
      if (graph.getNodeInfo(id)->instance->instance_name == name) {
        return id;
      }
    }
    return BtGraphics::InvalidNodeId;
  }

  // Ids of the content shown below expanded nodes.
  std::set<NodeId> contentIds() const
  {
    std::set<NodeId> ids;
    for (NodeId id : model->allNodeIds()) {
      if (model->getNodeInfo(id)->is_subtree_child) {
        ids.insert(id);
      }
    }
    return ids;
  }

  const Model::NodeInfo& info(NodeId id) const { return *model->getNodeInfo(id); }

  TreeID main_id;
  TreeID sub_id;
  BtGraphics::BtGraphicsScene other_scene;
  std::unique_ptr<Model> other = std::make_unique<Model>(&data, &view, &canvas);
};

TEST_F(SubtreeExpandTest, ExpandingShowsLockedContentAndCollapsingRemovesIt)
{
  const NodeId s = node("s");
  const auto stored = storedNames(main_id);
  const auto own_nodes = model->thisTreeNodeIds();
  const size_t nodes = model->allNodeIds().size();
  EXPECT_FALSE(item(s)->hasOutputPort());

  // the node widget's button, through the event loop
  emit info(s).face->expandRequested(true);
  ASSERT_TRUE(waitFor([&] { return info(s).is_expanded_subtree; }));
  EXPECT_EQ(info(s).subtree_source_path, main_id.filePath);
  EXPECT_TRUE(item(s)->hasOutputPort());
  EXPECT_TRUE(item(s)->isLocked());
  EXPECT_EQ(model->nodeSize(s), QSizeF(item(s)->geometry().size()));
  const auto content = contentIds();
  ASSERT_EQ(content.size(), 3u);
  for (NodeId id : content) {
    EXPECT_TRUE(item(id)->isLocked());
    EXPECT_EQ(info(id).source_path, sub_id.filePath);
  }
  ASSERT_EQ(model->getOrderedChildrenNodes(s, false).size(), 1u);
  EXPECT_EQ(info(model->getOrderedChildrenNodes(s, false).front().first).instance->instance_name, "inner");
  // the content pushed "after" aside: one rearrangement step; the content
  // belongs neither to this tree nor to its snapshots
  EXPECT_EQ(model->undoStack().count(), 1);
  EXPECT_EQ(model->undoStack().text(0), "Reorder");
  EXPECT_EQ(model->thisTreeNodeIds(), own_nodes);
  EXPECT_EQ(model->getSubtreeReferences(), virelle::TreeNameSet{"Sub"});
  model->updateTree();
  EXPECT_EQ(storedNames(main_id), stored);

  emit info(s).face->expandRequested(false);
  ASSERT_TRUE(waitFor([&] { return !info(s).is_expanded_subtree; }));
  EXPECT_TRUE(contentIds().empty());
  EXPECT_EQ(model->allNodeIds().size(), nodes);
  EXPECT_FALSE(item(s)->hasOutputPort());
  EXPECT_FALSE(item(s)->isLocked());
  EXPECT_EQ(info(s).subtree_source_path, main_id.filePath);  // kept

  // deleting an expanded node takes its content along
  model->onNodeExpanded(s);
  ASSERT_EQ(contentIds().size(), 3u);
  EXPECT_TRUE(model->deleteNode(s));
  EXPECT_EQ(model->allNodeIds().size(), nodes - 1);
}

TEST_F(SubtreeExpandTest, ASubTreeWithoutItsTreeStaysCollapsed)
{
  // no such tree anywhere, then one in two unrelated files: the choice left
  // unmade leaves the node collapsed
  data.model_library()->emplace("Other", MakeModel("Other", BT::NodeType::SUBTREE));
  const NodeId other_node = model->addNode(QString("Other"));
  QSignalSpy opened(model.get(), &Model::openSubtree);
  model->onNodeExpanded(other_node, true);
  model->onSubtreeOpenRequest(other_node);
  EXPECT_FALSE(info(other_node).is_expanded_subtree);
  EXPECT_TRUE(opened.isEmpty());

  store("<BehaviorTree ID='Other'><Act/></BehaviorTree>", "/elsewhere/a.xml");
  store("<BehaviorTree ID='Other'><Act/></BehaviorTree>", "/elsewhere/b.xml");
  model->onNodeExpanded(other_node, false);
  EXPECT_FALSE(info(other_node).is_expanded_subtree);
  EXPECT_TRUE(contentIds().empty());
  EXPECT_EQ(view.answers.offered, (QStringList{"/elsewhere/a.xml", "/elsewhere/b.xml"}));

  // the file the user picks is the one shown
  view.answers.chosenFile = "/elsewhere/b.xml";
  model->onNodeExpanded(other_node, false);
  EXPECT_TRUE(info(other_node).is_expanded_subtree);
  ASSERT_EQ(contentIds().size(), 1u);
  EXPECT_EQ(info(*contentIds().begin()).source_path, "/elsewhere/b.xml");
  model->onNodeCollapsed(other_node);

  // a tree found once is opened, asked from the node widget
  emit info(node("s")).face->openCorrespondingSubtree();
  ASSERT_TRUE(waitFor([&] { return opened.count() == 1; }));
  EXPECT_EQ(opened.at(0).at(0).value<TreeID>(), sub_id);
}

TEST_F(SubtreeExpandTest, ExpandedContentFollowsEditsMadeInTheSubtreesOwnTab)
{
  loadOther(sub_id);
  const NodeId s = node("s");
  model->onNodeExpanded(s);
  const auto content = contentIds();
  const int steps = model->undoStack().count();
  EXPECT_TRUE(model->hasSubTreeExpanded(sub_id));
  EXPECT_FALSE(model->hasSubTreeExpanded(TreeID(sub_id.filePath, "Main")));
  EXPECT_FALSE(other->hasSubTreeExpanded(sub_id));

  // a tree nobody shows expanded changes nothing
  model->onSubTreeUpdated(TreeID(sub_id.filePath, "Main"));
  EXPECT_EQ(contentIds(), content);

  // a port value and an instance name edited in the other tab: the values
  // come over, the ids and the name stay
  const Model::NodeInfo* edited = other->getNodeInfo(named(*other, "x"));
  edited->instance->port_values[0] = "42";
  edited->instance->instance_name = "renamed";
  other->updateTree();
  model->onSubTreeUpdated(sub_id);
  EXPECT_EQ(contentIds(), content);
  const NodeId shown_x = named(*model, "x");
  ASSERT_TRUE(content.contains(shown_x));
  EXPECT_EQ(info(shown_x).instance->port_values[0], "42");
  EXPECT_EQ(model->undoStack().count(), steps);

  // a node added there: the content is rebuilt under new ids and the tree
  // rearranged once
  other->dropNode("Check", QPointF(0, 500), named(*other, "inner"));
  ASSERT_TRUE(waitFor([&] { return data.findTree(sub_id, true)->nodes.size() == 4; }));
  model->onSubTreeUpdated(sub_id);
  const auto rebuilt = contentIds();
  ASSERT_EQ(rebuilt.size(), 4u);
  for (NodeId id : rebuilt) {
    EXPECT_FALSE(content.contains(id));
    EXPECT_TRUE(item(id)->isLocked());
  }
  EXPECT_EQ(info(named(*model, "renamed")).instance->port_values[0], "42");
  EXPECT_LE(model->undoStack().count(), steps + 1);
  EXPECT_TRUE(info(s).is_expanded_subtree);

  // the tree gone: a refresh collapses the node
  data.removeTree(sub_id);
  model->onSubTreeUpdated(sub_id);
  EXPECT_FALSE(info(s).is_expanded_subtree);
  EXPECT_TRUE(contentIds().empty());
  EXPECT_FALSE(item(s)->hasOutputPort());
  EXPECT_FALSE(item(s)->isLocked());
}

TEST_F(SubtreeExpandTest, ANewIdentifierMovesTheNodesAndReexpandsFromTheNewFile)
{
  EXPECT_THROW(
      {
        try {
          model->modifyTreeId(TreeID());
        } catch (const std::logic_error& error) {
          EXPECT_STREQ(error.what(), "Can't modify, if never initialized");
          throw;
        }
      },
      std::logic_error);

  const NodeId s = node("s");
  model->onNodeExpanded(s);
  model->modifyTreeId(TreeID(main_id.filePath, "Renamed"));
  EXPECT_EQ(model->loadedTree(), TreeID(main_id.filePath, "Renamed"));
  EXPECT_EQ(info(s).source_path, main_id.filePath);

  const TreeID moved("/trees/other.xml", "Renamed");
  const TreeID other_sub = store("<BehaviorTree ID='Sub'><Act name='only'/></BehaviorTree>", moved.filePath);
  model->modifyTreeId(moved);
  EXPECT_EQ(model->loadedTree(), moved);
  EXPECT_EQ(info(s).source_path, moved.filePath);
  EXPECT_EQ(info(node("top")).source_path, moved.filePath);
  EXPECT_TRUE(info(s).is_expanded_subtree);
  EXPECT_EQ(info(s).subtree_source_path, other_sub.filePath);
  ASSERT_EQ(contentIds().size(), 1u);
  EXPECT_EQ(info(*contentIds().begin()).instance->instance_name, "only");
}

TEST_F(SubtreeExpandTest, ClearingTheSceneLeavesTheGraphWithoutItems)
{
  EXPECT_EQ(model->getRootNodeId(), rootNode());
  model->clearScene();
  EXPECT_TRUE(scene.items().isEmpty());
  for (NodeId id : model->allNodeIds()) {
    EXPECT_EQ(item(id), nullptr);
    EXPECT_EQ(info(id).face, nullptr);
  }
  model->clearModel();
  model->initializeTree(main_id);
  EXPECT_EQ(model->getRootNodeId(), rootNode());
  EXPECT_EQ(model->allNodeIds().size(), 4u);
}

TEST_F(SubtreeExpandTest, ASubtreeExpandedTwiceIsFoundAndUpdatedInTheOrderOfNodeIds)
{
  const TreeID twice = store("<BehaviorTree ID='Twice'><Seq name='top'><Sub name='s1'/><Sub name='s2'/></Seq>"
                             "</BehaviorTree>");
  load(twice);
  model->onNodeExpanded(node("s1"));
  model->onNodeExpanded(node("s2"));
  // the nodes of the subtree by uid, each shown twice
  std::map<virelle::UID, std::vector<NodeId>> copies;
  for (NodeId id : contentIds()) {
    copies[info(id).uid()].push_back(id);
  }
  ASSERT_EQ(copies.size(), 3u);
  for (const auto& [uid, ids] : copies) {
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(model->nodeIdWithUID(uid).value(), std::ranges::min(ids));
  }

  // statuses and search results reach the nodes in id order
  QSignalSpy updated(model.get(), &Model::nodeUpdated);
  const auto updatedIds = [&] {
    std::vector<NodeId> ids;
    for (const auto& call : updated) {
      ids.push_back(call.at(0).value<NodeId>());
    }
    updated.clear();
    return ids;
  };
  BT::NodeStatusMap statuses;
  auto results = std::make_shared<SearchResults>();
  for (const auto& [uid, ids] : copies) {
    statuses[static_cast<uint16_t>(uid & 0xFFFF)] = BT::NodeStatus::RUNNING;
    results->nodes.push_back(uid);
  }
  const std::set<NodeId> shown = contentIds();
  const std::vector<NodeId> content(shown.begin(), shown.end());
  model->setNodeStatus(statuses);
  EXPECT_EQ(updatedIds(), content);
  model->setSearchResults(results);
  model->updateSearch();
  EXPECT_EQ(updatedIds(), content);

  // a reload gives each uid the status of its first copy
  for (const auto& [uid, ids] : copies) {
    info(ids.front()).instance->state = BT::NodeStatus::SUCCESS;
    info(ids.back()).instance->state = BT::NodeStatus::FAILURE;
  }
  model->reload(false);
  for (NodeId id : contentIds()) {
    EXPECT_EQ(info(id).instance->state, BT::NodeStatus::SUCCESS);
  }
}

}  // namespace
