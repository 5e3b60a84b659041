#include "flat_log_parser.h"

#include <QFile>
#include <QFileInfo>

#include "flat_log_reader.h"

QStringList FlatLogParser::acceptingFileSuffix() const
{
  return {"fbl"};
}

QString FlatLogParser::name() const
{
  return "FlatLogParser";
}

bool FlatLogParser::isVersion3() const
{
  return true;
}

virelle::Valid FlatLogParser::parse(const QString& path)
{
  // Only regular files: a pipe or a device would block the read, or never end.
  QFile file(path);
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
    return virelle::Unexpected("Can't open file");
  }
  clear();
  _log_info->node_uids = std::make_shared<std::vector<uint16_t>>();

  // Read front to back in pieces: the sizes are checked before the records,
  // and no second copy of them is made.
  const auto read = [&file](char* into, size_t size) -> virelle::Valid {
    if (file.read(into, qint64(size)) != qint64(size)) {
      return virelle::Unexpected("Can't read the log file: " +
                                 (file.error() == QFileDevice::NoError ? std::string("it ended early")
                                                                       : file.errorString().toStdString()));
    }
    return {};
  };
  const auto progress = [this](uint64_t done, uint64_t total) { reportProgress(done, total); };
  auto log = virelle::ReadFlatLog(uint64_t(file.size()), read, progress);
  if (!log) {
    return virelle::Unexpected(log.error());
  }
  _tree_xml = QByteArray::fromStdString(log->tree_xml);
  *_log_info->node_uids = std::move(log->node_uids);
  _log_info->transitions = std::move(log->transitions);
  return {};
}
