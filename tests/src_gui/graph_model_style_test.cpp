// How the graph model styles its nodes: statuses by 16-bit uid key, the
// locked look of subtree content, search marks, decorations, shared
// blackboard ports (highlight and type clashes) and the validity of the tree.
#include <QSignalSpy>

#include <bt_graphics/BtConnectionItem.h>
#include <bt_graphics/BtConnectionStyle.h>

#include "graph_model_fixture.h"
#include "utils/stylesheet.h"
#include "widgets/node_face.h"

namespace {

// The tests feed statuses, search results, decorations and blackboard keys into the model and read
// the outcome from the item's style, the node's face or the stored instance. Most nodes are added
// with a uid chosen by the test, because statuses, search results and decorations address nodes by
// uid and not by node id. The view of the fixture supplies the mode flags and a style hook and
// counts how often each node was restyled. Spies on nodeUpdated show that repeating the same input
// causes no further work.
const QColor Running("#00ff00");
const QColor Success("#0000ff");
const QColor Failure("#ff0000");
const QColor Locked("#123456");

class GraphModelStyleTest : public GraphModelTest
{
protected:
  GraphModelStyleTest()
  {
    // The style is global, so it is loaded before a test body adds nodes. The four values have to
    // equal the colour constants above, which the tests compare against.
    TreeNodeStyle::Global().loadJSON(R"({"BehaviorTreeNodeStyle": {"RunningColor": "#00ff00",
        "SuccessColor": "#0000ff", "FailureColor": "#ff0000", "LockedBackground": "#123456"}})");
    auto& models = *data.model_library();
    // An int output and a std::string input form the pair that clashes when both ports use one
    // blackboard key.
    models["Put"] = MakeModel("Put", BT::NodeType::ACTION, {{"out", BT::PortDirection::OUTPUT, "", "int", ""}});
    models["Take"] = MakeModel("Take", BT::NodeType::ACTION, {{"in", BT::PortDirection::INPUT, "", "std::string", ""}});
  }

  // A node of that model whose instance has that uid and port values.
  NodeId addWith(const std::string& modelName, virelle::UID uid, std::vector<std::string> ports = {})
  {
    virelle::NodeInstance instance(data.model_library()->at(modelName));
    instance.uid = uid;
    // Without given ports the instance keeps the values it got from its model. Given ones replace
    // the whole list and are matched by index, so ports[0] is the first port.
    if (!ports.empty()) {
      instance.port_values = std::move(ports);
    }
    return model->addNode(instance);
  }

  // Both the node info and the face are dereferenced unchecked, so the id must belong to an
  // existing node.
  const NodeFace& face(NodeId id) const { return *NodeFace::of(model->getNodeInfo(id)->face); }

  BT::NodeStatus state(NodeId id) const { return model->getNodeInfo(id)->instance->state; }
};

TEST_F(GraphModelStyleTest, StatusMapsAreKeyedByTheLow16BitsOfTheUid)
{
  const NodeId zero = addWith("Act", 0);
  const NodeId wide = addWith("Act", 70000);  // 70000 & 0xFFFF == 4464
  const NodeId other = addWith("Act", 1234);

  struct Case
  {
    BT::NodeStatusMap map;
    NodeId node;
    BT::NodeStatus expected;
    const char* why;
  };
  // The maps are applied in turn to the same nodes. The last one does reach the wide node, 4464
  // being its key, but the case checks that the node with uid 1234 is still idle.
  const std::vector<Case> cases = {
      {{{0, BT::NodeStatus::RUNNING}}, zero, BT::NodeStatus::IDLE, "uid 0 is never given a status"},
      {{{4464, BT::NodeStatus::SUCCESS}}, wide, BT::NodeStatus::SUCCESS, "a 32-bit uid answers to its low half"},
      {{{4464, BT::NodeStatus::FAILURE}}, other, BT::NodeStatus::IDLE, "nodes not in the map keep their state"},
  };
  for (const Case& test : cases) {
    model->setNodeStatus(test.map);
    EXPECT_EQ(state(test.node), test.expected) << test.why;
  }
}

TEST_F(GraphModelStyleTest, OnlyNodesWhoseStatusChangedAreRestyled)
{
  const NodeId a = addWith("Act", 2001);
  const NodeId b = addWith("Act", 2002);
  // Adding the nodes may have styled them already, so the counts start again from here.
  view.restyled.clear();
  QSignalSpy updated(model.get(), &Model::nodeUpdated);

  model->setNodeStatus({{2001, BT::NodeStatus::RUNNING}, {2002, BT::NodeStatus::IDLE}});
  // The first call changes only the node 2001, as 2002 is idle already. The second repeats what
  // both have, so one update is expected in all.
  model->setNodeStatus({{2001, BT::NodeStatus::RUNNING}, {2002, BT::NodeStatus::IDLE}});
  EXPECT_EQ(updated.size(), 1);
  EXPECT_EQ(view.restyled[a], 1);
  EXPECT_EQ(view.restyled[b], 0);
}

TEST_F(GraphModelStyleTest, StatusesFindTheirNodesAfterDeletionsUndoAndUnderSharedKeys)
{
  load(store("<BehaviorTree ID='Main'><Seq name='top'><Act name='a'/><Act name='b'/></Seq></BehaviorTree>"));
  // Uids of a loaded tree are not chosen by the test, so the key is cut down to its low 16 bits
  // here in the same way as the model does it.
  const auto key = [](virelle::UID uid) { return static_cast<uint16_t>(uid & 0xFFFF); };
  const virelle::UID a = model->getNodeInfo(node("a"))->uid();

  // a deleted node takes no status; brought back by an undo, it answers to its uid again
  ASSERT_TRUE(model->deleteNode(node("a")));
  // The state is saved after the deletion, so that one undo leads back to the tree that still had
  // "a".
  model->saveUndoState(REMOVE_SELECTION, {});
  // This status names a node that is gone and must simply be passed over.
  model->setNodeStatus({{key(a), BT::NodeStatus::RUNNING}});
  model->undoStack().undo();
  model->setNodeStatus({{key(a), BT::NodeStatus::SUCCESS}});
  // The node is looked up by name again, since the test does not count on the undo giving it the
  // same node id.
  EXPECT_EQ(state(node("a")), BT::NodeStatus::SUCCESS);

  // nodes whose uids share a key all take its status, restyled in the order of their ids
  const NodeId first = addWith("Act", 1234);
  // 1234 + 65536 is 66770, whose low 16 bits are 1234 again.
  const NodeId second = addWith("Act", 1234 + 0x10000);
  QSignalSpy updated(model.get(), &Model::nodeUpdated);
  // "a" already has SUCCESS and adds no update, so the two expected below come from the nodes that
  // share the key.
  model->setNodeStatus({{key(a), BT::NodeStatus::SUCCESS}, {1234, BT::NodeStatus::FAILURE}});
  ASSERT_EQ(updated.size(), 2);
  EXPECT_EQ(updated[0][0].value<NodeId>(), std::min(first, second));
  EXPECT_EQ(updated[1][0].value<NodeId>(), std::max(first, second));
  EXPECT_EQ(state(first), BT::NodeStatus::FAILURE);
  EXPECT_EQ(state(second), BT::NodeStatus::FAILURE);
}

TEST_F(GraphModelStyleTest, StatusColoursPaintTheConnectionPointsAndTheBorder)
{
  const NodeId id = addWith("Act", 3001);
  // The outline of the idle node is kept as the measure for the wider status border.
  const QRectF plain = item(id)->boundingRect();
  const auto& defaults = BtGraphics::defaultNodeStyle();

  struct Case
  {
    BT::NodeStatus status;
    QColor colour;  // invalid: no status colour
  };
  // One node goes through all cases, and those without a colour follow the coloured ones. They
  // therefore also show that the colour and the wide border of FAILURE are taken back.
  for (const Case& test : {Case{BT::NodeStatus::RUNNING, Running}, Case{BT::NodeStatus::SUCCESS, Success},
                           Case{BT::NodeStatus::FAILURE, Failure}, Case{BT::NodeStatus::SKIPPED, {}},
                           Case{BT::NodeStatus::IDLE_FROM_SUCCESS, {}}, Case{BT::NodeStatus::IDLE, {}}}) {
    model->setNodeStatus({{3001, test.status}});
    const auto& style = item(id)->style();
    if (test.colour.isValid()) {
      EXPECT_EQ(style.ConnectionPointColor, test.colour);
      // darker(200) halves the brightness, so a filled point remains distinct from an empty one in
      // the same status.
      EXPECT_EQ(style.FilledConnectionPointColor, test.colour.darker(200));
      // the status border is three pen widths wide
      EXPECT_GT(item(id)->boundingRect().width(), plain.width());
    } else {
      EXPECT_EQ(style.ConnectionPointColor, defaults.ConnectionPointColor) << BT::toStr(test.status);
      EXPECT_EQ(item(id)->boundingRect(), plain) << BT::toStr(test.status);
    }
    // A status leaves the background alone, whichever it is.
    EXPECT_EQ(style.GradientColor0, defaults.GradientColor0);
  }
}

TEST_F(GraphModelStyleTest, SubtreeContentLooksLockedUnlessTheModeKeepsTheNormalStyle)
{
  load(store("<BehaviorTree ID='Main'><Seq name='top'><Sub name='sub'/></Seq></BehaviorTree>"));
  const TreeID inner = store("<BehaviorTree ID='Inner'><Act name='inner'/></BehaviorTree>", "/trees/inner.xml");
  model->appendTree(node("sub"), inner, true);

  struct Case
  {
    ModeFlags flags;
    bool lockedLook;
  };
  // Subtree content looks locked even when the mode locks nothing, and it looks normal only when
  // AllNormalStyle is set as well.
  for (const Case& test : {Case{UndoRedo, true}, Case{AllLocked, true}, Case{ModeFlags(AllLocked | AllNormalStyle), false}}) {
    view.flags = test.flags;
    // The mode is a field of the test's view, so the two nodes are restyled by hand after each
    // change of it.
    model->updateNodeStyle(node("inner"));
    model->updateNodeStyle(node("top"));
    const auto& inner_style = item(node("inner"))->style();
    // Both ends of the gradient must have the locked colour; comparing with the flag checks the
    // locked and the normal look in one line.
    EXPECT_EQ(inner_style.GradientColor0 == Locked && inner_style.GradientColor3 == Locked, test.lockedLook);
    // nodes locked by the mode alone keep the normal gradient
    EXPECT_EQ(item(node("top"))->style().GradientColor0, BtGraphics::defaultNodeStyle().GradientColor0);
  }
}

TEST_F(GraphModelStyleTest, ThePerTreeHookHasTheLastWord)
{
  const NodeId id = addWith("Act", 4001);
  // The hook receives the finished style by reference and changes one field. The font colour must
  // therefore be its own while the status colour set before it survives.
  view.adjust = [](NodeId, BtGraphics::BtNodeStyle& style) { style.FontColor = Qt::magenta; };
  model->setNodeStatus({{4001, BT::NodeStatus::RUNNING}});
  EXPECT_EQ(item(id)->style().FontColor, QColor(Qt::magenta));
  EXPECT_EQ(item(id)->style().ConnectionPointColor, Running);
}

TEST_F(GraphModelStyleTest, SearchMarksFollowTheResultsOnce)
{
  const NodeId a = addWith("Act", 5001);
  const NodeId b = addWith("Act", 5002);
  // The test and the model share this object, so emptying the text further down reaches the model
  // without setting the results again.
  auto results = std::make_shared<SearchResults>();
  results->data.text = "act";
  // The results list uids, so a later node with the uid 5002 matches as well.
  results->nodes = {5002};
  QSignalSpy updated(model.get(), &Model::nodeUpdated);

  model->setSearchResults(results);
  EXPECT_FALSE(model->getNodeInfo(b)->matches_search);  // not applied yet
  model->updateSearch();
  // The second call finds the marks already in place, which is why one update is counted.
  model->updateSearch();
  EXPECT_TRUE(model->getNodeInfo(b)->matches_search);
  EXPECT_FALSE(model->getNodeInfo(a)->matches_search);
  EXPECT_EQ(updated.size(), 1);

  // a node made while the results are set is marked at once, unless the
  // search text is empty
  EXPECT_TRUE(model->getNodeInfo(addWith("Act", 5002))->matches_search);
  results->data.text.clear();
  // The uid is still in the list; the empty text alone keeps the new node unmarked.
  EXPECT_FALSE(model->getNodeInfo(addWith("Act", 5002))->matches_search);

  // Taking the results away removes no marks until updateSearch runs, and then it also has to
  // reach the matching node added after the first search.
  model->setSearchResults(nullptr);
  model->updateSearch();
  for (NodeId id : sortedIds()) {
    EXPECT_FALSE(model->getNodeInfo(id)->matches_search);
  }
}

TEST_F(GraphModelStyleTest, ANewDecorationIconRearrangesTheTree)
{
  addWith("Act", 6001);
  QSignalSpy reorder(model.get(), &Model::reorderNeeded);
  model->setNodeDecorationUID(6001, ":/resources/icons_svg/arrow_up.svg", "hook");
  EXPECT_EQ(reorder.size(), 1);
  // The icon is the same and only the tip differs, so the tree is not rearranged; the next call
  // names a uid that no node has.
  model->setNodeDecorationUID(6001, ":/resources/icons_svg/arrow_up.svg", "another tip");
  model->setNodeDecorationUID(9999, ":/resources/icons_svg/arrow_down.svg", "nobody");
  EXPECT_EQ(reorder.size(), 1);
}

TEST_F(GraphModelStyleTest, PortsOfOneBlackboardKeyAreHighlightedTogether)
{
  const NodeId a = addWith("Act", 7001, {"{shared}"});
  const NodeId b = addWith("Act", 7002, {"{shared}"});
  const NodeId lone = addWith("Act", 7003, {"{alone}"});
  auto highlighted = [&](NodeId id) { return face(id).isPortHighlighted(0); };

  model->onHighlightPortsRequested("{shared}");
  EXPECT_TRUE(highlighted(a));
  EXPECT_TRUE(highlighted(b));

  // The request also replaces the earlier one, so the two ports of "{shared}" go dark.
  model->onHighlightPortsRequested("{alone}");  // only the asking port: nothing stays lit
  EXPECT_FALSE(highlighted(a));
  EXPECT_FALSE(highlighted(lone));

  // The ports are lit again first, or clearing would have nothing to remove.
  model->onHighlightPortsRequested("{shared}");
  model->clearPortsHighlight();
  EXPECT_FALSE(highlighted(a));
  EXPECT_FALSE(highlighted(b));
}

TEST_F(GraphModelStyleTest, PortsSharingAKeyWithClashingTypesAreMarked)
{
  const NodeId put = addWith("Put", 8001, {"{x}"});
  const NodeId take = addWith("Take", 8002, {"{x}"});
  // the same clash without a complete pair of braces is no shared key
  addWith("Put", 8003, {"x"});
  const NodeId unbraced = addWith("Take", 8004, {"x"});
  addWith("Put", 8005, {"{x"});
  const NodeId open = addWith("Take", 8006, {"{x"});
  // A port's error text may hold other complaints, so anything without the words "Type mismatch"
  // counts as no mismatch.
  auto mismatch = [&](NodeId id) {
    const QString errors = face(id).portTypeMismatchError(0);
    return errors.contains("Type mismatch") ? errors : QString();
  };

  model->checkPortTypeMismatches();
  // The text is written from the input's side: it names the other port, then its own type as
  // expected and the other's as found.
  EXPECT_EQ(mismatch(take), "Type mismatch with out: expected std::string, got int");
  EXPECT_EQ(mismatch(put), "");  // an output is not blamed
  EXPECT_EQ(mismatch(unbraced), "");
  EXPECT_EQ(mismatch(open), "");

  // once the key is its own, the mark goes
  model->getNodeInfo(take)->instance->port_values[0] = "{y}";
  model->checkPortTypeMismatches();
  EXPECT_EQ(mismatch(take), "");
}

TEST_F(GraphModelStyleTest, ValidityIsAnnouncedOnEachChange)
{
  load(store("<BehaviorTree ID='Main'><Seq name='top'><Act name='a'/></Seq></BehaviorTree>"));
  ASSERT_TRUE(model->isTreeStateValid());
  std::vector<std::pair<bool, bool>> announced;
  QObject context;  // ends the connections below with the test  // (announced, what the model said during the signal)
  QObject::connect(model.get(), &Model::treeValidityChanged, &context,
          [&](bool valid) { announced.emplace_back(valid, model->isTreeStateValid()); });

  model->deleteNode(node("top"));  // "a" has no parent now, "Root" no child
  model->deleteNode(node("a"));    // "Root" alone: still invalid
  ASSERT_EQ(announced.size(), 1u);
  // While the signal is being sent, isTreeStateValid still gives the old answer, true. A slot has
  // to use the argument and not ask the model.
  EXPECT_EQ(announced[0], std::make_pair(false, true));

  const NodeId act = model->addNode(QString("Act"));
  ASSERT_TRUE(model->addConnection({rootNode(), act}));
  EXPECT_TRUE(model->checkIfStateIsValid());
  model->addNode(QString("Act"));  // unconnected
  EXPECT_FALSE(model->isTreeStateValid());
  // Adding a node to the invalid tree announces nothing. The second entry comes from the tree
  // becoming valid with Root -> act, the third from the stray node that spoils it.
  ASSERT_EQ(announced.size(), 3u);
  EXPECT_TRUE(announced[1].first);
  EXPECT_FALSE(announced[2].first);
}

}  // namespace

namespace {

TEST_F(GraphModelStyleTest, AStyleUpdateAlsoRestylesTheConnections)
{
  load(store("<BehaviorTree ID='Main'><Seq name='top'><Act name='a'/><Act name='b'/></Seq></BehaviorTree>"));
  BtGraphics::BtConnectionStyle& defaults = BtGraphics::defaultConnectionStyle();
  // The defaults are shared by the whole process, so a copy is kept and put back at the end. The
  // checks between are EXPECT and not ASSERT, as an early return would leave the changed colour to
  // later tests.
  const BtGraphics::BtConnectionStyle before = defaults;
  defaults.NormalColor = QColor("#abcdef");

  emit model->styleUpdated();
  // The restyling may wait in the event loop, so it is run before the connections are read.
  QCoreApplication::processEvents();
  int connections = 0;
  for (QGraphicsItem* item : scene.items()) {
    if (auto* connection = qgraphicsitem_cast<BtGraphics::BtConnectionItem*>(item)) {
      ++connections;
      EXPECT_EQ(connection->style().NormalColor, QColor("#abcdef"));
    }
  }
  // Root -> top, top -> a and top -> b. The count also makes sure that the loop did not pass
  // merely for want of connections.
  EXPECT_EQ(connections, 3);
  defaults = before;
}

}  // namespace
