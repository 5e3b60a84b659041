// The program itself, started as the user starts it.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include "program_run.h"

namespace {

class Program : public ProgramRun
{
protected:
  Result run(const QStringList& arguments) { return ProgramRun::run(VIRELLE_PROGRAM, arguments); }
};

TEST_F(Program, AScreenshotRunSavesAPictureOfTheMainWindowAndEndsWithZero)
{
  const QString picture = path("window.png");
  const Result result = run({"--screenshot", picture, "--delay", "0"});
  EXPECT_EQ(result.exit_code, 0) << result.err.toStdString();
  EXPECT_EQ(infoLines(result.err), startupLines(picture)) << result.err.toStdString();

  QFile file(picture);
  ASSERT_TRUE(file.open(QFile::ReadOnly));
  EXPECT_EQ(file.read(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
  const QImage image(picture);
  EXPECT_EQ(image.size(), QSize(1600, 800));
  // The left button bar of the window's form, below the mode buttons.
  EXPECT_EQ(image.pixelColor(25, 400), QColor(40, 40, 45));
}

TEST_F(Program, AScreenshotIntoAMissingFolderEndsWithOne)
{
  const QString picture = path("missing/window.png");
  const Result result = run({"--screenshot", picture, "--delay", "0"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(reportsUnsavedScreenshot(result.err, picture)) << result.err.toStdString();
  EXPECT_FALSE(QFile::exists(picture));
}

TEST_F(Program, ATreeFileOpensInTheEditor)
{
  const QString picture = path("window.png");
  const QString file = QString(qgetenv("VIRELLE_TEST_DATA")) + "/data_controller/patrol.xml";
  const Result result = run({"--file", file, "--screenshot", picture, "--delay", "0"});
  EXPECT_EQ(result.exit_code, 0) << result.err.toStdString();
  // A file that did not load would have been reported in a message box.
  EXPECT_FALSE(result.err.contains("[headless]")) << result.err.toStdString();
  // The Editor's button has the look of the current mode: a green left edge.
  EXPECT_EQ(QImage(picture).pixelColor(2, 25), QColor(0, 128, 0));
}

// The messages about a file named on the command line come once the main
// window is up, so that their boxes stand over it.
TEST_F(Program, MessagesAboutTheFileToOpenComeAfterTheWindowIsShown)
{
  const QString log = path("broken.fbl");
  QFile file(log);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a log");
  file.close();
  const Result result = run({"--file", log, "--screenshot", path("window.png"), "--delay", "0"});
  const qsizetype shown = result.err.indexOf("[STARTUP] Window shown");
  const qsizetype warned = result.err.indexOf("[headless]");
  ASSERT_GE(shown, 0) << result.err.toStdString();
  ASSERT_GE(warned, 0) << result.err.toStdString();
  EXPECT_GT(warned, shown) << result.err.toStdString();
}

TEST_F(Program, AnUnknownOptionEndsWithTheParsersError)
{
  const Result result = run({"--nosplash", "--bogus"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(result.err.contains("Unknown option 'bogus'.")) << result.err.toStdString();
  EXPECT_FALSE(result.err.contains("[STARTUP]"));
}

TEST_F(Program, HelpAndVersionRequestsAreAnsweredWithoutADisplay)
{
  // a platform that needs a display, and none to connect to
  _child.environment().insert("QT_QPA_PLATFORM", "xcb");
  _child.environment().remove("DISPLAY");
  _child.environment().remove("WAYLAND_DISPLAY");
  struct Case
  {
    QStringList arguments;
    int exitCode;
    QString out;
    QString err;
  };
  // The program has no version option: the parser says so.
  for (const Case& c : {Case{{"--help"}, 0, "Virelle 2. The Arborix IDE", ""},
                        Case{{"--nosplash", "-h"}, 0, "--screenshot <output_path>", ""},
                        Case{{"--version"}, 1, "", "Unknown option 'version'."}}) {
    const Result result = run(c.arguments);
    EXPECT_EQ(result.exit_code, c.exitCode) << result.err.toStdString();
    EXPECT_TRUE(result.out.contains(c.out)) << result.out.toStdString();
    EXPECT_TRUE(result.err.contains(c.err)) << result.err.toStdString();
    EXPECT_FALSE(result.err.contains("[STARTUP]")) << result.err.toStdString();
  }
}

TEST_F(Program, MessagesOfTheApplicationsStartReachTheOneLogFile)
{
  // Qt warns about this while the application object is made
  QDir home(QFileInfo(_child.logFile()).absolutePath() + "/../../..");
  ASSERT_TRUE(home.mkpath("runtime"));
  QFile::setPermissions(home.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                      QFile::ReadGroup | QFile::ExeGroup);
  _child.environment().insert("XDG_RUNTIME_DIR", home.filePath("runtime"));

  const Result result = run({"--screenshot", path("window.png"), "--delay", "0"});
  EXPECT_EQ(result.exit_code, 0) << result.err.toStdString();
  ASSERT_TRUE(result.err.contains("wrong permissions on runtime directory")) << result.err.toStdString();

  QStringList logs;
  for (QDirIterator it(home.path(), {"*.log"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    logs << QFileInfo(it.next()).canonicalFilePath();
  }
  EXPECT_EQ(logs, QStringList{QFileInfo(_child.logFile()).canonicalFilePath()});
  QFile log(_child.logFile());
  ASSERT_TRUE(log.open(QFile::ReadOnly));
  const QString text = QString::fromUtf8(log.readAll());
  EXPECT_TRUE(text.contains("wrong permissions on runtime directory")) << text.toStdString();
  EXPECT_TRUE(text.contains("[STARTUP] Creating MainWindow...")) << text.toStdString();
}

}  // namespace
