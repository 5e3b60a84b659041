/*
 * Drives the Editor mode through signals of the view controller and the project panel and reads
 * the outcome from panel marks, menus, labels and signal spies. Trees come from loadFile(); an
 * edit is imitated by changing a node, refreshing the tree's hash and emitting treeUpdated, in
 * that order. The hierarchy analysis runs behind a debounce, so its tests wait for marks instead
 * of reading them at once. Settings, format and completion list outlive a single mode, which is
 * why the fixture resets them around the tests.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTabWidget>
#include <QTest>

#include "../message_capture.h"
#include "../widgets/modal_dialog_driver.h"
#include "utils/debounced_batch.h"
#include "behaviortreegraphmodel.h"
#include "editor/ports_dictionary.h"
#include "editor/widgets/graphic_node_config.h"
#include "editor/widgets/nodemodels_popup.h"
#include "editor/widgets/xmlpreview_dialog.h"
#include "editor_mode_fixture.h"
#include "widgets/graphicsview.h"

namespace {

const TreeID kMain("/p/a.xml", "Main");

// Main has a node with a port, Other a node without.
const QByteArray kTwoTrees = TreeFile(
    "<TreeNodesModel><Action ID=\"Say\"><input_port name=\"text\"/></Action></TreeNodesModel>"
    "<BehaviorTree ID=\"Main\"><Sequence><Say text=\"hello\"/><AlwaysSuccess/></Sequence></BehaviorTree>"
    "<BehaviorTree ID=\"Other\"><AlwaysSuccess/></BehaviorTree>");

QStringList Texts(const QList<QAction*>& actions)
{
  QStringList texts;
  for (const QAction* action : actions) {
    texts << (action->isSeparator() ? "--" : action->text());
  }
  return texts;
}

TEST_F(EditorModeTest, IsBuiltAsTheEditorWithItsPanelsAndActions)
{
  EXPECT_EQ(mode->name(), "Editor");
  EXPECT_EQ(mode->iconPath(), ":/resources/icons_svg/edit-mode.svg");
  EXPECT_EQ(int(mode->flags()), 0x1f0);
  EXPECT_TRUE(mode->inherits("EditorMode"));
  EXPECT_NE(qobject_cast<ModeAbstract*>(mode), nullptr);

  EXPECT_EQ(mode->leftPanel()->objectName(), "editorPanel");
  EXPECT_EQ(mode->welcomeWidget()->objectName(), "editorWelcome");
  EXPECT_EQ(mode->leftPanel()->findChild<ProjectWidget*>("projectWidget"), panel());
  EXPECT_EQ(mode->leftPanel()->findChild<NodeModelsWidget*>("modelsWidget"), paletteWidget());
  EXPECT_EQ(mode->rightPanel(), nullptr);
  EXPECT_EQ(mode->footerWidget(), nullptr);
  EXPECT_FALSE(panelButton("buttonClose")->isEnabled());
  EXPECT_EQ(panelButton("buttonClose")->toolTip(), "Clear Project");

  const QList<ButtonAction> buttons = mode->buttonActions();
  ASSERT_EQ(buttons.size(), 1);
  EXPECT_EQ(buttons[0].Position, ButtonAction::Bottom);
  EXPECT_EQ(buttons[0].IconPath, ":/resources/icons_svg/magic-wand-green.svg");
  EXPECT_EQ(buttons[0].IconPathLight, ":/resources/icons_svg/magic-wand.svg");
  EXPECT_FALSE(buttons[0].General);
  EXPECT_EQ(buttons[0].Action->objectName(), "actionReorder");
  EXPECT_EQ(buttons[0].Action->toolTip(), "Auto-arrange the nodes (Ctrl+A)");

  const QList<QAction*> shortcuts = mode->shortcutActions();
  ASSERT_EQ(shortcuts.size(), 2);
  // A menu is listed through its menuAction(), so the recent files are reachable both from this
  // entry and from the panel's button, which share one menu object.
  EXPECT_EQ(shortcuts[0], recentMenu()->menuAction());
  EXPECT_EQ(shortcuts[1]->objectName(), "actionSaveCurrentFile");
  EXPECT_EQ(shortcuts[1]->text(), "Save Current File");
  EXPECT_EQ(shortcuts[1]->shortcut(), QKeySequence(QKeySequence::Save));
  EXPECT_EQ(panelButton("buttonRecent")->menu(), recentMenu());
  EXPECT_EQ(Texts(recentMenu()->actions()), (QStringList{"--", "Clear"}));

  // The palette follows the library from the controller's first models on.
  EXPECT_TRUE(paletteModels("Action").contains("AlwaysSuccess"));
  EXPECT_TRUE(paletteModels("Control").contains("Sequence"));
}

TEST_F(EditorModeTest, TheCloseButtonFollowsWhetherTheProjectCanBeClosed)
{
  emit panel()->projectCanBeClosed(true);
  EXPECT_TRUE(panelButton("buttonClose")->isEnabled());
  emit panel()->projectCanBeClosed(false);
  EXPECT_FALSE(panelButton("buttonClose")->isEnabled());
}

TEST_F(EditorModeTest, ShowingDropsWhatAnotherModeLoadedAndHidingCutsTheShownConnections)
{
  // Loaded before the mode is shown, as if another mode had left these trees and the Say model in
  // the shared data controller.
  loadFile(kMain.filePath, kTwoTrees);
  mode->prepareToShow();
  EXPECT_TRUE(data->trees().empty());
  EXPECT_FALSE(libraryHas("Say"));
  EXPECT_TRUE(mode->buttonActions()[0].Action->isEnabled());

  // The insert popup's pick reaches the tab through the view controller.
  QSignalSpy inserts(views, &ViewController::insertNodeRequested);
  emit popup()->nodeRequested(kMain, "AlwaysSuccess", QPoint(3, 4), 7);
  // The popup's request comes out of the view controller with its four arguments unchanged: tree,
  // model name, position and the node id 7.
  ASSERT_EQ(inserts.size(), 1);
  EXPECT_EQ(inserts[0][0].value<TreeID>(), kMain);
  EXPECT_EQ(inserts[0][1].toString(), "AlwaysSuccess");
  EXPECT_EQ(inserts[0][2].toPoint(), QPoint(3, 4));
  EXPECT_EQ(inserts[0][3].value<BtGraphics::NodeId>(), 7u);

  // Leaving the Editor drops the project.
  loadFile(kMain.filePath, kTwoTrees);
  // The spy is set after loading, so it records just what hiding emits; the last emission counts,
  // which must ask for the welcome page.
  QSignalSpy welcome(views, &ViewController::welcomePageVisibilityChanged);
  mode->prepareToHide();
  EXPECT_FALSE(mode->buttonActions()[0].Action->isEnabled());
  EXPECT_TRUE(data->trees().empty());
  EXPECT_EQ(fileItem(kMain.filePath), nullptr);
  ASSERT_FALSE(welcome.empty());
  EXPECT_TRUE(welcome.last()[0].toBool());
  emit popup()->nodeRequested(kMain, "AlwaysSuccess", QPoint(3, 4), 7);
  EXPECT_EQ(inserts.size(), 1);

  // Hidden, a configuration request opens no dialog.
  QSignalSpy updates(views, &ViewController::nodeInstanceUpdated);
  auto node = std::make_shared<virelle::NodeInstance>(*data->findModel("AlwaysSuccess"));
  emit views->nodeConfigRequested(kMain, 1, node, BtGraphics::ClickedArea::kNone, -1);
  EXPECT_EQ(updates.size(), 0);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(EditorModeTest, AnAcceptedNodeConfigurationIsAnnouncedOnce)
{
  // Configuration requests are answered while the mode is shown; the test above checks that they
  // are ignored once it is hidden.
  mode->prepareToShow();
  QSignalSpy updates(views, &ViewController::nodeInstanceUpdated);
  auto node = std::make_shared<virelle::NodeInstance>(*data->findModel("AlwaysSuccess"));

  WhenModalShown<GraphicNodeConfig>([](GraphicNodeConfig* dialog) {
    auto* name = dialog->findChild<QLineEdit*>("lineEditInstanceName");
    name->selectAll();
    QTest::keyClicks(name, "renamed");
    dialog->accept();
  });
  emit views->nodeConfigRequested(kMain, 5, node, BtGraphics::ClickedArea::kDescription, -1);
  ASSERT_EQ(updates.size(), 1);
  EXPECT_EQ(updates[0][0].value<TreeID>(), kMain);
  EXPECT_EQ(updates[0][1].value<BtGraphics::NodeId>(), 5u);
  // The handler works on the node it was handed through the shared pointer, so the new name shows
  // up in the test's own instance and no lookup is needed.
  EXPECT_EQ(node->instance_name, "renamed");

  WhenModalShown<GraphicNodeConfig>([](GraphicNodeConfig* dialog) { dialog->reject(); });
  emit views->nodeConfigRequested(kMain, 5, node, BtGraphics::ClickedArea::kNone, -1);
  EXPECT_EQ(updates.size(), 1);
}

TEST_F(EditorModeTest, InFormatThreeTheConfigurationHasNoConditionTabs)
{
  for (BT::BTFormat format : {BT::ARBRX_3, BT::ARBRX_4}) {
    data->setFormat(format);
    mode->prepareToShow();
    auto node = std::make_shared<virelle::NodeInstance>(*data->findModel("AlwaysSuccess"));
    // Starts opposite to what is expected, true for format 3 and false for format 4, so a dialog
    // that never opened fails the test in both rounds.
    bool conditions = format == BT::ARBRX_3;
    WhenModalShown<GraphicNodeConfig>([&](GraphicNodeConfig* dialog) {
      auto* tabs = dialog->findChild<QTabWidget*>("tabWidget");
      conditions = tabs->isTabVisible(tabs->indexOf(dialog->findChild<QWidget*>("tabPre")));
      dialog->reject();
    });
    emit views->nodeConfigRequested(kMain, 1, node, BtGraphics::ClickedArea::kNone, -1);
    mode->prepareToHide();
    EXPECT_EQ(conditions, format == BT::ARBRX_4) << format;
  }
}

TEST_F(EditorModeTest, AnInvalidTreeDisablesSaveAndExportUntilNoInvalidFileRemains)
{
  loadFile(kMain.filePath, kTwoTrees);
  loadFile("/p/b.xml", TreeFile("<BehaviorTree ID=\"B\"><AlwaysSuccess/></BehaviorTree>"));
  for (const TreeID& id : {kMain, TreeID("/p/a.xml", "Other"), TreeID("/p/b.xml", "B")}) {
    emit views->validityChanged(id, true);
  }
  EXPECT_TRUE(panelButton("buttonSave")->isEnabled());

  emit views->validityChanged(TreeID("/p/b.xml", "B"), false);
  emit views->validityChanged(kMain, false);
  EXPECT_FALSE(panelButton("buttonSave")->isEnabled());
  EXPECT_FALSE(panelButton("buttonExport")->isEnabled());
  EXPECT_FALSE(Mark(treeItem(kMain), ProjectTreeModel::VALIDATION));

  emit views->validityChanged(kMain, true);
  // Main is valid again, but B in the other file is not: the state of the whole project decides,
  // not that of the tree reported last.
  EXPECT_FALSE(panelButton("buttonSave")->isEnabled());
  emit views->validityChanged(TreeID("/p/b.xml", "B"), true);
  EXPECT_TRUE(panelButton("buttonSave")->isEnabled());
  EXPECT_TRUE(panelButton("buttonExport")->isEnabled());
}

// ---------------------------------------------------------------------------
// Change tracking through the panel's marks

TEST_F(EditorModeTest, AnEditedTreeIsModifiedUntilItsFileIsSaved)
{
  loadFile(kMain.filePath, kTwoTrees);
  EXPECT_FALSE(Mark(treeItem(kMain), ProjectTreeModel::CHANGED_STATE));
  EXPECT_FALSE(Mark(fileItem(kMain.filePath), ProjectTreeModel::CHANGED_STATE));

  // A tab writes an edit back into the stored tree and announces it.
  auto tree = data->findTree(kMain, true);
  // Index 0 is the Sequence and index 1 its first child, the Say node, whose single port value was
  // hello.
  tree->nodes[1]->port_values[0] = "goodbye";
  // A change is judged by hash, so the tree's hash has to match its data before treeUpdated goes
  // out.
  tree->updateHash();
  emit views->treeUpdated(kMain);
  EXPECT_TRUE(Mark(treeItem(kMain), ProjectTreeModel::CHANGED_STATE));
  EXPECT_TRUE(Mark(fileItem(kMain.filePath), ProjectTreeModel::CHANGED_STATE));
  EXPECT_FALSE(Mark(treeItem(TreeID(kMain.filePath, "Other")), ProjectTreeModel::CHANGED_STATE));

  // Saving stores the current hashes as the saved state.
  project().onFileSaved(kMain.filePath, kMain.filePath);
  // From here on goodbye, not hello, is the value that counts as saved; the next treeUpdated
  // compares anew and drops both marks.
  project().onFileLoaded(kMain.filePath, true);
  emit views->treeUpdated(kMain);
  EXPECT_FALSE(Mark(treeItem(kMain), ProjectTreeModel::CHANGED_STATE));
  EXPECT_FALSE(Mark(fileItem(kMain.filePath), ProjectTreeModel::CHANGED_STATE));

  // Undoing an edit makes the tree unmodified again: the hashes follow the data.
  tree->nodes[1]->port_values[0] = "again";
  tree->updateHash();
  emit views->treeUpdated(kMain);
  EXPECT_TRUE(Mark(treeItem(kMain), ProjectTreeModel::CHANGED_STATE));
  // Back to the saved value: the hash matches the stored one again, although the tree was edited
  // twice in between.
  tree->nodes[1]->port_values[0] = "goodbye";
  tree->updateHash();
  emit views->treeUpdated(kMain);
  EXPECT_FALSE(Mark(treeItem(kMain), ProjectTreeModel::CHANGED_STATE));
}

TEST_F(EditorModeTest, RenamingTheProjectOrEditingIncludesMarksProjectAndFile)
{
  loadFile(kMain.filePath, kTwoTrees);
  project().onProjectLoaded("Demo", "/p/demo.btproj");
  panel()->setProjectChanged(project().isProjectChanged());
  EXPECT_FALSE(Mark(panelModel()->item(0), ProjectTreeModel::CHANGED_STATE));

  emit panel()->projectRenamed("Renamed");
  EXPECT_EQ(project().projectName(), "Renamed");
  EXPECT_TRUE(Mark(panelModel()->item(0), ProjectTreeModel::CHANGED_STATE));

  emit panel()->fileIncludesChanged(kMain.filePath, {"other.xml"});
  // The new includes land in the project data, and the file's mark follows from comparing them
  // with the loaded ones, none in this file. Clearing them below therefore takes the mark away
  // without a save.
  EXPECT_EQ(project().getFileIncludes(kMain.filePath), QStringList{"other.xml"});
  EXPECT_TRUE(Mark(fileItem(kMain.filePath), ProjectTreeModel::CHANGED_STATE));
  emit panel()->fileIncludesChanged(kMain.filePath, {});
  EXPECT_FALSE(Mark(fileItem(kMain.filePath), ProjectTreeModel::CHANGED_STATE));
}

// ---------------------------------------------------------------------------
// Subtree hierarchy marks

class HierarchyTest : public EditorModeTest
{
protected:
  void SetUp() override
  {
    EditorModeTest::SetUp();
    // Self uses itself; Ping and Pong use each other; Top uses Ping and a
    // tree of another file; Far uses Top from the other file.
    loadFile(kFile, TreeFile("<BehaviorTree ID=\"Self\"><Sequence><SubTree ID=\"Self\"/></Sequence></BehaviorTree>"
                             "<BehaviorTree ID=\"Ping\"><SubTree ID=\"Pong\"/></BehaviorTree>"
                             "<BehaviorTree ID=\"Pong\"><SubTree ID=\"Ping\"/></BehaviorTree>"
                             "<BehaviorTree ID=\"Top\"><Sequence><SubTree ID=\"Ping\"/>"
                             "<SubTree ID=\"Far\"/></Sequence></BehaviorTree>"));
    // Top and Far use each other as well, but across two files; the tests expect no mark on either
    // of them for it.
    loadFile(kOther, TreeFile("<BehaviorTree ID=\"Far\"><SubTree ID=\"Top\"/></BehaviorTree>"));
  }

  // The marks of a file's trees once the analysis has run.
  QStringList marked(const QString& file)
  {
    QStringList names;
    for (const QString& name : panelTrees(file)) {
      if (Mark(treeItem(TreeID(file, name)), ProjectTreeModel::HIERARCHY_ERROR)) {
        names << name;
      }
    }
    names.sort();
    return names;
  }

  bool waitForMarks(const QString& file, const QStringList& expected)
  {
    // Polls while events are processed, for up to five seconds, and stops at the first match. A
    // match may therefore be seen before another file's analysis has run.
    return QTest::qWaitFor([&] { return marked(file) == expected; }, 5000);
  }

  // The analysis waits for its debounce.
  bool analysisPending() const
  {
    // The batch is a class template, which Qt's meta-object system does not support, so it is
    // found as a plain QObject by its name and then cast to its real type.
    const auto* batch = dynamic_cast<const virelle::DebouncedBatch<QString>*>(mode->findChild<QObject*>("hierarchyAnalysis"));
    EXPECT_NE(batch, nullptr);
    return batch && batch->isPending();
  }

  // For checks that expect no mark: they would pass too early while a run is still outstanding.
  bool analysisSettled() const
  {
    return QTest::qWaitFor([&] { return !analysisPending(); }, 5000);
  }

  // Member initialisers run on construction and so before SetUp(), which already uses both paths.
  // Their order matters too: h.xml sorts before other.xml.
  const QString kFile = "/p/h.xml";
  const QString kOther = "/p/other.xml";
};

TEST_F(HierarchyTest, SelfReferencesAndCyclesAreMarkedAfterTheDebounce)
{
  EXPECT_TRUE(marked(kFile).empty());
  emit views->treeIsShown(TreeID(kFile, "Top"));
  // Nothing before the events have settled.
  EXPECT_TRUE(marked(kFile).empty());
  EXPECT_TRUE(waitForMarks(kFile, {"Ping", "Pong", "Self"}));
  // The two kinds are kept apart: Self contains itself directly and is not reported as a cycle,
  // while Ping reaches itself through Pong. Top just uses Ping and gets no mark.
  EXPECT_EQ(project().getTreeHierarchyErrors(TreeID(kFile, "Self")), std::set<TreeError>{SELF_REFERENCE});
  EXPECT_EQ(project().getTreeHierarchyErrors(TreeID(kFile, "Ping")), std::set<TreeError>{CIRCULAR_DEPENDENCY});
  // A reference into another file raises nothing there.
  ASSERT_TRUE(analysisSettled());
  EXPECT_TRUE(marked(kOther).empty());
}

TEST_F(HierarchyTest, AMarkGoesWithItsCause)
{
  emit views->validityChanged(TreeID(kFile, "Self"), true);
  // This first wait establishes the marks, so that the second one proves a removal and not merely
  // that no mark was set yet.
  ASSERT_TRUE(waitForMarks(kFile, {"Ping", "Pong", "Self"}));

  // The self-reference is deleted from the tree and its tab reports it.
  auto self = data->findTree(TreeID(kFile, "Self"), true);
  self->nodes.pop_back();
  // The Sequence must let go of its child too, or it would still refer to the node just removed
  // from the end of the list.
  self->nodes[0]->children.clear();
  emit views->nodeDeletedInTree(TreeID(kFile, "Self"), 1, BT::NodeType::SUBTREE);
  EXPECT_TRUE(waitForMarks(kFile, {"Ping", "Pong"}));
}

TEST_F(HierarchyTest, OnlySubTreeNodesScheduleTheAnalysis)
{
  // The nodes here exist only in the signals; no tree is changed. What counts is the type of the
  // node: an Action must not start the debounce.
  auto action = std::make_shared<virelle::NodeInstance>(*data->findModel("AlwaysSuccess"));
  emit views->nodeAdded(TreeID(kFile, "Top"), 1, action);
  emit views->nodeDeletedInTree(TreeID(kFile, "Top"), 1, BT::NodeType::ACTION);
  EXPECT_FALSE(analysisPending());
  EXPECT_TRUE(marked(kFile).empty());

  auto subtree = std::make_shared<virelle::NodeInstance>(virelle::createSubTreeModel("Top", nullptr));
  emit views->nodeAdded(TreeID(kFile, "Top"), 2, subtree);
  EXPECT_TRUE(analysisPending());
  EXPECT_TRUE(waitForMarks(kFile, {"Ping", "Pong", "Self"}));
}

TEST_F(HierarchyTest, TheDebounceMergesEventsAndRunsFilesInPathOrder)
{
  std::vector<QString> analysed;
  // Each run rewrites the marks of its file; a spy on the panel's model sees them.
  QObject::connect(panelModel(), &QStandardItemModel::itemChanged, [&](QStandardItem* item) {
    // Several trees of one file change in a row during a run, so repeats of the same path are
    // folded into one entry and the list shows the sequence of files.
    if (item->data(ProjectTreeModel::TYPE).toInt() == ProjectTreeModel::TREE_ITEM &&
        (analysed.empty() || analysed.back() != item->data(ProjectTreeModel::PATH).toString())) {
      analysed.push_back(item->data(ProjectTreeModel::PATH).toString());
    }
  });
  for (int i = 0; i < 10; i++) {
    // Far's file is reported first in each round, so the expected order, h.xml before other.xml,
    // cannot come from the order of events.
    emit views->treeIsShown(TreeID(kOther, "Far"));
    emit views->validityChanged(TreeID(kFile, "Top"), true);
  }
  // Reporting validity can change tree items by itself; entries from the loop are dropped so that
  // those of the analysis remain.
  analysed.clear();
  EXPECT_TRUE(waitForMarks(kFile, {"Ping", "Pong", "Self"}));
  ASSERT_TRUE(analysisSettled());
  EXPECT_EQ(analysed, (std::vector<QString>{kFile, kOther}));
}

TEST_F(HierarchyTest, AnOpenTabCountsWithEditsNotWrittenBackYet)
{
  const TreeID top(kFile, "Top");
  views->setModeFlags(mode->flags());
  views->onTreeShowRequested(top);
  ASSERT_NE(views->currentGraphicsWidget(), nullptr);
  BehaviorTreeInstanceGraphModel* graph = views->currentGraphicsWidget()->graphModel();
  ASSERT_TRUE(waitForMarks(kFile, {"Ping", "Pong", "Self"}));

  // Top gets a SubTree node of its own name on its canvas only.
  graph->setTreeSyncEnabled(false);
  BtGraphics::NodeId sequence = BtGraphics::InvalidNodeId;
  // The dropped node needs a parent, and the graph hands out the ids, so the Sequence is looked up
  // by its model name.
  for (BtGraphics::NodeId id : graph->thisTreeNodeIds()) {
    if (graph->getNodeInfo(id)->instance->model->name == "Sequence") {
      sequence = id;
    }
  }
  ASSERT_NE(sequence, BtGraphics::InvalidNodeId);
  graph->dropNode("Top", QPointF(0, 400), sequence);
  EXPECT_TRUE(waitForMarks(kFile, {"Ping", "Pong", "Self", "Top"}));
  // Sequence, Ping and Far: the stored tree has not received the fourth node, so the mark on Top
  // can only stem from the open tab.
  EXPECT_EQ(data->findTree(top, true)->nodes.size(), 3u);
}

// ---------------------------------------------------------------------------
// Port values

TEST_F(EditorModeTest, PortValuesOfAllTreesFeedTheCompletionList)
{
  const QByteArray models =
      "<TreeNodesModel><Action ID=\"Two\"><input_port name=\"a\"/><input_port name=\"b\"/></Action>"
      "</TreeNodesModel>";
  loadFile("/p/b.xml", TreeFile(models + "<BehaviorTree ID=\"B\"><Sequence><Two a=\"{goal}\" b=\"42\"/>"
                                         "<Two a=\"{open\" b=\"\"/><Two a=\"one&#10;line\" b=\"oneline\"/>"
                                         "</Sequence></BehaviorTree>"));
  loadFile("/p/a.xml", TreeFile("<BehaviorTree ID=\"A\"><Sequence><Two a=\"42\" b=\"zz\"/></Sequence>"
                                "</BehaviorTree>"));

  // The values of one tree keep their line break. In the completion list the broken value turns
  // into oneline and coincides with the one already spelled that way, so a single entry is left.
  EXPECT_EQ(portValues().at(TreeID("/p/b.xml", "B")), (std::set<QString>{"42", "oneline", "one\nline", "{goal}"}));
  // a.xml comes first; 42 is listed once, where it is met first; the broken
  // brace and the empty value give nothing; line breaks are dropped.
  EXPECT_EQ(PortsDictionary::Instance()->completerDictionary()->stringList(),
            (QStringList{"42", "zz", "oneline", "{goal}"}));

  // A tree that is gone loses its values at its next update.
  data->removeTree(TreeID("/p/a.xml", "A"));
  emit views->treeUpdated(TreeID("/p/a.xml", "A"));
  EXPECT_FALSE(portValues().contains(TreeID("/p/a.xml", "A")));
  // zz goes with tree A, but 42 stays because tree B holds it as well.
  EXPECT_EQ(PortsDictionary::Instance()->completerDictionary()->stringList(),
            (QStringList{"42", "oneline", "{goal}"}));
}

// ---------------------------------------------------------------------------
// Recent files and the welcome page

TEST_F(EditorModeTest, RecentFilesPutTheNewestFirstAndKeepTen)
{
  QSettings().setValue("Editor.recentlyLoadedDatafile", QStringList{"/f/b.xml", "/f/a.xml"});
  mode->init();
  EXPECT_EQ(Texts(recentMenu()->actions()), (QStringList{"/f/b.xml", "/f/a.xml", "--", "Clear"}));
  EXPECT_TRUE(panelButton("buttonRecent")->isEnabled());

  // A file already in the list moves to the front and is not entered twice: b, a becomes a, b.
  mode->updateRecentFileMenu({"/f/a.xml"});
  EXPECT_EQ(Texts(recentMenu()->actions()), (QStringList{"/f/a.xml", "/f/b.xml", "--", "Clear"}));

  for (int i = 0; i < 10; i++) {
    mode->updateRecentFileMenu({QString("/f/%1.xml").arg(i)});
  }
  // Ten new files on top of a and b make twelve; the oldest two fall off the end, leaving 9 down
  // to 0.
  const QStringList stored = QSettings().value("Editor.recentlyLoadedDatafile").toStringList();
  ASSERT_EQ(stored.size(), 10);
  EXPECT_EQ(stored.first(), "/f/9.xml");
  EXPECT_EQ(stored.last(), "/f/0.xml");
  EXPECT_EQ(Texts(recentMenu()->actions()), stored + QStringList({"--", "Clear"}));
  const QList<QAction*> entries = recentMenu()->actions();
  // Just the first entry, the newest file, carries the shortcut, so it must move along as the list
  // changes. A shortcut shared by several actions would be ambiguous to Qt.
  EXPECT_EQ(entries[0]->shortcut(), QKeySequence("Ctrl+Shift+R"));
  for (int i = 1; i < 10; i++) {
    EXPECT_TRUE(entries[i]->shortcut().isEmpty()) << i;
  }

  recentMenu()->actions().last()->trigger();  // "Clear"
  EXPECT_EQ(Texts(recentMenu()->actions()), (QStringList{"--", "Clear"}));
  EXPECT_FALSE(panelButton("buttonRecent")->isEnabled());
  // The stored list goes too, or the entries would be back at the next init().
  EXPECT_TRUE(QSettings().value("Editor.recentlyLoadedDatafile").toStringList().empty());
}

TEST_F(EditorModeTest, TheTutorialsTileOpensTheTutorialProjectOfTheFormatInForce)
{
  auto* tile = welcomePart<QPushButton>("buttonTutorials");
  for (const BT::BTFormat format : {BT::ARBRX_4, BT::ARBRX_3}) {
    SCOPED_TRACE(static_cast<int>(format));
    data->setFormat(format);
    MessageCapture capture;
    QTest::mouseClick(tile, Qt::LeftButton);
    // loaded without a warning, every tree of every file
    EXPECT_TRUE(capture.texts().filter("[headless]").isEmpty()) << capture.texts().join("\n").toStdString();
    EXPECT_EQ(project().projectName(), "Tutorials");
    // The format's number is part of the folder name, samples_v4 or samples_v3, next to the
    // executable; the file and tree counts are the same for both.
    EXPECT_EQ(project().projectPath(), QCoreApplication::applicationDirPath() +
                                           QString("/samples_v%1/tutorials.btproj").arg(static_cast<int>(format)));
    EXPECT_EQ(project().filePaths().size(), 4u);
    EXPECT_EQ(data->trees().size(), 6u);
    EXPECT_FALSE(project().isAnyChanged());
    // Empties the project so that the second round's counts come from its own files.
    mode->clearProject(true, true);
  }
}

TEST_F(EditorModeTest, TheRecentProjectTileShowsTheLastProject)
{
  auto* label = welcomePart<QLabel>("recentProjectLabel");
  auto* tile = welcomePart<QPushButton>("buttonWelcomeReload");
  EXPECT_EQ(label->text(), "No recent project");
  EXPECT_FALSE(tile->isEnabled());

  const QString home = QDir::homePath();
  QSettings().setValue("Editor::prevLoadedProject", home + "/work/demo.btproj");
  mode->updateReloadProjectButton();
  // The home directory is shortened to ~ for display, while the tooltip and the button's property
  // keep the full path.
  EXPECT_EQ(label->text(), QDir::toNativeSeparators("~/work/demo.btproj"));
  EXPECT_TRUE(tile->isEnabled());
  EXPECT_EQ(tile->toolTip(), home + "/work/demo.btproj");
  EXPECT_EQ(tile->property("Editor::prevLoadedProject").toString(),
            home + "/work/demo.btproj");

  const QString deep = "/" + QString("folder/").repeated(30) + "deep.btproj";
  QSettings().setValue("Editor::prevLoadedProject", deep);
  mode->updateReloadProjectButton();
  const QString shown = label->text();
  // Shortened from the left: an ellipsis takes the place of the leading folders and the file name
  // survives, within 200 pixels.
  EXPECT_TRUE(shown.startsWith(QChar(0x2026))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("deep.btproj"));
  EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(shown), 200);

  // Clicks anywhere on a tile reach its button.
  for (QLabel* label : tile->findChildren<QLabel*>()) {
    // Child labels would otherwise take the mouse press themselves; with this attribute Qt passes
    // it to the button below them.
    EXPECT_TRUE(label->testAttribute(Qt::WA_TransparentForMouseEvents)) << label->objectName().toStdString();
  }
}

TEST_F(EditorModeTest, OneXmlPreviewPerFileWhichFollowsTheFile)
{
  loadFile(kMain.filePath, kTwoTrees);
  auto previews = [this] { return mode->leftPanel()->findChildren<XMLPreviewDialog*>(); };

  mode->onShowPreviewXML(kMain.filePath);
  mode->onShowPreviewXML(kMain.filePath);
  ASSERT_EQ(previews().size(), 1);
  XMLPreviewDialog* first = previews()[0];
  EXPECT_TRUE(first->isVisible());
  // Reads through the pointer taken above, so it may not be called once that dialog is closed and
  // deleted.
  auto text = [first] { return first->findChild<QPlainTextEdit*>()->toPlainText(); };
  EXPECT_TRUE(text().contains("text=\"hello\"")) << text().toStdString();

  // An edit written back into a tree of the file refreshes it, and so does a
  // change the panel made to the file.
  auto tree = data->findTree(kMain, true);
  tree->nodes[1]->port_values[0] = "goodbye";
  tree->updateHash();
  emit views->treeUpdated(kMain);
  EXPECT_TRUE(text().contains("text=\"goodbye\"")) << text().toStdString();
  data->removeTree(TreeID(kMain.filePath, "Other"));
  emit panel()->fileStateChanged("/p/b.xml");
  // The tree is gone already but the signal named another file, so this preview keeps its old text
  // until its own file is reported.
  EXPECT_TRUE(text().contains("ID=\"Other\""));
  emit panel()->fileStateChanged(kMain.filePath);
  EXPECT_FALSE(text().contains("ID=\"Other\"")) << text().toStdString();

  first->close();
  // Closing only schedules the deletion. The test does not return to an event loop that would
  // carry it out, so the deferred deletes are delivered by hand before the dialogs are counted.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(previews().empty());

  mode->onShowPreviewXML(kMain.filePath);
  mode->onShowPreviewXML("/p/b.xml");
  ASSERT_EQ(previews().size(), 2);

  // Removing the file from the project closes its preview only.
  emit panel()->fileRemoved(kMain.filePath);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(previews().size(), 1);
  mode->onShowPreviewXML(kMain.filePath);
  EXPECT_EQ(previews().size(), 2);
}

}  // namespace
