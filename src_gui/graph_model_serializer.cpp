/*
 * Turns the graph of a BehaviorTreeInstanceGraphModel into scene JSON and back: saveScene puts
 * every scene object together, and loadNode with setNodeFields brings nodes back in. saveUndoState
 * takes a snapshot after an edit, compares it with the model's _currentState and pushes a command
 * holding both, while loadState brings the graph to a given snapshot by changing what differs.
 * Pasting renumbers a scene, loads it and records a single undo step. Loads of a whole scene run
 * under a FlagsLockHelper and put nodes in before connections, because a connection names its two
 * nodes by id.
 */
#include "graph_model_serializer.h"

#include <algorithm>
#include <optional>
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

// Model XML may come from another program through the clipboard: only a
// bounded text whose names pass the usual checks is turned into a model.
virelle::Expected<NodeModel::Ptr> rebuildModel(const QString& backup)
{
  // The size counts UTF-16 units and is tested before parsing, so an oversized text never reaches
  // the parser; exactly 65536 units still pass.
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
  // A lone save has no other node to share model text with, so its cache lasts for this call only.
  ModelBackups backups;
  return saveNode(nodeId, backups);
}

// The cache is keyed by the model's address, not its name, so two models with one name keep
// separate texts. It must not outlive the save, since an address says nothing once its model is
// gone.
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
    // A model that cannot be printed is cached as an empty text, so the node is still saved and
    // the print is not tried again for its siblings.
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
  ModelBackups backups;
  return saveScene(nodes, connections, keepRootSelection, nullptr,
                   [&](size_t i) { return saveNode(nodes[i], backups); });
}

// Node objects are requested by position and appended in the order of `nodes`; saveSnapshot relies
// on this when it stores array positions in its index.
QJsonObject GraphModelSerializer::saveScene(const std::vector<NodeId>& nodes, const std::set<ConnectionId>& connections,
                                            bool keepRootSelection, const QJsonValue* sameConnections,
                                            const std::function<QJsonObject(size_t)>& nodeJson) const
{
  QJsonObject scene;
  std::unordered_set<NodeId> saved(nodes.begin(), nodes.end());
  if (keepRootSelection) {
    // The root gets no node object here, only its position, but it must count as saved or the
    // connections leaving it would be filtered out below.
    saved.insert(_model._rootID);
    scene["root-position"] = pointJson(_model.nodePosition(_model._rootID));
  }
  const bool horizontal = _model._portLayout == BtGraphics::PortLayout::Horizontal;
  QPointF base(0, 0);
  QJsonArray nodes_json;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const QPointF p = _model.nodePosition(nodes[i]);
    nodes_json.append(nodeJson(i));
    // The base is the leftmost node in a horizontal layout and the topmost otherwise. (0, 0)
    // stands for "none yet", so that positive coordinates can win: with x values 100, 40 and 70
    // the base goes to 100, then 40, and stays there.
    if ((horizontal && p.x() < base.x()) || (!horizontal && p.y() < base.y()) || base == QPointF(0, 0)) {
      base = p;
    }
  }
  // Connections handed in are used unfiltered, so the caller must know that they match this set of
  // nodes.
  if (sameConnections) {
    scene["connections"] = *sameConnections;
  } else {
    QJsonArray conns_json;
    for (const auto& conn : connections) {
      // A connection with only one end in the selection is dropped, as the other end would have no
      // node when the scene is read back.
      if (saved.contains(conn.outNodeId) && saved.contains(conn.inNodeId)) {
        conns_json.append(saveConnection(conn));
      }
    }
    scene["connections"] = conns_json;
  }
  scene["nodes"] = nodes_json;
  // The positions are in the current layout; a reader compares this value with its own layout to
  // decide whether to swap x and y.
  scene["layout"] = static_cast<int>(_model._portLayout);
  scene["base-position"] = pointJson(base);
  return scene;
}

QJsonDocument GraphModelSerializer::saveCurrentState() const
{
  return QJsonDocument(saveNodesAndConnections(_model.thisTreeNodeIds(), _model.ConnectionIdsOrdered(), true));
}

// Builds the index first and the JSON second, from the same list of ids, so that each entry can be
// compared with the previous snapshot before its JSON is written.
GraphSnapshot GraphModelSerializer::saveSnapshot() const
{
  const std::vector<NodeId> ids = _model.thisTreeNodeIds();
  // the fields as saveNode writes them, one node object per id
  std::vector<GraphSnapshot::Node> nodes;
  nodes.reserve(ids.size());
  for (NodeId id : ids) {
    const auto& info = _model._nodes_info.at(id);
    auto& node = nodes.emplace_back();
    node.id = id;
    node.index = static_cast<qsizetype>(nodes.size() - 1);
    node.uid = info.uid();
    node.status = info.instance->state;
    node.fullName = info.subtree_fullname;
    node.position = info.geometry_data.pos;
    node.model = info.model();
    // Without a face the digest stays empty, which makes sameData false, so such a node is written
    // afresh each time.
    if (info.face) {
      node.faceDigest = GraphSnapshot::FaceDigest(*info.instance);
    }
  }
  // What the last snapshot holds unchanged is shared with it, not copied, so
  // that a step of the history costs what it changed and its index.
  const GraphSnapshot* previous = _model._currentState.get();
  const std::set<ConnectionId> connections = _model.ConnectionIdsOrdered();
  QJsonValue previous_connections;
  // The comparison includes the order. It holds for an unchanged graph because the previous list
  // was read from an array written in this same order.
  if (previous && std::ranges::equal(connections, previous->connections())) {
    previous_connections = previous->json().object().value("connections");
  }
  ModelBackups backups;
  size_t written = 0;
  QJsonObject scene =
      saveScene(ids, connections, true, previous_connections.isArray() ? &previous_connections : nullptr,
                [&](size_t i) {
                  const GraphSnapshot::Node* kept = previous ? previous->find(ids[i]) : nullptr;
                  // Matching fields, model and digest mean that saveNode would produce the same
                  // object, so the old one is reused and its bytes are not counted as written.
                  if (kept && kept->sameData(nodes[i])) {
                    return previous->nodeJson(*kept);
                  }
                  QJsonObject json = saveNode(ids[i], backups);
                  written += GraphSnapshot::JsonBytes(json);
                  return json;
                });
  if (!previous_connections.isArray()) {
    written += GraphSnapshot::JsonBytes(scene.value("connections"));
  }
  // The index is moved away only now, because the callback above still compares against it while
  // the scene is built.
  return GraphSnapshot(QJsonDocument(std::move(scene)), std::move(nodes), written);
}

void GraphModelSerializer::loadConnection(const QJsonObject& connJson)
{
  _model.addConnection(GraphSnapshot::readConnection(connJson));
}

// Creates the node if its id is absent, then fills its face and fields; an existing node keeps its
// model and is only refilled. If the tree is not found or the model cannot be rebuilt, the node is
// left out and the load goes on.
void GraphModelSerializer::loadNode(const QJsonObject& nodeJson, bool transpose)
{
  const GraphSnapshot::Node saved = GraphSnapshot::readNode(nodeJson, 0);
  const NodeId id = saved.id;
  const QJsonObject internal = nodeJson.value("internal-data").toObject();

  if (!_model.nodeExists(id)) {
    const auto tree = _model._instances->findTree(_model._loaded_tree, false);
    if (!tree) {
      return;
    }
    const auto library = _model.modelLibrary();
    const std::string model_name = nodeJson.value("node-model").toString().toStdString();
    NodeModel::Ptr model;
    // The library's model wins over the text saved with the node, so a node comes back with the
    // current definition; the backup serves only for a name the library lacks.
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
      // The SubTree node gets a model of its own before ports are appended, so that one node's
      // extra remaps do not show up on others.
      model = virelle::createSubTreeModel(model->name, model);
      const QJsonObject ports = internal.value("_ports").toObject();
      for (auto it = ports.begin(); it != ports.end(); ++it) {
        const std::string port_name = it.key().toStdString();
        // Only missing ports are added: if the model has port "a" and the saved state lists "a"
        // and "b", just "b" is appended. This comes before the node is created, so that its
        // instance is built with the full list of ports.
        const bool known = std::ranges::any_of(model->ports, [&](const auto& p) { return p.name == port_name; });
        if (!known) {
          model->ports.push_back(virelle::PortModel::createSubtreeRemap(port_name));
        }
      }
    }
    // The saved id is kept, since the connections loaded afterwards look for it.
    _model.addNodeWithID(NodeInstance(model), id);
  }
  const auto it = _model._nodes_info.find(id);
  if (it == _model._nodes_info.end()) {
    return;
  }
  if (it->second.face) {
    it->second.face->loadState(internal);
  }
  const QString subtree_path = nodeJson.value("subtree-path").toString();
  if (!subtree_path.isEmpty() && subtree_path != it->second.source_path) {
    qDebug() << subtree_path << it->second.source_path << "maybe we need to force opening previous one?";
  }
  setNodeFields(saved, transpose);
}

// Runs for restored nodes whether or not their face was reloaded, as status, uid, name and
// position are not part of the face's state.
void GraphModelSerializer::setNodeFields(const GraphSnapshot::Node& saved, bool transpose)
{
  const auto it = _model._nodes_info.find(saved.id);
  if (it == _model._nodes_info.end()) {
    return;
  }
  auto& info = it->second;
  _model.setNodeUid(saved.id, saved.uid);
  info.instance->state = saved.status;
  info.subtree_fullname = saved.fullName;
  if (info.face) {
    info.face->lock(_model.isLockedByRule(info));
  }
  // An item still laid out for the other port layout is recomputed, and its new size is copied to
  // geometry_data, which would otherwise keep the old one.
  if (info.item && info.item->geometry().layout() != _model._portLayout) {
    info.item->geometry().setLayout(_model._portLayout);
    info.item->recomputeGeometry();
    info.geometry_data.size = info.item->geometry().size();
  }
  // Changing the layout swaps the axes: a node saved at (120, 40) is placed at (40, 120).
  _model.setNodePosition(saved.id, transpose ? saved.position.transposed() : saved.position);
  if (info.is_expanded_subtree) {
    _model.autoArrangeNodes(saved.id);
  }
}

// Undo recording and tree sync stay off for the whole load, so that no step is recorded for a
// half-loaded scene; the caller updates the tree and records the step afterwards.
void GraphModelSerializer::loadNodesAndConnections(const QJsonObject& json)
{
  FlagsLockHelper lock(&_model, true, true);
  const bool transpose = json.value("layout").toInt(0) != static_cast<int>(_model._portLayout);
  for (const auto& value : json.value("nodes").toArray()) {
    loadNode(value.toObject(), transpose);
  }
  for (const auto& value : json.value("connections").toArray()) {
    loadConnection(value.toObject());
  }
}

// True only if the library still holds the very model object the node uses. A model replaced under
// the same name gives false, and the node is then rebuilt to pick up the new one.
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

// Sorts the present nodes into unchanged, refillable and gone, deletes the gone ones and the
// surplus connections, then restores nodes and adds missing connections. The inner block ends the
// batch and then the lock, so checkIfStateIsValid and updateTree run with the switches back as
// they were.
void GraphModelSerializer::loadState(const GraphSnapshot::Ptr& snapshot)
{
  {
    FlagsLockHelper lock(&_model, true, true);
    const QJsonObject scene = snapshot->json().object();
    const int state_layout = scene.value("layout").toInt(0);
    const bool transpose = state_layout != static_cast<int>(_model._portLayout);

    // A node whose data differs takes the snapshot's in place when it would be
    // rebuilt with the model it has: its item and connections stay, and the
    // view repaints that node alone. Others are rebuilt from the snapshot.
    const auto& saved_nodes = snapshot->nodes();
    std::vector<bool> same_state(saved_nodes.size(), false);
    std::vector<NodeId> gone;
    size_t kept = 0;
    for (NodeId id : _model.thisTreeNodeIds()) {
      const GraphSnapshot::Node* saved = snapshot->find(id);
      const auto* info = _model.getNodeInfo(id);
      if (!saved || !info || !info->face) {
        gone.push_back(id);
        continue;
      }
      // find returns a pointer into this same vector, so the difference is the node's position in
      // it.
      const auto index = static_cast<size_t>(saved - saved_nodes.data());
      // An empty digest equals no number, so a snapshot read from JSON alone falls through to the
      // full comparison of face states.
      if (saved->faceDigest == GraphSnapshot::FaceDigest(*info->instance)) {
        same_state[index] = true;
        ++kept;
        continue;
      }
      const QJsonObject node = snapshot->nodeJson(*saved);
      if (node.value("internal-data").toObject() == info->face->saveState()) {
        same_state[index] = true;
        ++kept;
      } else if (keepsModel(id, node.value("node-model").toString().toStdString())) {
        ++kept;
      } else {
        gone.push_back(id);
      }
    }
    // A snapshot taken from the graph lists the connections in its order.
    const bool same_connections = std::ranges::equal(_model.ConnectionIdsOrdered(), snapshot->connections());
    // The scene's item index is rebuilt after a batch, which costs more than
    // restoring a few nodes in place: only a restore that adds or removes
    // items, or moves all of them, takes one.
    std::optional<BtGraphics::BtSceneBatchGuard> batch;
    // `kept` counts matched nodes, so with 5 saved and 4 kept at least one has to be created or
    // rebuilt, and the batch is taken.
    if (transpose || !gone.empty() || kept != saved_nodes.size() || !same_connections) {
      batch.emplace(_model._scene);
    }
    for (NodeId id : gone) {
      _model.deleteNode(id);
    }
    if (!same_connections) {
      const std::unordered_set<ConnectionId> saved_connections(snapshot->connections().begin(),
                                                               snapshot->connections().end());
      for (const auto& conn : _model.ConnectionIdsOrdered()) {
        if (!saved_connections.contains(conn)) {
          _model.deleteConnection(conn);
        }
      }
    }
    // The root is not in the snapshot's node list, so its position comes from the scene object.
    const QPointF root_pos = GraphSnapshot::readPoint(scene.value("root-position"));
    _model.setNodePosition(_model._rootID, transpose ? root_pos.transposed() : root_pos);
    for (size_t i = 0; i < saved_nodes.size(); ++i) {
      if (same_state[i]) {
        setNodeFields(saved_nodes[i], transpose);
      } else {
        loadNode(snapshot->nodeJson(saved_nodes[i]), transpose);
      }
    }
    // Connections the snapshot holds stay; the others are added.
    if (!same_connections || !gone.empty()) {
      for (const auto& conn : snapshot->connections()) {
        if (!_model.connectionExists(conn)) {
          _model.addConnection(conn);
        }
      }
    }
    // Swapped coordinates do not allow for node sizes in the new layout, so the whole tree is
    // arranged once all nodes and connections are in place.
    if (transpose) {
      _model.autoArrangeNodes(_model._rootID);
    }
  }
  _model._currentState = snapshot;
  // deletions above judged a half-restored graph: judge the restored one
  _model.checkIfStateIsValid();
  _model.updateTree();
}

// Maps old ids to new ones while copying the nodes, then rewrites the connections through the map.
// With nodes 5 and 6 in the scene, 5 to 6 is kept under new ids, while 2 to 5 is dropped because 2
// has no entry.
void GraphModelSerializer::makeNewNodeIdsInScene(QJsonObject& sceneJson, const QSizeF& offset)
{
  std::unordered_map<NodeId, NodeId> new_ids;
  QJsonArray nodes;
  for (const auto& value : sceneJson.value("nodes").toArray()) {
    QJsonObject node = value.toObject();
    const NodeId new_id = BehaviorTreeInstanceGraphModel::newNodeId();
    new_ids[GraphSnapshot::readNode(node, 0).id] = new_id;
    node["id"] = static_cast<qint64>(new_id);
    // A pasted node is a new node of the tree: it must not share the uid of
    // the node it was copied from.
    node["uid"] = static_cast<qint32>(virelle::GetUID());
    const QPointF pos = GraphSnapshot::readPoint(node.value("position"));
    node["position"] = pointJson(pos + QPointF(offset.width(), offset.height()));
    nodes.append(node);
  }
  QJsonArray conns;
  for (const auto& value : sceneJson.value("connections").toArray()) {
    const ConnectionId conn = GraphSnapshot::readConnection(value.toObject());
    const auto parent = new_ids.find(conn.outNodeId);
    const auto child = new_ids.find(conn.inNodeId);
    if (parent != new_ids.end() && child != new_ids.end()) {
      conns.append(saveConnection(ConnectionId{parent->second, child->second}));
    }
  }
  sceneJson["nodes"] = nodes;
  sceneJson["connections"] = conns;
}

// The undo step comes last, after the lock inside the load has been released, so the whole paste
// becomes one step.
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
  const QPointF base = GraphSnapshot::readPoint(json.value("base-position"));
  // The offset is applied to saved coordinates before loadNode swaps them, so the target is
  // swapped first. With base (100, 50) and position (300, 80), equal layouts give offset (200,
  // 30); otherwise the target is (80, 300), the offset (-20, 250), and the base node ends at (300,
  // 80).
  const QPointF target = state_layout == static_cast<int>(_model._portLayout) ? position : position.transposed();
  const QPointF offset = target - base;
  pasteNodes(json, QSizeF(offset.x(), offset.y()));
}

// Call after the edit is done: the state before it is the model's _currentState, and the state
// after it is read from the graph here.
void GraphModelSerializer::saveUndoState(UndoType type, QVariant data)
{
  if (!_model._undo_stack_enabled) {
    return;
  }
  auto current = std::make_shared<const GraphSnapshot>(saveSnapshot());
  // This is a reference to the model's pointer, so _currentState may be replaced only after the
  // command has been made from it.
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
      // A type without a command records nothing and leaves _currentState alone, so the change
      // becomes part of the next recorded step.
      return;
  }
  command->setText(command->text());
  PushStep(_model._undoStack, command, _model._history_budget);
  _model._currentState = current;
}
