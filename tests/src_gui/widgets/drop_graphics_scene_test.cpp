/*
 * Checks how a node model dragged as mime data becomes a node, and how the scene answers requests
 * to connect and disconnect. NodeModelToDrop is tested alone with a table of inputs; the scene is
 * tested by sending it drag events and emitting its own signals, then looking at the graph model,
 * the scene's signals and the undo stack. The fixture joins scene and model before the tree is
 * loaded.
 */
#include <gtest/gtest.h>

#include <QGraphicsSceneDragDropEvent>
#include <QMimeData>
#include <QSignalSpy>

#include "../graph_model_fixture.h"
#include "widgets/drop_graphics_scene.h"

namespace {

std::unique_ptr<QMimeData> ModelDrag(const QString& name)
{
  auto data = std::make_unique<QMimeData>();
  // The model name travels as UTF-8 bytes under this format key, so names outside ASCII must
  // survive the way there and back.
  data->setData("ModelNameID", name.toUtf8());
  return data;
}

std::unique_ptr<QMimeData> TextDrag()
{
  auto data = std::make_unique<QMimeData>();
  data->setText("Act");
  return data;
}

TEST(DropDecision, OnlyKnownModelsAreDroppedAndOnlyInModesThatTakeDrops)
{
  virelle::NodeModelLibrary library;
  library["Act"] = MakeModel("Act", BT::NodeType::ACTION);
  library["Größe→😀"] = MakeModel("Größe→😀", BT::NodeType::ACTION);
  const ModeFlags dropping(DropNode | CopyPaste);
  const ModeFlags viewing(CopyPaste);

  // The table below holds raw pointers into these objects, so they have to stay alive until the
  // loop is done.
  const auto act = ModelDrag("Act");
  const auto unicode = ModelDrag("Größe→😀");
  const auto unknown = ModelDrag("Foreign");
  const auto text = TextDrag();
  // The first two rows are drops that succeed; each later row takes away one condition, such as
  // the mode flag, the known name, the data or the library, and expects no name.
  const struct
  {
    const char* what;
    const QMimeData* data;
    ModeFlags flags;
    const virelle::NodeModelLibrary* library;
    std::optional<QString> expected;
  } cases[] = {
      {"known model", act.get(), dropping, &library, QString("Act")},
      {"UTF-8 name", unicode.get(), dropping, &library, QString("Größe→😀")},
      {"mode without drops", act.get(), viewing, &library, std::nullopt},
      {"model of another program", unknown.get(), dropping, &library, std::nullopt},
      {"no model in the data", text.get(), dropping, &library, std::nullopt},
      {"no data", nullptr, dropping, &library, std::nullopt},
      {"no library", act.get(), dropping, nullptr, std::nullopt},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    EXPECT_EQ(NodeModelToDrop(test.data, test.flags, test.library), test.expected);
  }
  // the drag itself shows as acceptable in any mode, for any model name
  EXPECT_TRUE(CarriesNodeModel(unknown.get()));
  EXPECT_FALSE(CarriesNodeModel(text.get()));
  EXPECT_FALSE(CarriesNodeModel(nullptr));
}

// Root -> top (Seq) -> mid (Seq) -> a (Act), and an unconnected Seq.
class DropSceneTest : public GraphModelTest
{
protected:
  DropSceneTest()
  {
    model->setScene(&dropScene);
    load(store("<BehaviorTree ID='T'><Seq name='top'><Seq name='mid'><Act name='a'/></Seq></Seq></BehaviorTree>"));
    // A node without a parent, for the tests that need a free end to connect or an input with
    // nothing to disconnect.
    free = model->addNode(QString("Seq"));
  }

  std::set<ConnectionId> allConnections() const { return model->ConnectionIdsOrdered(); }

  // Sends one drag event straight to the scene, without a view or a real drag, and returns whether
  // it was accepted. A new event counts as accepted until something ignores it, so false means
  // that the scene turned it down.
  bool sendDrag(QEvent::Type type, const QMimeData* data, QPointF scenePos = {})
  {
    QGraphicsSceneDragDropEvent event(type);
    event.setMimeData(data);
    event.setScenePos(scenePos);
    event.setProposedAction(Qt::CopyAction);
    QCoreApplication::sendEvent(&dropScene, &event);
    return event.isAccepted();
  }

  // destroyed before the model, as in a tab
  DropGraphicsScene dropScene{model.get()};
  NodeId free = BtGraphics::InvalidNodeId;
};

TEST_F(DropSceneTest, AllowedConnectionIsAddedOnce)
{
  QSignalSpy added(&dropScene, &BtGraphics::BtGraphicsScene::connectionAdded);
  // Emitting the signal stands in for the mouse gesture; the scene's own handler decides whether
  // the connection is made.
  emit dropScene.connectionAttempted(node("mid"), free);
  EXPECT_TRUE(model->connectionExists({node("mid"), free}));
  EXPECT_EQ(added.count(), 1);
}

TEST_F(DropSceneTest, RefusedConnectionChangesNothing)
{
  QSignalSpy added(&dropScene, &BtGraphics::BtGraphicsScene::connectionAdded);
  const auto before = allConnections();
  // Each pair breaks a rule of the tree: mid already hangs under top, so free may not become its
  // parent as well, and mid -> top would close a loop with top -> mid.
  const struct
  {
    const char* what;
    ConnectionId id;
  } cases[] = {
      {"existing connection", {node("top"), node("mid")}},
      {"second parent", {free, node("mid")}},
      {"cycle", {node("mid"), node("top")}},
      {"itself", {node("mid"), node("mid")}},
      {"unknown node", {node("mid"), BtGraphics::InvalidNodeId}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    emit dropScene.connectionAttempted(test.id.outNodeId, test.id.inNodeId);
    // The whole set is compared, so a refusal that removed or replaced another connection would
    // show up as well.
    EXPECT_EQ(allConnections(), before);
    EXPECT_EQ(added.count(), 0);
  }
}

TEST_F(DropSceneTest, PressingAConnectedInputRemovesItsParentConnection)
{
  QSignalSpy removed(&dropScene, &BtGraphics::BtGraphicsScene::connectionRemoved);
  // The free node has no parent, so the request finds nothing to remove and must stay silent.
  emit dropScene.disconnectRequested(free, PortType::In);
  EXPECT_EQ(removed.count(), 0);

  // Just the link above "a" goes; the link from top to mid, one level higher, has to survive.
  emit dropScene.disconnectRequested(node("a"), PortType::In);
  EXPECT_FALSE(model->connectionExists({node("mid"), node("a")}));
  EXPECT_TRUE(model->connectionExists({node("top"), node("mid")}));
  EXPECT_EQ(removed.count(), 1);
}

TEST_F(DropSceneTest, DragsShowAsAcceptableInAnyModeButOnlyDropsAddNodes)
{
  const auto act = ModelDrag("Act");
  const auto text = TextDrag();
  // Set after the scene was built: this mode lacks DropNode, so the drag events are still accepted
  // while the final drop is refused.
  view.flags = ModeFlags(CopyPaste);
  for (auto type : {QEvent::GraphicsSceneDragEnter, QEvent::GraphicsSceneDragMove, QEvent::GraphicsSceneDragLeave}) {
    EXPECT_TRUE(sendDrag(type, act.get()));
    EXPECT_FALSE(sendDrag(type, text.get()));
  }
  const size_t nodes = model->allNodeIds().size();
  EXPECT_FALSE(sendDrag(QEvent::GraphicsSceneDrop, act.get()));
  EXPECT_EQ(model->allNodeIds().size(), nodes);
}

TEST_F(DropSceneTest, DroppedModelLandsUnconnectedAtThePointer)
{
  const auto foreign = ModelDrag("Foreign");
  const auto text = TextDrag();
  const auto before = model->allNodeIds();
  // Both refusals run in a mode that has not been narrowed, so it is the data that causes them: an
  // unknown name and a drag without a model.
  EXPECT_FALSE(sendDrag(QEvent::GraphicsSceneDrop, foreign.get()));
  EXPECT_FALSE(sendDrag(QEvent::GraphicsSceneDrop, text.get()));
  EXPECT_EQ(model->allNodeIds(), before);

  const auto act = ModelDrag("Act");
  // Compared as a difference, so that steps recorded while the fixture was set up do not matter.
  const int steps = model->undoStack().count();
  EXPECT_TRUE(sendDrag(QEvent::GraphicsSceneDrop, act.get(), QPointF(120, -40)));
  EXPECT_EQ(model->undoStack().count(), steps + 1);
  auto after = model->allNodeIds();
  ASSERT_EQ(after.size(), before.size() + 1);
  // Taking the old ids out of the new set leaves the dropped node; the size check before it makes
  // sure that exactly one remains.
  for (NodeId id : before) {
    after.erase(id);
  }
  const NodeId dropped = *after.begin();
  EXPECT_EQ(model->getNodeInfo(dropped)->model()->name, "Act");
  EXPECT_EQ(model->nodePosition(dropped), QPointF(120, -40));
  EXPECT_TRUE(model->connections(dropped, PortType::In).empty());
}

}  // namespace
