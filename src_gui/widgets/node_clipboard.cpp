/*
 * Packs copied nodes as MIME data, reads them back, and works out how far each paste is shifted.
 * mimeData() stamps every copy with a new UUID; nextPasteOffset() compares it with the one last
 * pasted into the same destination, so each call changes the stored offset and should happen once
 * per paste.
 */
#include "widgets/node_clipboard.h"

#include <QJsonDocument>
#include <QMimeData>

namespace {
constexpr auto kNodeDataMime = "nodedata";
constexpr auto kUidMime = "uid";
constexpr auto kSourceMime = "source";
}  // namespace

std::unique_ptr<QMimeData> NodeClipboard::mimeData(const QJsonObject& snapshot, const QString& source)
{
  auto data = std::make_unique<QMimeData>();
  data->setData(kNodeDataMime, QJsonDocument(snapshot).toJson(QJsonDocument::Indented));
  data->setData(kUidMime, QUuid::createUuid().toString(QUuid::WithBraces).toUtf8());
  data->setData(kSourceMime, source.toUtf8());
  return data;
}

QString NodeClipboard::plainText(const virelle::NodeInstance& node)
{
  const QString name = QString::fromStdString(node.instance_name);
  const QString model = QString::fromStdString(node.model->name);
  return name == model ? name : QString("%1 [%2]").arg(name, model);
}

std::optional<QJsonObject> NodeClipboard::snapshot(const QMimeData* data)
{
  if (!data || !data->hasFormat(kNodeDataMime)) {
    return std::nullopt;
  }
  // anything but an object (also text that is no JSON) pastes as an empty object
  return QJsonDocument::fromJson(data->data(kNodeDataMime)).object();
}

QSizeF NodeClipboard::nextPasteOffset(const QMimeData* data, const QString& destination)
{
  const QUuid uid = QUuid::fromString(QString::fromUtf8(data->data(kUidMime)));
  // QSizeF() is (-1, -1), not the zero offset of an entry new here
  auto& [last_uid, offset] =
      _pasteOffset.try_emplace(destination.toStdString(), QUuid(), QSizeF(0, 0)).first->second;
  // For an entry copied in this tree, successive calls give 50, 100 and 150 on both axes; for one
  // copied elsewhere they give 0, 50 and 100. A different UUID restarts the series for this
  // destination only.
  if (last_uid != uid) {
    last_uid = uid;
    const bool from_here = QString::fromUtf8(data->data(kSourceMime)) == destination;
    offset = from_here ? QSizeF(kPasteStep, kPasteStep) : QSizeF(0, 0);
  } else {
    offset += QSizeF(kPasteStep, kPasteStep);
  }
  return offset;
}
