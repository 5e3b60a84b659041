#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "utils/shell_child_support.h"

// Runs a program of the shell (the program itself or a test stand-in) in the
// home and XDG folders of a shell child, with a folder for its output files.
class ProgramRun : public ::testing::Test
{
protected:
  using Result = ShellChild::Result;

  Result run(const QString& program, const QStringList& arguments)
  {
    Result result = _child.run(program, arguments);
    EXPECT_EQ(result.status, QProcess::NormalExit) << result.err.toStdString();
    return result;
  }

  QString path(const QString& name) const { return _output.filePath(name); }

  // The information lines of a run, without their level and date.
  static QStringList infoLines(const QString& err)
  {
    static const QRegularExpression prefix("^Info: .*? - ");
    QStringList lines;
    for (const QString& line : err.split('\n')) {
      if (line.startsWith("Info: ") && !line.contains("loaded ")) {
        lines << QString(line).remove(prefix);
      }
    }
    return lines;
  }

  // Whether the run logged the critical message that `picture` could not be saved.
  static bool reportsUnsavedScreenshot(const QString& err, const QString& picture)
  {
    return QRegularExpression(QString("\nCritical: .* - Failed to save screenshot: \"%1\"\n")
                                  .arg(QRegularExpression::escape(picture)))
        .match(err)
        .hasMatch();
  }

  static QStringList startupLines(const QString& picture)
  {
    return {"[STARTUP] Registering plugins...",
            "[STARTUP] Plugins registered",
            "[STARTUP] Creating MainWindow...",
            "[STARTUP] MainWindow created",
            "[STARTUP] Window shown, entering event loop...",
            QString("Screenshot saved: \"%1\"").arg(picture)};
  }

  ShellChild _child;

private:
  QTemporaryDir _output;
};
