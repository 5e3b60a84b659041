// Opening and saving tree files: the saved layouts, round trips with an edit
// still waiting for its write-back, failed writes, untitled files, the main
// tree, includes and reloads.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>

#include "../../common/full_disk.h"
#include "editor_files_fixture.h"
#include "editor/widgets/nodes_tree_model.h"
#include "../desktop_run.h"
#include "../message_capture.h"
#include "../modal_answers.h"

namespace {

using EditorFilesTest = EditorFilesFixture;

// The match is a case-sensitive substring search over each captured message, so a caller can pass
// just the telling part, such as a phrase followed by a file path. With nothing captured the
// answer is false.
bool Logged(const MessageCapture& capture, const QString& text)
{
  for (const QString& message : capture.texts()) {
    if (message.contains(text)) {
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// The saved layout

TEST_F(EditorFilesTest, SavesTheFileLayoutOfEachSetting)
{
  // copyData puts the temporary folder in place of "@DIR@", and testData does the same for the
  // expected layouts below, so absolute include paths agree on both sides of the comparison.
  const QString file = copyData("layout_input.xml", "layout.xml");
  ASSERT_TRUE(editor->openFile(file));

  struct Case
  {
    const char* golden;
    std::vector<std::pair<const char*, bool>> settings;
  };
  // Each row pairs an expected file with the settings that differ from the defaults. The first row
  // sets none and so pins the default layout.
  const std::vector<Case> cases = {
      {"layout_default.xml", {}},
      {"layout_standard_printer.xml", {{"Settings::indent_XML", false}}},
      {"layout_legacy.xml", {{"Settings::old_XML", true}}},
      {"layout_omit_empty.xml", {{"Settings::omit_empty", true}}},
      {"layout_local_includes.xml", {{"Editor::resolveAbsoluteIncludesToLocal", true}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.golden);
    QSettings settings;
    // Every key is removed before a row sets its own, because QSettings outlives the loop pass.
    // Without this the "old_XML" row would still run with the "indent_XML" = false of the row
    // before it.
    for (const char* key : {"Settings::indent_XML", "Settings::old_XML", "Settings::omit_empty",
                            "Editor::resolveAbsoluteIncludesToLocal"}) {
      settings.remove(key);
    }
    for (const auto& [key, value] : test.settings) {
      settings.setValue(key, value);
    }
    // a copy beside the file: its relative includes name the same files as they stand
    const QString target = path(test.golden);
    // The last argument true makes this an export: the project keeps its entry for the source
    // file, which the checks after the loop rely on. With false, as in the save-as tests, the
    // entry moves to the target.
    ASSERT_TRUE(editor->saveTreeFile(file, target, true));
    // Comparing std::string values lets gtest print readable text with a line diff when a layout
    // differs.
    EXPECT_EQ(read(target).toStdString(), testData(test.golden).toStdString());
  }
  // the stored include list keeps the absolute path that one layout shortened
  QSettings().remove("Editor::resolveAbsoluteIncludesToLocal");
  EXPECT_TRUE(editor->saveTreeFileToXML(file).contains(dir.path().toUtf8() + "/shared/absolute.xml"));
  // exporting leaves the project as it was
  EXPECT_FALSE(panelShowsChanged(file));
  EXPECT_EQ(projectPanel()->changedFiles().size(), 1U);
}

// ---------------------------------------------------------------------------
// Round trips

class EditorRoundTripTest : public EditorFilesFixture, public ::testing::WithParamInterface<int>
{};

// A swap on the canvas reaches the stored tree only with a delayed write-back. This test saves at
// once, without the wait that openAndEdit has, so the new order gets into the file only if the
// save itself brings the stored tree up to date first.
TEST_P(EditorRoundTripTest, KeepsAnEditWhoseWriteBackIsStillPending)
{
  const int version = GetParam();
  const QString file = copyData(QString("round_v%1.xml").arg(version), "round.xml");
  ASSERT_TRUE(editor->openFile(file));
  // The fixture starts in format 4, so in the run for version 3 this shows that opening the file
  // switched the format.
  EXPECT_EQ(static_cast<int>(data.format()), version);
  auto* graph = currentGraph();
  ASSERT_NE(graph, nullptr);
  const TreeID id(file, "Main");
  ASSERT_EQ(views.currentTreeId(), id);

  swapOnCanvas(*graph, "first", "second");
  editor->onFileSaveRequested(file, false);

  const QByteArray saved = read(file);
  EXPECT_TRUE(saved.contains(QString("ARBRX_format=\"%1\"").arg(version).toUtf8()));
  // Siblings are written in their stored order, so the position of each name in the text tells the
  // order: after the swap "second" has to come first.
  EXPECT_LT(saved.indexOf("second"), saved.indexOf("first"));
  EXPECT_FALSE(panelShowsChanged(file));

  // Dropping the project and opening the file again makes the names below come from the disk and
  // not from the tree still in memory. Index 0 is the root, so the two swapped children are at 1
  // and 2.
  editor->clearProject(true, false);
  ASSERT_TRUE(editor->openFile(file));
  const auto names = storedNames(id);
  ASSERT_EQ(names.size(), 3U);
  EXPECT_EQ(names[1], "second");
  EXPECT_EQ(names[2], "first");
  EXPECT_FALSE(panelShowsChanged(file));
  EXPECT_EQ(static_cast<int>(data.format()), version);
}

// The number selects the input, round_v3.xml or round_v4.xml, as well as the format expected in
// the saved text.
INSTANTIATE_TEST_SUITE_P(Versions, EditorRoundTripTest, ::testing::Values(3, 4));

TEST_F(EditorFilesTest, RefusesToSaveATabWhoseGraphIsInvalid)
{
  const QString file = copyData("round_v4.xml", "round.xml");
  const QByteArray before = read(file);
  ASSERT_TRUE(editor->openFile(file));
  auto* graph = currentGraph();
  ASSERT_NE(graph, nullptr);
  // A second node without a parent makes the graph invalid as a tree. The save has to refuse
  // before it touches the file, which is why the bytes read earlier are compared at the end.
  ASSERT_NE(graph->addNode(QString("AlwaysSuccess")), BtGraphics::InvalidNodeId);  // left unconnected

  MessageCapture capture;
  EXPECT_FALSE(editor->saveTreeFile(file, file, false));
  EXPECT_TRUE(Logged(capture, "The tree 'Main' is not valid"));
  EXPECT_EQ(read(file), before);
}

// ---------------------------------------------------------------------------
// Failed writes

TEST_F(EditorFilesTest, AFailedWriteWarnsAndMarksNothingSaved)
{
  // The file sits in its own subfolder so that blockFolder can turn just "d" into a plain file
  // while the rest of the temporary folder stays usable.
  const QString file = copyData("round_v4.xml", "d/round.xml");
  // openAndEdit waits for the write-back, so the file is already marked as changed before the save
  // fails. Only then does the mark afterwards show that a failed save did not clear it.
  ASSERT_TRUE(openAndEdit(file));
  ASSERT_TRUE(panelShowsChanged(file));
  blockFolder("d");

  MessageCapture capture;
  EXPECT_FALSE(editor->saveTreeFile(file, file, false));
  EXPECT_TRUE(Logged(capture, "Error in save to file"));
  EXPECT_TRUE(panelShowsChanged(file));

  // a save-as into a folder that is a file fails the same way and moves nothing
  const QString target = path("d/copy.xml");
  // The panel entry and the open tab may move to the new path only after a successful write. Here
  // both still have to name the old file.
  EXPECT_FALSE(editor->saveTreeFile(file, target, false));
  EXPECT_TRUE(panelShowsChanged(file));
  EXPECT_EQ(views.currentTreeId(), TreeID(file, "Main"));

  // and so does the project file
  QString projectPath = path("d/project");
  // The path is passed as a variable that the call changes: "d/project" comes back as
  // "d/project.btproj" even though the write fails, because the suffix is added before the file is
  // opened.
  EXPECT_FALSE(editor->saveProjectFile("Project", projectPath, {file}));
  EXPECT_EQ(projectPath, path("d/project.btproj"));
  EXPECT_TRUE(Logged(capture, "Can't save project file."));
}

TEST_F(EditorFilesTest, ASaveOntoAFullDiskNamesFileAndReasonAndKeepsTheFile)
{
  FullDisk disk;
  // The test needs a small disk of its own that it can fill. Where none can be mounted it is
  // skipped with the reason, so that the run does not count as a pass.
  if (!disk.mounted()) {
    GTEST_SKIP() << disk.why().toStdString();
  }
  const QByteArray before = testData("round_v4.xml");
  ASSERT_TRUE(disk.put("round.xml", before));
  const QString file = disk.filePath("round.xml");
  ASSERT_TRUE(openAndEdit(file));
  // The disk is filled only after the file was put there, opened and edited. The save is then the
  // first write to meet the lack of space.
  disk.fill();

  MessageCapture capture;
  EXPECT_FALSE(editor->saveTreeFile(file, file, false));
  EXPECT_TRUE(Logged(capture, "Cannot write the file " + file));
  EXPECT_TRUE(Logged(capture, "No space left on device"));
  // The old content has to survive in full: a save that emptied the file before finding the disk
  // full would lose both the old and the new text.
  EXPECT_EQ(read(file), before);
  EXPECT_TRUE(panelShowsChanged(file));

  QString project = disk.filePath("project.btproj");
  EXPECT_FALSE(editor->saveProjectFile("Project", project, {file}));
  EXPECT_TRUE(Logged(capture, "Cannot write the file " + project));
  // The listing also shows that neither a partly written project file nor a temporary file stays
  // behind after the two failed saves.
  EXPECT_EQ(disk.names(), QStringList{"round.xml"});
}

// ---------------------------------------------------------------------------
// Untitled files

TEST_F(EditorFilesTest, UntitledFilesAreNumberedAndSavedAs)
{
  editor->onEmptyFileRequested();
  editor->onEmptyFileRequested();
  // Untitled files get paths under ":/", Qt's resource prefix, which cannot be written to. They
  // are marked as changed from the start, since their content is in no file on the disk yet.
  const QString first = ":/resources/untitled_1.xml";
  const QString second = ":/resources/untitled_2.xml";
  ASSERT_EQ(projectPanel()->changedFiles(),
            (std::set<std::pair<QString, bool>>{{first, true}, {second, true}}));
  EXPECT_EQ(views.currentTreeId(), TreeID(second, "Untitled"));
  // the template is a file in the saved layout
  EXPECT_EQ(editor->saveTreeFileToXML(first).toStdString(), read(":/resources/untitled.xml").toStdString());

  // a plain save of an untitled file asks for a name and never writes the resource
  const QString target = path("named.xml");
  {
    ModalAnswers answers({SaveAs(target)});
    editor->onFileSaveRequested(first, false);
    EXPECT_EQ(answers.answered(), 1U);
  }
  EXPECT_TRUE(read(target).contains("<BehaviorTree ID=\"Untitled\">"));
  // The saved file has traded its untitled entry for the target and lost its changed mark, while
  // the second untitled file is untouched.
  EXPECT_EQ(projectPanel()->changedFiles(),
            (std::set<std::pair<QString, bool>>{{second, true}, {target, false}}));

  // a file on the disk with an untitled name takes its number
  editor->clearProject(true, false);
  // The names are compared without their folders: untitled_1.xml in the temporary folder takes
  // number 1, so the next empty file becomes untitled_2.xml although it lives under the resource
  // prefix.
  ASSERT_TRUE(editor->openFile(copyData("round_v4.xml", "untitled_1.xml")));
  editor->onEmptyFileRequested();
  EXPECT_TRUE(panelShowsChanged(":/resources/untitled_2.xml"));
}

// The name typed without suffix gets it in the dialog: later saves write the
// same file, and an existing file of that name is asked about first.
TEST_F(EditorFilesTest, SaveAsWithoutSuffixWritesOneFile)
{
  // A folder of its own keeps the listing below down to the files that the dialog saves write. A
  // second file named "newtree" without suffix would show up there.
  ASSERT_TRUE(QDir(path("as")).mkpath("."));
  editor->onEmptyFileRequested();
  {
    ModalAnswers answers({SaveAs(path("as/newtree"))});
    editor->onFileSaveRequested(":/resources/untitled_1.xml", false);
    EXPECT_EQ(answers.answered(), 1U);
  }
  const QString saved = path("as/newtree.xml");
  EXPECT_EQ(views.currentTreeId(), TreeID(saved, "Untitled"));
  // This save goes to the path with the suffix and needs no dialog. Had the entry kept the typed
  // name, it would not match this path.
  editor->onFileSaveRequested(saved, false);
  EXPECT_EQ(QDir(path("as")).entryList(QDir::Files), QStringList{"newtree.xml"});

  // saving another file as "newtree" meets the file just written
  editor->onEmptyFileRequested();
  // The path is taken from the current tab, since the number of an untitled file depends on which
  // numbers are in use at that moment.
  const QString untitled = views.currentTreeId().filePath;
  MessageCapture capture;
  {
    // accepted from the event loop, so that a box the dialog opens is answered as well
    ModalAnswers answers({[&](QWidget* dialog) {
      QMetaObject::invokeMethod(
          dialog,
          [this, dialog] {
            SaveAs(path("as/newtree"))(dialog);
            EXPECT_TRUE(dialog->isVisible()) << "the replace question was answered No";
            // A replace question answered No leaves the save dialog open, so it has to be closed
            // here. Otherwise the save request below would never return.
            qobject_cast<QDialog*>(dialog)->reject();
          },
          Qt::QueuedConnection);
    }});
    editor->onFileSaveRequested(untitled, false);
    EXPECT_EQ(answers.answered(), 1U);
  }
  EXPECT_TRUE(Logged(capture, "newtree.xml already exists."));
  EXPECT_TRUE(read(saved).contains("<BehaviorTree ID=\"Untitled\">"));
}

// ---------------------------------------------------------------------------
// The main tree

TEST_F(EditorFilesTest, ShowsTheMainTreeByTheFirstRuleThatApplies)
{
  struct Case
  {
    const char* name;
    const char* body;
    QString shown;
  };
  // The rows follow the order of the rules: a declared main tree wins, then the file's only tree,
  // then the tree that no other tree uses. In "master", B holds A as a subtree, so B is shown. Two
  // trees without any relation give no answer and nothing is shown.
  const std::vector<Case> cases = {
      {"declared", R"(<root ARBRX_format="4" main_tree_to_execute="B">
         <BehaviorTree ID="A"><AlwaysSuccess/></BehaviorTree>
         <BehaviorTree ID="B"><AlwaysSuccess/></BehaviorTree></root>)",
       "B"},
      {"only", R"(<root ARBRX_format="4"><BehaviorTree ID="Only"><AlwaysSuccess/></BehaviorTree></root>)", "Only"},
      {"master", R"(<root ARBRX_format="4">
         <BehaviorTree ID="A"><AlwaysSuccess/></BehaviorTree>
         <BehaviorTree ID="B"><SubTree ID="A"/></BehaviorTree></root>)",
       "B"},
      {"unrelated", R"(<root ARBRX_format="4">
         <BehaviorTree ID="A"><AlwaysSuccess/></BehaviorTree>
         <BehaviorTree ID="B"><AlwaysFailure/></BehaviorTree></root>)",
       ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    editor->clearProject(true, false);
    // The tabs are cleared as well, so that a tree left open by the row before cannot pass for the
    // one shown now. The last row expects an empty name and depends on it.
    views.clear();
    const QString file = write(QString(test.name) + ".xml", test.body);
    ASSERT_TRUE(editor->openFile(file));
    EXPECT_EQ(views.currentTreeId().treeName, test.shown);
    // The panel's main tree is only the one the file declares. For "only" and "master" a tree is
    // shown although the panel reports none, so showing a tree by rule does not write a choice
    // into the project.
    EXPECT_EQ(projectPanel()->getMainTree(file), QString(test.name) == "declared" ? "B" : "");
  }
}

TEST_F(EditorFilesTest, SaveAsKeepsTheMainTreeAndAChangedChoiceIsAChange)
{
  const QString file = write("two.xml", R"(<root ARBRX_format="4" main_tree_to_execute="A">
      <BehaviorTree ID="A"><AlwaysSuccess/></BehaviorTree>
      <BehaviorTree ID="B"><AlwaysFailure/></BehaviorTree></root>)");
  ASSERT_TRUE(editor->openFile(file));
  const QString copy = path("copy.xml");
  ASSERT_TRUE(editor->saveTreeFile(file, copy, false));
  EXPECT_EQ(projectPanel()->getMainTree(copy), "A");
  EXPECT_TRUE(read(copy).contains("main_tree_to_execute=\"A\""));
  EXPECT_FALSE(panelShowsChanged(copy));

  // choosing another main tree alone makes the file one to save with the project
  projectPanel()->setMainTree(copy, "B");
  emit projectPanel()->fileIncludesChanged(copy, {});  // any later refresh of the file's mark
  EXPECT_TRUE(panelShowsChanged(copy));
  const QString projectFile = path("p.btproj");
  bool listedAsModified = false;
  // The answer has to be in place before saveProject is called, because that call blocks in its
  // dialog until the handler has clicked Ok.
  ModalAnswers answers({[&](QWidget* widget) {
    auto* table = widget->findChild<QTableWidget*>("tableFiles");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 1);
    // The first column of a row holds a widget only for a file that has changes to save, so its
    // presence tells whether the new choice of main tree was noticed.
    listedAsModified = table->cellWidget(0, 0) != nullptr;
    widget->findChild<QLineEdit*>("lineEditPath")->setText(projectFile);
    widget->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
  }});
  ASSERT_TRUE(editor->saveProject());
  EXPECT_TRUE(listedAsModified);
  EXPECT_TRUE(read(copy).contains("main_tree_to_execute=\"B\""));
  EXPECT_TRUE(QFileInfo::exists(projectFile));
}

// ---------------------------------------------------------------------------
// Includes and reloads

TEST_F(EditorFilesTest, LoadsOnlyIncludesThatAreTreeFilesUnderTheSetting)
{
  const QByteArray tree = R"(<root ARBRX_format="4"><BehaviorTree ID="T"><AlwaysSuccess/></BehaviorTree></root>)";
  write("inc/ok.xml", R"(<root ARBRX_format="4"><include path="nested.xml"/>
      <BehaviorTree ID="T"><AlwaysSuccess/></BehaviorTree></root>)");
  write("inc/nested.xml", tree);
  write("inc/upper.XML", tree);
  const QString main = write("main.xml", R"(<root ARBRX_format="4">
      <include path="inc/ok.xml"/><include path="inc"/><include path="inc/missing.xml"/>
      <include path="./inc/upper.XML"/>
      <BehaviorTree ID="Main"><AlwaysSuccess/></BehaviorTree></root>)");

  QSettings().setValue("Settings::autoload_includes", "never");
  ASSERT_TRUE(editor->openFile(main));
  EXPECT_EQ(projectPanel()->changedFiles().size(), 1U);

  // The project is emptied first, so that this load starts from the same state as the one under
  // "never" and the difference comes from the setting alone.
  editor->clearProject(true, false);
  QSettings().setValue("Settings::autoload_includes", "ask");  // headless runs load without asking
  ASSERT_TRUE(editor->openFile(main));
  std::set<QString> files;
  for (const auto& [file, changed] : projectPanel()->changedFiles()) {
    files.insert(file);
    EXPECT_FALSE(changed) << file.toStdString();
  }
  // Of the four includes only inc/ok.xml is loaded, and it brings inc/nested.xml, whose path is
  // resolved from the folder "inc". The folder itself, the missing file and upper.XML with its
  // capital suffix get no entry.
  EXPECT_EQ(files, (std::set<QString>{main, path("inc/ok.xml"), path("inc/nested.xml")}));
  // includes that were not loaded stay in the file's list
  EXPECT_EQ(editor->saveTreeFileToXML(main).count("<include path="), 4);
}

// Includes that name no file are said once per load, each named once, and
// stay in the files that hold them.
TEST_F(EditorFilesTest, IncludesThatNameNoFileAreNamedOncePerLoad)
{
  write("sub.xml", R"(<root ARBRX_format="4"><include path="missing.xml"/><include path="gone.xml"/>
      <BehaviorTree ID="Sub"><AlwaysSuccess/></BehaviorTree></root>)");
  const QString main = write("main.xml", R"(<root ARBRX_format="4"><include path="missing.xml"/>
      <include path="sub.xml"/><BehaviorTree ID="Main"><AlwaysSuccess/></BehaviorTree></root>)");
  // The second pass shows that the message belongs to a load and not to the session: after the
  // project is cleared, the same includes are reported again.
  for (int load = 0; load < 2; load++) {
    SCOPED_TRACE(load);
    editor->clearProject(true, false);
    MessageCapture capture;
    ASSERT_TRUE(editor->openFile(main));
    const QStringList said = capture.texts().filter("Missing include");
    ASSERT_EQ(said.size(), 1) << capture.texts().join("\n").toStdString();
    // Both main.xml and sub.xml include missing.xml. They lie in the same folder, so the two
    // includes resolve to one absolute path, which the message lists once.
    EXPECT_EQ(said[0].count(path("missing.xml")), 1) << said[0].toStdString();
    EXPECT_EQ(said[0].count(path("gone.xml")), 1) << said[0].toStdString();
    EXPECT_FALSE(said[0].contains(path("sub.xml"))) << said[0].toStdString();
  }
  EXPECT_EQ(WrittenIncludes(editor->saveTreeFileToXML(main)), (QStringList{"missing.xml", "sub.xml"}));
  EXPECT_EQ(WrittenIncludes(editor->saveTreeFileToXML(path("sub.xml"))), (QStringList{"missing.xml", "gone.xml"}));
}

TEST_F(EditorFilesTest, SaveAsElsewhereRewritesRelativeIncludesToNameTheSameFiles)
{
  const QByteArray tree = R"(<root ARBRX_format="4"><BehaviorTree ID="T"><AlwaysSuccess/></BehaviorTree></root>)";
  const QString absolute = write("shared/abs.xml", tree);
  // write returns the absolute path of each file, so this set is what the includes must resolve to
  // after every save, whatever their relative spelling has become.
  const std::set<QString> included = {write("p3/B.xml", tree), write("p3/lib/C.xml", tree), write("up.xml", tree),
                                      absolute};
  QString file = write("p3/A.xml", QString(R"(<root ARBRX_format="4">
      <include path="./B.xml"/><include path="lib/C.xml"/><include path="../up.xml"/><include path="%1"/>
      <BehaviorTree ID="Main"><AlwaysSuccess/></BehaviorTree></root>)")
                                           .arg(absolute)
                                           .toUtf8());
  // With the loading of includes turned off, A.xml is the only entry. The rewriting of the paths
  // therefore cannot depend on the included files being loaded.
  QSettings().setValue("Settings::autoload_includes", "never");
  ASSERT_TRUE(editor->openFile(file));

  struct Case
  {
    QString target;
    QStringList includes;
  };
  // each saves the file that the row before saved
  for (const Case& c : {
           // A save within the same folder keeps the paths as written, even the "./" of "./B.xml".
           // A move to another folder builds them anew: from p3/sub, "lib/C.xml" becomes
           // "../lib/C.xml". Back in p3 the last row gets "B.xml" without the "./", and the
           // absolute path stays the same throughout.
           Case{"p3/Same.xml", {"./B.xml", "lib/C.xml", "../up.xml", absolute}},
           Case{"p3/sub/A2.xml", {"../B.xml", "../lib/C.xml", "../../up.xml", absolute}},
           Case{"p3/sub/deep/A3.xml", {"../../B.xml", "../../lib/C.xml", "../../../up.xml", absolute}},
           Case{"A4.xml", {"p3/B.xml", "p3/lib/C.xml", "up.xml", absolute}},
           Case{"p3/A5.xml", {"B.xml", "lib/C.xml", "../up.xml", absolute}},
       }) {
    SCOPED_TRACE(c.target.toStdString());
    const QString target = path(c.target);
    QDir().mkpath(QFileInfo(target).absolutePath());
    {
      ModalAnswers answers({SaveAs(target)});
      emit projectPanel()->fileSaveRequest(file, true);
      ASSERT_EQ(answers.answered(), 1U);
    }
    const std::string expected = c.includes.join(", ").toStdString();
    EXPECT_EQ(WrittenIncludes(read(target)).join(", ").toStdString(), expected);
    // the Includes panel is given the same paths, and they name the same files
    EXPECT_EQ(data.instance().getFileIncludes(target).join(", ").toStdString(), expected);
    // The relative spellings change from row to row, but resolved from the folder of the target
    // they have to give the same four files.
    EXPECT_EQ(data.instance().getFileIncludesAbsolute(target), included);
    EXPECT_FALSE(panelShowsChanged(target));
    // The next row starts from this target, so an error in one rewrite would carry over into the
    // rows after it.
    file = target;
  }
}

// A file refused for a port its model lacks leaves the library as it was:
// none of its new models, and a model it replaced is back, on the nodes of the
// files loaded before it too. The same for a whole-file reload that fails.
TEST_F(EditorFilesTest, AFileThatDoesNotLoadLeavesTheModelsAsTheyWere)
{
  const QString base = write("base.xml", R"(<root ARBRX_format="4">
      <BehaviorTree ID="Base"><MoveTo name="go" speed="5"/></BehaviorTree>
      <TreeNodesModel><Action ID="MoveTo"><input_port name="speed" default="1"/></Action></TreeNodesModel></root>)");
  // a headless load replaces a model that differs without asking
  const QByteArray refused = R"(<root ARBRX_format="4">
      <BehaviorTree ID="Bad"><Sequence><MoveTo velocity="2"/><NewAct nonsense="1"/></Sequence></BehaviorTree>
      <TreeNodesModel><Action ID="MoveTo"><input_port name="velocity"/></Action><Action ID="NewAct"/></TreeNodesModel>
      </root>)";
  const QString bad = write("bad.xml", refused);
  ASSERT_TRUE(editor->openFile(base));
  const auto moveTo = data.findModel("MoveTo");
  ASSERT_TRUE(moveTo);
  const TreeID tree(base, "Base");

  const auto* palette = editor->findChild<NodesTreeModel*>();
  ASSERT_NE(palette, nullptr);
  // The search starts at the first row and descends into child items, so a model is found under
  // whichever group holds it. One hit is enough.
  const auto inPalette = [&](const QString& name) {
    return !palette->match(palette->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly | Qt::MatchRecursive)
                .isEmpty();
  };
  // The same state is required after a failed open and after a failed reload, so both steps run
  // these checks, with the step's name in the trace.
  const auto unchanged = [&](const char* step) {
    SCOPED_TRACE(step);
    EXPECT_FALSE(data.findModel("NewAct"));
    EXPECT_FALSE(inPalette("NewAct"));
    EXPECT_TRUE(inPalette("MoveTo"));
    const auto now = data.findModel("MoveTo");
    ASSERT_TRUE(now);
    EXPECT_EQ(*now, *moveTo);
    const auto stored = data.findTree(tree, true);
    ASSERT_TRUE(stored);
    // The root of "Base" is the MoveTo node itself. Its model and the value of "speed" have to
    // match the old model again, since a node left on the new one would have the port "velocity".
    EXPECT_EQ(stored->nodes.front()->model, *moveTo);
    EXPECT_EQ(stored->nodes.front()->port_values, std::vector<std::string>{"5"});
    EXPECT_FALSE(panelShowsChanged(base));
    EXPECT_FALSE(editor->hasUnsavedChanges());
  };
  {
    MessageCapture capture;
    EXPECT_FALSE(editor->openFile(bad));
  }
  unchanged("opened");
  EXPECT_EQ(projectPanel()->changedFiles().size(), 1U);

  // loaded while sound, then changed on the disk into the refused text
  write("bad.xml", R"(<root ARBRX_format="4"><BehaviorTree ID="Bad"><AlwaysSuccess/></BehaviorTree></root>)");
  // The sound version has to load first so that the file has an entry. The same refused text is
  // then met by a reload, which has earlier content to restore, and not by a first open.
  ASSERT_TRUE(editor->openFile(bad));
  write("bad.xml", refused);
  {
    MessageCapture capture;
    emit projectPanel()->fileReloadRequest(bad);
  }
  unchanged("reloaded");
  // The tree from the earlier, sound load is still there: the failed reload did not cost the file
  // its own content.
  EXPECT_TRUE(data.findTree(TreeID(bad, "Bad"), true));
}

// A loaded file changed on the disk to include a file of the other format:
// its reload ends at that file, and the file is back as it was loaded, trees,
// models, includes, saved state and open tabs, the tab of a tree the new text
// lacks too.
TEST_F(EditorFilesTest, AReloadEndedByAFileOfTheOtherFormatLeavesTheFileAsItWas)
{
  write("B.xml", R"(<root ARBRX_format="3"><BehaviorTree ID="B"><AlwaysSuccess/></BehaviorTree></root>)");
  const QString file = write("X.xml", R"(<root ARBRX_format="4">
      <BehaviorTree ID="X"><Work name="w" speed="5"/></BehaviorTree><BehaviorTree ID="Lost"><AlwaysSuccess/></BehaviorTree>
      <TreeNodesModel><Action ID="Work"><input_port name="speed" default="1"/></Action></TreeNodesModel></root>)");
  ASSERT_TRUE(editor->openFile(file));
  emit projectPanel()->treeShowRequested(TreeID(file, "Lost"));
  // X is shown last and is therefore the current tab, with Lost open behind it. Both tabs have to
  // be there before the reload for the checks on them to mean anything.
  emit projectPanel()->treeShowRequested(TreeID(file, "X"));
  const auto work = data.findModel("Work");
  ASSERT_TRUE(work);
  const QByteArray saved = editor->saveTreeFileToXML(file);
  // The new text differs in each respect that is checked afterwards: it adds an include and the
  // tree Y, drops the tree Lost and replaces the port of Work. Any part of it that stayed would
  // show.
  write("X.xml", R"(<root ARBRX_format="4"><include path="B.xml"/>
      <BehaviorTree ID="X"><Work name="w" velocity="7"/></BehaviorTree><BehaviorTree ID="Y"><AlwaysSuccess/></BehaviorTree>
      <TreeNodesModel><Action ID="Work"><input_port name="velocity"/></Action></TreeNodesModel></root>)");
  {
    MessageCapture capture;
    emit projectPanel()->fileReloadRequest(file);
    EXPECT_EQ(capture.texts().filter("Load stopped").size(), 1) << capture.texts().join("\n").toStdString();
  }
  // The names are expected in alphabetical order, not in the order of the file. Y from the new
  // text is absent and Lost is back.
  EXPECT_EQ(data.getTreenamesByFile(file), (QStringList{"Lost", "X"}));
  EXPECT_TRUE(views.isTreeLoaded(TreeID(file, "Lost")));
  ASSERT_TRUE(views.currentGraphicsWidget());
  EXPECT_EQ(views.currentGraphicsWidget()->loadedTree(), TreeID(file, "X"));
  const auto tree = data.findTree(TreeID(file, "X"), true);
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->nodes.front()->model, *work);
  EXPECT_EQ(tree->nodes.front()->port_values, std::vector<std::string>{"5"});
  EXPECT_EQ(*data.findModel("Work"), *work);
  // Comparing the whole text with the one taken before the change also covers the include list,
  // which must not have kept B.xml.
  EXPECT_EQ(editor->saveTreeFileToXML(file), saved);
  EXPECT_EQ(projectPanel()->changedFiles(), (std::set<std::pair<QString, bool>>{{file, false}}));
  EXPECT_FALSE(editor->hasUnsavedChanges());
}

TEST_F(EditorFilesTest, SaveAsOntoAFileItIncludesDropsEveryIncludeOfThatFile)
{
  write("other.xml", R"(<root ARBRX_format="4"><BehaviorTree ID="Other"><AlwaysSuccess/></BehaviorTree></root>)");
  const QString helpers =
      write("helpers.xml", R"(<root ARBRX_format="4"><BehaviorTree ID="Helper"><AlwaysSuccess/></BehaviorTree></root>)");
  // a link to the folder names the same file by another path
  ASSERT_TRUE(QFile::link(dir.path(), path("link")));
  // Five of the six includes are spellings of helpers.xml: plain, with "./", through "sub/..",
  // absolute and through the link. Only other.xml names a different file.
  const QString main = write("main.xml", QString(R"(<root ARBRX_format="4">
      <include path="helpers.xml"/><include path="./helpers.xml"/><include path="sub/../helpers.xml"/>
      <include path="%1"/><include path="link/helpers.xml"/><include path="other.xml"/>
      <BehaviorTree ID="Main"><Sequence><SubTree ID="Helper"/><SubTree ID="Other"/></Sequence></BehaviorTree></root>)")
                                             .arg(helpers)
                                             .toUtf8());
  QSettings().setValue("Settings::autoload_includes", "always");
  ASSERT_TRUE(editor->openFile(main));
  // The five spellings give one entry, so main.xml, helpers.xml and other.xml make three.
  ASSERT_EQ(projectPanel()->changedFiles().size(), 3U);
  // what Save As does once the user agreed to replace helpers.xml
  ASSERT_TRUE(editor->saveTreeFile(main, helpers, false));
  const QByteArray written = read(helpers);
  EXPECT_TRUE(written.contains("<BehaviorTree ID=\"Main\">")) << written.toStdString();
  // Once the content of main.xml is in helpers.xml, each of the five includes would make the file
  // include itself, so all of them have to go and other.xml alone stays.
  EXPECT_EQ(WrittenIncludes(written).join(", ").toStdString(), "other.xml");
  EXPECT_EQ(data.instance().getFileIncludes(helpers).join(", ").toStdString(), "other.xml");
  EXPECT_FALSE(panelShowsChanged(helpers));
}

TEST_F(EditorFilesTest, ReloadsOneTreeOrWarnsWhenTheFileLacksIt)
{
  const QString file = copyData("round_v4.xml", "round.xml");
  ASSERT_TRUE(editor->openFile(file));
  QByteArray changedText = read(file);
  changedText.replace("AlwaysFailure name=\"second\"", "AlwaysSuccess name=\"third\"");
  write("round.xml", changedText);

  // Given a tree name, loadFile takes just that tree anew from the disk. The stored names are
  // root, "first" and "second", so the renamed node is expected at index 2.
  ASSERT_TRUE(editor->loadFile(file, "Main").has_value());
  EXPECT_EQ(storedNames(TreeID(file, "Main"))[2], "third");
  // the file keeps the hash of its last load, which had the other content
  EXPECT_TRUE(panelShowsChanged(file));

  MessageCapture capture;
  emit projectPanel()->treeReloadRequested(TreeID(file, "Missing"));
  // the log quotes the text, so its own quotes come escaped
  EXPECT_TRUE(Logged(capture, "Could not find 'Missing' in \\\"" + file));
  // A reload that finds no such tree must leave the trees already loaded alone: Main keeps its
  // root and two children.
  EXPECT_EQ(storedNames(TreeID(file, "Main")).size(), 3U);
}

TEST_F(EditorFilesTest, OpeningALoadedFileAgainSaysWhenItsUnsavedChangesWouldBeLost)
{
  if (!RunsOnDesktop()) {  // where the question is asked
    return;
  }
  const QString file = copyData("round_v4.xml", "round.xml");
  const QString question = "The file: [round.xml]\nis already loaded. Do you want to overwrite?";
  const QString losing = question + "\nIts unsaved changes will be lost.";
  struct Case
  {
    bool edited;
    QString answer;
    QString text;
  };
  // The edits are never saved, so each row starts from the same file on the disk. The extra
  // sentence about lost changes is expected just for the two edited rows.
  for (const Case& c : {Case{false, "No", question}, Case{true, "No", losing}, Case{true, "Yes", losing}}) {
    SCOPED_TRACE((c.edited ? "edited, " : "unchanged, ") + c.answer.toStdString());
    editor->clearProject(true, false);
    ASSERT_TRUE(c.edited ? openAndEdit(file) : editor->openFile(file));
    // The names are taken after the edit, so for the edited row answered No they hold the swapped
    // order, which has to survive.
    const std::vector<std::string> before = storedNames(TreeID(file, "Main"));
    QString shown;
    // The answers are set up only after the file was opened once, so the single question counted
    // below belongs to the second open.
    ModalAnswers answers({[&](QWidget* box) {
      shown = qobject_cast<QMessageBox*>(box)->text();
      BoxButton(box, c.answer)->click();
    }});
    const bool reloaded = c.answer == "Yes";
    EXPECT_EQ(editor->openFile(file), reloaded);
    EXPECT_EQ(answers.answered(), 1U);
    EXPECT_EQ(shown.toStdString(), c.text.toStdString());
    // Yes reloads the file from the disk, No keeps the edits
    EXPECT_EQ(panelShowsChanged(file), c.edited && !reloaded);
    if (!reloaded) {
      EXPECT_EQ(storedNames(TreeID(file, "Main")), before);
    }
  }
}

// The example trees shipped beside the program open without a question and
// show their main tree; saving one again changes nothing in it.
TEST_F(EditorFilesTest, ShippedExamplesOpenWithTheirMainTree)
{
  const QDir examples(qEnvironmentVariable("VIRELLE_TEST_DATA") + "/../../examples");
  const QStringList names = examples.entryList({"*.xml"}, QDir::Files);
  // Without this check a wrong folder would give an empty list, and the loop would pass without
  // testing a single example.
  ASSERT_FALSE(names.isEmpty());
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    MessageCapture capture;
    // The example is copied into the temporary folder under its own name, so the shipped file
    // itself is never opened by the editor.
    const QString file = write(name, read(examples.filePath(name)));
    // The project is not cleared between the examples, so each one is loaded beside those before
    // it and has to open without a message even then.
    ASSERT_TRUE(editor->openFile(file));
    EXPECT_TRUE(capture.texts().isEmpty()) << capture.texts().join("\n").toStdString();
    ASSERT_NE(currentGraph(), nullptr);
    EXPECT_TRUE(currentGraph()->isTreeStateValid());
    EXPECT_EQ(views.currentTreeId().treeName, projectPanel()->getMainTree(file));
    // The comparison is with the full text, so an example has to be stored in exactly the layout
    // that the editor writes under the default settings.
    EXPECT_EQ(editor->saveTreeFileToXML(file).toStdString(), read(file).toStdString());
  }
}

}  // namespace
