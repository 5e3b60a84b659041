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
  return WriteWholeFile(file, data);
}

virelle::Valid WriteWholeFile(QSaveFile& file, const QByteArray& data)
{
  const QString path = file.fileName();
  if (!file.open(QIODevice::WriteOnly)) {
    return Failed(path, file.errorString());
  }
  const auto cancel = [&] {
    const QString reason = file.errorString();
    file.cancelWriting();
    return Failed(path, reason);
  };
  // A device may take part of a write; the next one says why it takes no more.
  for (qsizetype written = 0; written < data.size();) {
    const qint64 taken = file.write(data.constData() + written, data.size() - written);
    if (taken <= 0) {
      return cancel();
    }
    written += taken;
  }
  // A short file stays in the buffer until the flush, where a full disk shows
  // first; commit() would still rename it over the original.
  if (!file.flush()) {
    return cancel();
  }
  if (!file.commit()) {
    return Failed(path, file.errorString());
  }
  return {};
}
