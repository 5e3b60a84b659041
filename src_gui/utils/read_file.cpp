/*
 * Refuses a path by type and size before opening it, then reads in pieces of 1 MiB and checks the
 * limit again on what really arrives. Each failure becomes an error text built by one helper.
 */
#include "utils/read_file.h"

#include <QFile>
#include <QFileInfo>

namespace {

std::unexpected<std::string> Failed(const QString& path, const QString& reason)
{
  return virelle::Unexpected(QString("Cannot read the file %1:\n%2").arg(path, reason).toStdString());
}

}  // namespace

virelle::Expected<QByteArray> ReadWholeFile(const QString& path, qint64 maxBytes)
{
  // A missing path passes both tests below, with size 0, and fails at open(), which supplies the
  // reason.
  const QFileInfo info(path);
  if (info.exists() && !info.isFile()) {
    return Failed(path, "It is not a regular file.");
  }
  const QString tooLarge = QString("It is larger than %1 MiB.").arg(maxBytes / (1024 * 1024));
  if (info.size() > maxBytes) {
    return Failed(path, tooLarge);
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return Failed(path, file.errorString());
  }
  // Read in pieces: the file may have grown since it was looked at.
  QByteArray data;
  data.reserve(info.size());
  while (!file.atEnd()) {
    const QByteArray piece = file.read(1024 * 1024);
    if (piece.isEmpty() && file.error() != QFileDevice::NoError) {
      return Failed(path, file.errorString());
    }
    if (piece.isEmpty()) {
      break;
    }
    // Tested before the append, so `data` never grows past the limit.
    if (data.size() + piece.size() > maxBytes) {
      return Failed(path, tooLarge);
    }
    data += piece;
  }
  return data;
}
