/*
 * Drives a SaveProjectDialog through its child widgets, looked up by object name, and checks the
 * path it gives back, the files it offers to save and the questions it asks. The fixture stores a
 * temporary folder in QSettings under kBaseKey before the test body runs, so relative names typed
 * into a dialog resolve inside that folder. Typing updates the tool tip, the marks and the Ok
 * button at once, while finishing the edit also rewrites the text. File dialogs and message boxes
 * block the click that opens them, so their answers are set up before that click.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "../../desktop_run.h"
#include "../../message_capture.h"
#include "../../modal_answers.h"
#include "../../widgets/modal_dialog_driver.h"
#include "editor/widgets/center_check_state_widget.h"
#include "editor/widgets/save_project_dialog.h"

namespace {

// The setting that names the folder relative paths start from. The dialog also writes it: the
// Browse test reads the chosen folder back from here.
const char* kBaseKey = "MainWindow::actionLoadFile";

class SaveProjectDialogTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no dialog runs without a
    // base folder.
    ASSERT_TRUE(_dir.isValid());
    QSettings().setValue(kBaseKey, _dir.path());
  }
  void TearDown() override
  {
    // Settings outlive the test. A geometry left behind would give a later dialog the size of this
    // one, and a base folder left behind would point to a deleted directory.
    QSettings().remove(kBaseKey);
    QSettings().remove("SaveProjectDialog::geometry");
  }

  // Joins names without looking at the disk, so it also gives the expected paths of files that do
  // not exist.
  QString path(const QString& relative) const { return QDir(_dir.path()).filePath(relative); }

  static QLineEdit* field(SaveProjectDialog& dialog) { return dialog.findChild<QLineEdit*>("lineEditPath"); }
  static bool okEnabled(SaveProjectDialog& dialog)
  {
    return dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->isEnabled();
  }
  static QTableWidget* table(SaveProjectDialog& dialog) { return dialog.findChild<QTableWidget*>("tableFiles"); }
  // QAbstractButton::click() does nothing on a disabled button, so the field must hold an
  // acceptable text first.
  static void clickOk(SaveProjectDialog& dialog)
  {
    dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
  }
  // Opening for writing creates an empty file, and the destructor closes it. A failed ASSERT
  // leaves this helper but does not stop the test that called it.
  void touch(const QString& relative) const
  {
    QFile file(path(relative));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }

  // Deletes the folder and its content when the fixture is destroyed, which is after TearDown.
  QTemporaryDir _dir;
};

TEST_F(SaveProjectDialogTest, ChecksThePathAsItIsTypedAndShowsItInFullWhenFinished)
{
  ASSERT_TRUE(QDir(_dir.path()).mkdir("sub"));
  QFile old(path("old.btproj"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.close();
  QFile notes(path("notes.txt"));
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.close();
  QTemporaryDir elsewhere;

  // VALID and EXISTS both leave Ok enabled. EXISTS is a warning about a file that would be
  // replaced, and INVALID alone blocks saving.
  enum Mark { VALID, EXISTS, INVALID };
  struct Case
  {
    QString text;
    QString tip;
    Mark mark;
  };
  // For a usable text, the tip is also the full path the field takes on Return. The suffix test is
  // case-sensitive: "plan.btproj" stays as it is, but "plan.BTPROJ" becomes "plan.BTPROJ.btproj".
  const std::vector<Case> cases = {
      {"", "Set the filename", INVALID},
      {"sub", "Set the filename", INVALID},
      {"plan", path("plan.btproj"), VALID},
      {"plan.btproj", path("plan.btproj"), VALID},
      {"plan.BTPROJ", path("plan.BTPROJ.btproj"), VALID},
      {"sub/plan", path("sub/plan.btproj"), VALID},
      {elsewhere.filePath("plan"), elsewhere.filePath("plan.btproj"), VALID},
      {"old", path("old.btproj"), EXISTS},
      {"missing/plan", QString("Folder '%0' doesn't exist.").arg(path("missing")), INVALID},
      // A file where a folder is expected.
      {"notes.txt/plan", QString("Folder '%0' doesn't exist.").arg(path("notes.txt")), INVALID},
      // A folder that takes no new file, whoever runs the test.
      {"/proc/plan", "'/proc/plan.btproj' is not valid.", INVALID},
  };

  SaveProjectDialog dialog("", "");
  QLineEdit* edit = field(dialog);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    edit->setText("x");  // so that each case is a change of the text
    edit->setText(c.text);
    EXPECT_EQ(edit->toolTip(), c.tip);
    EXPECT_EQ(okEnabled(dialog), c.mark != INVALID);
    EXPECT_EQ(edit->property("error").toBool(), c.mark == INVALID);
    EXPECT_EQ(edit->property("warning").toBool(), c.mark == EXISTS);
    // The style sheet follows the marks.
    const QColor text_colour = edit->palette().color(QPalette::Text);
    // Comparing two bools checks both directions: the colour must appear for its mark and must be
    // absent for the others, so a VALID text is neither red nor orange.
    EXPECT_EQ(text_colour == QColor(255, 0, 0), c.mark == INVALID);
    EXPECT_EQ(text_colour == QColor(200, 90, 0), c.mark == EXISTS);

    // Return finishes the edit. "sub/plan" is then replaced by its full path with the suffix,
    // while "missing/plan" stays as typed so that it can be corrected.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->text(), c.mark == INVALID ? c.text : c.tip);
    EXPECT_EQ(dialog.projectPath(), edit->text());
  }
}

TEST_F(SaveProjectDialogTest, ARelativeNameIsTheBaseFoldersEvenBeforeEditingFinishes)
{
  // If the working directory were the base folder, a name wrongly resolved against the working
  // directory would give the same path and go unnoticed.
  ASSERT_NE(QDir::currentPath(), _dir.path());
  SaveProjectDialog dialog("", "");
  QLineEdit* edit = field(dialog);
  edit->setText("plan");  // typed, Ok pressed without leaving the field
  EXPECT_EQ(edit->text(), "plan");
  EXPECT_EQ(dialog.projectPath(), path("plan.btproj"));

  // While the text is not valid, it is given back as typed.
  edit->setText("missing/plan");
  EXPECT_EQ(dialog.projectPath(), "missing/plan");
}

TEST_F(SaveProjectDialogTest, StartsFromTheProjectPathOrElseFromTheProjectName)
{
  {
    SaveProjectDialog dialog("", "Project");
    EXPECT_EQ(dialog.windowTitle(), "Choose project path");
    EXPECT_EQ(field(dialog)->text(), path("Project.btproj"));
    EXPECT_TRUE(okEnabled(dialog));
    // By the end of this block the geometry must be in the settings, where the second dialog finds
    // it and opens at 500 by 250.
    dialog.resize(500, 250);
  }
  EXPECT_FALSE(QSettings().value("SaveProjectDialog::geometry").toByteArray().isEmpty());

  QTemporaryDir elsewhere;
  const QString saved = elsewhere.filePath("saved.btproj");
  // Both arguments are given and the path wins: the name "Project" does not show up in the field.
  SaveProjectDialog dialog(saved, "Project");
  EXPECT_EQ(field(dialog)->text(), saved);
  EXPECT_EQ(dialog.size(), QSize(500, 250));

  // Both empty: nothing to save to.
  SaveProjectDialog empty("", "");
  EXPECT_FALSE(okEnabled(empty));
  EXPECT_EQ(field(empty)->toolTip(), "Set the filename");
}

TEST_F(SaveProjectDialogTest, OnlyModifiedFilesCanBeTickedAndTheyStartTicked)
{
  SaveProjectDialog dialog("", "Project");
  // The flag says whether the file is modified. The files go in as b, a, c and the rows are
  // expected as a, b, c, so the table must sort them.
  dialog.addFiles({{"/p/b.xml", true}, {"/p/a.xml", false}, {"/p/c.xml", true}});
  QTableWidget* files = table(dialog);
  ASSERT_EQ(files->rowCount(), 3);
  EXPECT_FALSE(files->currentIndex().isValid());

  const QStringList names = {"a.xml", "b.xml", "c.xml"};
  for (int row = 0; row < 3; row++) {
    SCOPED_TRACE(row);
    const QTableWidgetItem* name = files->item(row, 1);
    EXPECT_EQ(name->text(), names[row]);
    EXPECT_EQ(name->toolTip(), "/p/" + names[row]);
    EXPECT_FALSE(name->flags().testFlag(Qt::ItemIsEditable));
  }
  // The unmodified file: greyed, nothing to tick.
  EXPECT_EQ(files->cellWidget(0, 0), nullptr);
  EXPECT_EQ(files->item(0, 0)->text(), "n/a");
  EXPECT_EQ(files->item(0, 0)->flags(), Qt::NoItemFlags);
  EXPECT_EQ(files->item(0, 1)->flags(), Qt::NoItemFlags);
  EXPECT_TRUE(files->item(1, 1)->flags().testFlag(Qt::ItemIsEnabled));

  auto* check = qobject_cast<CenterCheckStateWidget*>(files->cellWidget(1, 0));
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->toolTip(), "Check to save file.");
  EXPECT_TRUE(check->checkbox->isChecked());
  EXPECT_TRUE(check->checkbox->isEnabled());
  // The result holds full paths, not the short names shown in the rows, and leaves out a.xml,
  // which has no check box.
  EXPECT_EQ(dialog.filesToSave(), (std::set<QString>{"/p/b.xml", "/p/c.xml"}));

  check->checkbox->click();
  EXPECT_EQ(dialog.filesToSave(), std::set<QString>{"/p/c.xml"});
}

TEST_F(SaveProjectDialogTest, BrowseAsksForAProjectFileAndTakesTheChoice)
{
  ASSERT_TRUE(QDir(_dir.path()).mkdir("other"));
  const QString chosen = path("other/chosen");
  // Registered before the click below, because that click does not return until the file dialog is
  // closed.
  WhenModalShown<QFileDialog>([chosen](QFileDialog* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Save BehaviorTree Project file");
    EXPECT_EQ(dialog->nameFilters(), QStringList{"BT Project XML file (*.btproj)"});
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText(chosen);
    // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the cast
    // still reaches the file dialog's own version.
    static_cast<QDialog*>(dialog)->accept();
  });
  SaveProjectDialog dialog("", "Project");
  dialog.findChild<QPushButton*>("buttonBrowse")->click();
  // The name was entered without a suffix, so the dialog must add it to a browsed path just as it
  // does to a typed one.
  EXPECT_EQ(field(dialog)->text(), chosen + ".btproj");
  EXPECT_TRUE(okEnabled(dialog));
  // Relative names now start from the folder chosen.
  EXPECT_EQ(QSettings().value(kBaseKey).toString(), path("other"));
  field(dialog)->setText("next");
  EXPECT_EQ(dialog.projectPath(), path("other/next.btproj"));
}

// Ok on an existing project file asks the question that Browse asks, before
// the caller writes anything; the project's own file is saved without one.
TEST_F(SaveProjectDialogTest, ATypedExistingProjectFileIsReplacedOnlyAfterAQuestion)
{
  touch("old.btproj");
  touch("own.btproj");
  struct Case
  {
    QString project;
    QString typed;
    bool asked;
  };
  // The question depends on the resolved path, not on the spelling: "old", "old.btproj" and the
  // absolute path all lead to it. In the last two cases own.btproj is the open project, so saving
  // to it is silent while "old" is still another file.
  const std::vector<Case> cases = {
      {"", "old", true},
      {"", "old.btproj", true},
      {"", path("old.btproj"), true},
      {"", "new", false},
      {path("own.btproj"), path("own.btproj"), false},
      {path("own.btproj"), "old", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.project + " " + c.typed).toStdString());
    SaveProjectDialog dialog(c.project, "Project");
    field(dialog)->setText(c.typed);
    // The spy and the capture must exist before the click, as the question is asked and answered
    // inside it.
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    MessageCapture capture;
    clickOk(dialog);
    // headless, the question takes its default answer: No
    const QStringList asked = capture.texts().filter("old.btproj already exists.");
    // Messages that do not mention old.btproj were filtered out, so this counts the question
    // alone. A failure prints all the captured texts.
    EXPECT_EQ(asked.size(), c.asked ? 1 : 0) << capture.texts().join("\n").toStdString();
    EXPECT_EQ(accepted.count(), c.asked ? 0 : 1);
  }
}

TEST_F(SaveProjectDialogTest, YesToTheQuestionAcceptsAndAFileBrowseAskedAboutIsNotAskedAgain)
{
  // Headless, the question takes its default answer No, so the Yes path needs a desktop.
  if (!RunsOnDesktop()) {
    return;
  }
  touch("old.btproj");
  // Checks that the box is the expected question before pressing Yes, so another message box
  // cannot pass for it.
  const auto yes = [](QWidget* box) {
    EXPECT_TRUE(qobject_cast<QMessageBox*>(box)->text().startsWith("old.btproj already exists."));
    BoxButton(box, "Yes")->click();
  };
  {
    SaveProjectDialog dialog("", "Project");
    field(dialog)->setText("old");
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    ModalAnswers answers({yes});
    clickOk(dialog);
    EXPECT_EQ(answers.answered(), 1u);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(dialog.projectPath(), path("old.btproj"));
  }
  SaveProjectDialog dialog("", "Project");
  QSignalSpy accepted(&dialog, &QDialog::accepted);
  // chosen from the event loop, so that the question the file dialog asks is answered as well
  ModalAnswers answers({[this](QWidget* files) {
                          QMetaObject::invokeMethod(files, [this, files] { SaveAs(path("old"))(files); },
                                                    Qt::QueuedConnection);
                        },
                        yes});
  dialog.findChild<QPushButton*>("buttonBrowse")->click();
  // Two windows were answered: the file dialog, then its own question about replacing old.btproj.
  EXPECT_EQ(answers.answered(), 2u);
  EXPECT_EQ(field(dialog)->text(), path("old.btproj"));
  clickOk(dialog);
  // The count stays at two: the file was confirmed while browsing, so Ok accepts it without asking
  // a second time.
  EXPECT_EQ(answers.answered(), 2u);
  EXPECT_EQ(accepted.count(), 1);
}

}  // namespace
