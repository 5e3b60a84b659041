/*
 * Tests start-up at two levels. The first tests call the helpers for centring, screen choice,
 * splash wait and window placement directly, within the test's own application. The StartupRun
 * tests start a child program with command-line arguments and judge it by its exit code, its
 * output and the files it leaves behind. The order of start-up steps is read from the information
 * lines in the child's error output.
 */
#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSplashScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "program_run.h"
#include "startup.h"

namespace {

using namespace std::chrono_literals;

TEST(Startup, CentresARectangleOnAnAreaWithIntegerHalves)
{
  struct Case
  {
    QRect area;
    QRect rect;
    QPoint position;
  };
  // The position is the area's centre less the rectangle's own half, each cut to a whole pixel:
  // for 101 and 10 pixels 50 - 4 = 46, where half the difference would give 45. The rectangle's
  // own position does not count, and one larger than the area gets a negative offset.
  const std::vector<Case> cases = {
      {{0, 0, 1920, 1080}, {0, 0, 1600, 800}, {160, 140}},
      {{0, 0, 800, 600}, {0, 0, 1600, 800}, {-400, -100}},
      {{1920, 24, 1280, 1000}, {300, 300, 641, 361}, {2239, 343}},
      {{0, 0, 101, 101}, {0, 0, 10, 10}, {46, 46}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CenteredPosition(c.area, c.rect), c.position) << c.area.x() << "," << c.rect.width();
  }
}

TEST(Startup, APositionOnNoScreenFallsBackToThePrimaryScreen)
{
  QScreen* primary = QGuiApplication::primaryScreen();
  ASSERT_NE(primary, nullptr);
  EXPECT_EQ(ScreenAt(primary->geometry().center()), primary);
  EXPECT_EQ(ScreenAt({-100000, -100000}), primary);
}

TEST(Startup, TheSplashWaitEndsWithAClickOrWithItsTime)
{
  QPixmap image(40, 20);
  image.fill(Qt::darkGreen);
  QSplashScreen splash(image);
  splash.show();
  // The click must be queued before the wait, which blocks this function; the timer fires once the
  // wait processes events.
  QTimer::singleShot(0, &splash, [&splash] { QTest::mouseClick(&splash, Qt::LeftButton); });
  WaitForSplash(splash, 24h);  // returns only once the click has hidden it
  EXPECT_TRUE(splash.isHidden());

  // The click hid the splash, so it is shown again. A wait that ends by its time leaves it
  // visible, and hiding it is up to the caller.
  splash.show();
  WaitForSplash(splash, 0ms);
  EXPECT_TRUE(splash.isVisible());
}

TEST(Startup, TheMainWindowShowsNormalAtItsSizeCentredOnTheScreen)
{
  QScreen* screen = QGuiApplication::primaryScreen();
  QWidget window;
  // Starting maximized shows that placing the window also undoes that state, as its fixed size and
  // position would not hold otherwise.
  window.showMaximized();
  PlaceMainWindow(window, screen);
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.isMaximized());
  EXPECT_FALSE(window.isMinimized());
  EXPECT_EQ(window.size(), QSize(1600, 800));
  EXPECT_EQ(window.pos(), CenteredPosition(screen->availableGeometry(), QRect(0, 0, 1600, 800)));
}

// The program's start-up around a stand-in main window (test_startup_child).
class StartupRun : public ProgramRun
{
protected:
  // Hides the base class's run so that the tests pass only arguments and the program is always the
  // start-up child.
  Result run(const QStringList& arguments)
  {
    return ProgramRun::run(QString(VIRELLE_TEST_HELPERS) + "/test_startup_child", arguments);
  }
};

TEST_F(StartupRun, AScreenshotRunStartsInOrderSavesThePictureAndEndsWithZero)
{
  const QString picture = path("window.png");
  const Result result = run({"--screenshot", picture, "--delay", "0"});
  EXPECT_EQ(result.exit_code, 0) << result.err.toStdString();
  // The whole list is compared, so a missing, extra or misplaced step fails.
  EXPECT_EQ(infoLines(result.err), startupLines(picture));
  QFile file(picture);
  ASSERT_TRUE(file.open(QFile::ReadOnly));
  // The PNG signature is checked on its own because QImage can also detect a format from the
  // content, so loading alone would not prove the file type.
  EXPECT_EQ(file.read(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(QImage(picture).size(), QSize(1600, 800));
  // The program's own folders, and settings in an INI file (written by the
  // plug-in registration, which finds test writers next to the child).
  QFile log(_child.logFile());
  ASSERT_TRUE(log.open(QFile::ReadOnly));
  EXPECT_TRUE(log.readAll().contains("[STARTUP] Window shown, entering event loop..."));
  EXPECT_TRUE(QFileInfo(_child.cacheFolder()).isDir());
  EXPECT_TRUE(QFile::exists(_child.environment().value("XDG_CONFIG_HOME") + "/VedeviraZidadera/Virelle2.ini"));
}

TEST_F(StartupRun, AScreenshotThatCannotBeSavedEndsWithOne)
{
  // Two ways to fail: a folder that does not exist, and a suffix no image writer handles. Neither
  // may leave a file.
  for (const QString& picture : {path("missing/window.png"), path("window.unknownformat")}) {
    const Result result = run({"--screenshot", picture, "--delay", "0"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(reportsUnsavedScreenshot(result.err, picture)) << result.err.toStdString();
    EXPECT_FALSE(QFile::exists(picture));
  }
}

TEST_F(StartupRun, AFileGoesToTheModeOfItsSuffixOnceTheWindowAndRecorderAreMade)
{
  const QString recording = path("events.json");
  // The mixed case of the suffixes shows that case is ignored. An unknown suffix switches no mode,
  // but the file is still opened.
  const std::vector<std::pair<QString, QStringList>> cases = {
      {"tree.XML", {"switchMode Editor"}},
      {"run.Fbl", {"switchMode Log Replay"}},
      {"notes.txt", {}},
  };
  for (const auto& [file, switches] : cases) {
    const Result result =
        run({"--file", file, "--record", recording, "--screenshot", path("window.png"), "--delay", "0"});
    EXPECT_EQ(result.exit_code, 0);
    const QStringList expected = QStringList{"[STARTUP] MainWindow created",
                                             "[UIEventRecorder] Recording UI events to: " + recording} +
                                 switches +
                                 QStringList{"[STARTUP] Window shown, entering event loop...", "openFile " + file};
    const QStringList lines = infoLines(result.err);
    const qsizetype first = lines.indexOf(expected.first());
    ASSERT_GE(first, 0) << result.err.toStdString();
    // Comparing a run of adjacent lines shows that nothing is logged in between and that the file
    // is opened only after the window is shown.
    EXPECT_EQ(lines.mid(first, expected.size()), expected) << file.toStdString();
  }
}

TEST_F(StartupRun, TheParserAnswersHelpAndBadArgumentsItself)
{
  const Result help = run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(help.out.contains("Virelle 2. The Arborix IDE"));
  for (const char* option : {"-f, --file <path>", "--screenshot <output_path>", "--delay <milliseconds>",
                             "--nosplash", "--record <output_file>"}) {
    EXPECT_TRUE(help.out.contains(option)) << option;
  }

  const std::vector<std::pair<QStringList, QString>> cases = {
      {{"--bogus"}, "Unknown option 'bogus'."},
      {{"--nosplash", "--delay"}, "Missing value after '--delay'."},
  };
  for (const auto& [arguments, error] : cases) {
    const Result result = run(arguments);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.err.contains(error)) << result.err.toStdString();
    // No start-up line may appear: the parser ends the program before that work begins.
    EXPECT_FALSE(result.err.contains("[STARTUP]"));
  }
}

}  // namespace
