#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <bt_graphics/BtGraphicsScene.h>
#include <bt_graphics/BtNodeItem.h>
#include <bt_graphics/BtNodeStyle.h>

#include "behaviortreegraphmodel.h"
#include "document_test_support.h"
#include "headless_prompts.h"
#include "project_data.h"
#include "view_context.h"
#include "widgets/node_face_canvas.h"

// The headless answers, but the file a tree is taken from is `chosenFile`;
// the files offered are kept.
class ChoosingPrompts : public HeadlessPrompts
{
public:
  QString chooseTreeFile(const QString&, const QStringList& filePaths) override
  {
    offered = filePaths;
    return chosenFile;
  }

  QString chosenFile;
  QStringList offered;
};

// Stands in for the view controller: settable mode flags (the Editor's at
// first), a count of the style passes per node (the hook runs once per
// restyle), an optional change of the style and prompts a test can answer.
class FakeViewContext : public ViewContext
{
public:
  const ModeFlags& modeFlags() const override { return flags; }
  void updateNodeStyle(const TreeID&, BtGraphics::NodeId nodeId, virelle::UID, BtGraphics::BtNodeStyle& style) override
  {
    ++restyled[nodeId];
    if (adjust) {
      adjust(nodeId, style);
    }
  }
  DocumentPrompts& prompts() override { return answers; }

  ModeFlags flags = ModeFlags(CopyPaste | UndoRedo | DropNode | ContextMenuNode | ModifyTreeId);
  std::map<BtGraphics::NodeId, int> restyled;
  std::function<void(BtGraphics::NodeId, BtGraphics::BtNodeStyle&)> adjust;
  ChoosingPrompts answers;
};

// A project store with a few models, a scene and one graph model over them.
class GraphModelTest : public ::testing::Test
{
protected:
  using NodeId = BtGraphics::NodeId;
  using ConnectionId = BtGraphics::ConnectionId;
  using PortType = BtGraphics::PortType;
  using Model = BehaviorTreeInstanceGraphModel;

  GraphModelTest()
  {
    auto& models = *data.model_library();
    models["Seq"] = MakeModel("Seq", BT::NodeType::CONTROL);
    models["Inv"] = MakeModel("Inv", BT::NodeType::DECORATOR);
    // wide child ranges, so that the reader lets through the shapes the
    // graph model must cope with (an empty control, a decorator with two)
    models["Seq"]->num_children = {0, virelle::Range::MAX};
    models["Inv"]->num_children = {0, 2};
    models["Act"] = MakeModel("Act", BT::NodeType::ACTION, {InputPort("goal")});
    models["Check"] = MakeModel("Check", BT::NodeType::CONDITION);
    models["Sub"] = MakeModel("Sub", BT::NodeType::SUBTREE);
  }

  ~GraphModelTest() override
  {
    // items and widgets the model let go of are deleted from the event loop
    model.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The tree of one <BehaviorTree> element under ("/trees/<file>", its ID).
  TreeID store(const std::string& xml, const QString& file = "/trees/main.xml")
  {
    auto tree = ParseTree(data.model_library(), xml);
    const TreeID id(file, QString::fromStdString(tree->tree_name));
    data.insertTree(id, tree);
    return id;
  }

  // A Seq holding `leaves` actions: leaves + 1 nodes.
  TreeID storeFlat(int leaves, const std::string& name = "Flat")
  {
    std::string xml = "<BehaviorTree ID='" + name + "'><Seq>";
    for (int i = 0; i < leaves; ++i) {
      xml += "<Act name='a" + std::to_string(i) + "'/>";
    }
    return store(xml + "</Seq></BehaviorTree>");
  }

  // The way a tab loads a tree.
  void load(const TreeID& id)
  {
    model->setTreeSyncEnabled(false);
    model->setUndoStackEnabled(false);
    scene.clearScene();
    model->clearModel();
    model->initializeTree(id);
    model->setTreeSyncEnabled(true);
    model->setUndoStackEnabled(true);
  }

  // The graph node of the instance with that instance name (the first one).
  NodeId node(const std::string& instanceName) const
  {
    for (NodeId id : sortedIds()) {
      if (model->getNodeInfo(id)->instance->instance_name == instanceName) {
        return id;
      }
    }
    ADD_FAILURE() << "no node named " << instanceName;
    return BtGraphics::InvalidNodeId;
  }

  std::vector<NodeId> sortedIds() const
  {
    const auto ids = model->allNodeIds();
    std::vector<NodeId> sorted(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }

  NodeId rootNode() const { return node("Root"); }

  BtGraphics::BtNodeItem* item(NodeId id) const { return model->getNodeInfo(id)->item; }

  // Instance names of the stored tree, in its node order.
  std::vector<std::string> storedNames(const TreeID& id) const
  {
    std::vector<std::string> names;
    for (const auto& instance : data.findTree(id, true)->nodes) {
      names.push_back(instance->instance_name);
    }
    return names;
  }

  // Runs the event loop until `done` holds or the time runs out.
  static bool waitFor(const std::function<bool()>& done, int timeout_ms = 5000)
  {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeout_ms) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
  }

  ProjectData data;
  FakeViewContext view;
  NodeFaceCanvas canvas;
  BtGraphics::BtGraphicsScene scene;
  std::unique_ptr<Model> model = makeModel();

  std::unique_ptr<Model> makeModel()
  {
    auto made = std::make_unique<Model>(&data, &view, &canvas);
    made->setScene(&scene);
    return made;
  }
};
