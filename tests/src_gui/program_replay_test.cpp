// Logs named on the command line, opened by the program itself.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "flat_log_generator.h"
#include "program_run.h"
#include "sql_log_builder.h"

namespace {

// An X server of the test's own, on a display number it picks itself among
// the free ones; it ends with the object unless ended before.
class VirtualDisplay
{
public:
  VirtualDisplay()
  {
    _server.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1600x800x24", "-nolisten", "tcp"});
    // The number comes once the server takes connections.
    QDeadlineTimer deadline(30000);
    while (!_server.canReadLine() && _server.waitForReadyRead(int(deadline.remainingTime()))) {
    }
    if (_server.canReadLine()) {
      _name = ":" + QString::fromLatin1(_server.readLine()).trimmed();
    }
  }
  ~VirtualDisplay() { end(); }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // Empty when the server did not start.
  const QString& name() const { return _name; }
  QString error() { return _server.errorString() + "\n" + QString::fromLocal8Bit(_server.readAllStandardError()); }

  // As a logout ends it.
  void end()
  {
    if (_server.state() != QProcess::NotRunning) {
      _server.terminate();
      _server.waitForFinished(30000);
    }
  }

private:
  QProcess _server;
  QString _name;
};

class ProgramReplay : public ProgramRun
{
protected:
  Result open(const QString& log)
  {
    return ProgramRun::run(VIRELLE_PROGRAM, {"--file", log, "--screenshot", path("window.png"), "--delay", "0"});
  }

  static bool opened(const Result& result)
  {
    return result.exit_code == 0 && !result.err.contains("[headless]") &&
           result.err.contains("Total loading time:");
  }

  // A version-3 log, run.fbl, and an SQLite log of format 4, run.sqll.
  void writeLogs()
  {
    auto flat = flat_log_generator::Tree(20, 3);
    flat_log_generator::AddTransitions(flat, 300);
    ASSERT_TRUE(flat_log_generator::WriteFile(path("run.fbl").toStdString(), flat_log_generator::File(flat)));
    SqlLogBuilder sql(path("run.sqll"));
    ASSERT_TRUE(sql.createTables()) << sql.lastError();
    ASSERT_TRUE(sql.addSession(1, "2026-03-01T10:00:00",
                               QByteArray(R"(<root ARBRX_format="4"><BehaviorTree ID="Main">)"
                                          R"(<Sequence _uid="1"><AlwaysSuccess _uid="2"/></Sequence>)"
                                          R"(</BehaviorTree></root>)")))
        << sql.lastError();
    ASSERT_TRUE(sql.addTransitions(1, {{10, 1, 1}, {20, 2, 1}, {30, 2, 2}, {40, 1, 2}})) << sql.lastError();
  }
};

TEST_F(ProgramReplay, AFlatLogAndASqliteLogOpenInTheLogReplayMode)
{
  ASSERT_NO_FATAL_FAILURE(writeLogs());
  for (const char* log : {"run.fbl", "run.sqll"}) {
    const Result result = open(path(log));
    EXPECT_TRUE(opened(result)) << log << "\n" << result.err.toStdString();
    EXPECT_EQ(QImage(path("window.png")).size(), QSize(1600, 800)) << log;
  }
}

// The X server goes away under a log open in the program: Qt ends the
// process with exit() while the window and the plug-ins still stand. The
// program ends without a signal, so without a crash report, and writes
// nothing into the folder it was started from.
TEST_F(ProgramReplay, TheDisplayEndingUnderAnOpenLogEndsTheProgramWithoutACrash)
{
  ASSERT_NO_FATAL_FAILURE(writeLogs());
  struct Case
  {
    const char* log;
    int format;  // the one in force at start, the log's own: no question waits
  };
  for (const Case& c : {Case{"run.sqll", 4}, Case{"run.fbl", 3}}) {
    SCOPED_TRACE(c.log);
    QFile::remove(_child.crashLog());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(_child.settingsFile()).path()));
    QFile settings(_child.settingsFile());
    ASSERT_TRUE(settings.open(QFile::WriteOnly));
    settings.write("[General]\nVirelle%3A%3Aformat=" + QByteArray::number(c.format) + "\n");
    settings.close();
    VirtualDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << display.error().toStdString();
    QTemporaryDir working;
    QProcessEnvironment environment = _child.environment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("DISPLAY", display.name());
    environment.remove("XAUTHORITY");
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(working.path());
    program.setReadChannel(QProcess::StandardError);
    program.start(VIRELLE_PROGRAM, {"--file", path(c.log)});

    QString err;
    QDeadlineTimer deadline(60000);
    while (!err.contains("Total loading time:") && program.waitForReadyRead(int(deadline.remainingTime()))) {
      err += QString::fromUtf8(program.readAllStandardError());
    }
    ASSERT_TRUE(err.contains("Total loading time:")) << err.toStdString();

    display.end();
    ASSERT_TRUE(program.waitForFinished(60000));
    err += QString::fromUtf8(program.readAllStandardError());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_TRUE(err.contains("The X11 connection broke")) << err.toStdString();
    EXPECT_FALSE(err.contains("Saving backlog in:")) << err.toStdString();
    EXPECT_EQ(QDir(working.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    EXPECT_FALSE(QFile::exists(_child.crashLog()));
  }
}

TEST_F(ProgramReplay, ABrokenLogEndsWithTheParsersMessage)
{
  ASSERT_TRUE(flat_log_generator::WriteFile(path("broken.fbl").toStdString(),
                                            flat_log_generator::BrokenFile(flat_log_generator::Fault::ThreeBytes)));
  const Result result = open(path("broken.fbl"));
  EXPECT_EQ(result.exit_code, 0) << result.err.toStdString();
  EXPECT_TRUE(result.err.contains("[headless] \"Error loading File\"")) << result.err.toStdString();
  EXPECT_FALSE(result.err.contains("Total loading time:"));
}

}  // namespace
