/*
 * Keeps the graph behind a behavior tree canvas: node records, an index of the links from both
 * ends, the scene items and the undo state. initializeTree makes a Root node, copies a stored tree
 * below it and arranges it. Edits change records and items together, and updateTree copies a valid
 * graph back into the stored tree. Expanding a subtree node appends another tree's nodes below it,
 * which the write-back leaves out. Most requests that arrive during a load are queued and run
 * later from the event loop.
 */
#include "behaviortreegraphmodel.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>

#include <QApplication>
#include <QColor>
#include <QFileInfo>
#include <QGraphicsItem>
#include <QPointer>
#include <QRegularExpression>

#include <bt_graphics/BtConnectionItem.h>
#include <bt_graphics/BtConnectionStyle.h>
#include <bt_graphics/BtGraphicsScene.h>
#include <bt_graphics/BtNodeItem.h>
#include <bt_graphics/BtNodeStyle.h>
#include <bt_graphics/BtSceneBatchGuard.h>

#include "canvas_context.h"
#include "document_prompts.h"
#include "flags_lock_helper.h"
#include "graph_model_serializer.h"
#include "graph_node_face.h"
#include "project_data.h"
#include "utils/graph_connection_rules.h"
#include "utils/stylesheet.h"
#include "utils/utils.h"
#include "view_context.h"

using BtGraphics::BtConnectionItem;
using BtGraphics::BtNodeItem;
using BtGraphics::ConnectionPolicy;
using BtGraphics::InvalidNodeId;
using BtGraphics::PortLayout;
using virelle::NodeInstance;
using virelle::NodeModel;

namespace {

// isRootModel recognises the canvas root by this name alone, and initializeTree gives it to the
// root model. If the two differed, the root would get an input port and could be dragged like
// other nodes.
const QString RootModelName = QStringLiteral("Root");

// Node colours of the theme.
const QString LockedBackground = QStringLiteral("LockedBackground");
const QString RunningColor = QStringLiteral("RunningColor");
const QString SuccessColor = QStringLiteral("SuccessColor");
const QString FailureColor = QStringLiteral("FailureColor");

QColor themeColor(const QString& key)
{
  // A text that names no colour gives an invalid QColor, which updateNodeStyle treats like a state
  // without a colour.
  return QColor::fromString(TreeNodeStyle::Global().param(key));
}

// Invalid for the states that show no colour.
QColor statusColor(BT::NodeStatus status)
{
  switch (status) {
    case BT::NodeStatus::RUNNING:
      return themeColor(RunningColor);
    case BT::NodeStatus::SUCCESS:
      return themeColor(SuccessColor);
    case BT::NodeStatus::FAILURE:
      return themeColor(FailureColor);
    default:
      return {};
  }
}

BT::NodeType modelType(const NodeModel::Ptr& model)
{
  // A node without a model gets the same type as the canvas root, so it counts as one that needs a
  // child.
  return model ? model->type : BT::NodeType::UNDEFINED;
}

bool isRootModel(const NodeModel::Ptr& model)
{
  return model && model->name == RootModelName.toStdString();
}

uint16_t statusKey(virelle::UID uid)
{
  // Keeps the low 16 bits, so uids 5 and 65541 share key 5. The status index therefore has to
  // allow several nodes under one key.
  return static_cast<uint16_t>(uid & 0xFFFF);
}

// A blackboard reference: "{" ... "}".
bool isBracedReference(const std::string& value)
{
  // The empty test comes first because front() and back() need at least one character. The bare
  // text {} passes as a reference.
  return !value.empty() && value.front() == '{' && value.back() == '}';
}

// Leaves of a valid tree: every other node needs a child.
bool needsNoChild(BT::NodeType type)
{
  // A subtree node counts as a leaf since its content belongs to another tree, even while it is
  // shown expanded.
  return type == BT::NodeType::ACTION || type == BT::NodeType::CONDITION || type == BT::NodeType::SUBTREE;
}

bool isEmptyTreeId(const TreeID& id)
{
  return id.filePath.isEmpty() && id.treeName.isEmpty();
}

}  // namespace

// Marks a load in progress; when the outermost one ends, the requests that
// waited for it are run from the event loop.
class BehaviorTreeInstanceGraphModel::LoadScope
{
public:
  // A counter rather than a flag, because loads nest: initializeTree holds one scope and
  // appendTree opens a second, so the count runs 1, 2, 1, 0 and only the last step releases the
  // queue.
  explicit LoadScope(BehaviorTreeInstanceGraphModel& model) : _model(model) { ++_model._loading; }
  ~LoadScope()
  {
    if (--_model._loading == 0 && !_model._after_load.empty()) {
      // Queued instead of called, since the caller may still be at work on the graph: after
      // appendTree returns, onNodeExpanded has yet to arrange the new nodes.
      QMetaObject::invokeMethod(&_model, &BehaviorTreeInstanceGraphModel::runDeferredRequests, Qt::QueuedConnection);
    }
  }

  LoadScope(const LoadScope&) = delete;
  LoadScope& operator=(const LoadScope&) = delete;

private:
  BehaviorTreeInstanceGraphModel& _model;
};

// ---------------------------------------------------------------------------
// Construction

BehaviorTreeInstanceGraphModel::BehaviorTreeInstanceGraphModel(ProjectData* instances, ViewContext* viewController,
                                                               CanvasContext* canvas)
  : QObject(nullptr), _instances(instances), _view_controller(viewController), _canvas(canvas),
    _delayed_treemove_proxy(100),
    _serializer(std::make_unique<GraphModelSerializer>(*this))
{
  // first, so that every face paints by the new settings
  connect(this, &BehaviorTreeInstanceGraphModel::styleUpdated, this, [this] { _canvas->readFaceSettings(); });
  // The arrangement waits for the event loop and so runs after the code that asked for it has
  // finished.
  connect(this, &BehaviorTreeInstanceGraphModel::reorderNeeded, this, [this] { autoArrangeNodes(_rootID); },
          Qt::QueuedConnection);
  // The flag is read once, here. Changing it later neither adds nor removes this connection.
  if (flags().testFlag(ReorderOnStyle)) {
    connect(this, &BehaviorTreeInstanceGraphModel::styleUpdated, this, &BehaviorTreeInstanceGraphModel::reorderNeeded,
            Qt::QueuedConnection);
  }
  // Queued, so that it follows the direct handlers of the same signal: by then the face settings
  // have been read and the faces have had their own onStyleUpdated.
  connect(
      this, &BehaviorTreeInstanceGraphModel::styleUpdated, this,
      [this] {
        for (NodeId id : orderedNodeIds()) {
          updateNodeStyle(id);
        }
        // connection items paint from the copy they were given
        if (_scene) {
          for (QGraphicsItem* item : _scene->items()) {
            if (auto* connection = qgraphicsitem_cast<BtConnectionItem*>(item)) {
              connection->setStyle(BtGraphics::defaultConnectionStyle());
            }
          }
        }
      },
      Qt::QueuedConnection);
  connect(this, &BehaviorTreeInstanceGraphModel::nodeUpdated, this, &BehaviorTreeInstanceGraphModel::updateNodeStyle);
}

BehaviorTreeInstanceGraphModel::~BehaviorTreeInstanceGraphModel()
{
  // Sent whatever the last state was, so that listeners do not keep an invalid mark for a tree
  // that is no longer open.
  emit treeValidityChanged(true);
  // what the event loop has not deleted yet goes with the model, not after
  // the application
  for (const QPointer<QObject>& item : _released) {
    // An item that the event loop has already deleted left a null pointer here, and deleting null
    // does nothing.
    delete item.data();
  }
}

void BehaviorTreeInstanceGraphModel::setScene(BtGraphics::BtGraphicsScene* scene)
{
  _scene = scene;
}

const ModeFlags& BehaviorTreeInstanceGraphModel::flags() const
{
  return _view_controller->modeFlags();
}

BtGraphics::NodeId BehaviorTreeInstanceGraphModel::newNodeId()
{
  // One counter serves all models of the process, so ids do not clash between canvases. New ids
  // grow, which is why sorting by id gives the order in which nodes were made. Relaxed ordering is
  // enough, as only uniqueness counts.
  static std::atomic<NodeId> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Undo and snapshots: the serializer's work

void BehaviorTreeInstanceGraphModel::saveUndoState(UndoType type, QVariant data)
{
  _serializer->saveUndoState(type, std::move(data));
}

QJsonObject BehaviorTreeInstanceGraphModel::saveNode(NodeId nodeId) const
{
  return _serializer->saveNode(nodeId);
}

QJsonObject BehaviorTreeInstanceGraphModel::saveConnection(const ConnectionId& connId) const
{
  return _serializer->saveConnection(connId);
}

QJsonObject BehaviorTreeInstanceGraphModel::saveNodesAndConnections(const std::vector<NodeId>& nodes,
                                                                    const std::set<ConnectionId>& connections,
                                                                    bool keepRootSelection) const
{
  return _serializer->saveNodesAndConnections(nodes, connections, keepRootSelection);
}

QJsonDocument BehaviorTreeInstanceGraphModel::saveCurrentState() const
{
  return _serializer->saveCurrentState();
}

void BehaviorTreeInstanceGraphModel::loadNode(const QJsonObject& nodeJson)
{
  _serializer->loadNode(nodeJson);
}

void BehaviorTreeInstanceGraphModel::loadConnection(const QJsonObject& connJson)
{
  _serializer->loadConnection(connJson);
}

void BehaviorTreeInstanceGraphModel::loadNodesAndConnections(const QJsonObject& json)
{
  _serializer->loadNodesAndConnections(json);
}

void BehaviorTreeInstanceGraphModel::loadState(const std::shared_ptr<QJsonDocument>& json)
{
  _serializer->loadState(std::make_shared<const GraphSnapshot>(*json));
}

void BehaviorTreeInstanceGraphModel::loadState(const GraphSnapshot::Ptr& snapshot)
{
  _serializer->loadState(snapshot);
}

void BehaviorTreeInstanceGraphModel::makeNewNodeIdsInScene(QJsonObject& sceneJson, const QSizeF& offset)
{
  _serializer->makeNewNodeIdsInScene(sceneJson, offset);
}

void BehaviorTreeInstanceGraphModel::pasteNodes(QJsonObject& json, QSizeF offset)
{
  _serializer->pasteNodes(json, offset);
}

void BehaviorTreeInstanceGraphModel::pasteNodes(QJsonObject& json, QPointF position)
{
  _serializer->pasteNodes(json, position);
}

// ---------------------------------------------------------------------------
// Plain queries

bool BehaviorTreeInstanceGraphModel::nodeExists(NodeId nodeId) const
{
  return _nodes_info.contains(nodeId);
}

const BehaviorTreeInstanceGraphModel::NodeInfo* BehaviorTreeInstanceGraphModel::getNodeInfo(NodeId nodeId) const
{
  const auto it = _nodes_info.find(nodeId);
  return it == _nodes_info.end() ? nullptr : &it->second;
}

std::vector<BtGraphics::NodeId> BehaviorTreeInstanceGraphModel::orderedNodeIds() const
{
  std::vector<NodeId> ids;
  ids.reserve(_nodes_info.size());
  for (const auto& [id, info] : _nodes_info) {
    ids.push_back(id);
  }
  // The record map has no useful order; sorting makes loops that emit signals run in the same
  // sequence each time.
  std::ranges::sort(ids);
  return ids;
}

std::unordered_set<BtGraphics::NodeId> BehaviorTreeInstanceGraphModel::allNodeIds() const
{
  std::unordered_set<NodeId> ids;
  ids.reserve(_nodes_info.size());
  for (const auto& [id, info] : _nodes_info) {
    ids.insert(id);
  }
  return ids;
}

QPointF BehaviorTreeInstanceGraphModel::nodePosition(NodeId nodeId) const
{
  // An unknown node yields the origin, which looks like a node at (0, 0). Callers that must tell
  // them apart ask nodeExists.
  const NodeInfo* info = getNodeInfo(nodeId);
  return info ? info->geometry_data.pos : QPointF();
}

QSizeF BehaviorTreeInstanceGraphModel::nodeSize(NodeId nodeId) const
{
  const NodeInfo* info = getNodeInfo(nodeId);
  return info ? QSizeF(info->geometry_data.size) : QSizeF(-1, -1);
}

void BehaviorTreeInstanceGraphModel::setNodePosition(NodeId nodeId, QPointF pos)
{
  const auto it = _nodes_info.find(nodeId);
  // An unchanged position emits nothing, so arranging a tree that is already in place does not
  // wake the delayed write-back.
  if (it == _nodes_info.end() || it->second.geometry_data.pos == pos) {
    return;
  }
  NodeInfo& info = it->second;
  info.geometry_data.pos = pos;
  if (info.item) {
    // Moving the item by call does not emit its moved signal, which comes from a mouse release, so
    // the position signal below is sent once.
    info.item->setPos(pos);
    info.item->moveConnections();
  }
  emit nodePositionUpdated(nodeId);
}

std::shared_ptr<virelle::NodeModelLibrary> BehaviorTreeInstanceGraphModel::modelLibrary() const
{
  // Null while no tree is loaded or when the loaded one is no longer found, so callers have to
  // test the result.
  const auto tree = _instances->findTree(_loaded_tree, false);
  return tree ? tree->models_library : nullptr;
}

virelle::NodeModel::Ptr BehaviorTreeInstanceGraphModel::nodeModel(const std::string& modelID) const
{
  const auto library = modelLibrary();
  if (!library) {
    return nullptr;
  }
  const auto it = library->find(modelID);
  return it == library->end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------
// Connections

const std::pmr::unordered_set<BtGraphics::NodeId>* BehaviorTreeInstanceGraphModel::children(NodeId nodeId) const
{
  // A childless node gives null and not an empty set. The pointer refers to the index itself, so
  // it must not be used after links of this node have been removed.
  const auto it = _connectivity.find(ConnectivityKey(nodeId, PortType::Out));
  return it == _connectivity.end() ? nullptr : &it->second;
}

bool BehaviorTreeInstanceGraphModel::hasParent(NodeId nodeId) const
{
  return _connectivity.contains(ConnectivityKey(nodeId, PortType::In));
}

std::unordered_set<BtGraphics::ConnectionId> BehaviorTreeInstanceGraphModel::connections(NodeId nodeId,
                                                                                          PortType portType) const
{
  std::unordered_set<ConnectionId> result;
  const auto it = _connectivity.find(ConnectivityKey(nodeId, portType));
  if (it == _connectivity.end()) {
    return result;
  }
  for (NodeId other : it->second) {
    // An id names the parent first. Node 5 with parent 3 and child 8 gives {3, 5} for its In port
    // and {5, 8} for its Out port.
    result.insert(portType == PortType::In ? ConnectionId{other, nodeId} : ConnectionId{nodeId, other});
  }
  return result;
}

std::unordered_set<BtGraphics::ConnectionId> BehaviorTreeInstanceGraphModel::allConnectionIds(NodeId nodeId) const
{
  // Only In and Out keys are ever stored.
  auto result = connections(nodeId, PortType::In);
  result.merge(connections(nodeId, PortType::Out));
  return result;
}

std::set<BtGraphics::ConnectionId> BehaviorTreeInstanceGraphModel::ConnectionIdsOrdered() const
{
  // From each child's side, whose record is at hand; sorted first, so that
  // the set is filled in order.
  std::vector<ConnectionId> links;
  links.reserve(_nodes_info.size());
  for (const auto& [child, info] : _nodes_info) {
    const auto parents = _connectivity.find(ConnectivityKey(child, PortType::In));
    // Leaves out the links inside expanded subtrees as well as the link from a subtree node to its
    // content, since the lower end of both is a subtree child.
    if (info.is_subtree_child || parents == _connectivity.end()) {
      continue;
    }
    for (NodeId parent : parents->second) {
      links.push_back({parent, child});
    }
  }
  std::sort(links.begin(), links.end());
  return std::set<ConnectionId>(links.begin(), links.end());
}

bool BehaviorTreeInstanceGraphModel::connectionExists(ConnectionId connectionId) const
{
  // addConnection and deleteConnection keep both sides in step, so looking at the child's side is
  // enough.
  const auto it = _connectivity.find(ConnectivityKey(connectionId, PortType::In));
  return it != _connectivity.end() && it->second.contains(connectionId.outNodeId);
}

BtGraphics::ConnectionPolicy BehaviorTreeInstanceGraphModel::connectionPolicy(NodeId nodeId, PortType portType) const
{
  const NodeInfo* info = getNodeInfo(nodeId);
  // Only control nodes take several children. The canvas root, decorators and expanded subtree
  // nodes take one, and an In port takes one parent whatever the type.
  if (info && portType == PortType::Out && modelType(info->model()) == BT::NodeType::CONTROL) {
    return ConnectionPolicy::Many;
  }
  return ConnectionPolicy::One;
}

bool BehaviorTreeInstanceGraphModel::connectionPossible(ConnectionId connectionId) const
{
  virelle::ConnectionRulesAccessors accessors;
  accessors.nodeExists = [this](NodeId id) { return nodeExists(id); };
  accessors.connectionExists = [this](ConnectionId id) { return connectionExists(id); };
  accessors.connectionPolicy = [this](NodeId id, PortType type) { return connectionPolicy(id, type); };
  accessors.connections = [this](NodeId id, PortType type) { return connections(id, type); };
  accessors.outgoingNeighbors = [this](NodeId id) {
    // children() answers null for a childless node, while the rules expect a set, so null becomes
    // an empty one.
    const auto* kids = children(id);
    return kids ? std::unordered_set<NodeId>(kids->begin(), kids->end()) : std::unordered_set<NodeId>();
  };
  return virelle::isConnectionPossible(connectionId, accessors);
}

bool BehaviorTreeInstanceGraphModel::addConnection(ConnectionId connectionId)
{
  const auto out_it = _nodes_info.find(connectionId.outNodeId);
  const auto in_it = _nodes_info.find(connectionId.inNodeId);
  if (out_it == _nodes_info.end() || in_it == _nodes_info.end() || !connectionPossible(connectionId)) {
    return false;
  }
  // Both ends are recorded so that parents and children are each one lookup away: the link from 3
  // to 5 stores 3 under node 5's In side and 5 under node 3's Out side. deleteConnection has to
  // undo both.
  _connectivity[ConnectivityKey(connectionId, PortType::In)].insert(connectionId.outNodeId);
  _connectivity[ConnectivityKey(connectionId, PortType::Out)].insert(connectionId.inNodeId);

  const NodeInfo& out_info = out_it->second;
  const NodeInfo& in_info = in_it->second;
  // The index alone defines the graph. Without a scene or items the link still exists and is
  // merely not drawn.
  if (_scene && out_info.item && in_info.item) {
    auto* item = new BtConnectionItem(connectionId, out_info.item, in_info.item);
    item->setStyle(BtGraphics::defaultConnectionStyle());
    // One locked end is enough to lock the link, because changing it would change the locked node
    // too.
    item->setLocked(out_info.lockedSubtree() || in_info.lockedSubtree() || flags().testFlag(AllLocked));
    _scene->addItem(item);
    // its path was built before it had a scene, in the default layout
    item->updateEndpoints();
    out_info.item->addConnection(item);
    in_info.item->addConnection(item);
    connect(item, &BtConnectionItem::contextMenuRequested, this, [this](ConnectionId id, QPointF pos) {
      if (_scene) {
        emit _scene->connectionContextMenu(id, pos);
      }
    });
  }
  // Comes last because updateTree may run straight from this signal when tree sync is on, and it
  // reads the index.
  emit connectionCreated(connectionId);
  return true;
}

void BehaviorTreeInstanceGraphModel::release(QObject* item)
{
  // deleted later: the item may be the one whose event led here
  item->deleteLater();
  // Entries whose object has been deleted are swept out only when the vector is full. That keeps
  // the sweep rare and still stops the list from growing with every deleted item.
  if (_released.size() == _released.capacity()) {
    std::erase_if(_released, [](const QPointer<QObject>& p) { return p.isNull(); });
  }
  _released.emplace_back(item);
}

bool BehaviorTreeInstanceGraphModel::deleteConnection(ConnectionId connectionId)
{
  const NodeInfo* out_info = getNodeInfo(connectionId.outNodeId);
  const NodeInfo* in_info = getNodeInfo(connectionId.inNodeId);
  // A child has one parent, so its In side holds exactly this connection.
  BtConnectionItem* item = in_info && in_info->item ? in_info->item->findConnection(PortType::In) : nullptr;
  // The child may hang on a different parent than the one asked for; then the item found belongs
  // to that other link and must stay.
  if (item && item->connectionId() == connectionId) {
    if (out_info && out_info->item) {
      // Both nodes forget the item before it is released, or a later moveConnections would call
      // into a deleted object.
      out_info->item->removeConnection(item);
    }
    in_info->item->removeConnection(item);
    item->setSelected(false);
    if (item->scene()) {
      item->scene()->removeItem(item);
    }
    release(item);
  }

  bool existed = false;
  for (const PortType side : {PortType::Out, PortType::In}) {
    const auto it = _connectivity.find(ConnectivityKey(connectionId, side));
    if (it == _connectivity.end()) {
      continue;
    }
    existed = true;
    it->second.erase(side == PortType::Out ? connectionId.inNodeId : connectionId.outNodeId);
    // An emptied set has to go, since hasParent and the validity rule take the mere presence of a
    // key as proof of a parent or child.
    if (it->second.empty()) {
      _connectivity.erase(it);
    }
  }
  if (existed) {
    emit connectionDeleted(connectionId);
  }
  return existed;
}

// ---------------------------------------------------------------------------
// Nodes

bool BehaviorTreeInstanceGraphModel::isLockedByRule(const NodeInfo& info) const
{
  return info.lockedSubtree() || flags().testFlag(AllLocked);
}

void BehaviorTreeInstanceGraphModel::addNodeWithID(const NodeInstance& src_instance, NodeId nodeId)
{
  // The graph works on its own copy, so edits on the canvas do not reach the caller's instance.
  addOwnNode(std::make_shared<NodeInstance>(src_instance), nodeId);
}

void BehaviorTreeInstanceGraphModel::addOwnNode(NodeInstance::Ptr instance, NodeId nodeId)
{
  NodeInfo info;
  info.instance = std::move(instance);
  // The copied child links point into the source tree. On the canvas the links live in
  // _connectivity, and makeCopies builds new ones for the write-back.
  info.instance->children.clear();
  info.source_path = _loaded_tree.filePath;
  // A node made while a search is active is marked at once, without waiting for the next
  // updateSearch.
  info.matches_search = _search_results && !_search_results->data.text.isEmpty() &&
                        std::ranges::find(_search_results->nodes, info.uid()) != _search_results->nodes.end();

  const NodeModel::Ptr& model = info.model();
  const BT::NodeType type = modelType(model);
  const bool is_root = isRootModel(model);
  auto* item = new BtNodeItem(nodeId);
  info.item = item;
  info.face = _canvas->createFace(info.instance, item);
  item->setStyle(BtGraphics::defaultNodeStyle());
  item->setHasInputPort(!is_root);
  // Actions and conditions have nothing below them. A subtree node gets an output only while it is
  // expanded, to lead to its content.
  item->setHasOutputPort(type != BT::NodeType::ACTION && type != BT::NodeType::CONDITION &&
                         (type != BT::NodeType::SUBTREE || info.is_expanded_subtree));
  // Ports and layout are set before the content because setContent measures the node, and the size
  // stored further down is read from that measurement.
  item->geometry().setLayout(_portLayout);
  item->setContent(info.face);
  item->setRoot(is_root);
  item->setLocked(isLockedByRule(info));
  item->setSearchMatched(info.matches_search);
  info.geometry_data.size = item->geometry().size();
  if (_scene) {
    _scene->addItem(item);
  }
  wireNode(nodeId, info);

  const auto fullpath = info.instance->attributes.find(virelle::NodeAttribute::sub_fullpath);
  if (fullpath != info.instance->attributes.end()) {
    info.subtree_fullname = QString::fromStdString(fullpath->second);
  }
  // The local record is moved from here, so the index is given the stored one. Only then is
  // nodeCreated sent, so that its listeners find the node.
  indexStatus(nodeId, _nodes_info.emplace(nodeId, std::move(info)).first->second);
  emit nodeCreated(nodeId);
}

// The handlers capture the node id and not the record, because some run queued and the node may be
// deleted in between. Those that need the record look it up when they run.
void BehaviorTreeInstanceGraphModel::wireNode(NodeId nodeId, NodeInfo& info)
{
  BtNodeItem* item = info.item;
  connect(item, &BtNodeItem::moved, this, [this](NodeId id, QPointF pos) {
    const auto it = _nodes_info.find(id);
    if (it != _nodes_info.end()) {
      it->second.geometry_data.pos = pos;
      emit nodePositionUpdated(id);
    }
  });
  connect(item, &BtNodeItem::contextMenuRequested, this, [this](NodeId id, QPointF pos) {
    if (_scene) {
      emit _scene->nodeContextMenu(id, pos);
    }
  });
  connect(item, &BtNodeItem::selected, this, [this](NodeId id) {
    if (_scene) {
      emit _scene->nodeSelected(id);
    }
  });

  GraphNodeFace* widget = info.face;
  connect(widget, &GraphNodeFace::showCompleter, this, [this, nodeId](QCompleter* completer, QRect rect) {
    const QPointF pos = nodePosition(nodeId);
    // The face reports the rectangle in node coordinates; adding the node's position, rounded to
    // whole units, turns it into scene coordinates.
    rect.moveTopLeft(rect.topLeft() + QPoint(qRound(pos.x()), qRound(pos.y())));
    emit showCompleter(completer, rect);
  });
  connect(widget, &GraphNodeFace::highlightPortsRequested, this,
          &BehaviorTreeInstanceGraphModel::onHighlightPortsRequested);
  connect(widget, &GraphNodeFace::selectNodeRequested, this,
          [this, nodeId](bool keepSelection) { emit selectNodeRequested(nodeId, keepSelection); });
  // Runs from the event loop, once the face has finished its own change. Port mismatches are
  // judged before the tree is written back.
  connect(
      widget, &GraphNodeFace::changed, this,
      [this, nodeId] {
        emit nodeUpdated(nodeId);
        checkPortTypeMismatches();
        updateTree();
      },
      Qt::QueuedConnection);
  connect(
      widget, &GraphNodeFace::sizeChanged, this,
      [this, nodeId] {
        const auto it = _nodes_info.find(nodeId);
        if (it != _nodes_info.end() && it->second.item) {
          BtNodeItem* node_item = it->second.item;
          // The record keeps its own copy of the size, which the automatic arrangement reads, so
          // it must be refreshed together with the item.
          node_item->recomputeGeometry();
          it->second.geometry_data.size = node_item->geometry().size();
          node_item->moveConnections();
        }
        emit nodeUpdated(nodeId);
      },
      Qt::QueuedConnection);
  // Not queued like most of its neighbours: the undo state is taken at the moment the face reports
  // the change.
  connect(widget, &GraphNodeFace::undoableChange, this,
          [this, nodeId] { saveUndoState(EDIT_NODE, QVariant::fromValue(nodeId)); });
  connect(
      widget, &GraphNodeFace::configRequested, this,
      [this, nodeId](BtGraphics::ClickedArea area, int index) {
        const NodeInfo* node = getNodeInfo(nodeId);
        // A node in a locked subtree opens its configuration only under AllConfigable. The
        // canvas-wide AllLocked flag does not stop it here.
        if (!node || (node->lockedSubtree() && !flags().testFlag(AllConfigable))) {
          return;
        }
        emit nodeConfigRequested(_loaded_tree, nodeId, node->instance, area, index);
      },
      Qt::QueuedConnection);
  connect(
      widget, &GraphNodeFace::openCorrespondingSubtree, this, [this, nodeId] { onSubtreeOpenRequest(nodeId); },
      Qt::QueuedConnection);
  connect(
      widget, &GraphNodeFace::expandRequested, this,
      [this, nodeId](bool expand) {
        if (expand) {
          onNodeExpanded(nodeId, false);
          return;
        }
        onNodeCollapsed(nodeId);
        FlagsLockHelper lock(this, false, true);
        // Collapsing leaves a gap that is closed here. The expanding branch needs no such call, as
        // onNodeExpanded arranges the tree itself.
        autoArrangeTree(nodeId);
      },
      Qt::QueuedConnection);
  connect(this, &BehaviorTreeInstanceGraphModel::styleUpdated, widget, &GraphNodeFace::onStyleUpdated);
}

BtGraphics::NodeId BehaviorTreeInstanceGraphModel::addNode(const NodeInstance& instance)
{
  const NodeId id = newNodeId();
  addNodeWithID(instance, id);
  return id;
}

BtGraphics::NodeId BehaviorTreeInstanceGraphModel::addNode(QString nodeType)
{
  // An unknown type adds nothing and gives InvalidNodeId, which dropNode and
  // replaceNodeWithSubtree test for.
  NodeModel::Ptr model = nodeModel(nodeType.toStdString());
  if (!model) {
    return InvalidNodeId;
  }
  if (model->type == BT::NodeType::SUBTREE) {
    // every SubTree node owns its model
    model = virelle::createSubTreeModel(model->name, model);
  }
  const NodeInstance instance(model);
  const NodeId id = newNodeId();
  addNodeWithID(instance, id);
  // The new node has no parent yet, so the tree counts as invalid from here until it is connected
  // and checked again.
  checkIfStateIsValid();
  return id;
}

bool BehaviorTreeInstanceGraphModel::deleteNode(NodeId nodeId)
{
  const NodeInfo* expanded = getNodeInfo(nodeId);
  if (!expanded) {
    return false;
  }
  // The content of an expanded subtree goes with its node. Otherwise its nodes would stay on the
  // canvas without a parent.
  if (expanded->is_expanded_subtree && !expanded->is_subtree_child) {
    onNodeCollapsed(nodeId);
  }
  // The loop walks a copy of the links, so deleteConnection may change the index meanwhile.
  for (const ConnectionId& connection : allConnectionIds(nodeId)) {
    deleteConnection(connection);
  }

  // Looked up anew, because collapsing and the signals sent while links were deleted may have
  // changed the map since the first lookup.
  const auto it = _nodes_info.find(nodeId);
  NodeInfo& info = it->second;
  if (BtNodeItem* item = info.item) {
    item->setSelected(false);
    if (QGraphicsScene* scene = item->scene()) {
      if (scene->focusItem() == item) {
        scene->clearFocus();
      }
      // The scene keeps a widget nested in a removed item in its tab-focus
      // chain, and the widget's later deletion would relink that chain
      // through whatever the scene holds by then, deleted items included.
      // Taken out on its own, the widget leaves the chain.
      const QList<QGraphicsItem*> nested = item->childItems();
      for (QGraphicsItem* child : nested) {
        if (child->isWidget()) {
          scene->removeItem(child);
        }
      }
      scene->removeItem(item);
      for (QGraphicsItem* child : nested) {
        if (child->isWidget()) {
          child->setParentItem(item);  // deleted with the item
        }
      }
    }
    release(item);
    info.item = nullptr;
  }
  // Copied before the record is erased, as the last signal still needs both values.
  const virelle::UID uid = info.uid();
  const BT::NodeType type = modelType(info.model());
  // The index holds a raw pointer to the instance that the record owns, so its entry must go
  // before the record does.
  unindexStatus(nodeId, info);
  _nodes_info.erase(it);

  // During a bulk deletion deleteNodeAndChildren makes both checks once at its end. Each of them
  // walks the whole graph, so making them per node would be slow.
  if (!_deleting_many) {
    checkIfStateIsValid();
    checkPortTypeMismatches();
  }
  emit nodeDeleted(nodeId);
  if (uid != virelle::InvalidUID) {
    emit nodeDeletedWithUID(uid, type);
  }
  return true;
}

bool BehaviorTreeInstanceGraphModel::hasNodesWithModel(const QString& modelName) const
{
  const std::string name = modelName.toStdString();
  return std::ranges::any_of(_nodes_info, [&](const auto& entry) {
    const auto& model = entry.second.model();
    return model && model->name == name;
  });
}

virelle::Expected<BtGraphics::NodeId> BehaviorTreeInstanceGraphModel::nodeIdWithUID(virelle::UID uid) const
{
  // a subtree expanded twice shows its nodes twice: the first made counts
  std::optional<NodeId> lowest;
  for (const auto& [id, info] : _nodes_info) {
    if (info.uid() == uid && (!lowest || id < *lowest)) {
      lowest = id;
    }
  }
  if (!lowest) {
    return virelle::Unexpected("Node with the uid not found.");
  }
  return *lowest;
}

// Expects the instance to have been changed already: it refreshes the face and then records the
// edit for undo.
void BehaviorTreeInstanceGraphModel::onNodeInstanceUpdated(NodeId nodeId)
{
  const NodeInfo* info = getNodeInfo(nodeId);
  if (!info) {
    return;
  }
  if (info->face) {
    info->face->onInstanceUpdated();
  }
  saveUndoState(EDIT_NODE, QVariant::fromValue(nodeId));
}

// ---------------------------------------------------------------------------
// Loading

bool BehaviorTreeInstanceGraphModel::requestsWait() const
{
  // Once a load has ended, later requests still queue behind the waiting ones.
  return _loading > 0 || (!_after_load.empty() && !_running_deferred);
}

// True means that the request was taken over and the caller must return at once; the stored
// function calls the same method again later. With no load under way nothing is stored and the
// caller goes on.
bool BehaviorTreeInstanceGraphModel::deferWhileLoading(std::function<void()> request)
{
  if (!requestsWait()) {
    return false;
  }
  _after_load.push_back(std::move(request));
  return true;
}

void BehaviorTreeInstanceGraphModel::runDeferredRequests()
{
  if (_loading > 0 || _running_deferred) {
    return;  // the load that runs now hands them on when it ends
  }
  // Lets a request run although others still wait. Without the flag, requestsWait would send it
  // back to the end of the queue: with A and B waiting, A would line up behind B, then B behind A,
  // without end.
  _running_deferred = true;
  while (!_after_load.empty() && _loading == 0) {
    // Taken off the queue before it runs, because the request may itself add new ones.
    const auto request = std::move(_after_load.front());
    _after_load.pop_front();
    request();
  }
  _running_deferred = false;
}

void BehaviorTreeInstanceGraphModel::initializeTree(const TreeID& treeId)
{
  if (deferWhileLoading([this, treeId] { initializeTree(treeId); })) {
    return;
  }
  LoadScope loading(*this);
  _loaded_tree = treeId;

  auto root_model = std::make_shared<NodeModel>();
  root_model->name = RootModelName.toStdString();
  root_model->type = BT::NodeType::UNDEFINED;
  // The canvas root takes exactly one child, the root node of the tree itself.
  root_model->num_children = {1, 1};
  const NodeInstance root(root_model);
  const NodeId root_id = newNodeId();
  addNodeWithID(root, root_id);
  _rootID = root_id;
  NodeInfo& root_info = _nodes_info.at(root_id);
  root_info.geometry_data.pos = QPointF(0, 0);
  root_info.item->setPos(0, 0);

  try {
    appendTree(_rootID, treeId, false);
    autoArrangeNodes(_rootID);
    // Emitted explicitly because checkIfStateIsValid reports only a change, and listeners need the
    // result of a load even when it equals the previous state.
    emit treeValidityChanged(checkIfStateIsValid());
  } catch (...) {
    // What was added so far stays on the canvas, but the model no longer names the tree that
    // failed to load.
    _loaded_tree = TreeID();
    checkIfStateIsValid();
    emit treeValidityChanged(false);
  }
  // History begins with the loaded graph, so undo cannot step back into the empty canvas.
  restartHistory();
}

void BehaviorTreeInstanceGraphModel::appendTree(NodeId rootNode, const TreeID& treeId, bool isSubTree)
{
  const auto tree = _instances->findTree(treeId, false);
  // Tested before anything is added, so a missing or empty tree leaves the graph as it was. The
  // callers in this class catch the exception and turn it into a failed load or a collapsed node.
  if (!tree || tree->nodes.empty()) {
    throw std::runtime_error("Something is wrong");
  }
  LoadScope loading(*this);
  QPointF base = nodePosition(rootNode);

  // Node ids and links in preorder: a link goes in while its child has no
  // children yet, so the loop check of the connection rules stays short even
  // in deep trees; siblings keep their order, so a decorator keeps its first.
  // The copies are made here, one after the other, so that the graph's
  // instances lie together rather than between their widgets.
  struct Collected
  {
    NodeInstance::Ptr copy;
    NodeId id;
  };
  std::vector<Collected> nodes;
  std::vector<ConnectionId> links;
  {
    struct Frame
    {
      const NodeInstance* instance;
      NodeId id;
      size_t next_child = 0;
    };
    const NodeInstance* top = tree->nodes.front().get();
    nodes.push_back({std::make_shared<NodeInstance>(*top), newNodeId()});
    std::vector<Frame> stack{{top, nodes.back().id}};
    // Walks depth first with its own stack, so a deep tree cannot exhaust the call stack. For A
    // with children B and C, and D below B, the nodes come as A, B, D, C and the links as A-B,
    // B-D, A-C.
    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (frame.next_child < frame.instance->children.size()) {
        // The position advances before the lookup, so a child that the tree cannot find is skipped
        // and not asked for again.
        const auto child = tree->find(frame.instance->children[frame.next_child++]);
        if (child) {
          nodes.push_back({std::make_shared<NodeInstance>(*child), newNodeId()});
          links.push_back({frame.id, nodes.back().id});
          // Must follow the line that reads frame.id: growing the stack may move its elements and
          // leave frame dangling.
          stack.push_back({child.get(), nodes.back().id});
        }
        continue;
      }
      stack.pop_back();
    }
  }

  const size_t count = nodes.size();
  // Large trees report about a hundred times, smaller ones every 25 nodes: 5000 nodes give a step
  // of 50 and 400 nodes a step of 25. The two rules meet at 2600 nodes with a step of 26.
  const size_t step = count > 2599 ? count / 100 : 25;
  std::unique_ptr<CanvasContext::Progress> progress;
  if (count > 100) {
    progress = _canvas->showProgress(static_cast<int>(count));
  }

  {
    BtGraphics::BtSceneBatchGuard batch(_scene);
    size_t added = 0;
    for (const Collected& node : nodes) {
      addOwnNode(node.copy, node.id);
      ++added;
      if (progress && added % step == 0) {
        progress->setValue(static_cast<int>(added));
        // No user input: the half-built graph must not be edited or closed.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      }
      // Fetched after the event loop had its turn, since handlers run there may have changed the
      // records. If the node is gone, at() throws and the load fails.
      NodeInfo& info = _nodes_info.at(node.id);
      // The record gets its role and file before isLockedByRule reads it for the face.
      info.is_subtree_child = isSubTree;
      info.source_path = treeId.filePath;
      info.face->lock(isLockedByRule(info));
      // Each node is placed further right and further down than the one before. Siblings are
      // ordered by position, so this keeps their stored order in both layouts until the
      // arrangement spreads them out.
      base += QPointF(100, 150);
      setNodePosition(node.id, base);
    }

    // The top link goes in first, then the others in preorder, so each link's parent is already
    // connected upwards.
    addConnection({rootNode, nodes.front().id});
    for (const ConnectionId& link : links) {
      addConnection(link);
    }

    // Done after the links exist, because an item hands its lock on to the connections attached to
    // it at that time. The node above the content is included, as it now carries a link to it.
    auto relock = [this](NodeId id) {
      const NodeInfo* info = getNodeInfo(id);
      if (info && info->item) {
        info->item->setLocked(isLockedByRule(*info));
      }
    };
    for (const Collected& node : nodes) {
      relock(node.id);
    }
    relock(rootNode);
  }
}

void BehaviorTreeInstanceGraphModel::clearModel()
{
  if (deferWhileLoading([this] { clearModel(); })) {
    return;
  }
  // Only the records go; the items stay in the scene until clearScene. The status index must be
  // emptied too, since it points into the instances freed here.
  _nodes_info.clear();
  _status_index.clear();
  _connectivity.clear();
  _undoStack.clear();
  _rootID = 0;
}

void BehaviorTreeInstanceGraphModel::clearScene()
{
  if (deferWhileLoading([this] { clearScene(); })) {
    return;
  }
  if (!_scene) {
    return;
  }
  _scene->clearScene();
  // the scene deleted them with their faces
  for (auto& [id, info] : _nodes_info) {
    // The records outlive their items, so the pointers are reset and code that tests them finds
    // null.
    info.item = nullptr;
    info.face = nullptr;
  }
}

void BehaviorTreeInstanceGraphModel::reload(bool layoutChanged)
{
  if (deferWhileLoading([this, layoutChanged] { reload(layoutChanged); })) {
    return;
  }
  if (!_currentState) {
    return;
  }
  BT::NodeStatusMap statuses;
  for (NodeId id : orderedNodeIds()) {
    NodeInfo& info = _nodes_info.at(id);
    // Loading a snapshot may bring back older states, so the present ones are saved first. Nodes
    // that share a key are visited in id order and the first one's state is kept.
    statuses.try_emplace(statusKey(info.uid()), info.instance->state);
    if (layoutChanged && info.is_subtree_child) {
      // Swapping x and y turns the content with the layout: (100, 300) becomes (300, 100).
      info.geometry_data.pos = info.geometry_data.pos.transposed();
      if (info.item) {
        info.item->geometry().setLayout(_portLayout);
        info.item->recomputeGeometry();
        info.geometry_data.size = info.item->geometry().size();
      }
    }
  }
  loadState(_currentState);
  setNodeStatus(statuses);
}

void BehaviorTreeInstanceGraphModel::setPortLayout(BtGraphics::PortLayout layout)
{
  if (deferWhileLoading([this, layout] { setPortLayout(layout); })) {
    return;
  }
  _portLayout = layout;
  if (_scene) {
    _scene->setPortLayout(layout);
  }
  BtGraphics::BtSceneBatchGuard batch(_scene);
  for (auto& [id, info] : _nodes_info) {
    // Nodes already in the requested layout are not measured again. Positions are left alone, so a
    // caller who wants a new arrangement has to ask for it.
    if (info.item && info.item->geometry().layout() != layout) {
      info.item->geometry().setLayout(layout);
      info.item->recomputeGeometry();
      info.geometry_data.size = info.item->geometry().size();
    }
  }
}

virelle::ShapedNode BehaviorTreeInstanceGraphModel::getShapedNode(NodeId nodeId) const
{
  virelle::ShapedNode shaped;
  const NodeInfo* info = getNodeInfo(nodeId);
  if (!info) {
    shaped.size = QSizeF(-1, -1);
    return shaped;
  }
  shaped.nodeId = nodeId;
  shaped.size = QSizeF(info->geometry_data.size);
  shaped.pos = info->geometry_data.pos;
  // Children go in by canvas order, so arranging the tree does not change the order of siblings.
  for (const auto& [child, pos] : getOrderedChildrenNodes(nodeId, false)) {
    shaped.childrenId.push_back(child);
  }
  return shaped;
}

void BehaviorTreeInstanceGraphModel::autoArrangeNodes(NodeId rootID)
{
  std::unordered_map<NodeId, virelle::ShapedNode> shaped;
  std::vector<NodeId> pending{rootID};
  while (!pending.empty()) {
    const NodeId id = pending.back();
    pending.pop_back();
    if (shaped.contains(id)) {
      continue;
    }
    virelle::ShapedNode record = getShapedNode(id);
    // Added in reverse because the list is used as a stack: the first child is then taken out
    // first.
    pending.insert(pending.end(), record.childrenId.rbegin(), record.childrenId.rend());
    shaped.emplace(id, std::move(record));
  }
  // Works on the copies in shaped; the graph sees new positions only in the loop below. The last
  // argument is true when the arrangement starts anywhere but at the canvas root.
  virelle::AutomaticNodeReorder(shaped, rootID, _portLayout, rootID != _rootID);

  BtGraphics::BtSceneBatchGuard batch(_scene);
  for (const auto& [id, record] : shaped) {
    setNodePosition(id, record.pos);
  }
}

void BehaviorTreeInstanceGraphModel::autoArrangeTree(NodeId nodeId)
{
  NodeId top = nodeId;
  for (auto it = _connectivity.find(ConnectivityKey(top, PortType::In)); it != _connectivity.end();
       it = _connectivity.find(ConnectivityKey(top, PortType::In))) {
    // A child has a single parent, so the first entry is the one to climb to. Expanding a node
    // deep down thus rearranges the whole tree it hangs in, while an unconnected node is arranged
    // with its own branch alone.
    top = *it->second.begin();
  }
  autoArrangeNodes(top);
  saveUndoState(REORDER, QVariant());
}

// ---------------------------------------------------------------------------
// Styles, statuses, search and validity

void BehaviorTreeInstanceGraphModel::updateNodeStyle(NodeId nodeId)
{
  const NodeInfo* info = getNodeInfo(nodeId);
  if (!info || !info->item) {
    return;
  }
  // Each update starts from the default style, so colours of an earlier status or lock do not
  // linger.
  BtGraphics::BtNodeStyle style = BtGraphics::defaultNodeStyle();
  if (info->lockedSubtree() && !flags().testFlag(AllNormalStyle)) {
    const QColor locked = themeColor(LockedBackground);
    style.GradientColor0 = locked;
    style.GradientColor1 = locked;
    style.GradientColor2 = locked;
    style.GradientColor3 = locked;
  }
  const QColor status = statusColor(info->instance->state);
  if (status.isValid()) {
    style.ConnectionPointColor = status;
    style.FilledConnectionPointColor = status.darker(200);
  }
  // The view controller is handed the style after the lock and status colours were entered and
  // before the item takes it.
  _view_controller->updateNodeStyle(_loaded_tree, nodeId, info->uid(), style);

  // Precedes the status border, whose width is three times the pen width of the style the item
  // then has.
  info->item->setStyle(style);
  info->item->setSearchMatched(info->matches_search);
  if (status.isValid()) {
    info->item->setStatusBorderColor(status, 3);
  } else {
    info->item->clearStatusBorder();
  }
}

void BehaviorTreeInstanceGraphModel::setNodeStatus(const BT::NodeStatusMap& statusMap)
{
  // the map, as large as the tree, is copied only when it has to wait
  if (requestsWait()) {
    deferWhileLoading([this, statusMap] { setNodeStatus(statusMap); });
    return;
  }
  // Changes are collected before any signal is sent, since a handler of nodeUpdated could alter
  // the index while it is being walked.
  std::vector<std::pair<NodeId, BT::NodeStatus>> changed;
  for (const auto& [key, status] : statusMap) {
    // Several nodes may answer to one key, for instance when the same subtree is expanded twice,
    // and all of them take the status.
    const auto [first, last] = _status_index.equal_range(key);
    for (auto node = first; node != last; ++node) {
      const auto& [id, instance] = node->second;
      if (instance->state != status) {
        changed.emplace_back(id, status);
      }
    }
  }
  // restyled in the order of their ids, whatever the map's order
  std::ranges::sort(changed);
  for (const auto& [id, status] : changed) {
    // a restyle may have taken nodes away
    const auto it = _nodes_info.find(id);
    if (it != _nodes_info.end()) {
      it->second.instance->state = status;
      emit nodeUpdated(id);
    }
  }
}

void BehaviorTreeInstanceGraphModel::indexStatus(NodeId nodeId, const NodeInfo& info)
{
  // Uid 0 is kept out of the index, so nodes that carry it take no status from a map.
  if (info.uid() != 0) {
    _status_index.emplace(statusKey(info.uid()), std::pair(nodeId, info.instance.get()));
  }
}

void BehaviorTreeInstanceGraphModel::unindexStatus(NodeId nodeId, const NodeInfo& info)
{
  const auto [first, last] = _status_index.equal_range(statusKey(info.uid()));
  // The key alone does not identify the node, so the entry is picked by node id among those that
  // share it.
  const auto node = std::find_if(first, last, [nodeId](const auto& entry) { return entry.second.first == nodeId; });
  if (node != last) {
    _status_index.erase(node);
  }
}

void BehaviorTreeInstanceGraphModel::setNodeUid(NodeId nodeId, virelle::UID uid)
{
  const auto it = _nodes_info.find(nodeId);
  if (it == _nodes_info.end() || it->second.uid() == uid) {
    return;
  }
  // The index key derives from the uid, so the entry has to be removed while the old uid still
  // stands and added again once the new one is set.
  unindexStatus(nodeId, it->second);
  it->second.instance->uid = uid;
  indexStatus(nodeId, it->second);
}

void BehaviorTreeInstanceGraphModel::setNodeDecoration(NodeId nodeId, QString iconPath, QString tooltip)
{
  if (deferWhileLoading([this, nodeId, iconPath, tooltip] { setNodeDecoration(nodeId, iconPath, tooltip); })) {
    return;
  }
  const NodeInfo* info = getNodeInfo(nodeId);
  if (info && info->face && info->face->setDecoration(iconPath, tooltip)) {
    emit reorderNeeded();
  }
}

void BehaviorTreeInstanceGraphModel::setNodeDecorationUID(virelle::UID uid, QString iconPath, QString tooltip)
{
  if (deferWhileLoading([this, uid, iconPath, tooltip] { setNodeDecorationUID(uid, iconPath, tooltip); })) {
    return;
  }
  // The uid is resolved when the request runs and not when it was made, so nodes added by the load
  // it waited for are found.
  if (const auto id = nodeIdWithUID(uid)) {
    setNodeDecoration(*id, iconPath, tooltip);
  }
}

void BehaviorTreeInstanceGraphModel::onHighlightPortsRequested(QString text)
{
  int highlighted = 0;
  for (const auto& [id, info] : _nodes_info) {
    if (info.face) {
      highlighted += info.face->highlightPorts(text);
    }
  }
  // a key only the asking port uses highlights nothing
  if (highlighted <= 1 && !text.isEmpty()) {
    // Runs the loop again with an empty text to take the lone highlight back. The test above fails
    // for an empty text, so the recursion ends after one step.
    onHighlightPortsRequested(QString());
  }
}

void BehaviorTreeInstanceGraphModel::clearPortsHighlight()
{
  onHighlightPortsRequested(QString());
}

void BehaviorTreeInstanceGraphModel::setSearchResults(SearchResults::Ptr result)
{
  _search_results = std::move(result);
  // Only marks the results as not yet shown; updateSearch applies them at its next call and does
  // nothing on further calls until new results arrive.
  _search_updated = false;
}

void BehaviorTreeInstanceGraphModel::updateSearch()
{
  if (_search_updated) {
    return;
  }
  _search_updated = true;
  std::unordered_set<virelle::UID> matching;
  if (_search_results) {
    matching.insert(_search_results->nodes.begin(), _search_results->nodes.end());
  }
  for (NodeId id : orderedNodeIds()) {
    NodeInfo& info = _nodes_info.at(id);
    const bool matches = matching.contains(info.uid());
    // Only nodes whose mark changes are restyled, so repeated searches with similar results stay
    // cheap.
    if (matches != info.matches_search) {
      info.matches_search = matches;
      emit nodeUpdated(id);
    }
  }
}

void BehaviorTreeInstanceGraphModel::checkPortTypeMismatches()
{
  auto portCount = [](const NodeInfo& info) {
    const auto& model = info.model();
    // An instance and its model may differ in their number of ports; the smaller count keeps both
    // indexes in range.
    return model ? std::min(info.instance->port_values.size(), model->ports.size()) : size_t(0);
  };

  // Ports are grouped by the exact text of the reference, so two nodes that both use {goal} land
  // in one group. A group with a single port has nothing to disagree with and is not checked.
  std::map<std::string, std::unordered_map<PortId, const virelle::PortModel*>> groups;
  for (const auto& [id, info] : _nodes_info) {
    for (size_t i = 0; i < portCount(info); ++i) {
      const std::string& value = info.instance->port_values[i];
      if (isBracedReference(value)) {
        groups[value].emplace(PortId{id, i}, &info.model()->ports[i]);
      }
    }
  }
  std::unordered_map<PortId, std::string> messages;
  for (const auto& [reference, ports] : groups) {
    if (ports.size() > 1) {
      messages.merge(ArePortConnectionsValid(ports));
    }
  }
  for (const auto& [id, info] : _nodes_info) {
    if (!info.face) {
      continue;
    }
    for (size_t i = 0; i < portCount(info); ++i) {
      const auto message = messages.find(PortId{id, i});
      // Set for every port counted, not just the faulty ones: an empty text removes a message from
      // an earlier check.
      info.face->setPortTypeMismatchError(
          i, message == messages.end() ? QString() : QString::fromStdString(message->second));
    }
  }
}

bool BehaviorTreeInstanceGraphModel::isConnectionsValid(NodeId nodeID, const NodeInfo& info, NodeId rootID) const
{
  // The given root may stand without a parent. A control node below it stays invalid until it has
  // a child, while an action there is complete.
  return (nodeID == rootID || hasParent(nodeID)) && (needsNoChild(modelType(info.model())) || children(nodeID));
}

bool BehaviorTreeInstanceGraphModel::checkIfStateIsValid()
{
  const bool valid = std::ranges::all_of(
      _nodes_info, [this](const auto& entry) { return isConnectionsValid(entry.first, entry.second, _rootID); });
  if (valid != _valid_tree_state) {
    // listeners that ask during the signal still see the previous state
    emit treeValidityChanged(valid);
  }
  _valid_tree_state = valid;
  return valid;
}

void BehaviorTreeInstanceGraphModel::checkValidity()
{
  checkIfStateIsValid();
  checkPortTypeMismatches();
}

// ---------------------------------------------------------------------------
// Writing back

void BehaviorTreeInstanceGraphModel::setTreeSyncEnabled(bool enable)
{
  // Enabling twice would connect everything twice, and only the second set could be taken down
  // again.
  if (enable == _tree_sync_enabled) {
    return;
  }
  if (enable) {
    using Model = BehaviorTreeInstanceGraphModel;
    auto* proxy = &_delayed_treemove_proxy;
    // A new link or a deleted node is written back at once by the last known validity, and again
    // after the delay. Removed links and moves wait for the delayed signal, which first checks the
    // graph anew and so gathers a burst of changes into one pass.
    _tree_sync_connections = {
        connect(this, &Model::nodeDeleted, this, &Model::updateTree),
        connect(this, &Model::connectionCreated, this, &Model::updateTree),
        connect(this, &Model::connectionCreated, proxy, &virelle::DelayedSignalProxy::triggerSignal),
        connect(this, &Model::nodeDeleted, proxy, &virelle::DelayedSignalProxy::triggerSignal),
        connect(this, &Model::connectionDeleted, proxy, &virelle::DelayedSignalProxy::triggerSignal),
        connect(this, &Model::nodePositionUpdated, proxy, &virelle::DelayedSignalProxy::triggerSignal),
        connect(proxy, &virelle::DelayedSignalProxy::delayedSignal, this,
                [this] {
                  checkValidity();
                  updateTree();
                }),
    };
  } else {
    for (const auto& connection : _tree_sync_connections) {
      disconnect(connection);
    }
    _tree_sync_connections.clear();
  }
  _tree_sync_enabled = enable;
}

// Relies on the result of the last checkIfStateIsValid and does not check by itself. Code that has
// just changed links therefore runs that check first, as insertNodeInConnection does.
void BehaviorTreeInstanceGraphModel::updateTree()
{
  // a graph that is still being built is never written back
  if (!flags().testFlag(UndoRedo) || !_tree_sync_enabled || !_valid_tree_state || isLoading()) {
    return;
  }
  // the child of "Root", the tree's own root node
  const auto top = children(_rootID);
  if (!top || top->empty()) {
    return;
  }
  // Announced only when the tree's hash has changed, so a move that keeps the order of siblings
  // stays silent.
  if (updateTreeFromNode(_loaded_tree, *top->begin())) {
    emit treeUpdated(_loaded_tree);
  }
}

bool BehaviorTreeInstanceGraphModel::updateTreeFromNode(const TreeID& treeId, NodeId nodeId)
{
  const auto tree = _instances->findTree(treeId, false);
  if (!tree) {
    return false;
  }
  const uint64_t previous_hash = tree->hash;
  std::vector<PlannedCopy> plan;
  // The whole graph is planned before the stored tree is touched, so an incomplete branch leaves
  // that tree as it was.
  if (!planCopies(nodeId, plan)) {
    return false;
  }
  tree->nodes = makeCopies(plan, tree->nodes);
  return tree->updateHash() != previous_hash;
}

bool BehaviorTreeInstanceGraphModel::getNodeChildren(NodeId nodeId, std::vector<NodeInstance::Ptr>& nodes) const
{
  std::vector<PlannedCopy> plan;
  if (!planCopies(nodeId, plan)) {
    return false;
  }
  // The node itself comes first, followed by what lies below it. No previous list is given, so the
  // copies are all new, and they are added behind what the caller's vector already holds.
  std::ranges::move(makeCopies(plan, {}), std::back_inserter(nodes));
  return true;
}

bool BehaviorTreeInstanceGraphModel::planCopies(NodeId nodeId, std::vector<PlannedCopy>& plan) const
{
  plan.reserve(_nodes_info.size());
  auto visit = [&](auto& self, NodeId id, const NodeInfo& info, int parent) -> bool {
    // The validity rule of isConnectionsValid: every node below the first
    // was reached from its parent, so only the children are left to check.
    const BT::NodeType type = modelType(info.model());
    const auto* kids = children(id);
    if (!needsNoChild(type) && !kids) {
      return false;
    }
    // Parents are named by their index in the plan. For A with children B and C, and D below B,
    // the entries are A with -1, B with 0, D with 1 and C with 0.
    const int index = static_cast<int>(plan.size());
    plan.push_back({info.instance.get(), parent});
    // the content of an expanded subtree is not part of this tree
    if (type == BT::NodeType::SUBTREE) {
      return true;
    }
    for (const auto& [child_id, child_info] : orderedChildren(kids)) {
      // One childless node that needs a child fails the whole plan. The entries made so far remain
      // in it, so callers drop the plan on failure.
      if (!self(self, child_id, *child_info, index)) {
        return false;
      }
    }
    return true;
  };
  const NodeInfo* info = getNodeInfo(nodeId);
  return info && visit(visit, nodeId, *info, -1);
}

std::vector<NodeInstance::Ptr> BehaviorTreeInstanceGraphModel::makeCopies(const std::vector<PlannedCopy>& plan,
                                                                         const std::vector<NodeInstance::Ptr>& previous)
{
  std::vector<NodeInstance::Ptr> nodes;
  nodes.reserve(plan.size());
  for (size_t i = 0; i < plan.size(); ++i) {
    const NodeInstance& source = *plan[i].source;
    // A previous copy that nobody but the list holds is overwritten rather
    // than replaced: no holder can tell, and a write-back of an unchanged
    // tree (every move that keeps the order) then allocates nothing.
    const bool reusable = i < previous.size() && previous[i].use_count() == 1 && previous[i]->uid == source.uid;
    // Reuse goes by position in the list, so after an insertion near the front the later entries
    // no longer match by uid and are made anew.
    NodeInstance::Ptr copy = reusable ? previous[i] : std::make_shared<NodeInstance>(source);
    if (reusable) {
      *copy = source;
    }
    copy->children.clear();
    // The plan lists a parent before its children, so the entry it refers to has already been
    // made.
    if (plan[i].parent >= 0) {
      // the new parent, not the old version of it that someone may still hold
      const NodeInstance::Ptr& parent = nodes[plan[i].parent];
      copy->parent = {parent->uid, parent};
      parent->children.push_back({copy->uid, copy});
    }
    nodes.push_back(std::move(copy));
  }
  return nodes;
}

std::vector<std::pair<BtGraphics::NodeId, const BehaviorTreeInstanceGraphModel::NodeInfo*>>
BehaviorTreeInstanceGraphModel::orderedChildren(NodeId nodeId) const
{
  return orderedChildren(children(nodeId));
}

std::vector<std::pair<BtGraphics::NodeId, const BehaviorTreeInstanceGraphModel::NodeInfo*>>
BehaviorTreeInstanceGraphModel::orderedChildren(const std::pmr::unordered_set<NodeId>* kids) const
{
  std::vector<std::pair<NodeId, const NodeInfo*>> result;
  if (!kids) {
    return result;
  }
  result.reserve(kids->size());
  for (NodeId child : *kids) {
    result.emplace_back(child, &_nodes_info.at(child));
  }
  // The place on the canvas decides the child order that is written back: left to right by x in
  // the vertical layout, top to bottom by y in the other. A child at x 50 comes before one at x
  // 200.
  const bool by_x = _portLayout == PortLayout::Vertical;
  // node ids break ties, so that siblings at one place keep a stable order
  std::ranges::sort(result, [by_x](const auto& a, const auto& b) {
    const QPointF& pa = a.second->geometry_data.pos;
    const QPointF& pb = b.second->geometry_data.pos;
    const double ca = by_x ? pa.x() : pa.y();
    const double cb = by_x ? pb.x() : pb.y();
    return ca != cb ? ca < cb : a.first < b.first;
  });
  return result;
}

std::vector<std::pair<BtGraphics::NodeId, QPointF>> BehaviorTreeInstanceGraphModel::getOrderedChildrenNodes(
    NodeId nodeId, bool ignoreSubTreeChildren) const
{
  std::vector<std::pair<NodeId, QPointF>> result;
  // With the flag set the node has to exist, because at() throws for an unknown id. Without it an
  // unknown node simply has no children.
  if (ignoreSubTreeChildren && modelType(_nodes_info.at(nodeId).model()) == BT::NodeType::SUBTREE) {
    return result;  // an expanded subtree's content is not part of this tree
  }
  for (const auto& [child, info] : orderedChildren(nodeId)) {
    result.emplace_back(child, info->geometry_data.pos);
  }
  return result;
}

std::vector<BtGraphics::NodeId> BehaviorTreeInstanceGraphModel::thisTreeNodeIds() const
{
  std::vector<NodeId> ids;
  for (const auto& [id, info] : _nodes_info) {
    // The canvas root and the content of expanded subtrees are shown here but do not belong to the
    // tree.
    if (id != _rootID && !info.is_subtree_child) {
      ids.push_back(id);
    }
  }
  std::ranges::sort(ids);
  return ids;
}

// ---------------------------------------------------------------------------
// Compound edits

void BehaviorTreeInstanceGraphModel::dropNode(QString nodeType, QPointF pos, NodeId outNodeId)
{
  const NodeId id = addNode(nodeType);
  if (id == InvalidNodeId) {
    return;
  }
  if (outNodeId != InvalidNodeId) {
    addConnection(ConnectionId{outNodeId, id});
  }
  setNodePosition(id, pos);
  // Taken last, so that the saved state includes the link and the position. If the link was
  // refused, the node stays where it was dropped, unconnected.
  saveUndoState(ADD_NODE, QVariant::fromValue(id));
}

bool BehaviorTreeInstanceGraphModel::insertNodeInConnection(ConnectionId connectionId, QString nodeType)
{
  // Both conditions are tested before the first change, so a refusal leaves the graph untouched.
  if (!connectionExists(connectionId) || !nodeModel(nodeType.toStdString())) {
    return false;
  }
  bool inserted = false;
  {
    FlagsLockHelper lock(this, true, true);
    const NodeId id = addNode(nodeType);
    // The old link has to go first, as the child accepts one parent only and would refuse the new
    // node.
    deleteConnection(connectionId);
    inserted = addConnection(ConnectionId{connectionId.outNodeId, id}) &&
               addConnection(ConnectionId{id, connectionId.inNodeId});
    if (inserted) {
      // Just up and left of the child, so among its new siblings the node sorts close to the place
      // the child held.
      setNodePosition(id, nodePosition(connectionId.inNodeId) - QPointF(5, 5));
    }
    else {
      // Deleting the node also removes a link that was already made to it, which frees both ports
      // for the old connection.
      deleteNode(id);
      addConnection(connectionId);
    }
  }
  // the new node was unconnected when added: judge the finished graph
  checkIfStateIsValid();
  if (inserted) {
    updateTree();
  }
  return inserted;
}

bool BehaviorTreeInstanceGraphModel::replaceNodeModel(NodeId nodeId, const std::string& newModelID)
{
  const NodeInfo* info = getNodeInfo(nodeId);
  if (!info) {
    return false;
  }
  const QPointF pos = info->geometry_data.pos;
  const auto library = modelLibrary();
  if (!library) {
    return false;
  }
  const auto found = library->find(newModelID);
  // Only a model of the same type may take over, so the number of children allowed stays within
  // the same kind.
  if (found == library->end() || found->second->type != modelType(info->model())) {
    return false;
  }
  NodeModel::Ptr model = found->second;
  if (model->type == BT::NodeType::SUBTREE) {
    model = virelle::createSubTreeModel(model->name, model);
  }
  // Copied, like the position above, because deleteNode drops the links together with the record.
  const auto kept_connections = allConnectionIds(nodeId);
  deleteNode(nodeId);
  // Reusing the id is what lets the kept connections be added again unchanged.
  addNodeWithID(NodeInstance(model), nodeId);
  setNodePosition(nodeId, pos);
  for (const ConnectionId& connection : kept_connections) {
    addConnection(connection);
  }
  return true;
}

void BehaviorTreeInstanceGraphModel::deleteNodeAndChildren(NodeId rootNode)
{
  // A call that arrives while another one runs must not end the bulk state; the outer call does
  // that and makes the final checks.
  const bool outermost = !_deleting_many;
  {
    BtGraphics::BtSceneBatchGuard batch(_scene);
    // written back once at the end rather than after every node
    FlagsLockHelper lock(this, false, true);
    _deleting_many = true;
    // children first, so that no node is left without its parent on the way
    const std::function<void(NodeId)> remove = [&](NodeId nodeId) {
      // The list is a copy, so the children can be deleted while it is walked.
      for (const auto& [child, pos] : getOrderedChildrenNodes(nodeId, false)) {
        remove(child);
      }
      const auto it = _nodes_info.find(nodeId);
      if (it != _nodes_info.end()) {
        // The content is gone by now. Clearing the mark keeps deleteNode from collapsing the node
        // a second time.
        it->second.is_expanded_subtree = false;
        deleteNode(nodeId);
      }
    };
    remove(rootNode);
  }
  if (outermost) {
    _deleting_many = false;
    checkIfStateIsValid();
    checkPortTypeMismatches();
    // Placed outside the block above so that the lock has been released by the time the tree is
    // written back.
    updateTree();
  }
}

bool BehaviorTreeInstanceGraphModel::deleteNodeKeepConnection(NodeId nodeId)
{
  const auto parents = connections(nodeId, PortType::In);
  const auto child_links = connections(nodeId, PortType::Out);
  // Exactly one parent and at least one child are needed, otherwise there is nothing to join and
  // the node stays.
  if (parents.size() != 1 || child_links.empty()) {
    return false;
  }
  const NodeId parent = parents.begin()->outNodeId;
  // the index holds no order: the children go over in canvas order
  std::vector<NodeId> ordered;
  for (const auto& [child, pos] : getOrderedChildrenNodes(nodeId, false)) {
    ordered.push_back(child);
  }
  // Deleted before the children are attached, since a parent with a single child port has no room
  // until then. Below such a parent only the first child is accepted and the others are left
  // unconnected.
  deleteNode(nodeId);
  for (NodeId child : ordered) {
    addConnection(ConnectionId{parent, child});
  }
  return true;
}

void BehaviorTreeInstanceGraphModel::editNodesWithModel(const QString& modelName, NodeModel::Ptr newModel)
{
  const std::string name = modelName.toStdString();
  {
    FlagsLockHelper lock(this, false, true);
    for (auto& [id, info] : _nodes_info) {
      if (info.model() && info.model()->name == name) {
        info.instance->updateModel(newModel);
        if (info.face) {
          info.face->onInstanceUpdated();
          info.face->lock(isLockedByRule(info));
        }
      }
    }
  }
  updateTree();
  // The new model must not be null. A rename starts the history anew, while a change under the
  // same name keeps it and only renews the current snapshot.
  if (newModel->name != name) {
    restartHistory();
  } else {
    _currentState = std::make_shared<const GraphSnapshot>(_serializer->saveSnapshot());
  }
}

// ---------------------------------------------------------------------------
// Subtrees

void BehaviorTreeInstanceGraphModel::renameSubtreeNodes(const std::string& oldName, const std::string& newName)
{
  const auto library = modelLibrary();
  // Without a library the iterator is a placeholder that must not be compared, which is why the
  // loop tests the library first.
  const auto found = library ? library->find(newName) : virelle::NodeModelLibrary::iterator();
  {
    FlagsLockHelper lock(this, false, true);
    for (auto& [id, info] : _nodes_info) {
      if (!library || found == library->end() || !info.model() ||
          (info.model()->name != oldName && info.model()->name != newName)) {
        continue;
      }
      // Nodes that carry the new name already are updated too, so both groups end up with the same
      // model.
      info.instance->updateModel(found->second);
      if (info.face) {
        info.face->onInstanceUpdated();
      }
    }
  }
  updateTree();
  restartHistory();
}

void BehaviorTreeInstanceGraphModel::replaceNodeWithSubtree(NodeId rootNode, QString subtreeName)
{
  // Made before anything is deleted, so an unknown subtree name leaves the old branch in place.
  const NodeId id = addNode(subtreeName);
  if (id == InvalidNodeId) {
    return;
  }
  const QPointF pos = nodeExists(rootNode) ? nodePosition(rootNode) : QPointF();
  const auto parents = connections(rootNode, PortType::In);
  // The position and the parent were read before this call removes them. The parent's port is free
  // only afterwards, so the new node is connected below.
  deleteNodeAndChildren(rootNode);
  setNodePosition(id, pos);
  if (!parents.empty()) {
    addConnection(ConnectionId{parents.begin()->outNodeId, id});
  }
  restartHistory();
}

void BehaviorTreeInstanceGraphModel::undo()
{
  // An open editor belongs to a face that the step may replace, so it is closed while that face
  // still exists.
  closeEditors();
  _undoStack.undo();
}

void BehaviorTreeInstanceGraphModel::redo()
{
  closeEditors();
  _undoStack.redo();
}

void BehaviorTreeInstanceGraphModel::closeEditors()
{
  for (auto& [id, info] : _nodes_info) {
    if (info.face) {
      info.face->closeEditor();
    }
  }
}

void BehaviorTreeInstanceGraphModel::restartHistory()
{
  // Both change together: undo cannot pass this point, and reload returns to the snapshot taken
  // here.
  _undoStack.clear();
  _currentState = std::make_shared<const GraphSnapshot>(_serializer->saveSnapshot());
}

virelle::TreeNameSet BehaviorTreeInstanceGraphModel::getSubtreeReferences() const
{
  virelle::TreeNameSet names;
  for (const auto& [id, info] : _nodes_info) {
    // Subtree nodes inside expanded content are references of that other tree and are not counted.
    // A name used several times appears once.
    if (!info.is_subtree_child && modelType(info.model()) == BT::NodeType::SUBTREE) {
      names.insert(info.model()->name);
    }
  }
  return names;
}

TreeID BehaviorTreeInstanceGraphModel::selectCorrespondingSubTree(NodeInfo& info, bool silent)
{
  const QString name =
      info.subtree_fullname.isEmpty() ? QString::fromStdString(info.model()->name) : info.subtree_fullname;
  auto trees = _instances->findTreeAllFiles(TreeID(info.source_path, name), silent);
  static const QRegularExpression numbered(QStringLiteral("::(\\d+)$"));
  // A full name without a trailing number gets a second try with a wildcard: Nav is searched again
  // as Nav::*, while Nav::3 is not.
  if (trees.empty() && !info.subtree_fullname.isEmpty() && !numbered.match(info.subtree_fullname).hasMatch()) {
    trees = _instances->findTreeAllFiles(TreeID(info.source_path, QStringLiteral("%1::*").arg(info.subtree_fullname)),
                                         true);
  }
  if (trees.size() == 1) {
    return trees.begin()->first;
  }
  // Several matches need a decision by the user. A silent call never asks and returns an empty id
  // instead, as it does when nothing is found.
  if (trees.empty() || silent) {
    return {};
  }
  QStringList files;
  for (const auto& [id, tree] : trees) {
    files << QFileInfo(id.filePath).absoluteFilePath();
  }
  const QString chosen = _view_controller->prompts().chooseTreeFile(name, files);
  return chosen.isEmpty() ? TreeID() : TreeID(chosen, name);
}

void BehaviorTreeInstanceGraphModel::setNodeExpanded(NodeInfo& info, bool expanded)
{
  // The mark is set first, so that the lock rule below already judges the record in its new state.
  info.is_expanded_subtree = expanded;
  if (info.face) {
    info.face->lock(isLockedByRule(info));
    info.face->expand(expanded);
  }
}

void BehaviorTreeInstanceGraphModel::resizeForOutPort(NodeInfo& info, bool hasOutPort)
{
  if (!info.item) {
    return;
  }
  info.item->setHasOutputPort(hasOutPort);
  info.item->recomputeGeometry();
  // The arrangement works with the recorded size, so it has to follow the item whenever the port
  // changes.
  info.geometry_data.size = info.item->geometry().size();
}

void BehaviorTreeInstanceGraphModel::onNodeExpanded(NodeId nodeId, bool silent)
{
  const auto it = _nodes_info.find(nodeId);
  if (it == _nodes_info.end()) {
    return;
  }
  const TreeID target = selectCorrespondingSubTree(it->second, silent);
  // the file menu runs the event loop: the node may have gone meanwhile, and
  // nodes made then may have moved the records
  if (isEmptyTreeId(target) || !nodeExists(nodeId)) {
    return;
  }
  NodeInfo& info = _nodes_info.at(nodeId);
  FlagsLockHelper lock(this, false, true);
  try {
    info.subtree_source_path = target.filePath;
    setNodeExpanded(info, true);
    // The node is marked and sized with its output port before the content arrives, so the link to
    // the content starts at the final place.
    resizeForOutPort(info, true);
    appendTree(nodeId, target, true);
    // Arranges the whole tree from its top, as the new content needs room among the neighbours,
    // and records an undo state.
    autoArrangeTree(nodeId);
    emit nodeUpdated(nodeId);
  } catch (...) {
    // appended content and the item's port stay as they are
    info.subtree_source_path.clear();
    setNodeExpanded(info, false);
  }
}

void BehaviorTreeInstanceGraphModel::onNodeCollapsed(NodeId nodeId)
{
  if (!nodeExists(nodeId)) {
    return;
  }
  FlagsLockHelper lock(this, false, true);
  // an expanded node has one child, the root of the content
  const auto content = getOrderedChildrenNodes(nodeId, false);
  if (!content.empty()) {
    deleteNodeAndChildren(content.front().first);
  }
  NodeInfo& info = _nodes_info.at(nodeId);
  setNodeExpanded(info, false);
  resizeForOutPort(info, false);
  if (info.item) {
    info.item->setLocked(isLockedByRule(info));
  }
  emit nodeUpdated(nodeId);
}

void BehaviorTreeInstanceGraphModel::onSubtreeOpenRequest(NodeId nodeId)
{
  const auto it = _nodes_info.find(nodeId);
  if (it == _nodes_info.end()) {
    return;
  }
  const TreeID target = selectCorrespondingSubTree(it->second, false);
  if (!isEmptyTreeId(target)) {
    emit openSubtree(target);
  }
}

bool BehaviorTreeInstanceGraphModel::treeExistsInFile(TreeID treeId, QString filepath) const
{
  const auto trees = _instances->findTreeAllFiles(treeId, true);
  return std::ranges::any_of(trees, [&](const auto& entry) { return entry.first.filePath == filepath; });
}

bool BehaviorTreeInstanceGraphModel::subtreeNodeAffectedByTree(const NodeInfo& info, TreeID treeId) const
{
  if (modelType(info.model()) != BT::NodeType::SUBTREE || info.model()->name != treeId.treeName.toStdString() ||
      !info.is_expanded_subtree) {
    return false;
  }
  if (info.subtree_source_path == treeId.filePath) {
    return true;
  }
  // a tree of that name from another file still there is what the node shows
  return !treeExistsInFile(TreeID(info.source_path, treeId.treeName), info.subtree_source_path);
}

bool BehaviorTreeInstanceGraphModel::hasSubTreeExpanded(const TreeID& treeId) const
{
  return std::ranges::any_of(_nodes_info,
                             [&](const auto& entry) { return subtreeNodeAffectedByTree(entry.second, treeId); });
}

bool BehaviorTreeInstanceGraphModel::tryIncrementalSubtreeSync(NodeId subtreeNodeId, const TreeID& treeId)
{
  const auto tree = _instances->findTree(treeId, false);
  if (!tree || tree->nodes.empty()) {
    return false;
  }
  // Tries to bring the shown content up to date in place, which spares the items. It works only if
  // graph and stored tree hold the same uids; otherwise the caller builds the content anew.
  std::unordered_map<virelle::UID, const NodeInstance*> stored;
  tree->forEachNode([&](const NodeInstance& node) { stored[node.uid] = &node; });

  size_t matched = 0;
  bool mismatch = false;
  std::vector<NodeId> walk;
  for (const auto& [child, pos] : getOrderedChildrenNodes(subtreeNodeId, false)) {
    walk.push_back(child);
  }
  while (!walk.empty()) {
    const NodeId id = walk.back();
    walk.pop_back();
    const auto it = _nodes_info.find(id);
    if (it == _nodes_info.end() || !it->second.is_subtree_child) {
      continue;
    }
    NodeInfo& info = it->second;
    const auto source = stored.find(info.uid());
    if (source == stored.end()) {
      // The walk goes on after a mismatch, but the result is settled: the content will be
      // replaced.
      mismatch = true;
      continue;
    }
    ++matched;
    info.instance->port_values = source->second->port_values;
    if (info.face) {
      info.face->onInstanceUpdated();
    }
    emit nodeUpdated(id);
    for (const auto& [child, pos] : getOrderedChildrenNodes(id, false)) {
      walk.push_back(child);
    }
  }
  // The count catches the opposite case, a stored node that the graph lacks. With 5 stored nodes
  // and 4 of them shown there is no mismatch, yet 4 is not 5 and the content is rebuilt.
  return !mismatch && matched == stored.size();
}

void BehaviorTreeInstanceGraphModel::onSubTreeUpdated(const TreeID& treeId)
{
  // Signals sent during the update may lead back here; such a nested call is dropped.
  if (_subtree_update_in_progress) {
    return;
  }
  _subtree_update_in_progress = true;
  // Ids are collected before anything changes, since replacing content adds and removes records in
  // the map being walked.
  std::vector<NodeId> affected;
  for (const auto& [id, info] : _nodes_info) {
    if (subtreeNodeAffectedByTree(info, treeId)) {
      affected.push_back(id);
    }
  }
  std::ranges::sort(affected);  // in the order the nodes were made
  if (affected.empty()) {
    _subtree_update_in_progress = false;
    return;
  }
  {
    FlagsLockHelper lock(this, false, true);
    BtGraphics::BtSceneBatchGuard batch(_scene);
    bool rearrange = false;
    for (NodeId id : affected) {
      const auto it = _nodes_info.find(id);
      if (it == _nodes_info.end()) {
        continue;  // went with an earlier node's content
      }
      NodeInfo& info = it->second;
      // Silent, because an update that arrives by itself must not open a file choice. An ambiguous
      // name leaves the node collapsed.
      const TreeID target = selectCorrespondingSubTree(info, true);
      if (!isEmptyTreeId(target) && tryIncrementalSubtreeSync(id, target)) {
        if (info.item) {
          info.item->setLocked(isLockedByRule(info));
        }
        // The nodes kept their places, so this one needs no new arrangement.
        continue;
      }
      const auto content = getOrderedChildrenNodes(id, false);
      if (!content.empty()) {
        deleteNodeAndChildren(content.front().first);
      }
      setNodeExpanded(info, false);
      if (!isEmptyTreeId(target)) {
        info.subtree_source_path = target.filePath;
        setNodeExpanded(info, true);
        try {
          appendTree(id, target, true);
        } catch (...) {
          // A tree that cannot be appended leaves the node collapsed, and the remaining nodes are
          // still updated.
          info.subtree_source_path.clear();
          setNodeExpanded(info, false);
        }
      }
      if (!info.is_expanded_subtree) {
        resizeForOutPort(info, false);  // no content to lead to
      }
      if (info.item) {
        info.item->setLocked(isLockedByRule(info));
      }
      emit nodeUpdated(id);
      rearrange = true;
    }
    if (rearrange) {
      // Once for all the nodes rebuilt above, from the canvas root, instead of once per node.
      autoArrangeTree(_rootID);
    }
    _subtree_update_in_progress = false;
  }
}

void BehaviorTreeInstanceGraphModel::modifyTreeId(const TreeID& treeID)
{
  if (isEmptyTreeId(treeID)) {
    throw std::logic_error("Can't modify, if never initialized");
  }
  // Within one file only the name of the tree changes, so the paths stored in the records still
  // hold.
  if (treeID.filePath == _loaded_tree.filePath) {
    _loaded_tree = treeID;
    return;
  }
  std::set<NodeId> reexpand;
  for (auto& [id, info] : _nodes_info) {
    if (info.is_subtree_child) {
      continue;
    }
    if (info.is_expanded_subtree) {
      const auto trees = _instances->findTreeAllFiles(
          TreeID(treeID.filePath, QString::fromStdString(info.model()->name)), true);
      // An expanded node is rebuilt only when the new file leads to exactly one tree and that tree
      // lies in a different file than the content shown.
      if (trees.size() == 1 && trees.begin()->first.filePath != info.subtree_source_path) {
        reexpand.insert(id);
      }
    }
    info.source_path = treeID.filePath;
  }
  // A second loop, because collapsing and expanding change the map. By now source_path names the
  // new file, from which onNodeExpanded searches.
  for (NodeId id : reexpand) {
    onNodeCollapsed(id);
    onNodeExpanded(id, false);
  }
  _loaded_tree = treeID;
}
