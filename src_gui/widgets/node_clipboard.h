#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include <QJsonObject>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <virelle/node_instance.h>

class QMimeData;

// The clipboard form of nodes copied from a tree tab, and the offsets that
// keep repeated off-canvas pastes of one entry from stacking on each other.
//
// The form: "nodedata" (the graph snapshot as indented JSON, UTF-8), "uid" (a
// fresh UUID per copy, with braces), "source" (absolute file path, "/", tree
// name) and a plain text naming the first node for other programs.
class NodeClipboard
{
public:
  // Each further off-canvas paste of one entry moves this much further.
  static constexpr double kPasteStep = 50.0;

  // "nodedata", "uid" and "source"; no plain text.
  static std::unique_ptr<QMimeData> mimeData(const QJsonObject& snapshot, const QString& source);
  // The instance name, followed by " [model]" when it differs from the model's name.
  static QString plainText(const virelle::NodeInstance& node);
  // Empty without "nodedata"; text that is no JSON object gives an empty object.
  static std::optional<QJsonObject> snapshot(const QMimeData* data);

  // The offset for pasting `data` off the canvas into the tree with key
  // `destination`, kept for the next paste: (0, 0) for an entry new here, or
  // one step when it was copied from this very tree; one step more for each
  // further paste of the same entry.
  QSizeF nextPasteOffset(const QMimeData* data, const QString& destination);

private:
  std::unordered_map<std::string, std::pair<QUuid, QSizeF>> _pasteOffset;
};
