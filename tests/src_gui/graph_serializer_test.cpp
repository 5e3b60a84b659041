// Snapshots of a tab's graph: what they hold, restoring them, copy and paste.
#include <QJsonArray>
#include <QSignalSpy>

#include <virelle/xml_writer.h>

#include "graph_model_fixture.h"
#include "graph_node_face.h"

namespace {

// These tests turn the graph into JSON, change the graph, and load the JSON back. A full snapshot
// from saveCurrentState goes through loadState, which restores nodes under their old ids and uids
// and touches only what differs. A partial copy from saveNodesAndConnections goes through
// pasteNodes, which makes new nodes at a given point. Single nodes and connections are also loaded
// directly to check unusual input. Each test starts from the same vertical tree, top with children
// a and b.
class GraphSerializerTest : public GraphModelTest
{
protected:
  GraphSerializerTest()
  {
    model->setPortLayout(BtGraphics::PortLayout::Vertical);
    id = store("<BehaviorTree ID='Main'><Seq name='top'><Act name='a' goal='1'/><Act name='b'/></Seq>"
               "</BehaviorTree>");
    load(id);
  }

  // A missing key or a value that is not an object gives an empty object, so nested lookups fail
  // as a wrong value in the check and not as a crash.
  static QJsonObject sub(const QJsonObject& obj, const char* key) { return obj.value(key).toObject(); }

  QJsonObject state() { return model->saveCurrentState().object(); }

  // Edits the port through the widget's own save and load. QJsonObject is a value type, so the
  // changed "_ports" must be put back into the saved object before loading.
  void setGoal(NodeId nodeId, const QString& goal)
  {
    GraphNodeFace* widget = model->getNodeInfo(nodeId)->face;
    QJsonObject saved = widget->saveState();
    QJsonObject ports = saved["_ports"].toObject();
    ports["goal"] = goal;
    saved["_ports"] = ports;
    widget->loadState(saved);
  }

  QString goal(NodeId nodeId) const
  {
    return sub(model->getNodeInfo(nodeId)->face->saveState(), "_ports")["goal"].toString();
  }

  // The node objects of a scene whose "node-model" is `name`.
  static std::vector<QJsonObject> nodesOf(const QJsonObject& scene)
  {
    std::vector<QJsonObject> nodes;
    for (const auto& value : scene["nodes"].toArray()) {
      nodes.push_back(value.toObject());
    }
    return nodes;
  }

  TreeID id;
};

TEST_F(GraphSerializerTest, SnapshotHoldsTheTreeWithoutTheRootNode)
{
  const QJsonObject scene = state();
  const auto nodes = nodesOf(scene);
  // The later checks index into this list, which holds top, a and b in that order.
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0]["id"].toInteger(), node("top"));
  EXPECT_EQ(nodes[0]["node-model"].toString(), "Seq");
  EXPECT_EQ(sub(nodes[1], "internal-data")["_name"].toString(), "a");
  EXPECT_EQ(sub(sub(nodes[1], "internal-data"), "_ports")["goal"].toString(), "1");
  // JSON integers are read as signed 64-bit values, so the uid is cast back before comparing.
  EXPECT_EQ(static_cast<virelle::UID>(nodes[1]["uid"].toInteger()), model->getNodeInfo(node("a"))->uid());
  EXPECT_TRUE(nodes[1]["node-model-backup"].toString().contains("Act"));
  // Root → top, top → a, top → b: the root end is kept in a full snapshot
  EXPECT_EQ(scene["connections"].toArray().size(), 3);
  EXPECT_EQ(scene["layout"].toInt(), static_cast<int>(BtGraphics::PortLayout::Vertical));
  EXPECT_TRUE(scene.contains("root-position"));

  // a copy of one node without its parent carries no connection
  const QJsonObject copy = model->saveNodesAndConnections({node("a")}, model->ConnectionIdsOrdered(), false);
  EXPECT_TRUE(copy["connections"].toArray().isEmpty());
  EXPECT_FALSE(copy.contains("root-position"));
}

TEST_F(GraphSerializerTest, BasePositionIsTheNodeNearestTheRootSide)
{
  // (0, 0) counts as unset, so the next node replaces it whatever its place
  model->setNodePosition(node("top"), QPointF(0, 0));
  // In a vertical layout the root side is the top, so y decides: a at y 200 replaces the unset (0,
  // 0) of top, and b at y 300 does not replace a although its x is smaller.
  model->setNodePosition(node("a"), QPointF(50, 200));
  model->setNodePosition(node("b"), QPointF(-10, 300));
  QJsonObject scene = model->saveNodesAndConnections({node("top"), node("a"), node("b")}, {}, false);
  EXPECT_EQ(sub(scene, "base-position")["x"].toDouble(), 50);
  EXPECT_EQ(sub(scene, "base-position")["y"].toDouble(), 200);

  // Now b at y 100 lies above a at y 200 and wins, although it comes later in the list.
  model->setNodePosition(node("b"), QPointF(-10, 100));
  scene = model->saveNodesAndConnections({node("a"), node("b")}, {}, false);
  EXPECT_EQ(sub(scene, "base-position")["y"].toDouble(), 100);
  // With no nodes the base position stays at zero.
  EXPECT_EQ(sub(model->saveNodesAndConnections({}, {}, false), "base-position")["x"].toDouble(), 0);
}

TEST_F(GraphSerializerTest, RestoreKeepsUnchangedNodesAndRebuildsEditedOnes)
{
  const auto snapshot = std::make_shared<QJsonDocument>(model->saveCurrentState());
  const NodeId a = node("a");
  const NodeId b = node("b");
  const QPointF b_pos = model->nodePosition(b);
  GraphNodeFace* b_widget = model->getNodeInfo(b)->face;
  const virelle::UID a_uid = model->getNodeInfo(a)->uid();

  // Three different edits: b only moves, a changes its content, and the connection from top to b
  // goes away.
  model->setNodePosition(b, b_pos + QPointF(300, 40));
  setGoal(a, "changed");
  model->deleteConnection(ConnectionId{node("top"), b});

  model->loadState(snapshot);
  EXPECT_EQ(model->nodePosition(b), b_pos);
  EXPECT_EQ(model->getNodeInfo(b)->face, b_widget);  // only moved: kept
  EXPECT_EQ(goal(a), "1");
  EXPECT_EQ(model->getNodeInfo(a)->uid(), a_uid);       // re-created under its id and uid
  EXPECT_TRUE(model->connectionExists(ConnectionId{node("top"), b}));
  // Comparing whole documents catches any difference the single checks above miss.
  EXPECT_EQ(model->saveCurrentState(), *snapshot);
}

TEST_F(GraphSerializerTest, RestoreLeavesTheConnectionsOfKeptNodesInPlace)
{
  const auto snapshot = std::make_shared<QJsonDocument>(model->saveCurrentState());
  const NodeId b = node("b");
  BtGraphics::BtConnectionItem* kept = model->getNodeInfo(b)->item->findConnection(PortType::In);
  ASSERT_NE(kept, nullptr);
  // Only a differs from the snapshot, so only a and its connection need rebuilding.
  setGoal(node("a"), "changed");

  model->loadState(snapshot);
  // The same pointer as before shows that the connection was left alone, not removed and made
  // again.
  EXPECT_EQ(model->getNodeInfo(b)->item->findConnection(PortType::In), kept);
  // the rebuilt node is connected again
  EXPECT_NE(model->getNodeInfo(node("a"))->item->findConnection(PortType::In), nullptr);
  EXPECT_EQ(model->saveCurrentState(), *snapshot);
}

TEST_F(GraphSerializerTest, RestoredGraphIsWrittenBack)
{
  // rebuilding the parent leaves its children without one for a moment
  const auto snapshot = std::make_shared<QJsonDocument>(model->saveCurrentState());
  GraphNodeFace* widget = model->getNodeInfo(node("top"))->face;
  QJsonObject saved = widget->saveState();
  saved["_name"] = "renamed";
  widget->loadState(saved);
  // The new name must reach the store first; otherwise the final check would pass without the
  // restore writing anything.
  ASSERT_TRUE(waitFor([&] { return storedNames(id).front() == "renamed"; }));

  model->loadState(snapshot);
  EXPECT_TRUE(model->isTreeStateValid());
  // Read without waiting, so loadState itself must have written the tree once its nodes were
  // connected again.
  EXPECT_EQ(storedNames(id), (std::vector<std::string>{"top", "a", "b"}));
}

TEST_F(GraphSerializerTest, UidZeroSurvivesASnapshot)
{
  const NodeId a = node("a");
  // A missing JSON number also reads as 0, so a restore that took 0 for "no uid" would give the
  // node another one.
  model->getNodeInfo(a)->instance->uid = 0;
  const auto snapshot = std::make_shared<QJsonDocument>(model->saveCurrentState());
  setGoal(a, "changed");  // forces the node to be rebuilt from the snapshot
  model->loadState(snapshot);
  EXPECT_EQ(model->getNodeInfo(a)->uid(), 0u);
}

TEST_F(GraphSerializerTest, PasteGivesFreshIdsAndUidsAndPlacesTheBaseNode)
{
  const NodeId top = node("top");
  QJsonObject copy =
      model->saveNodesAndConnections({top, node("a"), node("b")}, model->ConnectionIdsOrdered(), false);
  const QPointF top_pos = model->nodePosition(top);
  const QPointF a_offset = model->nodePosition(node("a")) - top_pos;
  // Starts with the uids already in use and grows with each paste, so the second round is also
  // checked against the first.
  std::set<virelle::UID> uids;
  for (NodeId nodeId : sortedIds()) {
    uids.insert(model->getNodeInfo(nodeId)->uid());
  }

  for (int round = 0; round < 2; ++round) {
    // Each round pastes its own copy, so nothing done to clip in one round can affect the next.
    QJsonObject clip = copy;
    const auto before = model->allNodeIds();
    model->pasteNodes(clip, QPointF(1000, 2000 + round * 500));
    std::vector<NodeId> pasted;
    for (NodeId nodeId : sortedIds()) {
      // New nodes are those whose ids were not there before. Going through the ids in sorted order
      // gives top, a, b, which the indexes below rely on.
      if (!before.contains(nodeId)) {
        pasted.push_back(nodeId);
      }
    }
    ASSERT_EQ(pasted.size(), 3u);
    EXPECT_EQ(model->nodePosition(pasted[0]), QPointF(1000, 2000 + round * 500));
    EXPECT_EQ(model->nodePosition(pasted[1]) - model->nodePosition(pasted[0]), a_offset);
    EXPECT_TRUE(model->connectionExists(ConnectionId{pasted[0], pasted[1]}));
    EXPECT_TRUE(model->connectionExists(ConnectionId{pasted[0], pasted[2]}));
    for (NodeId nodeId : pasted) {
      // The insert reports false for a uid already in the set, which is how reuse is detected.
      EXPECT_TRUE(uids.insert(model->getNodeInfo(nodeId)->uid()).second) << "uid reused";
    }
  }
  // Each paste is a single undo step, though it adds three nodes and two connections.
  EXPECT_EQ(model->undoStack().count(), 2);
  EXPECT_EQ(model->undoStack().text(0), "Add node");
}

TEST_F(GraphSerializerTest, PasteFromTheOtherLayoutTransposesAroundTheBase)
{
  QJsonObject copy = model->saveNodesAndConnections({node("top"), node("a")}, model->ConnectionIdsOrdered(), false);
  const QPointF rel = model->nodePosition(node("a")) - model->nodePosition(node("top"));
  // Relabels the copy so that it passes for one taken in a horizontal layout; its positions stay
  // as they were.
  copy["layout"] = static_cast<int>(BtGraphics::PortLayout::Horizontal);
  // positions in the copy are read as horizontal ones: transposed when placed
  const auto before = model->allNodeIds();
  model->pasteNodes(copy, QPointF(700, 900));
  std::vector<NodeId> pasted;
  for (NodeId nodeId : sortedIds()) {
    if (!before.contains(nodeId)) {
      pasted.push_back(nodeId);
    }
  }
  ASSERT_EQ(pasted.size(), 2u);
  EXPECT_EQ(model->nodePosition(pasted[0]), QPointF(700, 900));
  // The base node lands exactly on the target, and only offsets from it swap axes: an offset of
  // (-100, 200) would become (200, -100).
  EXPECT_EQ(model->nodePosition(pasted[1]) - model->nodePosition(pasted[0]), rel.transposed());
}

TEST_F(GraphSerializerTest, ForeignModelsAreRebuiltOnlyWhenSafe)
{
  // Ghost is never put in the library, so the backup XML in the node is the only source for its
  // model.
  auto ghost = MakeModel("Ghost", BT::NodeType::ACTION, {InputPort("speed")});
  const QString good = QString::fromStdString(*virelle::PrintXML(*ghost, true));
  QString bad_name = good;
  bad_name.replace("\"Ghost\"", "\"Gh-ost\"");
  QString huge = good;
  // "<Action" has 7 characters, so the attribute is inserted right after the tag name and the XML
  // stays well formed; only its size is unusual.
  huge.insert(huge.indexOf("<Action") + 7, QString(" description=\"%1\"").arg(QString(70000, 'x')));

  struct Case
  {
    const char* label;
    QString backup;
    bool created;
  };
  // The bad name and the oversize text each differ from the valid case in one respect, so the
  // valid case shows that nothing else causes their rejection.
  const Case cases[] = {{"valid", good, true}, {"bad model name", bad_name, false}, {"oversize", huge, false},
                        {"not XML", "<<<", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new spy per case keeps the signal counts separate.
    QSignalSpy needed(model.get(), &Model::nodeModelNeeded);
    const NodeId nodeId = Model::newNodeId();
    model->loadNode(QJsonObject{{"id", static_cast<qint64>(nodeId)},
                                {"node-model", "Ghost"},
                                {"node-model-backup", c.backup},
                                {"internal-data", QJsonObject{{"_name", "g"}}}});
    EXPECT_EQ(model->nodeExists(nodeId), c.created);
    // The model is asked for only when the node was created; a rejected backup leaves neither node
    // nor signal.
    EXPECT_EQ(needed.size(), c.created ? 1 : 0);
  }
  EXPECT_FALSE(data.model_library()->contains("Ghost"));  // the library is not the serializer's to change
}

TEST_F(GraphSerializerTest, OlderConnectionKeyIsRead)
{
  const NodeId b = node("b");
  // The connection has to go first, or the final check would pass without anything being loaded.
  model->deleteConnection(ConnectionId{node("top"), b});
  model->loadConnection(QJsonObject{{"outNodeId", static_cast<qint64>(node("top"))},
                                    {"intNodeId", static_cast<qint64>(b)}});
  EXPECT_TRUE(model->connectionExists(ConnectionId{node("top"), b}));
}

}  // namespace
