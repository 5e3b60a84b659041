#include "graph_snapshot.h"

#include <QJsonArray>

namespace {

BtGraphics::NodeId jsonNodeId(const QJsonValue& value, qint64 fallback)
{
  return static_cast<BtGraphics::NodeId>(value.toInteger(fallback));
}

const std::string& portValue(const virelle::NodeInstance& instance, size_t i)
{
  static const std::string none;
  return i < instance.port_values.size() ? instance.port_values[i] : none;
}

}  // namespace

GraphSnapshot::FaceData::FaceData(const virelle::NodeInstance& instance)
  : name(instance.instance_name), attributes(instance.attributes)
{
  const auto& models = instance.model->ports;
  ports.reserve(models.size());
  for (size_t i = 0; i < models.size(); ++i) {
    ports.emplace_back(models[i].name, portValue(instance, i));
  }
}

bool GraphSnapshot::FaceData::heldBy(const virelle::NodeInstance& instance) const
{
  const auto& models = instance.model->ports;
  if (name != instance.instance_name || attributes != instance.attributes || ports.size() != models.size()) {
    return false;
  }
  for (size_t i = 0; i < models.size(); ++i) {
    if (ports[i].first != models[i].name || ports[i].second != portValue(instance, i)) {
      return false;
    }
  }
  return true;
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

GraphSnapshot::GraphSnapshot(QJsonDocument json, std::vector<Node> nodes)
  : _json(std::move(json)), _nodes(std::move(nodes))
{
  index();
}

void GraphSnapshot::index()
{
  for (const auto& value : _json.object().value("connections").toArray()) {
    _connections.push_back(readConnection(value.toObject()));
  }
  std::vector<Node> unique;
  unique.reserve(_nodes.size());
  _byId.reserve(_nodes.size());
  for (Node& node : _nodes) {
    if (_byId.try_emplace(node.id, unique.size()).second) {
      unique.push_back(std::move(node));
    }
  }
  _nodes = std::move(unique);
}

const GraphSnapshot::Node* GraphSnapshot::find(NodeId id) const
{
  const auto it = _byId.find(id);
  return it == _byId.end() ? nullptr : &_nodes[it->second];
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
