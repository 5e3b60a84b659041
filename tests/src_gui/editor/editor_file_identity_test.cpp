// Which file a save writes and which file a load means: a save under another
// suffix meeting an existing file, one file reached by two paths, and the main
// tree each file names.
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QStandardItem>

#include "editor/widgets/project_tree_model.h"
#include "editor_files_fixture.h"
#include "../desktop_run.h"
#include "../modal_answers.h"

namespace {

using Model = ProjectTreeModel;

QByteArray OneTree(const char* name, const char* rootAttributes = "")
{
  return QString(R"(<root ARBRX_format="4"%1><BehaviorTree ID="%2"><AlwaysSuccess/></BehaviorTree></root>)")
      .arg(rootAttributes, name)
      .toUtf8();
}

class EditorFileIdentityTest : public EditorFilesFixture
{
protected:
  // The paths of the panel's file entries.
  std::set<QString> entries() const
  {
    std::set<QString> files;
    for (const auto& file : projectPanel()->changedFiles()) {
      files.insert(file.first);
    }
    return files;
  }

  Model* panelModel() const { return projectPanel()->findChild<Model*>(); }

  QStandardItem* fileEntry(const QString& file) const
  {
    for (QStandardItem* item : panelModel()->allFileItems()) {
      if (item->data(Model::PATH).toString() == file) {
        return item;
      }
    }
    return nullptr;
  }

  QStandardItem* treeEntry(const QString& file, const QString& tree) const
  {
    QStandardItem* parent = fileEntry(file);
    for (int row = 0; parent && row < parent->rowCount(); row++) {
      if (parent->child(row)->data(Model::NAME).toString() == tree) {
        return parent->child(row);
      }
    }
    return nullptr;
  }

  // The file's trees that carry the main-tree mark.
  QStringList marked(const QString& file) const
  {
    QStringList names;
    const QStandardItem* parent = fileEntry(file);
    for (int row = 0; parent && row < parent->rowCount(); row++) {
      if (parent->child(row)->data(Model::IS_MAIN_TREE).toBool()) {
        names << parent->child(row)->data(Model::NAME).toString();
      }
    }
    return names;
  }

  // A folder "real" with the file a.xml, and "link", a symbolic link to it.
  void makeLinkedFolder()
  {
    write("real/a.xml", OneTree("Alpha"));
    ASSERT_TRUE(QFile::link(path("real"), path("link")));
  }
};

// ---------------------------------------------------------------------------
// A save under the suffix "xml"

// The plain save of mission.bak writes mission.xml; an existing mission.xml is
// another file, replaced only when the user says so.
TEST_F(EditorFileIdentityTest, SavingUnderTheXmlSuffixAsksBeforeReplacingAnotherFile)
{
  if (!RunsOnDesktop()) {  // where the question is asked
    return;
  }
  const QString backup = path("mission.bak");
  const QString target = path("mission.xml");
  struct Case
  {
    const char* what;
    bool targetExists;
    const char* answer;
    bool replaced;
  };
  for (const Case& c : {Case{"no file there", false, "", true}, Case{"answered No", true, "No", false},
                        Case{"answered Yes", true, "Yes", true}}) {
    SCOPED_TRACE(c.what);
    editor->clearProject(true, false);
    QFile::remove(target);
    write("mission.bak", OneTree("Backup"));
    if (c.targetExists) {
      write("mission.xml", OneTree("Current"));
    }
    ASSERT_TRUE(editor->openFile(backup));
    QString asked;
    {
      ModalAnswers answers({[&](QWidget* box) {
        asked = qobject_cast<QMessageBox*>(box)->text();
        BoxButton(box, c.answer)->click();
      }});
      editor->onFileSaveRequested(backup, false);
      EXPECT_EQ(answers.answered(), c.targetExists ? 1U : 0U);
    }
    if (c.targetExists) {
      EXPECT_EQ(asked.toStdString(), "mission.xml already exists.\nDo you want to replace it?");
    }
    EXPECT_EQ(read(target).contains("ID=\"Backup\""), c.replaced);
    EXPECT_EQ(read(target).contains("ID=\"Current\""), c.targetExists && !c.replaced);
    EXPECT_EQ(entries(), std::set<QString>{c.replaced ? target : backup});
  }

  // a file that has the suffix is written in place without a question
  ModalAnswers none({});
  editor->onFileSaveRequested(target, false);
  EXPECT_EQ(none.answered(), 0U);
}

// ---------------------------------------------------------------------------
// One file by two paths

TEST_F(EditorFileIdentityTest, AFileReachedByTwoPathsIsLoadedOnce)
{
  makeLinkedFolder();
  const QString real = path("real/a.xml");
  const QString linked = path("link/a.xml");

  // opened again by the other path: the entry it has is reloaded
  ASSERT_TRUE(editor->openFile(real));
  ASSERT_TRUE(editor->openFile(linked));
  EXPECT_EQ(entries(), std::set<QString>{real});
  EXPECT_TRUE(data.getTreenamesByFile(linked).isEmpty());

  // an include that reaches it through the link
  const QString main =
      write("main.xml", R"(<root ARBRX_format="4"><include path="link/a.xml"/>
        <BehaviorTree ID="Main"><AlwaysSuccess/></BehaviorTree></root>)");
  ASSERT_TRUE(editor->openFile(main));
  EXPECT_EQ(entries(), (std::set<QString>{real, main}));

  // a project that lists it by both paths, in either order
  for (const auto& [first, second] : {std::pair{"real", "link"}, std::pair{"link", "real"}}) {
    SCOPED_TRACE(first);
    const QString project = write("p.btproj", QString(R"(<root ARBRX_format="4" project_name="P">
        <include path="%1/a.xml"/><include path="%2/a.xml"/></root>)")
                                                  .arg(first, second)
                                                  .toUtf8());
    ASSERT_TRUE(editor->loadProject(project, true));
    EXPECT_EQ(entries(), std::set<QString>{path(QString(first) + "/a.xml")});
  }
}

TEST_F(EditorFileIdentityTest, SavingOntoTheOtherPathOfALoadedFileReplacesThatEntry)
{
  makeLinkedFolder();
  const QString real = path("real/a.xml");
  const QString linked = path("link/a.xml");
  const QString other = write("b.xml", OneTree("Beta"));
  ASSERT_TRUE(editor->openFile(real));
  ASSERT_TRUE(editor->openFile(other));

  ASSERT_TRUE(editor->saveTreeFile(other, linked, false));
  EXPECT_EQ(entries(), std::set<QString>{linked});
  EXPECT_TRUE(data.getTreenamesByFile(real).isEmpty()) << "the replaced file's trees stay loaded";
  EXPECT_EQ(data.getTreenamesByFile(linked), QStringList{"Beta"});
  EXPECT_TRUE(read(real).contains("ID=\"Beta\""));

  // what was saved opens in a new project as one file
  editor->clearProject(true, false);
  ASSERT_TRUE(editor->openFile(linked));
  ASSERT_TRUE(editor->openFile(real));
  EXPECT_EQ(entries(), std::set<QString>{linked});
}

// The questions of a load or a save-as know the file by any of its paths.
TEST_F(EditorFileIdentityTest, TheOtherPathOfALoadedFileIsAskedAboutAsThatFile)
{
  if (!RunsOnDesktop()) {  // where the questions are asked
    return;
  }
  makeLinkedFolder();
  const QString real = path("real/a.xml");
  const QString linked = path("link/a.xml");
  ASSERT_TRUE(editor->openFile(real));

  QString asked;
  {
    ModalAnswers answers({[&](QWidget* box) {
      asked = qobject_cast<QMessageBox*>(box)->text();
      BoxButton(box, "No")->click();
    }});
    EXPECT_FALSE(editor->openFile(linked));
    EXPECT_EQ(answers.answered(), 1U);
  }
  EXPECT_EQ(asked.toStdString(), "The file: [a.xml]\nis already loaded. Do you want to overwrite?");

  // a save-as onto the file's own other path is a save in place: the dialog
  // asks whether to replace it, and nothing asks whether it is loaded
  {
    ModalAnswers answers({[linked](QWidget* dialog) {
                            QMetaObject::invokeMethod(dialog, [linked, dialog] { SaveAs(linked)(dialog); },
                                                      Qt::QueuedConnection);
                          },
                          [](QWidget* box) { BoxButton(box, "Yes")->click(); }});
    emit projectPanel()->fileSaveRequest(real, true);
    EXPECT_EQ(answers.answered(), 2U);
  }
  EXPECT_EQ(entries(), std::set<QString>{real});
  EXPECT_FALSE(panelShowsChanged(real));
}

// ---------------------------------------------------------------------------
// The main tree of each file

// A file may name a tree of one of its includes as its main tree: the panel
// has no entry of that file to mark, and the file keeps the name all the same.
TEST_F(EditorFileIdentityTest, KeepsAMainTreeThatAnIncludedFileHolds)
{
  write("lib.xml", OneTree("Mission"));
  const QString main = write("main.xml", R"(<root ARBRX_format="4" main_tree_to_execute="Mission">
      <include path="lib.xml"/>
      <BehaviorTree ID="Helper"><AlwaysSuccess/></BehaviorTree>
      <BehaviorTree ID="Other"><AlwaysFailure/></BehaviorTree></root>)");
  const QByteArray declared = "main_tree_to_execute=\"Mission\"";
  ASSERT_TRUE(editor->openFile(main));
  ASSERT_EQ(entries(), (std::set<QString>{main, path("lib.xml")}));
  EXPECT_FALSE(panelShowsChanged(main));
  ASSERT_TRUE(editor->saveTreeFile(main, main, false));
  EXPECT_TRUE(read(main).contains(declared)) << read(main).toStdString();

  // read back in a new project, and carried by a save-as
  editor->clearProject(true, false);
  ASSERT_TRUE(editor->openFile(main));
  EXPECT_EQ(projectPanel()->getMainTree(main), "Mission");
  const QString copy = path("copy.xml");
  ASSERT_TRUE(editor->saveTreeFile(main, copy, false));
  EXPECT_TRUE(read(copy).contains(declared));
  EXPECT_FALSE(panelShowsChanged(copy));

  // the user's choice replaces it; taking that mark away leaves the file none
  projectPanel()->setMainTree(copy, "Helper");
  EXPECT_TRUE(editor->saveTreeFileToXML(copy).contains("main_tree_to_execute=\"Helper\""));
  projectPanel()->setMainTree(copy, "Helper");
  EXPECT_FALSE(editor->saveTreeFileToXML(copy).contains("main_tree_to_execute"));
}

// A tree dropped onto a tree of another file lands at that tree's row: a mark
// it brought would come first and name the file's main tree from then on.
TEST_F(EditorFileIdentityTest, ADroppedTreeArrivesUnmarkedWhereTheFileHasAMainTree)
{
  const QString source = write("source.xml", R"(<root ARBRX_format="4" main_tree_to_execute="Moved">
      <BehaviorTree ID="Moved"><AlwaysSuccess/></BehaviorTree>
      <BehaviorTree ID="Stays"><AlwaysSuccess/></BehaviorTree></root>)");
  write("lib.xml", OneTree("Elsewhere"));
  struct Case
  {
    const char* what;
    QByteArray target;
    const char* dropOnto;
    QString main;
    QStringList marks;
  };
  const std::vector<Case> cases = {
      {"a marked tree", OneTree("Target", R"( main_tree_to_execute="Target")"), "Target", "Target", {"Target"}},
      {"the tree of an include",
       R"(<root ARBRX_format="4" main_tree_to_execute="Elsewhere"><include path="lib.xml"/>
          <BehaviorTree ID="Target"><AlwaysSuccess/></BehaviorTree></root>)",
       "Target", "Elsewhere", {}},
      {"no main tree", R"(<root ARBRX_format="4"><BehaviorTree ID="A"><AlwaysSuccess/></BehaviorTree>
          <BehaviorTree ID="Target"><AlwaysFailure/></BehaviorTree></root>)",
       "Target", "Moved", {"Moved"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    editor->clearProject(true, false);
    const QString target = write("target.xml", c.target);
    ASSERT_TRUE(editor->openFile(source));
    ASSERT_TRUE(editor->openFile(target));
    QStandardItem* moved = treeEntry(source, "Moved");
    ASSERT_NE(moved, nullptr);
    ASSERT_NE(treeEntry(target, c.dropOnto), nullptr);
    const std::unique_ptr<QMimeData> dragged(panelModel()->mimeData({moved->index()}));
    ASSERT_TRUE(
        panelModel()->dropMimeData(dragged.get(), Qt::MoveAction, -1, -1, treeEntry(target, c.dropOnto)->index()));
    // taking the dragged row away is the view's part of a move
    fileEntry(source)->removeRow(moved->row());

    EXPECT_EQ(marked(target), c.marks);
    ASSERT_TRUE(editor->saveTreeFile(target, target, false));
    EXPECT_TRUE(read(target).contains(QString("main_tree_to_execute=\"%1\"").arg(c.main).toUtf8()))
        << read(target).toStdString();
  }
}

}  // namespace
