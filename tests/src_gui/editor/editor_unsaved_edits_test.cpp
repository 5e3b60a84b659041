// What the user changed reaches the files that hold it: a graph that cannot be
// written back counts as unsaved, and a tree rename, a model edit or a model
// import changes, marks and writes every file of the project that uses it, and marks
// and writes every file that declares it.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QDialogButtonBox>
#include <QMenu>
#include <QTabBar>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItem>
#include <QTableWidget>

#include <tinyxml2.h>

#include <virelle/xml_parsing.h>

#include "editor_files_fixture.h"
#include "editor/widgets/nodemodeleditor_dialog.h"
#include "editor/widgets/nodemodels_widget.h"
#include "editor/widgets/project_tree_model.h"
#include "widgets/graphic_node_widget.h"
#include "widgets/node_face.h"
#include "widgets/nodemodelcompare_dialog.h"
#include "widgets/port_edit.h"
#include "widgets/split_tab_widget.h"
#include "widgets/split_widget.h"
#include "../desktop_run.h"
#include "../message_capture.h"
#include "../modal_answers.h"
#include "../widgets/modal_dialog_driver.h"

namespace {

using NodeId = BtGraphics::NodeId;

class UnsavedEditsTest : public EditorFilesFixture
{
protected:
  // Types into the port field of the node, then leaves the field.
  static void typePort(const BehaviorTreeInstanceGraphModel& graph, NodeId id, int port, const QString& text)
  {
    NodeFace* face = NodeFace::of(graph.getNodeInfo(id)->face);
    ASSERT_NE(face, nullptr);
    const auto edits = face->openEditor(port)->findChildren<PortEdit*>();
    ASSERT_LT(port, edits.size());
    edits[port]->setPlainText(text);
    face->closeEditor();
  }

  // Whether the panel marks the tree as modified; a tree the panel does not
  // list is a failure of its own, so that an unmarked tree is one it shows.
  bool treeMarked(const TreeID& id) const
  {
    const auto* model = projectPanel()->findChild<ProjectTreeModel*>();
    const QStandardItem* project = model->item(0);
    for (int row = 0; row < project->rowCount(); row++) {
      const QStandardItem* file = project->child(row);
      for (int tree = 0; file->data(ProjectTreeModel::PATH) == id.filePath && tree < file->rowCount(); tree++) {
        if (file->child(tree)->data(ProjectTreeModel::NAME) == id.treeName) {
          return file->child(tree)->data(ProjectTreeModel::CHANGED_STATE).toBool();
        }
      }
    }
    ADD_FAILURE() << "the panel lists no tree " << id.treeName.toStdString() << " of " << id.filePath.toStdString();
    return false;
  }

  // Saves the project through its dialog, with every file it offers checked as offered.
  bool saveProjectAs(const QString& relative)
  {
    ModalAnswers answers({[&](QWidget* dialog) {
      dialog->findChild<QLineEdit*>("lineEditPath")->setText(path(relative));
      dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    }});
    return editor->saveProject();
  }

  // Opens the files (C.xml when given) and saves them as a project: nothing
  // is modified after.
  QString openProject(const QByteArray& a, const QByteArray& b, const QByteArray& c = {})
  {
    EXPECT_TRUE(editor->openFile(write("A.xml", a)));
    EXPECT_TRUE(editor->openFile(write("B.xml", b)));
    if (!c.isEmpty()) {
      EXPECT_TRUE(editor->openFile(write("C.xml", c)));
    }
    EXPECT_TRUE(saveProjectAs("p.btproj"));
    EXPECT_FALSE(editor->hasUnsavedChanges());
    return path("p.btproj");
  }

  // The saved file as the program's own reader takes it: each tree with its
  // nodes as "model(port=value,...)" in stored order, then the declared models.
  std::string readBack(const QString& file)
  {
    tinyxml2::XMLDocument document;
    const QByteArray text = read(file);
    auto* root = data.parseXMLData(text, document);
    if (!root) {
      return "<unreadable>";
    }
    DataController::TreesByKey trees;
    if (!data.getTreesFromXml(root, trees)) {
      return "<trees refused>";
    }
    std::string shown;
    for (auto tree = trees.cbegin(); tree != trees.cend(); ++tree) {
      shown += tree.key().toStdString() + ":";
      for (const auto& node : tree.value()->nodes) {
        shown += " " + node->model->name + "(";
        for (size_t i = 0; i < node->model->ports.size(); i++) {
          shown += (i ? "," : "") + node->model->ports[i].name + "=" + node->port_values[i];
        }
        shown += ")";
      }
      shown += "\n";
    }
    shown += "models:";
    const auto* models = root->FirstChildElement("TreeNodesModel");
    for (auto* element = models ? models->FirstChildElement() : nullptr; element;
         element = element->NextSiblingElement()) {
      const auto model = virelle::ParseNodeModel(*element);
      if (!model) {
        return "<models refused>";
      }
      shown += " " + (*model)->name + "[";
      for (const auto& port : (*model)->ports) {
        shown += port.name + "=" + port.default_value + ";";
      }
      shown += "]";
    }
    return shown;
  }
};

// ---------------------------------------------------------------------------
// A graph that cannot be written back

const QByteArray kLooseTree = R"(<root ARBRX_format="4">
  <BehaviorTree ID="Main"><Sequence name="top"><Sleep name="nap" msec="100"/><AlwaysSuccess name="first"/></Sequence></BehaviorTree>
</root>)";

TEST_F(UnsavedEditsTest, AGraphWithLooseNodesIsUnsavedUntilTheUserConnectsThem)
{
  const QString file = write("loose.xml", kLooseTree);
  const QByteArray before = read(file);
  ASSERT_TRUE(editor->openFile(file));
  BehaviorTreeInstanceGraphModel* graph = currentGraph();
  ASSERT_NE(graph, nullptr);
  const TreeID main(file, "Main");

  // the node with children goes: both children are loose, and the port edit
  // that follows has no valid tree to be written into
  ASSERT_TRUE(graph->deleteNode(nodeNamed(*graph, "top")));
  typePort(*graph, nodeNamed(*graph, "nap"), 0, "250");
  QCoreApplication::processEvents();

  EXPECT_TRUE(editor->hasUnsavedChanges());
  EXPECT_TRUE(treeMarked(main));
  EXPECT_TRUE(panelShowsChanged(file));
  {
    MessageCapture capture;
    EXPECT_FALSE(editor->saveTreeFile(file, file, false));
  }
  EXPECT_EQ(read(file), before);

  // connected again, the edits reach the stored tree and the file
  ASSERT_TRUE(graph->deleteNode(nodeNamed(*graph, "first")));
  ASSERT_TRUE(graph->addConnection({graph->getRootNodeId(), nodeNamed(*graph, "nap")}));
  EXPECT_TRUE(editor->hasUnsavedChanges());
  EXPECT_TRUE(panelShowsChanged(file));
  ASSERT_TRUE(editor->saveTreeFile(file, file, false));
  EXPECT_FALSE(editor->hasUnsavedChanges());
  EXPECT_FALSE(treeMarked(main));
  EXPECT_FALSE(panelShowsChanged(file));
  EXPECT_EQ(readBack(file), "Main: Sleep(msec=250)\nmodels:");
  EXPECT_EQ(storedNames(main), std::vector<std::string>{"nap"});
}

// Closing the tab of a graph with loose nodes asks first; a discard leaves
// the stored tree, with its own marks.
struct LooseTabCase
{
  const char* name;
  bool editedWhileConnected;  // a port edit that reached the stored tree first
  bool fromTabMenu;           // "&Close all tabs", else the tab's close button
  const char* saved;
};

class LooseTabCloseTest : public UnsavedEditsTest, public ::testing::WithParamInterface<LooseTabCase>
{
};

TEST_P(LooseTabCloseTest, AsksFirstAndADiscardLeavesWhatTheStoredTreeHolds)
{
  // the question opens for real and is answered as the user does
  if (!RunsOnDesktop()) {
    return;
  }
  const LooseTabCase& param = GetParam();
  const QString file = write("loose.xml", kLooseTree);
  ASSERT_TRUE(editor->openFile(file));
  BehaviorTreeInstanceGraphModel* graph = currentGraph();
  ASSERT_NE(graph, nullptr);
  const TreeID main(file, "Main");
  if (param.editedWhileConnected) {
    typePort(*graph, nodeNamed(*graph, "nap"), 0, "150");
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(graph->deleteNode(nodeNamed(*graph, "top")));
  typePort(*graph, nodeNamed(*graph, "nap"), 0, "250");
  QCoreApplication::processEvents();

  auto* split = qobject_cast<SplitWidget*>(views.graphicViews());
  SplitTabWidget* pane = split->mainTabWidget();
  const auto close = [&] {
    if (param.fromTabMenu) {
      const auto menu = split->buildTabMenu(pane, pane->tabBar()->tabRect(0).center());
      for (QAction* action : menu->actions()) {
        if (action->text() == "&Close all tabs") {
          action->trigger();
        }
      }
    } else {
      emit pane->tabCloseRequested(0);
    }
  };
  QStringList asked;
  const auto answer = [&asked](const QString& button) {
    return [&asked, button](QWidget* box) {
      asked << box->windowTitle();
      QAbstractButton* chosen = BoxButton(box, button);
      ASSERT_NE(chosen, nullptr) << button.toStdString();
      chosen->click();
    };
  };
  {
    ModalAnswers keep({answer("No")});
    close();
  }
  EXPECT_EQ(pane->count(), 1);
  EXPECT_TRUE(treeMarked(main));
  {
    ModalAnswers discard({answer("Yes")});
    close();
  }
  EXPECT_EQ(asked, QStringList(2, "Closing invalid tree?"));
  EXPECT_EQ(pane->count(), 0);

  EXPECT_EQ(treeMarked(main), param.editedWhileConnected);
  EXPECT_EQ(panelShowsChanged(file), param.editedWhileConnected);
  EXPECT_EQ(editor->hasUnsavedChanges(), param.editedWhileConnected);
  EXPECT_TRUE(panelWidget->findChild<QPushButton*>("buttonSave")->isEnabled());
  ASSERT_TRUE(editor->saveTreeFile(file, file, false));
  EXPECT_EQ(readBack(file), param.saved);
}

INSTANTIATE_TEST_SUITE_P(
    Discards, LooseTabCloseTest,
    ::testing::Values(
        LooseTabCase{"CloseButtonOnlyEditsMadeLoose", false, false,
                     "Main: Sequence() Sleep(msec=100) AlwaysSuccess()\nmodels:"},
        LooseTabCase{"CloseAllTabsAfterAnEditInTheStoredTree", true, true,
                     "Main: Sequence() Sleep(msec=150) AlwaysSuccess()\nmodels:"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Changes that reach other files

// A.xml uses the tree Helper of B.xml; both declare and use the model Work.
const QByteArray kFileA = R"(<root ARBRX_format="4" main_tree_to_execute="Main">
  <BehaviorTree ID="Main"><Sequence><SubTree ID="Helper"/><Work name="wa" speed="5"/></Sequence></BehaviorTree>
  <TreeNodesModel><Action ID="Work"><input_port name="speed" default="1"/></Action><SubTree ID="Helper"/></TreeNodesModel>
</root>)";
const QByteArray kFileB = R"(<root ARBRX_format="4" main_tree_to_execute="Helper">
  <BehaviorTree ID="Helper"><Work name="wb" speed="6"/></BehaviorTree>
  <TreeNodesModel><Action ID="Work"><input_port name="speed" default="1"/></Action></TreeNodesModel>
</root>)";

// C.xml declares Work and uses it nowhere.
const QByteArray kFileC = R"(<root ARBRX_format="4">
  <BehaviorTree ID="Other"><AlwaysSuccess/></BehaviorTree>
  <TreeNodesModel><Action ID="Work"><input_port name="speed" default="1"/></Action></TreeNodesModel>
</root>)";

enum class Change { RenameHelper, EditWork, ImportWork };

struct CrossFileCase
{
  const char* name;
  Change change;
  // The one tab left open as (file, tree), or none.
  const char* tabFile;
  const char* tabTree;
  const char* savedA;
  const char* savedB;
  const char* savedC;
  bool changesC;
};

class CrossFileChangeTest : public UnsavedEditsTest, public ::testing::WithParamInterface<CrossFileCase>
{
protected:
  void apply(Change change)
  {
    switch (change) {
      case Change::RenameHelper:
        // what the panel asks for once the tree's name was edited in place
        emit projectPanel()->treeRenameRequested(path("B.xml"), "Helper", "HelperY");
        break;
      case Change::EditWork:
        // another default for speed and a new port, confirmed in the comparison
        WhenModalShown<NodeModelEditorDialog>([](NodeModelEditorDialog* dialog) {
          dialog->findChild<QTableWidget*>("tablePorts")->item(0, 3)->setText("2");
          dialog->findChild<QPushButton*>("buttonAdd")->click();
          WhenModalShown<NodeModelCompareDialog>([](NodeModelCompareDialog* compare) { compare->accept(); });
          dialog->accept();
        });
        emit panelWidget->findChild<NodeModelsWidget*>("modelsWidget")->editModelRequested("Work");
        break;
      case Change::ImportWork: {
        // a models file whose Work has one other port, taken as "New Model"
        const QString models = write("models.xml", R"(<root ARBRX_format="4"><TreeNodesModel>
            <Action ID="Work"><input_port name="load" default="3"/></Action></TreeNodesModel></root>)");
        WhenModalShown<NodeModelCompareDialog>([](NodeModelCompareDialog* compare) {
          compare->findChild<QRadioButton*>("rbLoad")->setChecked(true);
          compare->accept();
        });
        ASSERT_TRUE(data.loadModelsOnlyFromFile(models, false));
        break;
      }
    }
  }
};

TEST_P(CrossFileChangeTest, ReachesMarksAndWritesEveryFileThatUsesOrDeclaresIt)
{
  // The overwrite question opens for real: answered as the user does, and
  // asked on reopening when a saved file contradicts the project file.
  if (!RunsOnDesktop()) {
    return;
  }
  const CrossFileCase& param = GetParam();
  const QString project = openProject(kFileA, kFileB, kFileC);
  const QString a = path("A.xml");
  const QString b = path("B.xml");
  const QString c = path("C.xml");
  views.clear();
  if (param.tabFile) {
    views.onTreeShowRequested(TreeID(path(param.tabFile), param.tabTree));
    ASSERT_NE(currentGraph(), nullptr);
  }

  apply(param.change);
  EXPECT_TRUE(panelShowsChanged(a));
  EXPECT_TRUE(panelShowsChanged(b));
  EXPECT_EQ(panelShowsChanged(c), param.changesC);
  const QByteArray cBefore = read(c);
  ASSERT_TRUE(saveProjectAs("p.btproj"));
  EXPECT_FALSE(editor->hasUnsavedChanges());
  EXPECT_EQ(readBack(a), param.savedA);
  EXPECT_EQ(readBack(b), param.savedB);
  EXPECT_EQ(readBack(c), param.savedC);
  EXPECT_EQ(read(c) != cBefore, param.changesC);

  // the project opens again whole, as it was saved
  editor->clearProject(true, false);
  {
    ModalAnswers none({});
    ASSERT_TRUE(editor->openFile(project));
    EXPECT_EQ(none.answered(), 0u);
  }
  EXPECT_FALSE(editor->hasUnsavedChanges());
  EXPECT_EQ(projectPanel()->changedFiles(), (std::set<std::pair<QString, bool>>{{a, false}, {b, false}, {c, false}}));
}

const char* const kRenamedA = "Main: Sequence() HelperY() Work(speed=5)\nmodels: Work[speed=1;]";
const char* const kRenamedB = "HelperY: Work(speed=6)\nmodels: Work[speed=1;]";
const char* const kEditedA = "Main: Sequence() Helper() Work(speed=5,key_name=)\nmodels: Work[speed=2;key_name=;]";
const char* const kEditedB = "Helper: Work(speed=6,key_name=)\nmodels: Work[speed=2;key_name=;]";
const char* const kImportedA = "Main: Sequence() Helper() Work(load=3)\nmodels: Work[load=3;]";
const char* const kImportedB = "Helper: Work(load=3)\nmodels: Work[load=3;]";
const char* const kKeptC = "Other: AlwaysSuccess()\nmodels: Work[speed=1;]";
// saved, the file declares only the models its trees use
const char* const kSavedC = "Other: AlwaysSuccess()\nmodels:";

INSTANTIATE_TEST_SUITE_P(Changes, CrossFileChangeTest,
                         ::testing::Values(
                             CrossFileCase{"RenameWithTheTreesTab", Change::RenameHelper, "B.xml", "Helper", kRenamedA, kRenamedB, kKeptC, false},
                             CrossFileCase{"RenameWithoutTabs", Change::RenameHelper, nullptr, nullptr, kRenamedA, kRenamedB, kKeptC, false},
                             CrossFileCase{"EditWithOneTab", Change::EditWork, "A.xml", "Main", kEditedA, kEditedB, kSavedC, true},
                             CrossFileCase{"EditWithoutTabs", Change::EditWork, nullptr, nullptr, kEditedA, kEditedB, kSavedC, true},
                             CrossFileCase{"ImportWithOneTab", Change::ImportWork, "A.xml", "Main", kImportedA, kImportedB, kSavedC, true},
                             CrossFileCase{"ImportWithoutTabs", Change::ImportWork, nullptr, nullptr, kImportedA, kImportedB, kSavedC, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
