// Project files: round trips with includes relative to the project file, the
// save dialog's relative names, failed member files, loads that stop, the
// unsaved-changes question of headless runs, and exports with clashing names.
#include <functional>
#include <map>
#include <set>
#include <utility>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTreeView>

#include "editor_files_fixture.h"
#include "../desktop_run.h"
#include "../message_capture.h"
#include "../modal_answers.h"

namespace {

using EditorProjectFilesTest = EditorFilesFixture;

const QByteArray kTree = R"(<root ARBRX_format="4">
  <BehaviorTree ID="Main"><Sequence><AlwaysSuccess name="first"/><AlwaysFailure name="second"/></Sequence></BehaviorTree>
</root>)";

void ClickOk(QWidget* dialog)
{
  dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
}

// Types `text` into the save dialog's path field and presses Ok at once,
// before the field has finished editing.
ModalAnswers::Handler SaveProjectAs(const QString& text)
{
  return [text](QWidget* dialog) {
    dialog->findChild<QLineEdit*>("lineEditPath")->setText(text);
    ClickOk(dialog);
  };
}

std::set<QString> PanelFiles(const ProjectWidget& panel)
{
  std::set<QString> files;
  for (const auto& file : panel.changedFiles()) {
    files.insert(file.first);
  }
  return files;
}

TEST_F(EditorProjectFilesTest, RoundTripKeepsIncludesRelativeToTheProjectFile)
{
  const QString a = write("trees/a.xml", kTree);
  const QString b = write("other/b.xml", kTree);
  ASSERT_TRUE(editor->openFile(a));
  ASSERT_TRUE(editor->openFile(b));

  // a bare name is taken against the dialog's base folder, not the working directory
  QDir().mkpath(path("proj"));
  QSettings().setValue("MainWindow::actionLoadFile", path("proj"));
  {
    ModalAnswers answers({SaveProjectAs("demo")});
    ASSERT_TRUE(editor->saveProject());
  }
  const QString project = path("proj/demo.btproj");
  EXPECT_EQ(read(project).toStdString(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<root ARBRX_format=\"4\" project_name=\"Project\">\n"
            "    <include path=\"../other/b.xml\"/>\n"
            "    <include path=\"../trees/a.xml\"/>\n"
            "    <!-- Description of Node Models (used by Virelle) -->\n"
            "    <TreeNodesModel/>\n"
            "</root>\n");
  EXPECT_EQ(projectPanel()->projectPath(), project);
  EXPECT_EQ(QSettings().value("Editor::prevLoadedProject").toString(), project);

  editor->clearProject(true, false);
  EXPECT_TRUE(PanelFiles(*projectPanel()).empty());
  ASSERT_TRUE(editor->openFile(project));
  EXPECT_EQ(PanelFiles(*projectPanel()), (std::set<QString>{a, b}));
  EXPECT_FALSE(panelShowsChanged(a));
  EXPECT_FALSE(panelShowsChanged(b));
  EXPECT_EQ(projectPanel()->projectPath(), project);
  EXPECT_EQ(projectPanel()->projectName(), "Project");
}

TEST_F(EditorProjectFilesTest, ATypedExistingProjectIsNotReplacedWithoutAYes)
{
  const QString tree = write("a.xml", kTree);
  ASSERT_TRUE(openAndEdit(tree));
  const QByteArray treeBefore = read(tree);
  const QByteArray old = R"(<root ARBRX_format="4" project_name="proj1"><include path="other.xml"/></root>)";
  const QString project = write("proj1.btproj", old);
  QSettings().setValue("MainWindow::actionLoadFile", dir.path());
  for (const QString& typed : {project, QString("proj1")}) {
    SCOPED_TRACE(typed.toStdString());
    MessageCapture capture;
    {
      ModalAnswers answers({[typed](QWidget* dialog) {
        SaveProjectAs(typed)(dialog);
        // headless, the question takes its default answer, No, and the dialog stays
        EXPECT_TRUE(dialog->isVisible());
        qobject_cast<QDialog*>(dialog)->reject();
      }});
      EXPECT_FALSE(editor->saveProject());
      EXPECT_EQ(answers.answered(), 1u);
    }
    EXPECT_EQ(capture.texts().filter("proj1.btproj already exists.").size(), 1) << capture.texts().join("\n").toStdString();
    // nothing was written, the member file neither
    EXPECT_EQ(read(project), old);
    EXPECT_EQ(read(tree), treeBefore);
    EXPECT_TRUE(projectPanel()->projectPath().isEmpty());
  }
}

TEST_F(EditorProjectFilesTest, AProjectJustOpenedIsUnmodifiedUntilSomethingChanges)
{
  if (!RunsOnDesktop()) {  // where closing would ask
    return;
  }
  // a member with a custom model and an include that brings another one
  write("a.xml", R"(<root ARBRX_format="4"><include path="b.xml"/>
      <BehaviorTree ID="Main"><Sequence><Grab name="g"/><AlwaysSuccess/></Sequence></BehaviorTree>
      <TreeNodesModel><Action ID="Grab"/></TreeNodesModel></root>)");
  write("b.xml", R"(<root ARBRX_format="4">
      <BehaviorTree ID="Other"><Place name="p"/></BehaviorTree>
      <TreeNodesModel><Action ID="Place"/></TreeNodesModel></root>)");
  const QString project = write("p.btproj", R"(<root ARBRX_format="4" project_name="Named">
      <include path="a.xml"/></root>)");
  QSettings().setValue("Settings::autoload_includes", "always");
  auto* tree = projectPanel()->findChild<QTreeView*>();
  ASSERT_TRUE(tree);
  const auto projectText = [&] { return tree->model()->index(0, 0).data().toString(); };

  ASSERT_TRUE(editor->openFile(project));
  ASSERT_TRUE(data.findModel("Place"));  // the include was loaded
  EXPECT_EQ(projectText(), "Named");
  {
    // closing asks nothing: there is nothing to save
    ModalAnswers none({});
    EXPECT_TRUE(editor->canClearProject());
    EXPECT_EQ(none.answered(), 0u);
  }

  // the panel renames its entry itself, then tells
  emit projectPanel()->projectRenamed("Renamed");
  EXPECT_EQ(projectText(), "Named *");
}

TEST_F(EditorProjectFilesTest, AFailedMemberFileFailsTheSaveAndKeepsTheProject)
{
  const QString good = write("good.xml", kTree);
  const QString blocked = write("d/blocked.xml", kTree);
  ASSERT_TRUE(openAndEdit(good));
  ASSERT_TRUE(openAndEdit(blocked));
  blockFolder("d");

  MessageCapture capture;
  {
    ModalAnswers answers({SaveProjectAs(path("p.btproj"))});
    EXPECT_FALSE(editor->saveProject());
  }
  EXPECT_FALSE(QFileInfo::exists(path("p.btproj")));
  EXPECT_TRUE(projectPanel()->projectPath().isEmpty());
  EXPECT_TRUE(panelShowsChanged(blocked));
  // headless, the unsaved-changes question counts as Discard
  EXPECT_TRUE(editor->canExit(true));
  EXPECT_TRUE(editor->closeProject(false));
  EXPECT_TRUE(PanelFiles(*projectPanel()).empty());
}

TEST_F(EditorProjectFilesTest, ALoadStoppedAtAMissingIncludeLeavesNothingOfTheProject)
{
  write("a.xml", kTree);
  write("c.xml", kTree);
  const QString project = write("p.btproj", R"(<root ARBRX_format="4" project_name="Named">
      <include path="a.xml"/><include path="missing.xml"/><include path="c.xml"/>
      <TreeNodesModel><Action ID="MyAct"/></TreeNodesModel></root>)");
  EXPECT_FALSE(editor->openFile(project));
  EXPECT_TRUE(PanelFiles(*projectPanel()).empty());
  EXPECT_TRUE(data.trees().empty());
  EXPECT_FALSE(data.findModel("MyAct"));
  EXPECT_EQ(projectPanel()->projectName(), "Project");
  EXPECT_TRUE(projectPanel()->projectPath().isEmpty());
  EXPECT_FALSE(editor->hasUnsavedChanges());
}

// A project of format 4 whose second file is of format 3, and a file of format
// 4 that includes that file: the format question of the included file comes
// once the load has stored what came before it. Switching there ends the load:
// nothing of it stays or counts as saved, the format stays, no file changes,
// and a message names the file of the other format. What was loaded before
// the file was opened stays.
TEST_F(EditorProjectFilesTest, AFormatSwitchAskedForDuringALoadEndsItAndKeepsNothing)
{
  const QString other = write("other.xml", R"(<root ARBRX_format="4"><BehaviorTree ID="Other"><AlwaysSuccess/></BehaviorTree></root>)");
  const QString a = write("A.xml", R"(<root ARBRX_format="4"><BehaviorTree ID="A"><MyAct/></BehaviorTree>
      <TreeNodesModel><Action ID="MyAct"/></TreeNodesModel></root>)");
  const QString b = write("B.xml", R"(<root ARBRX_format="3"><BehaviorTree ID="B"><AlwaysSuccess/></BehaviorTree></root>)");
  const QString a2 = write("A2.xml", R"(<root ARBRX_format="4"><include path="B.xml"/>
      <BehaviorTree ID="A2"><YourAct/></BehaviorTree><TreeNodesModel><Action ID="YourAct"/></TreeNodesModel></root>)");
  const QString project = write("p.btproj", R"(<root ARBRX_format="4" project_name="P">
      <include path="A.xml"/><include path="B.xml"/><TreeNodesModel><Action ID="MyAct"/></TreeNodesModel></root>)");
  // the main window's road: a switch closes the project first
  QObject::connect(&data, &DataController::formatChangeRequested, editor.get(), [&] { editor->prepareFormatSwitch(); });

  struct Case
  {
    QString opened;
    std::set<QString> before;  // loaded before it was opened
  };
  for (const Case& c : {Case{project, {}}, Case{a2, {other}}}) {
    SCOPED_TRACE(c.opened.toStdString());
    editor->clearProject(true, false);
    for (const QString& file : c.before) {
      ASSERT_TRUE(editor->openFile(file));
    }
    std::map<QString, QByteArray> disk;
    for (const QString& file : {other, a, b, a2, project}) {
      disk[file] = read(file);
    }
    // a headless run answers the question of a declared format with a switch
    MessageCapture capture;
    EXPECT_FALSE(editor->openFile(c.opened));
    EXPECT_EQ(data.format(), BT::ARBRX_4);
    EXPECT_EQ(PanelFiles(*projectPanel()), c.before);
    EXPECT_EQ(data.trees().size(), c.before.size());
    for (const char* model : {"MyAct", "YourAct", "A", "A2", "B"}) {
      EXPECT_FALSE(data.findModel(QString(model))) << model;
    }
    EXPECT_EQ(projectPanel()->projectName(), "Project");
    EXPECT_TRUE(projectPanel()->projectPath().isEmpty());
    EXPECT_FALSE(editor->hasUnsavedChanges());
    for (const auto& [file, text] : disk) {
      EXPECT_EQ(read(file), text) << file.toStdString();
    }
    const QStringList stopped = capture.texts().filter("Load stopped");
    ASSERT_EQ(stopped.size(), 1) << capture.texts().join("\n").toStdString();
    EXPECT_TRUE(stopped[0].contains(b + "\\ndeclares the format V3")) << stopped[0].toStdString();
  }
}

// A loaded file of format 4 becomes one of format 3 that includes a file of
// format 4. Opening or reloading it switches to V3 at its own question, which
// clears the project, and the include then stops the load: nothing of it
// stays, not even the file that was loaded before under the same path.
TEST_F(EditorProjectFilesTest, ALoadStoppedAfterItsFirstFileSwitchedTheFormatKeepsNothing)
{
  QObject::connect(&data, &DataController::formatChangeRequested, editor.get(), [&] { editor->prepareFormatSwitch(); });
  const QString x = path("X.xml");
  write("Y.xml", R"(<root ARBRX_format="4"><BehaviorTree ID="Y"><AlwaysSuccess/></BehaviorTree></root>)");
  QSettings().setValue("Settings::autoload_includes", "always");
  const std::pair<const char*, std::function<void()>> ways[] = {
      {"open", [&] { EXPECT_FALSE(editor->openFile(x)); }},
      {"reload", [&] { emit projectPanel()->fileReloadRequest(x); }},
  };
  for (const auto& [way, loadAgain] : ways) {
    SCOPED_TRACE(way);
    editor->clearProject(true, false);
    data.setFormat(BT::ARBRX_4);
    write("X.xml", R"(<root ARBRX_format="4"><BehaviorTree ID="X"><AlwaysSuccess/></BehaviorTree></root>)");
    ASSERT_TRUE(editor->openFile(x));
    write("X.xml", R"(<root ARBRX_format="3"><include path="Y.xml"/>
        <BehaviorTree ID="X3"><AlwaysSuccess/></BehaviorTree></root>)");

    MessageCapture capture;
    loadAgain();
    EXPECT_EQ(data.format(), BT::ARBRX_3);
    EXPECT_TRUE(PanelFiles(*projectPanel()).empty());
    EXPECT_TRUE(data.trees().empty());
    EXPECT_FALSE(editor->hasUnsavedChanges());
    EXPECT_EQ(capture.texts().filter("Load stopped").size(), 1) << capture.texts().join("\n").toStdString();
  }
}

TEST_F(EditorProjectFilesTest, AFifoAsTreeFileProjectOrMemberIsRefusedAtOnceAndNamed)
{
  // reading one would wait for a writer for good
  const QString fifo = path("fifo.xml");
  const QString fifoProject = path("fifo.btproj");
  for (const QString& name : {fifo, fifoProject}) {
    ASSERT_EQ(mkfifo(QFile::encodeName(name).constData(), 0600), 0);
  }
  const QString project = write("p.btproj", R"(<root ARBRX_format="4"><include path="fifo.xml"/></root>)");
  for (const auto& [opened, named] : {std::pair{fifo, fifo}, std::pair{fifoProject, fifoProject}, std::pair{project, fifo}}) {
    SCOPED_TRACE(opened.toStdString());
    MessageCapture capture;
    EXPECT_FALSE(editor->openFile(opened));
    EXPECT_TRUE(capture.texts().join("\n").contains("Cannot read the file " + named)) << capture.texts().join("\n").toStdString();
  }
}

TEST_F(EditorProjectFilesTest, ARefusedFormatLeavesTheCurrentProject)
{
  const QString file = write("a.xml", kTree);
  ASSERT_TRUE(editor->openFile(file));
  const QString project = write("p.btproj", R"(<root ARBRX_format="7" project_name="Other"/>)");
  EXPECT_FALSE(editor->loadProject(project, false));
  EXPECT_EQ(PanelFiles(*projectPanel()), std::set<QString>{file});
  EXPECT_EQ(data.format(), BT::ARBRX_4);
}

// Exports into `folder`, opening the exported project afterwards or keeping
// the current one; `rename` may change the exported names in the table first.
ModalAnswers::Handler Export(const QString& folder, bool openExported,
                             std::function<void(QTableWidget*)> rename = {})
{
  return [folder, openExported, rename](QWidget* dialog) {
    auto* field = dialog->findChild<QLineEdit*>("lineEditPath");
    field->setText(folder);
    emit field->editingFinished();
    dialog->findChild<QCheckBox*>("checkBoxOpen")->setChecked(openExported);
    if (rename) {
      rename(dialog->findChild<QTableWidget*>("tableFiles"));
    }
    ClickOk(dialog);
  };
}

TEST_F(EditorProjectFilesTest, ExportGivesClashingFileNamesTheirFolderNames)
{
  const QString x = write("a/x/main.xml", kTree);
  const QString y = write("b/y/main.xml", kTree);
  ASSERT_TRUE(editor->openFile(x));
  ASSERT_TRUE(editor->openFile(y));
  const QString target = path("export");
  QDir().mkpath(target);
  {
    ModalAnswers answers({Export(target, false)});
    ASSERT_TRUE(editor->exportProject());
  }
  EXPECT_TRUE(read(target + "/x_main.xml").contains("<BehaviorTree ID=\"Main\">"));
  EXPECT_TRUE(read(target + "/y_main.xml").contains("<BehaviorTree ID=\"Main\">"));
  const QByteArray project = read(target + "/Project.btproj");
  EXPECT_TRUE(project.contains("<include path=\"x_main.xml\"/>\n    <include path=\"y_main.xml\"/>"));
  EXPECT_EQ(QSettings().value("ExportProjectDialog::projectDir").toString(), target);
  // the project itself stays where it was
  EXPECT_EQ(PanelFiles(*projectPanel()), (std::set<QString>{x, y}));
  EXPECT_TRUE(projectPanel()->projectPath().isEmpty());

  // a copy that cannot be written fails the export before the project file
  const QString second = path("export2");
  QDir().mkpath(second);
  blockFolder("export2/blocker");
  {
    ModalAnswers answers({Export(second, false, [](QTableWidget* table) {
      table->item(0, 0)->setText("blocker/copy");
    })});
    EXPECT_FALSE(editor->exportProject());
  }
  EXPECT_FALSE(QFileInfo::exists(second + "/Project.btproj"));
}

TEST_F(EditorProjectFilesTest, OpeningTheExportReplacesTheProjectWithTheCopies)
{
  const QString source = write("src/main.xml", kTree);
  ASSERT_TRUE(openAndEdit(source));
  const QString target = path("export");
  QDir().mkpath(target);
  {
    // the question about unsaved files takes its default, Yes, when headless
    ModalAnswers answers({Export(target, true)});
    ASSERT_TRUE(editor->exportProject());
  }
  const QString copy = target + "/main.xml";
  EXPECT_EQ(PanelFiles(*projectPanel()), std::set<QString>{copy});
  EXPECT_FALSE(panelShowsChanged(copy));
  EXPECT_EQ(projectPanel()->projectPath(), target + "/Project.btproj");
  // the copy holds the edit; the source was left as it was on the disk
  EXPECT_EQ(storedNames(TreeID(copy, "Main")), (std::vector<std::string>{"Sequence", "second", "first"}));
  EXPECT_LT(read(source).indexOf("first"), read(source).indexOf("second"));
}

TEST_F(EditorProjectFilesTest, ExportedIncludesNameTheExportedCopies)
{
  const QByteArray tree = R"(<root ARBRX_format="4"><BehaviorTree ID="%1"><AlwaysSuccess/></BehaviorTree></root>)";
  write("p/lib/b.xml", QString(tree).arg("B").toUtf8());
  write("shared/main.xml", QString(tree).arg("Shared").toUtf8());
  // alias/b.xml reaches lib/b.xml through a link
  ASSERT_TRUE(QFile::link(path("p/lib"), path("p/alias")));
  // a main.xml of its own folder and one elsewhere: the export names them p_main.xml and shared_main.xml
  const QString main = write("p/main.xml", R"(<root ARBRX_format="4">
      <include path="lib/b.xml"/><include path="../shared/main.xml"/><include path="parts/missing.xml"/>
      <include path="alias/b.xml"/>
      <BehaviorTree ID="Main"><Sequence><SubTree ID="B"/><SubTree ID="Shared"/></Sequence></BehaviorTree></root>)");
  QSettings().setValue("Settings::autoload_includes", "always");
  ASSERT_TRUE(editor->openFile(main));
  ASSERT_EQ(PanelFiles(*projectPanel()).size(), 3U);
  const QString target = path("export/sub");
  QDir().mkpath(target);
  {
    ModalAnswers answers({Export(target, false)});
    ASSERT_TRUE(editor->exportProject());
  }
  // a file that was not exported is still named where it is
  EXPECT_EQ(WrittenIncludes(read(target + "/p_main.xml")).join(", ").toStdString(),
            "b.xml, shared_main.xml, ../../p/parts/missing.xml, b.xml");

  // opened alone, the exported file brings the exported trees
  editor->clearProject(true, false);
  ASSERT_TRUE(editor->openFile(target + "/p_main.xml"));
  EXPECT_EQ(PanelFiles(*projectPanel()),
            (std::set<QString>{target + "/p_main.xml", target + "/b.xml", target + "/shared_main.xml"}));
}

}  // namespace
