#include "graph_model_serializer.h"

#include <unordered_map>
#include <unordered_set>

#include <QDebug>
#include <QJsonArray>
#include <QLoggingCategory>

#include <bt_graphics/BtNodeItem.h>
#include <bt_graphics/BtSceneBatchGuard.h>
#include <virelle/checks.h>
#include <virelle/xml_parsing.h>
#include <virelle/xml_writer.h>

#include "behaviortreegraphmodel.h"
#include "flags_lock_helper.h"
#include "graph_node_face.h"
#include "project_data.h"
#include "undocommands.h"

using virelle::NodeInstance;
using virelle::NodeModel;

namespace {

QJsonObject pointJson(QPointF p)
{
  return QJsonObject{{"x", p.x()}, {"y", p.y()}};
}

QPointF jsonPoint(const QJsonValue& value)
{
  const QJsonObject obj = value.toObject();
  return QPointF(obj.value("x").toDouble(0), obj.value("y").toDouble(0));
}

BtGraphics::NodeId jsonNodeId(const QJsonValue& value, qint64 fallback)
{
  return static_cast<BtGraphics::NodeId>(value.toInteger(fallback));
}

// The child end of a connection object; older writers used "intNodeId".
QJsonValue childEnd(const QJsonObject& conn)
{
  return conn.contains("inNodeId") ? conn.value("inNodeId") : conn.value("intNodeId");
}

// Model XML may come from another program through the clipboard: only a
// bounded text whose names pass the usual checks is turned into a model.
virelle::Expected<NodeModel::Ptr> rebuildModel(const QString& backup)
{
  if (backup.size() > GraphModelSerializer::MaxModelBackupSize) {
    return virelle::Unexpected("the model description is too large");
  }
  auto model = virelle::ParseNodeModel(backup.toStdString());
  if (!model) {
    return model;
  }
  // (the parser already leaves out ports whose names fail their check)
  if (auto valid = virelle::CheckModelName((*model)->name); !valid) {
    return virelle::Unexpected(valid.error());
  }
  return model;
}

}  // namespace

GraphModelSerializer::GraphModelSerializer(BehaviorTreeInstanceGraphModel& model) : _model(model) {}

QJsonObject GraphModelSerializer::saveNode(NodeId nodeId) const
{
  ModelBackups backups;
  return saveNode(nodeId, backups);
}

QJsonObject GraphModelSerializer::saveNode(NodeId nodeId, ModelBackups& backups) const
{
  const auto* info = _model.getNodeInfo(nodeId);
  if (!info) {
    return {};
  }
  const NodeModel& model = *info->model();
  // nodes of one model share its text
  auto backup = backups.find(&model);
  if (backup == backups.end()) {
    const auto xml = virelle::PrintXML(model, true);
    backup = backups.emplace(&model, xml ? QString::fromStdString(*xml) : QString()).first;
  }
  QJsonObject json;
  json["id"] = static_cast<qint64>(nodeId);
  // Written for uid 0 too, so that it reads back as 0.
  json["uid"] = static_cast<qint32>(info->uid());
  json["status"] = static_cast<qint32>(info->instance->state);
  json["fullName"] = info->subtree_fullname;
  json["internal-data"] = info->face ? info->face->saveState() : QJsonObject();
  json["node-model"] = QString::fromStdString(model.name);
  json["node-model-backup"] = backup->second;
  json["position"] = pointJson(info->geometry_data.pos);
  return json;
}

QJsonObject GraphModelSerializer::saveConnection(const ConnectionId& connId) const
{
  return QJsonObject{{"outNodeId", static_cast<qint64>(connId.outNodeId)},
                     {"inNodeId", static_cast<qint64>(connId.inNodeId)}};
}

QJsonObject GraphModelSerializer::saveNodesAndConnections(const std::vector<NodeId>& nodes,
                                                          const std::set<ConnectionId>& connections,
                                                          bool keepRootSelection) const
{
  QJsonObject scene;
  std::unordered_set<NodeId> saved;
  saved.reserve(nodes.size() + 1);
  if (keepRootSelection) {
    saved.insert(_model._rootID);
    scene["root-position"] = pointJson(_model.nodePosition(_model._rootID));
  }
  const bool horizontal = _model._portLayout == BtGraphics::PortLayout::Horizontal;
  QPointF base(0, 0);
  QJsonArray nodes_json;
  ModelBackups backups;
  for (NodeId id : nodes) {
    const QPointF p = _model.nodePosition(id);
    nodes_json.append(saveNode(id, backups));
    saved.insert(id);
    if ((horizontal && p.x() < base.x()) || (!horizontal && p.y() < base.y()) || base == QPointF(0, 0)) {
      base = p;
    }
  }
  QJsonArray conns_json;
  for (const auto& conn : connections) {
    if (saved.contains(conn.outNodeId) && saved.contains(conn.inNodeId)) {
      conns_json.append(saveConnection(conn));
    }
  }
  scene["nodes"] = nodes_json;
  scene["connections"] = conns_json;
  scene["layout"] = static_cast<int>(_model._portLayout);
  scene["base-position"] = pointJson(base);
  return scene;
}

QJsonDocument GraphModelSerializer::saveCurrentState() const
{
  return QJsonDocument(saveNodesAndConnections(_model.thisTreeNodeIds(), _model.ConnectionIdsOrdered(), true));
}

void GraphModelSerializer::loadConnection(const QJsonObject& connJson)
{
  const NodeId child = jsonNodeId(childEnd(connJson), -1);
  const NodeId parent = jsonNodeId(connJson.value("outNodeId"), -1);
  _model.addConnection(ConnectionId{parent, child});
}

void GraphModelSerializer::loadNode(const QJsonObject& nodeJson, bool transpose, bool sameState)
{
  const NodeId id = jsonNodeId(nodeJson.value("id"), 0);
  const QJsonObject internal = nodeJson.value("internal-data").toObject();

  if (!_model.nodeExists(id)) {
    const auto tree = _model._instances->findTree(_model._loaded_tree, false);
    if (!tree) {
      return;
    }
    const auto library = _model.modelLibrary();
    const std::string model_name = nodeJson.value("node-model").toString().toStdString();
    NodeModel::Ptr model;
    if (library) {
      if (const auto it = library->find(model_name); it != library->end()) {
        model = it->second;
      }
    }
    if (!model) {
      auto rebuilt = rebuildModel(nodeJson.value("node-model-backup").toString());
      if (!rebuilt) {
        qWarning() << "Cannot rebuild the node model" << QString::fromStdString(model_name) << ":"
                   << QString::fromStdString(rebuilt.error());
        return;
      }
      model = *rebuilt;
      emit _model.nodeModelNeeded(*model);
    }
    if (model->type == BT::NodeType::SUBTREE) {
      model = virelle::createSubTreeModel(model->name, model);
      const QJsonObject ports = internal.value("_ports").toObject();
      for (auto it = ports.begin(); it != ports.end(); ++it) {
        const std::string port_name = it.key().toStdString();
        const bool known = std::ranges::any_of(model->ports, [&](const auto& p) { return p.name == port_name; });
        if (!known) {
          model->ports.push_back(virelle::PortModel::createSubtreeRemap(port_name));
        }
      }
    }
    _model.addNodeWithID(NodeInstance(model), id);
  }
  const auto it = _model._nodes_info.find(id);
  if (it == _model._nodes_info.end()) {
    return;
  }
  auto& info = it->second;
  _model.setNodeUid(id, static_cast<virelle::UID>(nodeJson.value("uid").toInteger(-1)));
  info.instance->state = static_cast<BT::NodeStatus>(nodeJson.value("status").toInt(0));
  info.subtree_fullname = nodeJson.value("fullName").toString();
  if (info.face) {
    if (!sameState) {
      info.face->loadState(internal);
    }
    info.face->lock(_model.isLockedByRule(info));
  }

  const QString subtree_path = nodeJson.value("subtree-path").toString();
  if (!subtree_path.isEmpty() && subtree_path != info.source_path) {
    qDebug() << subtree_path << info.source_path << "maybe we need to force opening previous one?";
  }
  if (info.item && info.item->geometry().layout() != _model._portLayout) {
    info.item->geometry().setLayout(_model._portLayout);
    info.item->recomputeGeometry();
    info.geometry_data.size = info.item->geometry().size();
  }
  QPointF pos = jsonPoint(nodeJson.value("position"));
  if (transpose) {
    pos = pos.transposed();
  }
  _model.setNodePosition(id, pos);
  if (info.is_expanded_subtree) {
    _model.autoArrangeNodes(id);
  }
}

void GraphModelSerializer::loadNodesAndConnections(const QJsonObject& json,
                                                   const std::unordered_set<NodeId>& sameState)
{
  FlagsLockHelper lock(&_model, true, true);
  const bool transpose = json.value("layout").toInt(0) != static_cast<int>(_model._portLayout);
  for (const auto& value : json.value("nodes").toArray()) {
    const QJsonObject node = value.toObject();
    loadNode(node, transpose, sameState.contains(jsonNodeId(node.value("id"), 0)));
  }
  for (const auto& value : json.value("connections").toArray()) {
    loadConnection(value.toObject());
  }
}

bool GraphModelSerializer::keepsModel(NodeId nodeId, const std::string& modelName) const
{
  const auto* info = _model.getNodeInfo(nodeId);
  // SubTree models are made per node from its remapped ports
  if (!info || info->lockedSubtree() || info->model()->name != modelName ||
      info->model()->type == BT::NodeType::SUBTREE) {
    return false;
  }
  const auto library = _model.modelLibrary();
  if (!library) {
    return false;
  }
  const auto it = library->find(modelName);
  return it != library->end() && it->second == info->model();
}

void GraphModelSerializer::loadState(const std::shared_ptr<QJsonDocument>& json)
{
  {
    FlagsLockHelper lock(&_model, true, true);
    BtGraphics::BtSceneBatchGuard batch(_model._scene);
    const QJsonObject scene = json->object();

    // One pass over the snapshot; the first object of an id counts.
    std::unordered_map<NodeId, QJsonObject> saved_nodes;
    for (const auto& value : scene.value("nodes").toArray()) {
      const QJsonObject node = value.toObject();
      saved_nodes.try_emplace(jsonNodeId(node.value("id"), 0), node);
    }
    // A node whose data differs takes the snapshot's in place when it would be
    // rebuilt with the model it has: its item and connections stay, and the
    // view repaints that node alone. Others are rebuilt from the snapshot.
    std::unordered_set<NodeId> same_state;
    for (NodeId id : _model.thisTreeNodeIds()) {
      const auto saved = saved_nodes.find(id);
      const auto* info = _model.getNodeInfo(id);
      if (saved == saved_nodes.end() || !info || !info->face) {
        _model.deleteNode(id);
        continue;
      }
      const QJsonObject internal = saved->second.value("internal-data").toObject();
      if (internal == info->face->saveState()) {
        same_state.insert(id);
      } else if (!keepsModel(id, saved->second.value("node-model").toString().toStdString())) {
        _model.deleteNode(id);
      }
    }
    // Connections the snapshot holds stay; loading them again adds none twice.
    std::unordered_set<ConnectionId> saved_connections;
    for (const auto& value : scene.value("connections").toArray()) {
      const QJsonObject conn = value.toObject();
      saved_connections.insert({jsonNodeId(conn.value("outNodeId"), -1), jsonNodeId(childEnd(conn), -1)});
    }
    for (const auto& conn : _model.ConnectionIdsOrdered()) {
      if (!saved_connections.contains(conn)) {
        _model.deleteConnection(conn);
      }
    }
    const int state_layout = scene.value("layout").toInt(0);
    QPointF root_pos = jsonPoint(scene.value("root-position"));
    if (state_layout != static_cast<int>(_model._portLayout)) {
      root_pos = root_pos.transposed();
    }
    _model.setNodePosition(_model._rootID, root_pos);
    loadNodesAndConnections(scene, same_state);
    if (state_layout != static_cast<int>(_model._portLayout)) {
      _model.autoArrangeNodes(_model._rootID);
    }
  }
  _model._currentState = json;
  // deletions above judged a half-restored graph: judge the restored one
  _model.checkIfStateIsValid();
  _model.updateTree();
}

void GraphModelSerializer::makeNewNodeIdsInScene(QJsonObject& sceneJson, const QSizeF& offset)
{
  std::unordered_map<NodeId, NodeId> new_ids;
  QJsonArray nodes;
  for (const auto& value : sceneJson.value("nodes").toArray()) {
    QJsonObject node = value.toObject();
    const NodeId new_id = BehaviorTreeInstanceGraphModel::newNodeId();
    new_ids[jsonNodeId(node.value("id"), 0)] = new_id;
    node["id"] = static_cast<qint64>(new_id);
    // A pasted node is a new node of the tree: it must not share the uid of
    // the node it was copied from.
    node["uid"] = static_cast<qint32>(virelle::GetUID());
    const QPointF pos = jsonPoint(node.value("position"));
    node["position"] = pointJson(pos + QPointF(offset.width(), offset.height()));
    nodes.append(node);
  }
  QJsonArray conns;
  for (const auto& value : sceneJson.value("connections").toArray()) {
    const QJsonObject conn = value.toObject();
    const auto parent = new_ids.find(jsonNodeId(conn.value("outNodeId"), -1));
    const auto child = new_ids.find(jsonNodeId(childEnd(conn), -1));
    if (parent != new_ids.end() && child != new_ids.end()) {
      conns.append(saveConnection(ConnectionId{parent->second, child->second}));
    }
  }
  sceneJson["nodes"] = nodes;
  sceneJson["connections"] = conns;
}

void GraphModelSerializer::pasteNodes(QJsonObject& json, QSizeF offset)
{
  makeNewNodeIdsInScene(json, offset);
  loadNodesAndConnections(json);
  _model.updateTree();
  _model.checkIfStateIsValid();
  saveUndoState(ADD_NODE, QVariant(0u));
}

void GraphModelSerializer::pasteNodes(QJsonObject& json, QPointF position)
{
  const int state_layout = json.value("layout").toInt(0);
  const QPointF base = jsonPoint(json.value("base-position"));
  const QPointF target = state_layout == static_cast<int>(_model._portLayout) ? position : position.transposed();
  const QPointF offset = target - base;
  pasteNodes(json, QSizeF(offset.x(), offset.y()));
}

void GraphModelSerializer::saveUndoState(UndoType type, QVariant data)
{
  if (!_model._undo_stack_enabled) {
    return;
  }
  auto current = std::make_shared<QJsonDocument>(saveCurrentState());
  const auto& before = _model._currentState;
  // a step that would change nothing (a field left as it was, a second
  // notice of one edit, an arrangement that moved nothing) is not one
  if (before && *current == *before) {
    return;
  }
  const NodeId node_id = data.toUInt();
  UndoadbleCommand* command = nullptr;
  switch (type) {
    case ADD_NODE:
      command = new AddCommand(&_model, before, current, node_id);
      break;
    case REMOVE_SELECTION:
      command = new SimpleCommand(&_model, before, current, QStringLiteral("Delete selection"));
      break;
    case ADD_CONNECTION:
      command = new SimpleCommand(&_model, before, current, QStringLiteral("Connecting nodes"));
      break;
    case REMOVE_CONNECTION:
      command = new SimpleCommand(&_model, before, current, QStringLiteral("Disconnecting nodes"));
      break;
    case REORDER:
      command = new ReorderCommand(&_model, before, current);
      break;
    case EDIT_NODE:
      command = new EditCommand(&_model, before, current, node_id);
      break;
    case MOVE_NODE:
      command = new MoveCommand(&_model, before, current, node_id);
      break;
    default:
      return;
  }
  command->setText(command->text());
  _model._undoStack.push(command);
  _model._currentState = current;
}
