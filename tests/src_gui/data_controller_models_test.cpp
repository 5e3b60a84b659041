/*
 * Checks how declared models enter the controller's library and how they are replaced, cleared and
 * removed. Most tests wrap declarations in a version 4 root and pass them through the fixture's
 * loadModels, whose flag decides whether models already present may be overwritten without asking.
 * The results are read from the signals, from the library and, where trees were loaded, from the
 * nodes that use a model. The runs are headless, so a question is answered by its default and
 * shows up as a logged message.
 */
#include <gtest/gtest.h>

#include "data_controller_fixture.h"
#include "document_test_support.h"

using virelle::NodeModel;

namespace {

QByteArray Models(const QByteArray& declarations)
{
  return V4("<TreeNodesModel>" + declarations + "</TreeNodesModel>");
}

// Within one load the first declaration of a name wins: MoveTo stays an Action although a
// Condition of that name follows. Loading the same XML again changes nothing.
TEST_F(DataControllerTest, NewModelsAreAddedOnceAndIdenticalOnesIgnored)
{
  const QByteArray xml = Models(
      "<Action ID=\"MoveTo\"><input_port name=\"goal\"/></Action>"
      "<Condition ID=\"MoveTo\"/>"
      "<Unknown ID=\"Bad\"/>"
      "<Control ID=\"Pick\"/>");
  QSignalSpy added(&controller, &DataController::modelAdded);
  MessageCapture capture;
  EXPECT_TRUE(loadModels(xml, false));
  EXPECT_EQ(Strings(added), (QStringList{"MoveTo", "Pick"}));
  const auto model = *controller.findModel("MoveTo");
  EXPECT_EQ(model->type, BT::NodeType::ACTION);
  EXPECT_FALSE(model->hasOption(NodeModel::Builtin));
  // The element that is no model is reported; the others are merged all the same.
  EXPECT_TRUE(OneMessageWith(capture, {"Error parsing file", "NodeType not recognized: Unknown"}));

  QSignalSpy updated(&controller, &DataController::modelUpdated);
  // The spy on added still holds the two signals of the first load, so a count of 2 means that
  // this load added none.
  EXPECT_TRUE(loadModels(xml, false));
  EXPECT_EQ(added.count(), 2);
  EXPECT_EQ(updated.count(), 0);
}

TEST_F(DataControllerTest, BuiltinModelsAreReplacedOnlyWhenForced)
{
  const QByteArray xml = Models(
      "<Control ID=\"Sequence\"><input_port name=\"extra\"/></Control>"
      "<Decorator ID=\"Inverter\"><input_port name=\"extra\"/></Decorator>"
      "<Action ID=\"Custom\"/>");
  // Kept to tell later whether the library still holds this very model or another one under the
  // same name.
  const auto sequence = *controller.findModel("Sequence");
  {
    MessageCapture capture;
    QSignalSpy added(&controller, &DataController::modelAdded);
    EXPECT_TRUE(loadModels(xml, false));
    EXPECT_EQ(Strings(added), QStringList{"Custom"});
    // One message for each refused model, in the order of the declarations: Sequence, then
    // Inverter. The refusals don't stop the load, so Custom is added all the same.
    ASSERT_EQ(capture.messages().size(), 2u);
    EXPECT_TRUE(capture.messages()[0].second.contains("Error loading  model"));
    EXPECT_TRUE(capture.messages()[0].second.contains("The model 'Sequence' is builtin model and can not be overridden."));
    EXPECT_TRUE(capture.messages()[1].second.contains("'Inverter'"));
    EXPECT_EQ(*controller.findModel("Sequence"), sequence);
  }

  QSignalSpy updated(&controller, &DataController::modelUpdated);
  // Custom is identical to the one added before, so just the two built-in models are updated. They
  // keep their Builtin option although they now come from a file.
  EXPECT_TRUE(loadModels(xml, true));
  ASSERT_EQ(updated.count(), 2);
  EXPECT_EQ(updated[0].at(0).toString(), "Inverter");  // by name
  EXPECT_EQ(updated[0].at(1).toString(), "Decorator");
  EXPECT_EQ(updated[1].at(0).toString(), "Sequence");
  EXPECT_EQ(updated[1].at(1).toString(), "Control");
  const auto replaced = *controller.findModel("Sequence");
  EXPECT_NE(replaced, sequence);
  EXPECT_EQ(replaced->ports.size(), 1u);
  EXPECT_TRUE(replaced->hasOption(NodeModel::Builtin));
  // The 42 built-in models, replaced and not doubled, and Custom.
  EXPECT_EQ(controller.instance().allModels().size(), 43);
}

// The new MoveTo puts speed before goal, so the values stored in the nodes have to move with their
// ports: in tree Two the 2 goes from index 0 to index 1.
TEST_F(DataControllerTest, AReplacedModelIsUsedByEveryNodeOfIt)
{
  ASSERT_TRUE(load(V4("<TreeNodesModel><Action ID=\"MoveTo\"><input_port name=\"goal\"/></Action></TreeNodesModel>"
                      "<BehaviorTree ID=\"One\"><MoveTo goal=\"1\"/></BehaviorTree>"
                      "<BehaviorTree ID=\"Two\"><Sequence><MoveTo goal=\"2\"/><MoveTo/></Sequence></BehaviorTree>")));
  QSignalSpy updated(&controller, &DataController::modelUpdated);
  EXPECT_TRUE(loadModels(Models("<Action ID=\"MoveTo\"><input_port name=\"speed\"/><input_port name=\"goal\"/>"
                                "</Action>"),
                         true));
  ASSERT_EQ(updated.count(), 1);
  EXPECT_EQ(updated[0].at(1).toString(), "Action");
  const auto model = *controller.findModel("MoveTo");
  // Counts the nodes visited, one in tree One and two in tree Two, as the checks inside the loops
  // would also pass if no node were found.
  int users = 0;
  for (const auto& [treeId, nodes] : controller.getNodesUsingModel("MoveTo")) {
    for (const auto& node : nodes) {
      EXPECT_EQ(node->model, model);
      ASSERT_EQ(node->port_values.size(), 2u);
      users++;
    }
  }
  EXPECT_EQ(users, 3);
  const auto two = controller.findTree(TreeID("a.xml", "Two"), true);
  EXPECT_EQ(two->nodes[1]->port_values[1], "2");  // carried over by name
}

TEST_F(DataControllerTest, HeadlessLoadKeepsAChangedCustomModelWithoutAsking)
{
  ASSERT_TRUE(loadModels(Models("<Action ID=\"MoveTo\"/>"), false));
  const auto current = *controller.findModel("MoveTo");
  MessageCapture capture;
  QSignalSpy updated(&controller, &DataController::modelUpdated);
  // The load succeeds although the changed model is not taken over: the headless answer keeps the
  // current one, and the log names the model.
  EXPECT_TRUE(loadModels(Models("<Action ID=\"MoveTo\"><input_port name=\"goal\"/></Action>"), false));
  EXPECT_EQ(*controller.findModel("MoveTo"), current);
  EXPECT_EQ(updated.count(), 0);
  EXPECT_TRUE(OneMessageWith(capture, {"[headless]", "'MoveTo'"}));
}

TEST_F(DataControllerTest, ClearingCustomModelsAsksWithTheirCount)
{
  struct Case
  {
    QByteArray models;
    QString question;
  };
  for (const Case& c :
       {Case{"<Action ID=\"A\"/>", "You still have 1 custom Node Model in your editor. Do you want to remove it?"},
        Case{"<Action ID=\"A\"/><Action ID=\"B\"/><Action ID=\"C\"/>",
             "You still have 3 custom Node Models in your editor. Do you want to remove them?"}}) {
    // The clearing at the end of the pass before left no custom models, so each question counts
    // only those declared here, and the wording changes between one and several.
    ASSERT_TRUE(loadModels(Models(c.models), false));
    QSignalSpy removed(&controller, &DataController::modelRemoved);
    MessageCapture capture;
    controller.clearModels(true);
    EXPECT_TRUE(OneMessageWith(capture, {"Remove Custom Node Models?", c.question}));
    // Headless runs answer Yes, the default.
    EXPECT_EQ(removed.count(), c.models.count("ID="));
    EXPECT_TRUE(controller.instance().loadedModels().isEmpty());
    EXPECT_EQ(controller.instance().allModels().size(), 42);
  }

  // The library holds only built-in models now, so the same call must pass without a question.
  MessageCapture capture;
  controller.clearModels(true);
  EXPECT_TRUE(capture.messages().empty()) << "nothing to ask about";
}

TEST_F(DataControllerTest, ModelOperationsKeepBuiltinModels)
{
  // A model the importer or the editor brings: the library keeps a model it has.
  QSignalSpy added(&controller, &DataController::modelAdded);
  const auto sequence = *controller.findModel("Sequence");
  // The signal is sent for this name too, but the library keeps the Sequence it has; Fresh is new
  // and is stored.
  controller.onNodeModelNeeded(*MakeModel("Sequence", BT::NodeType::ACTION));
  controller.onNodeModelNeeded(*MakeModel("Fresh", BT::NodeType::ACTION));
  EXPECT_EQ(Strings(added), (QStringList{"Sequence", "Fresh"}));
  EXPECT_EQ(*controller.findModel("Sequence"), sequence);
  EXPECT_EQ((*controller.findModel("Fresh"))->type, BT::NodeType::ACTION);
  EXPECT_FALSE(controller.addModel(MakeModel("Fresh", BT::NodeType::CONDITION)));

  // Filled by removeModel with the type name of the model it removed. Sequence is built in and is
  // refused, while Fresh is removed and gives "Action".
  QString type;
  EXPECT_FALSE(controller.removeModel("Sequence", type));
  EXPECT_TRUE(controller.removeModel("Fresh", type));
  EXPECT_EQ(type, "Action");

  QSignalSpy removed(&controller, &DataController::modelRemoved);
  // NotThere is unknown and is passed over, so three names give two signals, in the order of the
  // list and with the type name as second argument.
  controller.removeModels({"Sequence", "NotThere", "Inverter"});
  ASSERT_EQ(removed.count(), 2);
  EXPECT_EQ(removed[0].at(1).toString(), "Control");
  EXPECT_EQ(removed[1].at(1).toString(), "Decorator");
}

}  // namespace
