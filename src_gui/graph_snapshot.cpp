/*
 * Holds a scene's JSON together with a searchable index of its nodes and connections. Both
 * constructors end in index(), which reads the connections, drops repeated node ids and sorts
 * positions for the binary search in find. A node found that way leads back to its JSON object
 * through Node::index, and the static read functions turn JSON into fields, giving defaults for
 * missing values.
 */
#include "graph_snapshot.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <unordered_set>

#include <QJsonArray>

#include <virelle/hash.h>

namespace {

BtGraphics::NodeId jsonNodeId(const QJsonValue& value, qint64 fallback)
{
  return static_cast<BtGraphics::NodeId>(value.toInteger(fallback));
}

}  // namespace

uint64_t GraphSnapshot::FaceDigest(const virelle::NodeInstance& instance)
{
  uint64_t seed = 0;
  // The counts are folded in along with the contents, so that text moving between the attributes
  // and the ports changes the sequence that is hashed.
  virelle::HashCombine(seed, instance.instance_name, instance.attributes.size());
  for (const auto& [attribute, text] : instance.attributes) {
    virelle::HashCombine(seed, attribute, text);
  }
  const auto& models = instance.model->ports;
  virelle::HashCombine(seed, models.size());
  static const std::string none;
  for (size_t i = 0; i < models.size(); ++i) {
    // A port without a stored value is hashed as an empty text, which keeps the access in range
    // when there are fewer values than ports.
    virelle::HashCombine(seed, models[i].name, i < instance.port_values.size() ? instance.port_values[i] : none);
  }
  return seed;
}

bool GraphSnapshot::Node::sameData(const Node& other) const
{
  // A node without a digest or a model never matches, not even itself, since its face data cannot
  // be compared from the index alone.
  return faceDigest && model && id == other.id && uid == other.uid && status == other.status &&
         fullName == other.fullName && position == other.position && model == other.model &&
         faceDigest == other.faceDigest;
}

GraphSnapshot::GraphSnapshot(QJsonDocument json) : _json(std::move(json))
{
  const QJsonArray nodes = _json.object().value("nodes").toArray();
  _nodes.reserve(static_cast<size_t>(nodes.size()));
  for (qsizetype i = 0; i < nodes.size(); ++i) {
    _nodes.push_back(readNode(nodes.at(i).toObject(), i));
  }
  index();
}

GraphSnapshot::GraphSnapshot(QJsonDocument json, std::vector<Node> nodes, size_t writtenBytes)
  : _json(std::move(json)), _nodes(std::move(nodes))
{
  // index() assigns _bytes rather than adding to it, so the JSON's share has to be added after
  // this call.
  index();
  // the arrays of the scene object are its own
  _bytes += writtenBytes + sizeof(QJsonValue) * static_cast<size_t>(_nodes.size() + 8);
}

size_t GraphSnapshot::JsonBytes(const QJsonValue& value)
{
  // an element of its container, and what it points to
  size_t bytes = 2 * sizeof(QJsonValue);
  if (value.isString()) {
    bytes += static_cast<size_t>(value.toString().size()) * sizeof(QChar);
  } else if (value.isArray()) {
    for (const auto& item : value.toArray()) {
      bytes += JsonBytes(item);
    }
  } else if (value.isObject()) {
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
      bytes += static_cast<size_t>(it.key().size()) * sizeof(QChar) + JsonBytes(it.value());
    }
  }
  return bytes;
}

void GraphSnapshot::index()
{
  for (const auto& value : _json.object().value("connections").toArray()) {
    _connections.push_back(readConnection(value.toObject()));
  }
  // the first object of an id counts
  std::unordered_set<NodeId> seen;
  seen.reserve(_nodes.size());
  std::vector<Node> unique;
  unique.reserve(_nodes.size());
  for (Node& node : _nodes) {
    if (seen.insert(node.id).second) {
      unique.push_back(std::move(node));
    }
  }
  // Positions in _nodes may now differ from those in the JSON array, but each node keeps its
  // original `index`. _byId is built only after this, as it refers to the reduced list.
  _nodes = std::move(unique);
  _byId.resize(_nodes.size());
  std::iota(_byId.begin(), _byId.end(), 0U);
  std::ranges::sort(_byId, {}, [this](uint32_t i) { return _nodes[i].id; });
  _bytes = sizeof(GraphSnapshot) + _nodes.capacity() * sizeof(Node) + _byId.capacity() * sizeof(uint32_t) +
           _connections.capacity() * sizeof(ConnectionId);
}

const GraphSnapshot::Node* GraphSnapshot::find(NodeId id) const
{
  const auto it = std::ranges::lower_bound(_byId, id, {}, [this](uint32_t i) { return _nodes[i].id; });
  // lower_bound gives the first id not below the one sought, so the id itself must still be
  // compared.
  return it == _byId.end() || _nodes[*it].id != id ? nullptr : &_nodes[*it];
}

QJsonObject GraphSnapshot::nodeJson(const Node& node) const
{
  return _json.object().value("nodes").toArray().at(node.index).toObject();
}

QPointF GraphSnapshot::readPoint(const QJsonValue& value)
{
  const QJsonObject obj = value.toObject();
  return QPointF(obj.value("x").toDouble(0), obj.value("y").toDouble(0));
}

GraphSnapshot::Node GraphSnapshot::readNode(const QJsonObject& nodeJson, qsizetype index)
{
  Node node;
  node.id = jsonNodeId(nodeJson.value("id"), 0);
  node.index = index;
  // A node object without a uid reads as -1, which keeps it apart from a saved uid of 0.
  node.uid = static_cast<virelle::UID>(nodeJson.value("uid").toInteger(-1));
  node.status = static_cast<BT::NodeStatus>(nodeJson.value("status").toInt(0));
  node.fullName = nodeJson.value("fullName").toString();
  node.position = readPoint(nodeJson.value("position"));
  return node;
}

GraphSnapshot::ConnectionId GraphSnapshot::readConnection(const QJsonObject& connJson)
{
  const QJsonValue child = connJson.contains("inNodeId") ? connJson.value("inNodeId") : connJson.value("intNodeId");
  return {jsonNodeId(connJson.value("outNodeId"), -1), jsonNodeId(child, -1)};
}
