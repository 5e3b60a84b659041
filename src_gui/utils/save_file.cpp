#include "utils/save_file.h"

#include <QSaveFile>

namespace {

std::unexpected<std::string> Failed(const QString& path, const QString& reason)
{
  return virelle::Unexpected(QString("Cannot write the file %1:\n%2").arg(path, reason).toStdString());
}

}  // namespace

virelle::Valid WriteWholeFile(const QString& path, const QByteArray& data)
{
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    return Failed(path, file.errorString());
  }
  // A short file stays in the buffer until the flush, where a full disk shows
  // first; commit() would still rename it over the original.
  if (file.write(data) != data.size() || !file.flush()) {
    const QString reason = file.errorString();
    file.cancelWriting();
    return Failed(path, reason);
  }
  if (!file.commit()) {
    return Failed(path, file.errorString());
  }
  return {};
}
