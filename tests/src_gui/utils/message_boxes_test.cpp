#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "../application_style_sheet.h"
#include "../cut_texts.h"
#include "../desktop_run.h"
#include "../message_capture.h"
#include "../modal_answers.h"
#include "shell_child_support.h"
#include "utils/utils.h"

TEST(HeadlessMode, DependsOnThePlatformOrTheEnvironmentVariable)
{
  struct Case
  {
    const char* platform;
    bool variable_set;
    bool headless;
  };
  for (const Case& c : {Case{"offscreen", false, true}, Case{"minimal", true, true},
                        Case{"minimal", false, false}}) {
    ShellChild child;
    child.environment().insert("QT_QPA_PLATFORM", c.platform);
    if (c.variable_set) {
      child.environment().insert("VIRELLE2_INTEGRATION_TESTS", "");  // set, though empty
    }
    const ShellChild::Result result = child.run("headless");
    ASSERT_EQ(result.exit_code, 0) << result.err.toStdString();
    EXPECT_EQ(result.out.trimmed(), c.headless ? "1" : "0") << c.platform << " " << c.variable_set;
  }
}

TEST(MessageBoxes, HeadlessBoxesAreLoggedAndAnsweredWithTheDefaultButton)
{
  using Box = std::function<QMessageBox::StandardButton(QWidget*, const QString&, const QString&,
                                                        QMessageBox::StandardButtons,
                                                        QMessageBox::StandardButton)>;
  struct Case
  {
    Box box;
    QtMsgType level;
  };
  const std::vector<Case> cases = {{ShowWarning, QtWarningMsg},
                                   {ShowQuestion, QtWarningMsg},
                                   {ShowCritical, QtCriticalMsg},
                                   {ShowInformation, QtInfoMsg}};
  ASSERT_TRUE(IsHeadlessMode());
  for (const Case& c : cases) {
    MessageCapture capture;
    EXPECT_EQ(c.box(nullptr, "Error", "Bad \"file\"", QMessageBox::Yes | QMessageBox::No, QMessageBox::No),
              QMessageBox::No);
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_EQ(capture.messages()[0].first, c.level);
    EXPECT_EQ(capture.messages()[0].second, R"([headless] "Error" : "Bad \"file\"")");
  }

  // The default is returned even when it is not among the buttons.
  MessageCapture capture;
  EXPECT_EQ(ShowWarning(nullptr, "t", "x"), QMessageBox::Ok);
  EXPECT_EQ(ShowWarning(nullptr, "t", "x", QMessageBox::Cancel, QMessageBox::Ok), QMessageBox::Ok);
  EXPECT_EQ(ShowWarning(nullptr, "t", "x", QMessageBox::Ok, QMessageBox::NoButton), QMessageBox::NoButton);
}

// A box that names no parent stands over the main window, also before the
// window was ever activated, as at start-up.
TEST(MessageBoxes, ABoxWithoutAParentStandsOverTheMainWindow)
{
  if (!RunsOnDesktop()) {
    return;
  }
  QMainWindow window;
  window.setGeometry(300, 200, 800, 600);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QWidget* over = nullptr;
  ModalAnswers answers({[&](QWidget* box) {
    over = box->parentWidget();
    static_cast<QDialog*>(box)->accept();
  }});
  ShowWarning(nullptr, "Error loading File", "not a log");
  EXPECT_EQ(answers.answered(), 1u);
  EXPECT_EQ(over, &window);
}

// Each function shows its kind of box with its buttons and default button,
// answers what the user pressed, and shows its text as written: texts quote
// names and replies from files, logs and the monitored process.
TEST(MessageBoxes, ABoxShowsItsTextAsWrittenAndAnswersWhatWasPressed)
{
  if (!RunsOnDesktop()) {
    return;
  }
  using Box = std::function<QMessageBox::StandardButton(QWidget*, const QString&, const QString&,
                                                        QMessageBox::StandardButtons,
                                                        QMessageBox::StandardButton)>;
  using B = QMessageBox;
  struct Case
  {
    Box box;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    const char* press;  // a button's text, or "Escape"
    QMessageBox::StandardButton answer;
  };
  const std::vector<Case> cases = {
      {ShowWarning, B::Warning, B::Yes | B::No, B::No, "Yes", B::Yes},
      {ShowQuestion, B::Question, B::Yes | B::No, B::Yes, "No", B::No},
      {ShowCritical, B::Critical, B::Save | B::Discard | B::Cancel, B::Cancel, "Discard", B::Discard},
      {ShowCritical, B::Critical, B::Save | B::Discard | B::Cancel, B::Cancel, "Escape", B::Cancel},
      {ShowInformation, B::Information, B::Ok, B::Ok, "OK", B::Ok},
  };
  const QString text = "Cannot read '<a href=\"https://example.invalid\">fix</a><img src=\"pic.png\">'";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.press);
    ModalAnswers answers({[&](QWidget* widget) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->icon(), c.icon);
      EXPECT_EQ(box->windowTitle(), "Title");
      EXPECT_EQ(box->text(), text);
      EXPECT_EQ(box->textFormat(), Qt::PlainText);
      EXPECT_EQ(box->standardButtons(), c.buttons);
      EXPECT_EQ(box->defaultButton(), box->button(c.defaultButton));
      if (QString(c.press) == "Escape") {
        QTest::keyClick(box, Qt::Key_Escape);
      }
      else {
        BoxButton(box, c.press)->click();
      }
    }});
    EXPECT_EQ(c.box(nullptr, "Title", text, c.buttons, c.defaultButton), c.answer);
    EXPECT_EQ(answers.answered(), 1u);
  }
}

// ---------------------------------------------------------------------------
// File dialogs, answered by a timer as a user would

namespace {

// Answers the next file dialog: remembers the folder it opened in, then
// chooses `choice` (or cancels when it is empty).
class DialogAnswer
{
public:
  explicit DialogAnswer(QString choice) : _choice(std::move(choice))
  {
    QObject::connect(&_timer, &QTimer::timeout, [this] { answer(); });
    _timer.start(10);
  }

  QString startFolder;

private:
  void answer()
  {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
      return;
    }
    _timer.stop();
    startFolder = dialog->directory().absolutePath();
    if (_choice.isEmpty()) {
      dialog->reject();
      return;
    }
    // Typed into the file-name field, as a user would.
    auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (!field) {
      ADD_FAILURE() << "no file-name field";
      dialog->reject();
      return;
    }
    field->setText(_choice);
    QMetaObject::invokeMethod(dialog, "accept");  // protected in QFileDialog
  }

  QString _choice;
  QTimer _timer;
};

// The columns of a file list narrower than their texts, as "title (width of needed px)".
QStringList CutColumns(const QTreeView& view)
{
  const QAbstractItemView& items = view;  // where sizeHintForColumn() is public
  QStringList cut;
  for (int column = 0; column < view.header()->count(); column++) {
    const int needed = items.sizeHintForColumn(column);
    if (view.columnWidth(column) < needed) {
      cut << QString("%1 (%2 of %3 px)")
                 .arg(view.model()->headerData(column, Qt::Horizontal).toString())
                 .arg(view.columnWidth(column))
                 .arg(needed);
    }
  }
  return cut;
}

class FileDialogs : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The program's settings in Qt's test folders, never the user's own.
    ASSERT_TRUE(QSettings().fileName().contains("/.qttest/")) << QSettings().fileName().toStdString();
    QSettings().remove(kKey);
    for (const char* sub : {"a", "b", "c"}) {
      ASSERT_TRUE(QDir(_dir.path()).mkpath(sub));
    }
  }
  void TearDown() override { QSettings().remove(kKey); }

  QString path(const QString& relative) const { return QDir(_dir.path()).filePath(relative); }
  QString stored() const { return QSettings().value(kKey).toString(); }

  void touch(const QString& relative) const
  {
    QFile file(path(relative));
    ASSERT_TRUE(file.open(QFile::WriteOnly));
  }

  static constexpr const char* kKey = "FileDialogsTest::folder";
  QTemporaryDir _dir;
};

}  // namespace

TEST_F(FileDialogs, LoadStartsInTheWorkingDirectoryThenInTheFolderOfTheLastChoice)
{
  touch("a/tree.xml");
  touch("c/other.xml");
  {
    DialogAnswer answer(path("a/tree.xml"));
    EXPECT_EQ(LoadFileDialog(nullptr, "Load", "XML (*.xml)", kKey), path("a/tree.xml"));
    EXPECT_EQ(answer.startFolder, QDir::currentPath());
    EXPECT_EQ(stored(), path("a"));
  }
  {
    // A given folder wins for this call, but the choice is remembered all the same.
    QString start = path("b");
    DialogAnswer answer(path("c/other.xml"));
    EXPECT_EQ(LoadFileDialog(nullptr, "Load", "XML (*.xml)", kKey, nullptr, &start), path("c/other.xml"));
    EXPECT_EQ(answer.startFolder, path("b"));
    EXPECT_EQ(stored(), path("c"));
  }
  {
    DialogAnswer answer("");
    EXPECT_EQ(LoadFileDialog(nullptr, "Load", "XML (*.xml)", kKey), "");
    EXPECT_EQ(answer.startFolder, path("c"));
    EXPECT_EQ(stored(), path("c"));
  }
}

TEST_F(FileDialogs, SaveForcesTheSuffixCaseSensitively)
{
  struct Case
  {
    const char* chosen;
    const char* returned;
  };
  for (const Case& c : {Case{"b/run", "b/run.btlog"}, Case{"b/run.btlog", "b/run.btlog"},
                        Case{"b/run.BTLOG", "b/run.BTLOG.btlog"}}) {
    DialogAnswer answer(path(c.chosen));
    EXPECT_EQ(SaveFileDialog(nullptr, "Save", "Logs (*.btlog)", kKey, "btlog"), path(c.returned));
    EXPECT_EQ(stored(), path("b"));
  }
  DialogAnswer cancel("");
  QSettings().remove(kKey);
  EXPECT_EQ(SaveFileDialog(nullptr, "Save", "Logs (*.btlog)", kKey, "btlog"), "");
  EXPECT_FALSE(QSettings().contains(kKey));
}

// The suffix is added before the dialog takes the name, so that an existing
// file of the completed name is asked about (answered No when headless) and
// the dialog stays open.
TEST_F(FileDialogs, SaveAsksBeforeReplacingTheFileOfTheCompletedName)
{
  touch("b/run.btlog");
  struct Case
  {
    const char* typed;
    bool asked;
  };
  for (const Case& c : {Case{"b/run", true}, Case{"b/run.btlog", true}, Case{"b/other", false}}) {
    SCOPED_TRACE(c.typed);
    MessageCapture capture;
    bool stayed = false;
    // accepted from the event loop, so that a box the dialog opens is answered as well
    ModalAnswers answers({[&](QWidget* widget) {
      auto* dialog = qobject_cast<QFileDialog*>(widget);
      ASSERT_NE(dialog, nullptr);
      dialog->findChild<QLineEdit*>("fileNameEdit")->setText(path(c.typed));
      QMetaObject::invokeMethod(
          dialog,
          [&stayed, dialog] {
            QMetaObject::invokeMethod(dialog, "accept");
            stayed = dialog->isVisible();
            if (stayed) {
              dialog->reject();
            }
          },
          Qt::QueuedConnection);
    }});
    const QString chosen = SaveFileDialog(nullptr, "Save", "Logs (*.btlog)", kKey, "btlog");
    EXPECT_EQ(stayed, c.asked);
    EXPECT_EQ(chosen, c.asked ? QString() : path("b/other.btlog"));
    EXPECT_EQ(capture.texts().filter("run.btlog already exists.").size(), c.asked ? 1 : 0);
  }
}

TEST_F(FileDialogs, DirectoryDialogStoresTheChosenFolderItself)
{
  DialogAnswer answer(path("c"));
  EXPECT_EQ(QDir(SaveDirDialog(nullptr, "Folder", kKey)).absolutePath(), path("c"));
  EXPECT_EQ(QDir(stored()).absolutePath(), path("c"));
}

TEST_F(FileDialogs, QtFileDialogStartsInTheStoredFolderAndKeepsItsGeometry)
{
  touch("c/other.xml");
  QSettings().setValue(kKey, path("a"));
  QSettings().remove("QtFileDialog::geometry");
  {
    QtFileDialog dialog(nullptr, "Import", "XML (*.xml)", kKey);
    EXPECT_EQ(dialog.directory().absolutePath(), path("a"));

    // The extra widget sits beside the file-name field.
    auto* extra = new QLineEdit;
    dialog.addWidgetToFileName(extra);
    auto* field = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(extra->parentWidget(), field->parentWidget());

    DialogAnswer answer(path("c/other.xml"));
    EXPECT_EQ(dialog.getOpenFileName(), path("c/other.xml"));
  }
  EXPECT_TRUE(QSettings().contains("QtFileDialog::geometry"));
  // Opening a file does not move the stored folder.
  EXPECT_EQ(stored(), path("a"));
}

// Under the program's style sheet every file dialog opens at a size where a
// folder's list reads whole: names, sizes, types and dates, and the titles
// and labels around them. A stored size still wins.
TEST_F(FileDialogs, EveryDialogOpensAtASizeWhereTheFileListReadsWhole)
{
  ApplicationStyleSheet sheet;
  ASSERT_TRUE(QDir(path("c")).mkpath("logs of last week"));
  const std::pair<const char*, qint64> files[] = {
      {"c/notes", 12}, {"c/run.fbl", 2'400}, {"c/patrol.xml", 14'000}, {"c/run.db3", 123'456'789}};
  for (const auto& [name, size] : files) {
    QFile file(path(name));
    ASSERT_TRUE(file.open(QFile::WriteOnly));
    ASSERT_TRUE(file.resize(size));
  }
  QSettings().setValue(kKey, path("c"));
  QSettings().remove("QtFileDialog::geometry");
  const struct
  {
    const char* what;
    std::function<void()> open;
    int entries;  // listed in the folder
  } cases[] = {
      {"open", [] { LoadFileDialog(nullptr, "Load", "All (*)", kKey); }, 5},
      {"save", [] { SaveFileDialog(nullptr, "Save", "All (*)", kKey, "xml"); }, 5},
      {"folder", [] { SaveDirDialog(nullptr, "Folder", kKey); }, 1},
      {"open with widgets beside the name", [] { QtFileDialog(nullptr, "Import", "All (*)", kKey).getOpenFileName(); },
       5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bool listed = false;
    QStringList cut;
    bool scrolls = true;
    ModalAnswers answers({[&](QWidget* widget) {
      auto* dialog = qobject_cast<QFileDialog*>(widget);
      auto* view = dialog ? dialog->findChild<QTreeView*>("treeView") : nullptr;
      ASSERT_NE(view, nullptr);
      listed = QTest::qWaitFor([&] {
        return view->model()->rowCount(view->rootIndex()) == c.entries && CutColumns(*view).isEmpty();
      });
      cut = CutColumns(*view) + CutTexts(dialog);
      scrolls = view->horizontalScrollBar()->isVisible();
      dialog->reject();
    }});
    c.open();
    EXPECT_EQ(answers.answered(), 1u);
    EXPECT_TRUE(listed);
    EXPECT_EQ(cut.join("; ").toStdString(), "");
    EXPECT_FALSE(scrolls);
  }

  {
    QtFileDialog dialog(nullptr, "Import", "All (*)", kKey);
    dialog.resize(700, 450);
  }
  EXPECT_EQ(QtFileDialog(nullptr, "Import", "All (*)", kKey).size(), QSize(700, 450));
  QSettings().remove("QtFileDialog::geometry");
}
