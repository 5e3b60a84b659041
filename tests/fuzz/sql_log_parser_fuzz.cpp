// Arbitrary bytes as a log database file through the SQLite log parser: the
// sessions, the session choice (the last one is taken, so that its lookup
// runs too) and the chosen session's transitions.
#include <cstddef>
#include <cstdint>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "fuzz_entry.h"
#include "sql_log_parser.h"

std::string FuzzInputError(const uint8_t* data, size_t size)
{
  static int argc = 1;
  static char name[] = "sql_log_parser_fuzz";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  static QTemporaryDir dir;
  static SqlLogParser parser;
  static const bool chooser = [] {
    parser.setSessionChooser([](const QStringList& labels) { return std::optional<QString>(labels.last()); });
    return true;
  }();
  (void)chooser;

  const QString path = dir.filePath("log.db3");
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size)) {
    return "cannot write the input to " + path.toStdString();
  }
  file.close();
  const auto parsed = parser.parse(path);
  if (!parsed) {
    return parsed.error();
  }
  const auto info = parser.getLogInfo();
  (void)info->firstTime();
  (void)info->totalDuration();
  return {};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  (void)FuzzInputError(data, size);
  return 0;
}
