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

  const QByteArray bytes = file.readAll();
  auto log = virelle::ReadFlatLog({bytes.constData(), static_cast<size_t>(bytes.size())});
  if (!log) {
    return virelle::Unexpected(log.error());
  }
  _tree_xml = QByteArray::fromStdString(log->tree_xml);
  *_log_info->node_uids = std::move(log->node_uids);
  _log_info->transitions = std::move(log->transitions);
  return {};
}
