/*
 * Checks the dialog that copies a project's files into a chosen folder, and the function that
 * makes their names distinct. Source paths go in through addFiles, the table shows a target name
 * for each, and filesToSave gives back pairs of source and target. The tests act through the
 * form's fields and table and read the results from tool tips, text colours and the OK button. The
 * start folder comes from the application settings, which the fixture sets before a dialog is
 * built and clears afterwards. Typing in the folder field checks the entry at once, while the
 * targets move when the entry is finished.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "../../widgets/modal_dialog_driver.h"
#include "editor/widgets/export_project_dialog.h"

namespace {

// The dialog reads its start folder from this key and writes it back when a usable folder is
// confirmed, so tests both set it and check it.
const char* kDirKey = "ExportProjectDialog::projectDir";
// Red marks a shared name or an unusable folder; orange marks a target that exists already.
const QColor kRed(Qt::red);
const QColor kOrange(200, 90, 0);
// An item without a colour of its own reports a default brush, which is black, so this stands for
// an unmarked row.
const QColor kBlack(Qt::black);

// Makes an empty file and would empty one that exists. A failed assertion leaves this function
// only; the calling test runs on.
void Touch(const QString& path)
{
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// The map leads from the full path to the export name. Names held by more than one path get the
// direct parent folder and an underscore in front: "/a/x/main.xml" and "/b/y/main.xml" become
// "x_main.xml" and "y_main.xml", while "other.xml" stays.
TEST(HandleFileNameDuplicates, PrefixesSharedNamesWithTheirFolderInOnePass)
{
  struct Case
  {
    const char* what;
    std::map<QString, QString> names;
    std::map<QString, QString> expected;
  };
  const std::vector<Case> cases = {
      {"distinct folders",
       {{"/a/x/main.xml", "main.xml"}, {"/b/y/main.xml", "main.xml"}, {"/b/y/other.xml", "other.xml"}},
       {{"/a/x/main.xml", "x_main.xml"}, {"/b/y/main.xml", "y_main.xml"}, {"/b/y/other.xml", "other.xml"}}},
      {"folders of one name keep sharing",
       {{"/a/common/t.xml", "t.xml"}, {"/b/common/t.xml", "t.xml"}},
       {{"/a/common/t.xml", "common_t.xml"}, {"/b/common/t.xml", "common_t.xml"}}},
      {"case counts", {{"/a/A.xml", "A.xml"}, {"/b/a.xml", "a.xml"}}, {{"/a/A.xml", "A.xml"}, {"/b/a.xml", "a.xml"}}},
      {"new names are not compared again",
       {{"/a/x/main.xml", "main.xml"}, {"/b/y/main.xml", "main.xml"}, {"/c/x_main.xml", "x_main.xml"}},
       {{"/a/x/main.xml", "x_main.xml"}, {"/b/y/main.xml", "y_main.xml"}, {"/c/x_main.xml", "x_main.xml"}}},
  };
  // Taken by value because the function changes the map in place and the cases are const.
  for (Case c : cases) {
    SCOPED_TRACE(c.what);
    handleFileNameDuplicates(c.names);
    EXPECT_EQ(c.names, c.expected);
  }
}

// Gives each test a fresh temporary folder, stored as the dialog's start folder. The settings
// outlast a single test, so the entries are removed afterwards.
class ExportProjectDialogTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(_dir.isValid());
    // Has to be stored before a test builds its dialog, which takes its folder from here.
    QSettings().setValue(kDirKey, _dir.path());
  }
  void TearDown() override
  {
    QSettings().remove(kDirKey);
    // Written by the dialog itself, as a test below checks; removed so that the next dialog does
    // not start from it.
    QSettings().remove("ExportProjectDialog::geometry");
  }

  QString path(const QString& relative) const { return QDir(_dir.path()).filePath(relative); }

  // One table row as the user sees it. The comparison lets whole tables be checked at once, and
  // the output operator makes a mismatch readable, with the colour as a hex name.
  struct Row
  {
    QString name;
    QColor colour;
    friend bool operator==(const Row&, const Row&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Row& row)
    {
      return out << row.name.toStdString() << " " << row.colour.name().toStdString();
    }
  };
  // The exported names with their colours, in table order.
  static std::vector<Row> rows(ExportProjectDialog& dialog)
  {
    std::vector<Row> result;
    QTableWidget* files = table(dialog);
    for (int row = 0; row < files->rowCount(); row++) {
      result.push_back({files->item(row, 0)->text(), files->item(row, 0)->foreground().color()});
    }
    return result;
  }
  // What the user does by double-clicking a name and typing.
  static void rename(ExportProjectDialog& dialog, const QString& from, const QString& to)
  {
    // Goes through the model with the edit role, so the table reacts as it does to typed text.
    // Exactly one row must hold the old name; for a shared name the caller has to go by row. The
    // table may sort again afterwards, so row numbers taken before are stale.
    QTableWidget* files = table(dialog);
    const auto found = files->findItems(from, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << from.toStdString();
    files->model()->setData(files->model()->index(found.first()->row(), 0), to, Qt::EditRole);
  }

  static QTableWidget* table(ExportProjectDialog& dialog) { return dialog.findChild<QTableWidget*>("tableFiles"); }
  static QLineEdit* dirField(ExportProjectDialog& dialog) { return dialog.findChild<QLineEdit*>("lineEditPath"); }
  static QLineEdit* nameField(ExportProjectDialog& dialog) { return dialog.findChild<QLineEdit*>("lineEditName"); }
  static bool okEnabled(ExportProjectDialog& dialog)
  {
    return dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->isEnabled();
  }

  QTemporaryDir _dir;
};

TEST_F(ExportProjectDialogTest, ListsTheCopiesUnderDistinctNamesSortedAndMarksTargetsThatExist)
{
  // Must exist before the files are added, since that is when the targets are compared with the
  // folder.
  Touch(path("y_main.xml"));
  ExportProjectDialog dialog("", "Project");
  // The flag beside each path says whether the file has unsaved changes, and the result tells
  // whether some file has. The two "main.xml" are told apart by their folders, x and y, and the
  // last path is a resource built into the program.
  const bool unsaved = dialog.addFiles({{"/a/x/main.xml", true},
                                        {"/b/y/main.xml", false},
                                        {"/c/z/beta.xml", false},
                                        {":/templates/untitled_1.xml", false}});
  EXPECT_TRUE(unsaved);
  EXPECT_EQ(rows(dialog), (std::vector<Row>{{"beta.xml", kBlack},
                                            {"untitled_1.xml", kBlack},
                                            {"x_main.xml", kBlack},
                                            {"y_main.xml", kOrange}}));
  EXPECT_TRUE(okEnabled(dialog));
  QTableWidget* files = table(dialog);
  EXPECT_FALSE(files->currentIndex().isValid());

  // Sources: the path, or the bare name of a file of the program itself.
  const QStringList sources = {"/c/z/beta.xml", "untitled_1", "/a/x/main.xml", "/b/y/main.xml"};
  for (int row = 0; row < 4; row++) {
    SCOPED_TRACE(row);
    const QTableWidgetItem* source = files->item(row, 1);
    EXPECT_EQ(source->text(), sources[row]);
    EXPECT_EQ(source->toolTip(), sources[row]);
    EXPECT_FALSE(source->flags().testFlag(Qt::ItemIsEditable));
    EXPECT_TRUE(files->item(row, 0)->flags().testFlag(Qt::ItemIsEditable));
    EXPECT_EQ(files->item(row, 0)->toolTip(), path(files->item(row, 0)->text()));
    EXPECT_EQ(source->icon().isNull(), row != 2);  // only the file with unsaved changes
  }
  EXPECT_EQ(dialog.filesToSave(), (std::set<std::pair<QString, QString>>{
                                      {"/a/x/main.xml", path("x_main.xml")},
                                      {"/b/y/main.xml", path("y_main.xml")},
                                      {"/c/z/beta.xml", path("beta.xml")},
                                      {":/templates/untitled_1.xml", path("untitled_1.xml")}}));

  // Without unsaved files the result must be false.
  ExportProjectDialog clean("", "Project");
  EXPECT_FALSE(clean.addFiles({{"/a/t.xml", false}}));
}

TEST_F(ExportProjectDialogTest, SharedNamesBlockTheExportUntilARenameSeparatesThem)
{
  ExportProjectDialog dialog("", "Project");
  // Both "t.xml" lie in folders called "common", so the prefix leaves them equal and they stay
  // red. "A.xml" and "a.xml" differ in case and do not clash; the capital sorts first.
  dialog.addFiles({{"/a/common/t.xml", false}, {"/b/common/t.xml", false}, {"/c/A.xml", false}, {"/d/a.xml", false}});
  EXPECT_EQ(rows(dialog), (std::vector<Row>{{"A.xml", kBlack}, {"a.xml", kBlack}, {"common_t.xml", kRed},
                                            {"common_t.xml", kRed}}));
  EXPECT_FALSE(okEnabled(dialog));

  // The suffix is added unless it is there exactly; the table sorts again.
  rename(dialog, "A.xml", "zeta");
  EXPECT_EQ(rows(dialog), (std::vector<Row>{{"a.xml", kBlack}, {"common_t.xml", kRed}, {"common_t.xml", kRed},
                                            {"zeta.xml", kBlack}}));
  EXPECT_FALSE(okEnabled(dialog));

  QTableWidget* files = table(dialog);
  // Addressed by row because two rows hold this name. "Foo.XML" does not end in ".xml" exactly, so
  // it becomes "Foo.XML.xml", and its capital F sorts it to the top. The other "common_t.xml" is
  // now alone and loses its mark.
  files->model()->setData(files->model()->index(1, 0), "Foo.XML", Qt::EditRole);
  EXPECT_EQ(rows(dialog), (std::vector<Row>{{"Foo.XML.xml", kBlack}, {"a.xml", kBlack}, {"common_t.xml", kBlack},
                                            {"zeta.xml", kBlack}}));
  EXPECT_TRUE(okEnabled(dialog));
  EXPECT_EQ(files->item(0, 0)->toolTip(), path("Foo.XML.xml"));

  // The marks follow the files, not the rows they had.
  rename(dialog, "zeta.xml", "a");
  EXPECT_EQ(rows(dialog), (std::vector<Row>{{"Foo.XML.xml", kBlack}, {"a.xml", kRed}, {"a.xml", kRed},
                                            {"common_t.xml", kBlack}}));
  EXPECT_FALSE(okEnabled(dialog));
  // The pairs differ in their source, so both clashing files remain in the set although they share
  // a target. Blocking the export is left to the OK button.
  const auto targets = dialog.filesToSave();
  EXPECT_EQ(std::count_if(targets.begin(), targets.end(), [&](const auto& file) { return file.second == path("a.xml"); }),
            2);
}

TEST_F(ExportProjectDialogTest, ChecksTheDirectoryAgainstTheStoredFolder)
{
  ASSERT_TRUE(QDir(_dir.path()).mkdir("sub"));
  Touch(path("notes.txt"));
  QTemporaryDir elsewhere;
  struct Case
  {
    QString text;
    QString tip;
    bool valid;
  };
  // A relative text is taken from the stored folder, as "sub" shows, and an absolute one stands
  // for itself. An empty text shows the stored folder in the tip but does not count as a valid
  // entry.
  const std::vector<Case> cases = {
      {"", _dir.path(), false},
      {"sub", path("sub"), true},
      {elsewhere.path(), elsewhere.path(), true},
      {"missing", QString("Directory '%0' does not exists.").arg(path("missing")), false},
      {"notes.txt", QString("Directory '%0' does not exists.").arg(path("notes.txt")), false},
      // A folder that takes no new file, whoever runs the test.
      {"/proc", "'/proc' is not valid.", false},
  };
  ExportProjectDialog dialog("", "Project");
  QLineEdit* field = dirField(dialog);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    // A line edit reports a change only when its text differs. Setting "x" first makes sure the
    // case's text is a change, whatever the field held before.
    field->setText("x");
    field->setText(c.text);
    EXPECT_EQ(field->toolTip(), c.tip);
    // The same verdict has to show in three places: the error property, the OK button and the red
    // text.
    EXPECT_EQ(field->property("error").toBool(), !c.valid);
    EXPECT_EQ(okEnabled(dialog), c.valid);
    EXPECT_EQ(field->palette().color(QPalette::Text) == kRed, !c.valid);
  }
}

TEST_F(ExportProjectDialogTest, TheTargetsFollowTheDirectoryOnlyWhenItsEntryIsFinished)
{
  ASSERT_TRUE(QDir(_dir.path()).mkdir("sub"));
  // Lies in the folder chosen later and not in the start folder, so the row must turn orange when
  // the targets move.
  Touch(path("sub/t.xml"));
  ExportProjectDialog dialog("", "Project");
  dialog.addFiles({{"/a/t.xml", false}});
  QLineEdit* field = dirField(dialog);
  QTableWidget* files = table(dialog);
  ASSERT_EQ(files->item(0, 0)->toolTip(), path("t.xml"));

  // Setting the text is a change but does not finish the entry, so the targets and the project
  // path still point to the old folder.
  field->setText("sub");
  EXPECT_EQ(files->item(0, 0)->toolTip(), path("t.xml"));
  EXPECT_EQ(dialog.projectPath(), path("Project.btproj"));

  // Return finishes the entry: the field gets the absolute path, the folder is stored, and the
  // targets are worked out and compared with the disk again.
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(field->text(), path("sub"));
  EXPECT_EQ(QSettings().value(kDirKey).toString(), path("sub"));
  EXPECT_EQ(rows(dialog), (std::vector<Row>{{"t.xml", kOrange}}));
  EXPECT_EQ(files->item(0, 0)->toolTip(), path("sub/t.xml"));
  EXPECT_EQ(nameField(dialog)->toolTip(), path("sub/Project.btproj"));
  EXPECT_EQ(dialog.projectPath(), path("sub/Project.btproj"));

  // Relative to the folder just stored; an unusable entry clears the targets and stores nothing.
  field->setText("missing");
  QTest::keyClick(field, Qt::Key_Return);
  // The stored folder is "sub" by now, so "missing" becomes "sub/missing" and not a folder beside
  // it.
  EXPECT_EQ(field->text(), path("sub/missing"));
  EXPECT_EQ(QSettings().value(kDirKey).toString(), path("sub"));
  EXPECT_EQ(files->item(0, 0)->toolTip(), "");
  EXPECT_EQ(rows(dialog), (std::vector<Row>{{"t.xml", kBlack}}));
  EXPECT_EQ(nameField(dialog)->toolTip(), "");
  EXPECT_FALSE(okEnabled(dialog));
}

TEST_F(ExportProjectDialogTest, StartsFromTheSavedProjectOrFromTheStoredFolderAndTheTitle)
{
  {
    // The inner block destroys this dialog before the geometry is looked up, so the check below
    // covers what closing it leaves in the settings.
    ExportProjectDialog dialog("", "My Project");
    EXPECT_EQ(dialog.windowTitle(), "Choose project directory");
    EXPECT_EQ(dirField(dialog)->text(), _dir.path());
    EXPECT_EQ(nameField(dialog)->text(), "My Project.btproj");
    EXPECT_TRUE(dialog.openAfterSave());
    EXPECT_TRUE(okEnabled(dialog));
  }
  EXPECT_FALSE(QSettings().value("ExportProjectDialog::geometry").toByteArray().isEmpty());

  QTemporaryDir project_dir;
  const QString project = QDir(project_dir.path()).filePath("proj.btproj");
  Touch(project);
  // With a saved project, its own folder and file name are used and the stored folder is passed
  // over, although the fixture has set one.
  ExportProjectDialog dialog(project, "proj");
  EXPECT_EQ(dirField(dialog)->text(), project_dir.path());
  EXPECT_EQ(nameField(dialog)->text(), "proj.btproj");
  // Exporting onto the project file itself is allowed, but shown.
  EXPECT_TRUE(nameField(dialog)->property("warning").toBool());
  EXPECT_EQ(nameField(dialog)->palette().color(QPalette::Text), kOrange);
  EXPECT_EQ(dialog.projectPath(), project);
}

TEST_F(ExportProjectDialogTest, TheProjectNameGetsItsSuffixWhenFinished)
{
  ExportProjectDialog dialog("", "Project");
  QLineEdit* name = nameField(dialog);
  // The suffix is compared with its case: "proj.btproj" stays as it is, while "proj.BTPROJ" gets a
  // second suffix and becomes "proj.BTPROJ.btproj".
  for (const auto& [typed, finished] : std::vector<std::pair<QString, QString>>{
           {"proj", "proj.btproj"}, {"proj.btproj", "proj.btproj"}, {"proj.BTPROJ", "proj.BTPROJ.btproj"}}) {
    name->setText(typed);
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(name->text(), finished);
    EXPECT_EQ(name->toolTip(), path(finished));
    EXPECT_EQ(dialog.projectPath(), path(finished));
  }
}

TEST_F(ExportProjectDialogTest, BrowseTakesTheChosenDirectory)
{
  QTemporaryDir chosen;
  // Set up before the button is clicked, because the click opens a modal dialog and does not
  // return until that is closed.
  WhenModalShown<QFileDialog>([&chosen](QFileDialog* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Save BehaviorTree Project file");
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(QSettings().value(kDirKey).toString()).absolutePath());
    // The object name of the name field inside Qt's own file dialog; a native dialog would have no
    // such child.
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText(chosen.path());
    // QFileDialog declares accept() protected. Through the base class it is public, and the
    // virtual call still runs the file dialog's version.
    static_cast<QDialog*>(dialog)->accept();
  });
  ExportProjectDialog dialog("", "Project");
  dialog.addFiles({{"/a/t.xml", false}});
  dialog.findChild<QPushButton*>("buttonBrowse")->click();
  // Both sides are brought to absolute form, so a different spelling of the same folder does not
  // count as a difference.
  EXPECT_EQ(QDir(dirField(dialog)->text()).absolutePath(), chosen.path());
  EXPECT_EQ(QDir(QSettings().value(kDirKey).toString()).absolutePath(), chosen.path());
  // Choosing a folder counts as a finished entry: the targets have moved without Return being
  // pressed.
  EXPECT_EQ(table(dialog)->item(0, 0)->toolTip(), QDir(chosen.path()).filePath("t.xml"));
  EXPECT_EQ(dialog.projectPath(), QDir(chosen.path()).filePath("Project.btproj"));
}

}  // namespace
