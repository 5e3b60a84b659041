/*
 * Checks how node models are created, cloned, edited, renamed and removed, mostly by emitting the
 * palette widget's signals as a click would. Requests that open a modal dialog are answered by a
 * callback armed beforehand. The effect is then read from places that have to agree: the model
 * library, the palette entries, the nodes of the stored tree and the project's changed mark. The
 * fixture loads one file and clears that mark last, so a mark seen later comes from the test
 * itself.
 */
#include <functional>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QTreeView>

#include "../../common/run_queued_events.h"
#include "../message_capture.h"
#include "../widgets/modal_dialog_driver.h"
#include "behaviortreegraphmodel.h"
#include "editor/widgets/nodemodeleditor_dialog.h"
#include "widgets/nodemodelcompare_dialog.h"
#include "editor_mode_fixture.h"
#include "widgets/graphicsview.h"

namespace {

const QString kFile = "/p/a.xml";

// Move (custom, two ports) is used by Main twice, Docking (custom SubTree
// model of no tree) and Spare (custom) by nothing.
const QByteArray kProject = TreeFile(
    "<TreeNodesModel><Action ID=\"Move\"><input_port name=\"goal\"/><input_port name=\"speed\"/></Action>"
    "<Action ID=\"Spare\"/><SubTree ID=\"Docking\"/></TreeNodesModel>"
    "<BehaviorTree ID=\"Main\"><Sequence><Move goal=\"a\" speed=\"1\"/><Move name=\"second\" goal=\"b\"/>"
    "</Sequence></BehaviorTree>");

class ModelManagementTest : public EditorModeTest
{
protected:
  void SetUp() override
  {
    EditorModeTest::SetUp();
    loadFile(kFile, kProject);
    project().onProjectLoaded("P", "/p/p.btproj");
    // Cleared after the file is loaded and the project named; the tests that expect no change rely
    // on the mark starting unset.
    panel()->setProjectChanged(false);
  }

  // Runs the palette's request with `work` done on the model editor it opens.
  void request(const std::function<void()>& emitRequest, const std::function<void(NodeModelEditorDialog*)>& work)
  {
    // The callback has to be armed before the emit: the modal dialog opens inside the emit, which
    // comes back only when the dialog is closed. Callers can therefore check the result on the
    // next line.
    WhenModalShown<NodeModelEditorDialog>(work);
    emitRequest();
  }

  std::vector<virelle::NodeInstance::Ptr> moveNodes()
  {
    auto tree = data->findTree(TreeID(kFile, "Main"), true);
    // Index 0 is the Sequence, so its two Move children follow at 1 and 2: first the one with goal
    // a and speed 1, then the one named second.
    return {tree->nodes[1], tree->nodes[2]};
  }

  bool projectMarked() { return Mark(panelModel()->item(0), ProjectTreeModel::CHANGED_STATE); }
};

// Types key by key, so the line edit reports user edits as it would for a person. Deleting the
// selection first removes the proposed name even if the new one is empty.
void TypeName(NodeModelEditorDialog* dialog, const QString& name)
{
  auto* edit = dialog->findChild<QLineEdit*>("lineeditName");
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, name);
}

TEST_F(ModelManagementTest, CreatingAndCloningAddModelsToLibraryAndPalette)
{
  request([this] { emit paletteWidget()->createCustomModelRequested("Condition"); },
          [](NodeModelEditorDialog* dialog) {
            TypeName(dialog, "IsReady");
            dialog->accept();
          });
  ASSERT_TRUE(libraryHas("IsReady"));
  EXPECT_EQ(data->modelLibrary()->at("IsReady")->type, BT::NodeType::CONDITION);
  EXPECT_TRUE(paletteModels("Condition").contains("IsReady"));
  EXPECT_TRUE(projectMarked());

  // No name is typed here, so Move_copy is the name the clone request itself proposes. The two
  // ports are goal and speed, taken over from Move.
  request([this] { emit paletteWidget()->cloneModelRequested("Move"); },
          [](NodeModelEditorDialog* dialog) { dialog->accept(); });
  ASSERT_TRUE(libraryHas("Move_copy"));
  EXPECT_EQ(data->modelLibrary()->at("Move_copy")->ports.size(), 2u);
  EXPECT_TRUE(paletteModels("Action").contains("Move_copy"));

  // A cancelled creation changes nothing.
  const size_t models = data->modelLibrary()->size();
  request([this] { emit paletteWidget()->createCustomModelRequested(""); },
          [](NodeModelEditorDialog* dialog) {
            TypeName(dialog, "Never");
            dialog->reject();
          });
  EXPECT_EQ(data->modelLibrary()->size(), models);
}

TEST_F(ModelManagementTest, EditingAnUnusedModelAppliesAtOnce)
{
  // Starts with the value the check below rejects, so a callback that never ran fails the test.
  bool warned = true;
  request([this] { emit paletteWidget()->editModelRequested("Spare"); },
          [&](NodeModelEditorDialog* dialog) {
            warned = dialog->findChild<QLabel*>("labelExclamation")->isVisibleTo(dialog);
            dialog->findChild<QComboBox*>("comboType")->setCurrentText("Condition");
            dialog->accept();
          });
  EXPECT_FALSE(warned);
  EXPECT_EQ(data->modelLibrary()->at("Spare")->type, BT::NodeType::CONDITION);
  // The entry moves to the new category.
  EXPECT_FALSE(paletteModels("Action").contains("Spare"));
  EXPECT_TRUE(paletteModels("Condition").contains("Spare"));
}

TEST_F(ModelManagementTest, AnEditThatChangesNothingDoesNothing)
{
  const auto before = data->modelLibrary()->at("Spare");
  request([this] { emit paletteWidget()->editModelRequested("Spare"); },
          [](NodeModelEditorDialog* dialog) { dialog->accept(); });
  // Compares the pointers: the library must still hold the very same model object, not an equal
  // one built from the form.
  EXPECT_EQ(data->modelLibrary()->at("Spare"), before);
  EXPECT_FALSE(projectMarked());
}

TEST_F(ModelManagementTest, AModelUsedByAnInvalidTabCanNeitherBeEditedNorViewed)
{
  views->setModeFlags(mode->flags());
  views->onTreeShowRequested(TreeID(kFile, "Main"));
  ASSERT_NE(views->currentGraphicsWidget(), nullptr);
  BehaviorTreeInstanceGraphModel* graph = views->currentGraphicsWidget()->graphModel();
  graph->addNode(QString("Spare"));  // not connected: the tab's tree is invalid
  graph->checkIfStateIsValid();
  ASSERT_FALSE(graph->isTreeStateValid());

  // Refused before the dialog: none may open at all.
  DialogRefusal<QDialog> dialogs;
  for (const bool view : {true, false}) {
    // A fresh capture per round, so the message of the view request cannot satisfy the checks of
    // the edit request.
    MessageCapture log;
    if (view) {
      emit paletteWidget()->viewModelRequested("Move");
    }
    else {
      emit paletteWidget()->editModelRequested("Move");
    }
    const QString logged = log.texts().join("\n");
    EXPECT_TRUE(logged.contains("Can't modify Model")) << logged.toStdString();
    EXPECT_TRUE(logged.contains("a.xml/Main")) << logged.toStdString();
  }
  // Gives a dialog opened through a queued call the chance to appear before the refusals are
  // counted.
  RunQueuedEvents();
  EXPECT_EQ(dialogs.refused(), 0);
}

TEST_F(ModelManagementTest, RenamingAModelMovesItsEntryAndItsNodes)
{
  QString warning;
  request([this] { emit paletteWidget()->editModelRequested("Move"); },
          [&](NodeModelEditorDialog* dialog) {
            warning = dialog->findChild<QLabel*>("labelExclamation")->toolTip();
            TypeName(dialog, "Walk");
            // A used model is compared with its edit before it changes.
            WhenModalShown<NodeModelCompareDialog>([](NodeModelCompareDialog* compare) { compare->accept(); });
            // Accepting leads straight to the comparison dialog, so the inner callback has to be
            // armed before this call.
            dialog->accept();
          });
  EXPECT_EQ(warning, "Model being used in the following trees:\n\na.xml/Main");
  ASSERT_TRUE(libraryHas("Walk"));
  EXPECT_FALSE(libraryHas("Move"));
  EXPECT_TRUE(paletteModels("Action").contains("Walk"));
  EXPECT_FALSE(paletteModels("Action").contains("Move"));

  auto* view = paletteWidget()->findChild<QTreeView*>();
  EXPECT_EQ(view->currentIndex().data().toString(), "Walk");

  const auto nodes = moveNodes();
  EXPECT_EQ(nodes[0]->model->name, "Walk");
  // The first node had no name attribute and carried its model's name, so it is renamed along; the
  // second has its own name and keeps it. Port values stay in port order: goal a, then speed 1.
  EXPECT_EQ(nodes[0]->instance_name, "Walk");
  EXPECT_EQ(nodes[1]->instance_name, "second");
  EXPECT_EQ(nodes[0]->port_values, (std::vector<std::string>{"a", "1"}));
  EXPECT_TRUE(projectMarked());
}

TEST_F(ModelManagementTest, ARejectedComparisonLeavesAUsedModelAsItWas)
{
  const auto before = data->modelLibrary()->at("Move");
  request([this] { emit paletteWidget()->editModelRequested("Move"); },
          [](NodeModelEditorDialog* dialog) {
            TypeName(dialog, "Walk");
            WhenModalShown<NodeModelCompareDialog>([](NodeModelCompareDialog* compare) { compare->reject(); });
            dialog->accept();
          });
  // The same object as before, here and in the tree's nodes: nothing may have been replaced by the
  // time the comparison is rejected.
  EXPECT_EQ(data->modelLibrary()->at("Move"), before);
  EXPECT_FALSE(libraryHas("Walk"));
  EXPECT_TRUE(paletteModels("Action").contains("Move"));
  EXPECT_EQ(moveNodes()[0]->model, before);
  EXPECT_FALSE(projectMarked());
}

TEST_F(ModelManagementTest, RenamingOntoATakenNameIsRefusedBeforeAnythingGoes)
{
  MessageCapture log;
  DialogRefusal<NodeModelCompareDialog> comparisons;
  request([this] { emit paletteWidget()->editModelRequested("Move"); },
          [](NodeModelEditorDialog* dialog) {
            TypeName(dialog, "Spare");
            // The form refuses the name itself; a caller that accepts anyway
            // must still not lose the model.
            dialog->accept();
          });
  EXPECT_TRUE(log.texts().join("\n").contains("Can't modify Model")) << log.texts().join("\n").toStdString();
  ASSERT_TRUE(libraryHas("Move"));
  // Spare must not have been overwritten by the edit: Move has two ports, so an empty port list
  // shows that this is still the old Spare.
  EXPECT_EQ(data->modelLibrary()->at("Spare")->type, BT::NodeType::ACTION);
  EXPECT_TRUE(data->modelLibrary()->at("Spare")->ports.empty());
  EXPECT_TRUE(paletteModels("Action").contains("Move"));
  EXPECT_EQ(moveNodes()[0]->model->name, "Move");
  EXPECT_EQ(comparisons.refused(), 0);
}

TEST_F(ModelManagementTest, RemovalKeepsModelsInUseAndBuiltInOnes)
{
  MessageCapture log;
  emit paletteWidget()->removeModelRequested("Move");
  EXPECT_TRUE(libraryHas("Move"));
  const QString logged = log.texts().join("\n");
  EXPECT_TRUE(logged.contains("Can't delete the model")) << logged.toStdString();
  EXPECT_TRUE(logged.contains("still used by following trees")) << logged.toStdString();
  EXPECT_TRUE(logged.contains("a.xml/Main")) << logged.toStdString();

  emit paletteWidget()->removeModelRequested("Sequence");
  EXPECT_TRUE(libraryHas("Sequence"));
  EXPECT_TRUE(paletteModels("Control").contains("Sequence"));
  // Both refused removals leave the project unmarked, so the mark checked further down comes from
  // removing Spare.
  EXPECT_FALSE(projectMarked());

  emit paletteWidget()->removeModelRequested("Spare");
  EXPECT_FALSE(libraryHas("Spare"));
  EXPECT_FALSE(paletteModels("Action").contains("Spare"));
  EXPECT_TRUE(projectMarked());

  // A type that does not match removes nothing.
  mode->removeNodeModel("Docking", "Action");
  EXPECT_TRUE(libraryHas("Docking"));
}

TEST_F(ModelManagementTest, OrphanSubTreeModelsAreCleared)
{
  // Main's tree model stays, Used stays as long as a node refers to it.
  loadFile("/p/b.xml", TreeFile("<BehaviorTree ID=\"B\"><SubTree ID=\"Used\"/></BehaviorTree>"));
  mode->addSubTreeNodeModel("Used", nullptr);
  // The built-in SubTree model is never removed.
  ASSERT_EQ(paletteModels("SubTree"), (QStringList{"B", "Docking", "Main", "SubTree", "Used"}));

  emit paletteWidget()->removeSubtreeOrphansRequested();
  // Of the five entries just Docking goes: B and Main are trees, Used is referred to by B, and
  // SubTree is built in.
  EXPECT_EQ(paletteModels("SubTree"), (QStringList{"B", "Main", "SubTree", "Used"}));
  EXPECT_FALSE(libraryHas("Docking"));
  EXPECT_TRUE(libraryHas("Used"));
  EXPECT_TRUE(projectMarked());
}

TEST_F(ModelManagementTest, ASubTreeModelIsOnlyMadeForAFreeName)
{
  const size_t models = data->modelLibrary()->size();
  // Move is taken by an Action, so that model comes back as it is and the library does not grow.
  // Callers cannot count on getting a SubTree model.
  EXPECT_EQ(mode->addSubTreeNodeModel("Move", nullptr)->type, BT::NodeType::ACTION);
  EXPECT_EQ(data->modelLibrary()->size(), models);

  auto base = data->modelLibrary()->at("Move");
  // With a base the new model takes over its ports, here the two of Move, while its type becomes
  // SubTree.
  auto made = mode->addSubTreeNodeModel("Fresh", base);
  EXPECT_EQ(made->type, BT::NodeType::SUBTREE);
  EXPECT_EQ(made->ports.size(), 2u);
  EXPECT_EQ(data->modelLibrary()->at("Fresh"), made);
  EXPECT_TRUE(paletteModels("SubTree").contains("Fresh"));
}

TEST_F(ModelManagementTest, ThePaletteFollowsTheControllersModelSignals)
{
  tinyxml2::XMLDocument doc;
  // Spare is already known as an Action; loading it as a Condition replaces it, so its palette
  // entry has to leave one category and enter the other.
  auto* root = data->parseXMLData(TreeFile("<TreeNodesModel><Condition ID=\"Spare\"/>"
                                           "<Action ID=\"Extra\"/></TreeNodesModel>"),
                                  doc);
  ASSERT_TRUE(data->loadModelFromXML(root->FirstChildElement("TreeNodesModel"), false, true));
  EXPECT_TRUE(paletteModels("Action").contains("Extra"));
  EXPECT_TRUE(paletteModels("Condition").contains("Spare"));
  EXPECT_FALSE(paletteModels("Action").contains("Spare"));
  EXPECT_TRUE(projectMarked());

  data->clearModels(false);
  EXPECT_FALSE(paletteModels("Action").contains("Extra"));
}

}  // namespace
