/*
 * Checks what a child process leaves behind when it logs messages or crashes. A ShellChild is run
 * in a mode named by a string, and the test then compares its exit status, its standard error, and
 * the message log or crash log found at the paths the child object gives. The crash happens in the
 * child, so the test process survives to read the results. Runs through the same ShellChild share
 * these files, which the tests for appending and replacing rely on.
 */
#include <string_view>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include "shell_child_support.h"

namespace {

// A file that cannot be opened reads as empty text, so a missing log shows up as a failed
// comparison in the caller.
QString ReadFile(const QString& path)
{
  QFile file(path);
  return file.open(QFile::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Empty parts are dropped, so the final newline yields no extra entry; blank lines in a log
// therefore go unnoticed.
QStringList Lines(const QString& text)
{
  return text.split('\n', Qt::SkipEmptyParts);
}

// "<Level>: <Qt text date> - <text>", e.g. "Warning: Mon Dec 21 19:17:41 2026 - a warning".
QString LevelAndText(const QString& line)
{
  // Anchored at both ends, so the whole line must fit. The example above becomes "Warning|a
  // warning", which leaves out the date that differs on every run.
  static const QRegularExpression pattern(
      R"(^(Info|Warning|Critical|Fatal): \w{3} \w{3} \d{1,2} \d\d:\d\d:\d\d \d{4} - (.*)$)");
  const QRegularExpressionMatch match = pattern.match(line);
  // A line of another form gives an empty string, which callers keep as an entry, so stray output
  // breaks the comparison.
  return match.hasMatch() ? match.captured(1) + "|" + match.captured(2) : QString();
}

// Closes a report; counting it also tells how many reports a file holds.
const QString kDashes = "-----------------------------\n";

}  // namespace

TEST(MessageLog, DebugGoesToStandardErrorOnlyAndTheRestAlsoToTheLogFile)
{
  // One child serves both runs, so that the second finds the log file of the first.
  ShellChild child;
  for (int run = 0; run < 2; run++) {
    const ShellChild::Result result = child.run("log");
    ASSERT_EQ(result.status, QProcess::NormalExit) << result.err.toStdString();
    ASSERT_EQ(result.exit_code, 0);

    QStringList err;
    for (const QString& line : Lines(result.err)) {
      // The debug message is expected bare, without level or date; with a prefix it would turn
      // into an empty entry here.
      err << (line == "plain debug" ? line : LevelAndText(line));
    }
    EXPECT_EQ(err, QStringList({"plain debug", "Info|some info", "Warning|a warning", "Critical|a critical"}));
  }

  // Appended by every run, never truncated; the debug message never reaches it.
  QStringList logged;
  for (const QString& line : Lines(ReadFile(child.logFile()))) {
    logged << LevelAndText(line);
  }
  const QStringList once = {"Info|some info", "Warning|a warning", "Critical|a critical"};
  // Two runs of three messages give six entries, in the order of writing.
  EXPECT_EQ(logged, once + once);
}

TEST(CrashLog, ConfigurationCreatesTheCacheFolderAtOnce)
{
  ShellChild child;
  // Without this check, a folder that was already there would let the test pass.
  ASSERT_FALSE(QDir(child.cacheFolder()).exists());
  const ShellChild::Result result = child.run("configure");
  ASSERT_EQ(result.exit_code, 0) << result.err.toStdString();
  EXPECT_TRUE(QDir(child.cacheFolder()).exists());
  EXPECT_FALSE(QFile::exists(child.crashLog()));
}

TEST(CrashLog, ACrashWritesTheTraceAfterTheVersionHeader)
{
  ShellChild child;
  const ShellChild::Result result = child.run("segv");
  ASSERT_EQ(result.status, QProcess::CrashExit);

  EXPECT_TRUE(result.err.contains("Saving backlog in: " + child.crashLog())) << result.err.toStdString();
  EXPECT_TRUE(result.err.contains("CrashBySegmentationFault"));
  EXPECT_TRUE(result.err.contains("Segmentation fault"));

  const QString log = ReadFile(child.crashLog());
  EXPECT_TRUE(log.startsWith("version: 1.9.0\nStack trace (most recent call first):\n")) << log.toStdString();
  EXPECT_TRUE(log.endsWith("\n" + kDashes));
  // The faulting frame comes first and shows its source line.
  const qsizetype fault = log.indexOf("CrashBySegmentationFault");
  // indexOf() gives -1 for a missing text, and -1 would pass the "less than" check below.
  ASSERT_GE(fault, 0);
  // with debug information "in main [address]", without it "in main" ends the line
  EXPECT_LT(fault, log.indexOf(QRegularExpression(" in main( |$)", QRegularExpression::MultilineOption)));
  // A build without debug information knows no source lines.
  EXPECT_EQ(log.contains("*nowhere = 1;"), bool(VIRELLE_DEBUG_INFO)) << log.toStdString();
}

// Static destruction has begun when the crash comes: the report still goes
// under its own name into the cache folder, and nothing into the folder the
// process was started from.
TEST(CrashLog, ACrashWhileTheProcessEndsWritesItsReportToTheSetPath)
{
  ShellChild child;
  QTemporaryDir working;
  const ShellChild::Result result = child.run("segv-at-exit", working.path());
  ASSERT_EQ(result.status, QProcess::CrashExit);

  // The newline after the path requires the printed path to end there, with nothing appended to
  // the name.
  EXPECT_TRUE(result.err.contains("Saving backlog in: " + child.crashLog() + "\n")) << result.err.toStdString();
  const QString log = ReadFile(child.crashLog());
  EXPECT_TRUE(log.startsWith("version: 1.9.0\nStack trace (most recent call first):\n")) << log.toStdString();
  EXPECT_TRUE(log.contains("CrashBySegmentationFault"));
  EXPECT_TRUE(log.endsWith("\n" + kDashes));
  // Hidden files are listed too, so a report under any name in the working folder fails the test.
  EXPECT_EQ(QDir(working.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

TEST(CrashLog, ASecondCrashReplacesTheFirst)
{
  ShellChild child;
  ASSERT_EQ(child.run("segv").status, QProcess::CrashExit);
  ASSERT_EQ(child.run("abort").status, QProcess::CrashExit);

  const QString log = ReadFile(child.crashLog());
  // One header and one closing line show that the file was overwritten, not appended to.
  EXPECT_EQ(log.count("version: 1.9.0"), 1);
  EXPECT_EQ(log.count(kDashes), 1);
  EXPECT_TRUE(log.contains("CrashByAbort"));
  EXPECT_FALSE(log.contains("CrashBySegmentationFault"));
}

TEST(CrashLog, AFatalMessageIsLoggedAndLeavesACrashLog)
{
  ShellChild child;
  const ShellChild::Result result = child.run("fatal");
  ASSERT_EQ(result.status, QProcess::CrashExit);

  // value(0) gives an empty string for an empty list, so missing output fails the comparison
  // instead of reading out of range.
  EXPECT_EQ(LevelAndText(Lines(result.err).value(0)), "Fatal|fatal text");
  EXPECT_EQ(LevelAndText(Lines(ReadFile(child.logFile())).value(0)), "Fatal|fatal text");
  const QString log = ReadFile(child.crashLog());
  EXPECT_TRUE(log.startsWith("version: 1.9.0\n"));
  // The message handler's own frame is in the trace, so the trace was taken while the handler was
  // still running.
  EXPECT_TRUE(log.contains("debugHandler"));
}

TEST(CrashLog, FatalEndsThatAreNoSignalsLeaveACrashLogToo)
{
  struct Case
  {
    const char* mode;
    const char* frame;  // a frame the trace must show
  };
  for (const Case& c : {Case{"terminate", "std::terminate"}, Case{"bad-alloc-thread", "__cxa_throw"}}) {
    SCOPED_TRACE(c.mode);
#if defined(__SANITIZE_ADDRESS__)
    // the sanitizer's allocator ends the process itself when memory runs out
    if (std::string_view(c.mode) == "bad-alloc-thread") {
      continue;
    }
#endif
    // A new child for each case, so that a log left by the previous mode cannot satisfy the
    // checks.
    ShellChild child;
    ASSERT_EQ(child.run(c.mode).status, QProcess::CrashExit);
    const QString log = ReadFile(child.crashLog());
    // The expected text stops before the colon, leaving open what follows on that line.
    EXPECT_TRUE(log.startsWith("version: 1.9.0\nStack trace (most recent call first)")) << log.toStdString();
    EXPECT_TRUE(log.contains(c.frame)) << log.toStdString();
    EXPECT_TRUE(log.endsWith("\n" + kDashes));
  }
}

TEST(CrashLog, ACrashBeforeConfigurationOnlyPrintsTheTrace)
{
  ShellChild child;
  const ShellChild::Result result = child.run("segv-unconfigured");
  ASSERT_EQ(result.status, QProcess::CrashExit);
  EXPECT_TRUE(result.err.contains("CrashBySegmentationFault"));
  // The line ends right after the label because no path has been set yet; the trace still reaches
  // standard error.
  EXPECT_TRUE(result.err.contains("Saving backlog in: \n"));
  EXPECT_FALSE(QDir(child.cacheFolder()).exists());
}
