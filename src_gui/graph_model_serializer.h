#pragma once

#include <functional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointF>
#include <QSizeF>
#include <QVariant>

#include <memory>

#include <bt_graphics/BtTypes.h>
#include <virelle/node_model.h>

#include "graph_snapshot.h"
#include "undo_type.h"

class BehaviorTreeInstanceGraphModel;

// Writes the graph of one tab as a JSON scene object and reads it back: the
// undo snapshots, the clipboard body and the rebuild after a layout switch.
class GraphModelSerializer
{
public:
  using NodeId = BtGraphics::NodeId;
  using ConnectionId = BtGraphics::ConnectionId;

  // Backup model XML larger than this is refused when rebuilding a model.
  static constexpr qsizetype MaxModelBackupSize = 64 * 1024;

  explicit GraphModelSerializer(BehaviorTreeInstanceGraphModel& model);

  // Empty for an unknown id.
  QJsonObject saveNode(NodeId nodeId) const;
  QJsonObject saveConnection(const ConnectionId& connId) const;
  QJsonObject saveNodesAndConnections(const std::vector<NodeId>& nodes, const std::set<ConnectionId>& connections,
                                      bool keepRootSelection) const;
  QJsonDocument saveCurrentState() const;
  // The current state with its index, as the undo history keeps it.
  GraphSnapshot saveSnapshot() const;

  void loadConnection(const QJsonObject& connJson);
  // `transpose`: the position was saved in the other port layout.
  void loadNode(const QJsonObject& nodeJson, bool transpose = false);
  void loadNodesAndConnections(const QJsonObject& json);
  void loadState(const GraphSnapshot::Ptr& snapshot);

  // Fresh node ids and fresh uids for every node, positions moved by `offset`.
  void makeNewNodeIdsInScene(QJsonObject& sceneJson, const QSizeF& offset);
  void pasteNodes(QJsonObject& json, QSizeF offset);
  // Places the scene's base position on `position`.
  void pasteNodes(QJsonObject& json, QPointF position);

  void saveUndoState(UndoType type, QVariant data);

private:
  // Model texts by model, made once per save.
  using ModelBackups = std::unordered_map<const virelle::NodeModel*, QString>;
  QJsonObject saveNode(NodeId nodeId, ModelBackups& backups) const;
  // The scene of saveNodesAndConnections, with the i-th node's object from
  // `nodeJson` and, unless null, the "connections" value given.
  QJsonObject saveScene(const std::vector<NodeId>& nodes, const std::set<ConnectionId>& connections,
                        bool keepRootSelection, const QJsonValue* sameConnections,
                        const std::function<QJsonObject(size_t)>& nodeJson) const;
  // What a node kept in its place takes from the snapshot besides its data.
  void setNodeFields(const GraphSnapshot::Node& saved, bool transpose);
  // Whether a rebuild of the node from a snapshot naming that model would give it the model it has.
  bool keepsModel(NodeId nodeId, const std::string& modelName) const;

  BehaviorTreeInstanceGraphModel& _model;
};
