#include "btlog_writer.h"

#include <algorithm>

#include <QDir>

#include <virelle/little_endian.h>

namespace {

std::unexpected<std::string> Failed(const char* what, const QString& path, const QString& reason)
{
  return virelle::Unexpected(QString("%1: %2: %3").arg(what, QDir::toNativeSeparators(path), reason).toStdString());
}

}  // namespace

virelle::Valid BtlogWriter::startLogging(QString filepath, QString xml_tree_definition, QString first_timestamp)
{
  if (_log_file.isOpen()) {
    _log_file.close();
  }
  _write_error.clear();
  _log_file.setFileName(filepath);
  if (!_log_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    return Failed("Can't open file in write mode", filepath, _log_file.errorString());
  }

  static constexpr char Magic[] = "ARBRX4-FileLogger2";
  constexpr qsizetype MagicSize = sizeof(Magic) - 1;
  // UTF-8 whatever the locale: the reader cannot know the writer's locale.
  const QByteArray xml = xml_tree_definition.toUtf8();
  QByteArray header(MagicSize + 1 + 4 + xml.size() + 8, Qt::Uninitialized);
  char* out = header.data();
  std::copy_n(Magic, MagicSize, out);
  out[MagicSize] = 1;  // protocol
  virelle::WriteLittleEndian(out + MagicSize + 1, uint32_t(xml.size()), 4);
  std::copy_n(xml.constData(), xml.size(), out + MagicSize + 5);
  bool ok = false;
  const qint64 first_time = first_timestamp.toLongLong(&ok);
  virelle::WriteLittleEndian(out + MagicSize + 5 + xml.size(), uint64_t(ok ? first_time : 0), 8);

  // Flushed at once, so that a full disk fails the start, not the recording.
  if (_log_file.write(header) != header.size() || !_log_file.flush()) {
    const QString reason = _log_file.errorString();
    _log_file.close();
    return Failed("Can't write file", filepath, reason);
  }
  return {};
}

void BtlogWriter::appendTransition(Microseconds timestamp, BT::NodeStatus status, uint16_t node_uid)
{
  if (!_log_file.isOpen()) {
    return;
  }
  char record[9];
  virelle::WriteLittleEndian(record, uint64_t(timestamp.count()), 6);
  virelle::WriteLittleEndian(record + 6, node_uid, 2);
  record[8] = char(status);
  if (_log_file.write(record, sizeof(record)) != qint64(sizeof(record)) && _write_error.isEmpty()) {
    _write_error = _log_file.errorString();
  }
}

virelle::Valid BtlogWriter::stopLogging()
{
  if (!_log_file.isOpen()) {
    return {};
  }
  _log_file.close();  // flushes; a failed flush or close leaves its error
  QString reason = _write_error;
  if (reason.isEmpty() && _log_file.error() != QFileDevice::NoError) {
    reason = _log_file.errorString();
  }
  _write_error.clear();
  if (!reason.isEmpty()) {
    return Failed("Can't write file", _log_file.fileName(), reason);
  }
  return {};
}
