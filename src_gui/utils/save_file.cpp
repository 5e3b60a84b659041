#include "utils/save_file.h"

#include <QSaveFile>

namespace {

std::unexpected<std::string> Failed(const QString& path, const QString& reason)
{
  return virelle::Unexpected(QString("Cannot write the file %1:\n%2").arg(path, reason).toStdString());
}

// Drops what was written, with the reason the file gave.
std::unexpected<std::string> Cancel(QSaveFile& file)
{
  const QString reason = file.errorString();
  file.cancelWriting();
  return Failed(file.fileName(), reason);
}

}  // namespace

virelle::Valid WriteWholeFile(const QString& path, const QByteArray& data)
{
  QSaveFile file(path);
  return WriteWholeFile(file, data);
}

virelle::Valid WriteWholeFile(QSaveFile& file, const QByteArray& data)
{
  if (auto opened = OpenToWrite(file); !opened) {
    return opened;
  }
  if (auto written = WritePart(file, data); !written) {
    return written;
  }
  return CommitFile(file);
}

virelle::Valid OpenToWrite(QSaveFile& file)
{
  if (!file.open(QIODevice::WriteOnly)) {
    return Failed(file.fileName(), file.errorString());
  }
  return {};
}

virelle::Valid WritePart(QSaveFile& file, const QByteArray& data)
{
  // A device may take part of a write; the next one says why it takes no more.
  for (qsizetype written = 0; written < data.size();) {
    const qint64 taken = file.write(data.constData() + written, data.size() - written);
    if (taken <= 0) {
      return Cancel(file);
    }
    written += taken;
  }
  return {};
}

virelle::Valid CommitFile(QSaveFile& file)
{
  // A short file stays in the buffer until the flush, where a full disk shows
  // first; commit() would still rename it over the original.
  if (!file.flush()) {
    return Cancel(file);
  }
  if (!file.commit()) {
    return Failed(file.fileName(), file.errorString());
  }
  return {};
}
