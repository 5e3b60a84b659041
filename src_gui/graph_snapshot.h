#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointF>
#include <QString>

#include <bt_graphics/BtTypes.h>
#include <virelle/bt_types.h>
#include <virelle/node_instance.h>
#include <virelle/node_model.h>

// One state of a tab's graph in the undo history: the scene JSON, and an
// index of its nodes and connections. A restore reads the index; it reads the
// JSON only for the nodes it rebuilds or refills.
//
// Taken from the graph, the index also holds a digest of each node's face
// data, so that a restore tells the nodes that still hold it from the others
// without building their state. Read from JSON alone it lacks that.
class GraphSnapshot
{
public:
  using Ptr = std::shared_ptr<const GraphSnapshot>;
  using NodeId = BtGraphics::NodeId;
  using ConnectionId = BtGraphics::ConnectionId;

  // The node's fields a restore sets on a node it keeps.
  struct Node
  {
    NodeId id = 0;
    qsizetype index = 0;  // in the JSON's "nodes"
    virelle::UID uid = 0;
    BT::NodeStatus status = BT::NodeStatus::IDLE;
    QString fullName;
    QPointF position;
    std::optional<uint64_t> faceDigest;
    // Taken from the graph: the model the node had, kept alive so that a
    // later model is never taken for it.
    virelle::NodeModel::Ptr model;

    // Whether the node object written for `other` is the one written for
    // this node: the same fields, model and face digest.
    bool sameData(const Node& other) const;
  };

  // What a face saves of its node (GraphNodeFace::saveState): the name, the
  // attributes and the port values by port name, folded into 64 bits. A node
  // whose digest is the one taken is taken to hold that data still.
  static uint64_t FaceDigest(const virelle::NodeInstance& instance);

  // The index read from the JSON; the first object of an id counts.
  explicit GraphSnapshot(QJsonDocument json);
  // `nodes` in the order of the JSON's "nodes"; the connections are read
  // from the JSON. `writtenBytes`: the estimate of the JSON's parts written
  // for this snapshot, not shared with another.
  GraphSnapshot(QJsonDocument json, std::vector<Node> nodes, size_t writtenBytes);

  // About how many bytes the JSON value holds.
  static size_t JsonBytes(const QJsonValue& value);
  // About how many bytes the snapshot holds apart from what it shares: its
  // index and the JSON written for it (the index alone when read from JSON).
  size_t bytes() const { return _bytes; }

  const QJsonDocument& json() const { return _json; }
  const std::vector<Node>& nodes() const { return _nodes; }
  const std::vector<ConnectionId>& connections() const { return _connections; }
  // nullptr for an id the snapshot lacks.
  const Node* find(NodeId id) const;
  QJsonObject nodeJson(const Node& node) const;

  static QPointF readPoint(const QJsonValue& value);
  // Node fields as a scene JSON writes them.
  static Node readNode(const QJsonObject& nodeJson, qsizetype index);
  // The child end of a connection object; older writers used "intNodeId".
  static ConnectionId readConnection(const QJsonObject& connJson);

  bool operator==(const GraphSnapshot& other) const { return _json == other._json; }

private:
  void index();

  QJsonDocument _json;
  std::vector<Node> _nodes;
  std::vector<uint32_t> _byId;  // positions in _nodes, by node id
  std::vector<ConnectionId> _connections;
  size_t _bytes = 0;
};
