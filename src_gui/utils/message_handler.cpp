/*
 * Formats each Qt message once and sends the same line to the log file and to standard error, the
 * file being skipped for debug messages.
 */
#include "utils/message_handler.h"

#include <cstdio>
#include <cstdlib>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

// The log line of a message; debug messages carry no prefix.
QString LogLine(QtMsgType type, const QString& message)
{
  const char* pattern = nullptr;
  switch (type) {
    case QtDebugMsg:
      return message;
    case QtInfoMsg:
      pattern = "Info: %1 - %2";
      break;
    case QtWarningMsg:
      pattern = "Warning: %1 - %2";
      break;
    case QtCriticalMsg:
      pattern = "Critical: %1 - %2";
      break;
    case QtFatalMsg:
      pattern = "Fatal: %1 - %2";
      break;
  }
  // The two-argument arg() replaces both markers in one pass, so a "%1" inside the message text
  // stays as it is.
  return QString(pattern).arg(QDateTime::currentDateTime().toString(Qt::TextDate), message);
}

void AppendToLogFile(const QByteArray& line)
{
  // Looked up for every message, because the location depends on the application's name, which may
  // be set after the handler is installed.
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
  QDir().mkpath(folder);
  QFile file(folder + "/virelle2.log");
  // If the file cannot be opened the line is dropped here, but it still reaches standard error.
  if (file.open(QFile::WriteOnly | QFile::Append)) {
    file.write(line);
    file.write("\n");
  }
}

}  // namespace

void debugHandler(QtMsgType type, const QMessageLogContext& /*context*/, const QString& message)
{
  const QByteArray line = LogLine(type, message).toUtf8();
  if (type != QtDebugMsg) {
    AppendToLogFile(line);
  }
  std::fprintf(stderr, "%s\n", line.constData());
  if (type == QtFatalMsg) {
    // Comes last so that the fatal line is written to both places before the process ends.
    std::abort();
  }
}
