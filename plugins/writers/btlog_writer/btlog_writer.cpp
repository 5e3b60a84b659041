#include "btlog_writer.h"

#include <algorithm>

#include <QDir>

#include <virelle/little_endian.h>

namespace {

constexpr qsizetype kRecordSize = 9;
// Records gathered before one write: few system calls, and a failure shows
// within a few thousand transitions.
constexpr qsizetype kBufferSize = 1820 * kRecordSize;

std::unexpected<std::string> Failed(const char* what, const QString& path, const QString& reason)
{
  return virelle::Unexpected(QString("%1: %2: %3").arg(what, QDir::toNativeSeparators(path), reason).toStdString());
}

}  // namespace

virelle::Valid BtlogWriter::startLogging(QString filepath, QString xml_tree_definition, QString first_timestamp)
{
  if (_log_file.isOpen()) {
    (void)stopLogging();
  }
  _log_file.setFileName(filepath);
  // The writer buffers whole records itself, so that it knows how much of a
  // failed write reached the file.
  if (!_log_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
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

  // Written at once, so that a full disk fails the start, not the recording.
  if (_log_file.write(header) != header.size()) {
    const QString reason = _log_file.errorString();
    _log_file.close();
    return Failed("Can't write file", filepath, reason);
  }
  return {};
}

virelle::Valid BtlogWriter::appendTransition(Microseconds timestamp, BT::NodeStatus status, uint16_t node_uid)
{
  if (!_log_file.isOpen()) {
    return {};
  }
  if (!_write_error.isEmpty()) {
    return Failed("Can't write file", _log_file.fileName(), _write_error);
  }
  char record[kRecordSize];
  virelle::WriteLittleEndian(record, uint64_t(timestamp.count()), 6);
  virelle::WriteLittleEndian(record + 6, node_uid, 2);
  record[8] = char(status);
  _buffer.append(record, kRecordSize);
  return _buffer.size() < kBufferSize ? virelle::Valid() : writeBuffer();
}

virelle::Valid BtlogWriter::writeBuffer()
{
  const qint64 before = _log_file.pos();
  qint64 written = 0;
  while (written < _buffer.size()) {
    const qint64 count = _log_file.write(_buffer.constData() + written, _buffer.size() - written);
    if (count <= 0) {
      break;
    }
    written += count;
  }
  const bool whole = written == _buffer.size();
  _buffer.clear();
  if (whole) {
    return {};
  }
  // A write that ran short of room took what fitted; the next one tells why.
  _write_error = _log_file.errorString();
  (void)_log_file.resize(before + written - written % kRecordSize);
  return Failed("Can't write file", _log_file.fileName(), _write_error);
}

virelle::Valid BtlogWriter::stopLogging()
{
  if (!_log_file.isOpen()) {
    return {};
  }
  virelle::Valid written = _write_error.isEmpty() ? writeBuffer()
                                                  : Failed("Can't write file", _log_file.fileName(), _write_error);
  _log_file.close();
  if (written && _log_file.error() != QFileDevice::NoError) {
    written = Failed("Can't write file", _log_file.fileName(), _log_file.errorString());
  }
  _write_error.clear();
  return written;
}
