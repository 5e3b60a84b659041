#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <memory_resource>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QCompleter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QUndoStack>
#include <QVariant>

#include <bt_graphics/BtTypes.h>
#include <virelle/bt_types.h>
#include <virelle/expected.h>
#include <virelle/hash.h>
#include <virelle/node_instance.h>
#include <virelle/node_model.h>
#include <virelle/tree_hierarchy.h>

#include "graph_snapshot.h"
#include "undo_type.h"
#include "utils/definitions.h"
#include "utils/delayed_signal_proxy.h"
#include "utils/layout_algorithm.h"

class CanvasContext;
class GraphModelSerializer;
class GraphNodeFace;
class ProjectData;
class ViewContext;

namespace BtGraphics {
class BtGraphicsScene;
class BtNodeItem;
}  // namespace BtGraphics

// One side of one node in the connection index.
struct ConnectivityKey
{
  const BtGraphics::NodeId nodeId;
  const BtGraphics::PortType port_type;

  ConnectivityKey(BtGraphics::NodeId id, BtGraphics::PortType type) : nodeId(id), port_type(type) {}
  // The child end of the connection for In, its parent end for Out.
  ConnectivityKey(const BtGraphics::ConnectionId& connection, BtGraphics::PortType type)
    : nodeId(type == BtGraphics::PortType::In ? connection.inNodeId : connection.outNodeId), port_type(type)
  {}

  friend bool operator==(const ConnectivityKey&, const ConnectivityKey&) = default;
};

template <>
struct std::hash<ConnectivityKey>
{
  size_t operator()(const ConnectivityKey& key) const noexcept
  {
    uint64_t seed = 0;
    virelle::HashCombine(seed, key.nodeId, static_cast<int32_t>(key.port_type));
    return static_cast<size_t>(seed);
  }
};

// The graph of one tree tab: its own copies of the tree's node instances, each
// with a node widget and a node item on the tab's scene, and the connections
// between them, kept to the connection rules. Edits are written back into the
// stored tree while tree synchronisation is on. GUI thread only.
class BehaviorTreeInstanceGraphModel : public QObject
{
  Q_OBJECT

public:
  using NodeId = BtGraphics::NodeId;
  using ConnectionId = BtGraphics::ConnectionId;
  using PortType = BtGraphics::PortType;

  struct NodeGeometryData
  {
    QSize size;   // invalid until the item is built
    QPointF pos;  // scene position of the node item
  };

  struct NodeInfo
  {
    // The model's own copy; its children list stays empty, the connection
    // index holds the structure.
    virelle::NodeInstance::Ptr instance;
    NodeGeometryData geometry_data;
    GraphNodeFace* face = nullptr;            // what the item paints; belongs to the item
    BtGraphics::BtNodeItem* item = nullptr;  // belongs to the scene
    QString source_path;                      // file of the tree the node came from
    QString subtree_fullname;
    bool is_subtree_child = false;     // content of an expanded subtree
    bool is_expanded_subtree = false;  // a SubTree node shown expanded
    bool matches_search = false;
    QString subtree_source_path;

    bool lockedSubtree() const { return is_subtree_child || is_expanded_subtree; }
    const virelle::NodeModel::Ptr& model() const { return instance->model; }
    virelle::UID uid() const { return instance->uid; }
  };

  // `canvas`: the view showing the graph, which makes the node faces.
  BehaviorTreeInstanceGraphModel(ProjectData* instances, ViewContext* viewController, CanvasContext* canvas);
  ~BehaviorTreeInstanceGraphModel() override;

  // Items made before a scene is set are placed in none.
  void setScene(BtGraphics::BtGraphicsScene* scene);
  const ModeFlags& flags() const;

  // One counter for all graph models of the process, from 0.
  static NodeId newNodeId();

  bool nodeExists(NodeId nodeId) const;
  // Null for an unknown id; valid until that node is deleted.
  const NodeInfo* getNodeInfo(NodeId nodeId) const;
  std::unordered_set<NodeId> allNodeIds() const;
  QPointF nodePosition(NodeId nodeId) const;
  QSizeF nodeSize(NodeId nodeId) const;
  void setNodePosition(NodeId nodeId, QPointF pos);
  BtGraphics::PortLayout portLayout() const { return _portLayout; }

  // Of the loaded tree; null when the store lacks it (after the store's warning).
  std::shared_ptr<virelle::NodeModelLibrary> modelLibrary() const;
  virelle::NodeModel::Ptr nodeModel(const std::string& modelID) const;

  // Connections

  std::unordered_set<ConnectionId> connections(NodeId nodeId, PortType portType) const;
  std::unordered_set<ConnectionId> allConnectionIds(NodeId nodeId) const;
  // All but those entering the content of expanded subtrees.
  std::set<ConnectionId> ConnectionIdsOrdered() const;
  bool connectionExists(ConnectionId connectionId) const;
  BtGraphics::ConnectionPolicy connectionPolicy(NodeId nodeId, PortType portType) const;
  bool connectionPossible(ConnectionId connectionId) const;
  // False, with nothing emitted, when the rules refuse it.
  bool addConnection(ConnectionId connectionId);
  bool deleteConnection(ConnectionId connectionId);

  // Nodes

  // `nodeId` must be free.
  void addNodeWithID(const virelle::NodeInstance& src_instance, NodeId nodeId);
  NodeId addNode(const virelle::NodeInstance& instance);
  // A new unconnected node of that model at (0, 0); InvalidNodeId when the
  // library lacks the model.
  NodeId addNode(QString nodeType);
  bool deleteNode(NodeId nodeId);
  bool hasNodesWithModel(const QString& modelName) const;
  virelle::Expected<NodeId> nodeIdWithUID(virelle::UID uid) const;
  // The node's instance was changed from outside.
  void onNodeInstanceUpdated(NodeId nodeId);

  // Compound edits

  // Linked below `outNodeId` unless that is InvalidNodeId; records a step.
  void dropNode(QString nodeType, QPointF pos, NodeId outNodeId);
  // A new node of that model between the connection's two nodes; false, with
  // the graph unchanged, when the connection or the model is gone.
  bool insertNodeInConnection(ConnectionId connectionId, QString nodeType);
  // A fresh instance of another model of the same node type, under the same
  // id, position and connections.
  bool replaceNodeModel(NodeId nodeId, const std::string& newModelID);
  void deleteNodeAndChildren(NodeId rootNode);
  // For a node with one parent and children: the children move to the parent.
  bool deleteNodeKeepConnection(NodeId nodeId);
  // No undo step: the history cannot go back behind a model edit. A rename
  // restarts the history, so that no step brings back the old name.
  void editNodesWithModel(const QString& modelName, virelle::NodeModel::Ptr newModel);

  // Subtrees

  // After a tree was renamed: its SubTree nodes take the model of the new
  // name. The history restarts here, so no step brings back the old name.
  void renameSubtreeNodes(const std::string& oldName, const std::string& newName);
  // One new, collapsed SubTree node in place of the node and all below it.
  // The history restarts here: no undo puts the branch back beside the tree
  // made of it.
  void replaceNodeWithSubtree(NodeId rootNode, QString subtreeName);
  // Names of the SubTree nodes of this tree, not of expanded content.
  virelle::TreeNameSet getSubtreeReferences() const;
  // The stored tree a SubTree node means; empty when none is found or, with
  // several found, none is chosen (never asked when `silent`).
  TreeID selectCorrespondingSubTree(NodeInfo& info, bool silent);
  // Whether some node shows `treeId` expanded and must follow its changes.
  bool hasSubTreeExpanded(const TreeID& treeId) const;
  // Refreshes the expanded nodes that show `treeId`.
  void onSubTreeUpdated(const TreeID& treeId);
  // The loaded tree got a new identifier; throws std::logic_error for an
  // empty one.
  void modifyTreeId(const TreeID& treeID);
  // Removes every item of the model from the scene.
  void clearScene();
  NodeId getRootNodeId() const { return _rootID; }

  // Loading

  // Into an empty model: a "Root" node with the tree below it, arranged.
  void initializeTree(const TreeID& treeId);
  // Throws std::runtime_error when the store lacks the tree or it is empty.
  void appendTree(NodeId rootNode, const TreeID& treeId, bool isSubTree);
  // Forgets every node and connection; the scene's items stay.
  void clearModel();
  // Rebuilds the graph from the last snapshot, keeping the statuses.
  void reload(bool layoutChanged);
  void setPortLayout(BtGraphics::PortLayout layout);
  void autoArrangeNodes(NodeId rootID);
  // Arranges the whole tree that holds the node and records a step.
  void autoArrangeTree(NodeId nodeId);
  virelle::ShapedNode getShapedNode(NodeId nodeId) const;
  const QUndoStack& undoStack() const { return _undoStack; }
  QUndoStack& undoStack() { return _undoStack; }
  const TreeID& loadedTree() const { return _loaded_tree; }

  // While a load runs the event loop (its progress dialog), requests that
  // would act on the half-built graph wait: true means `request` was queued
  // and runs from the event loop once the load has ended, in arrival order;
  // false means no load is running and the caller goes ahead at once.
  bool deferWhileLoading(std::function<void()> request);
  bool isLoading() const { return _loading > 0; }
  // Whether deferWhileLoading() would queue a request now.
  bool requestsWait() const;

  // Styles, statuses, search and validity

  void updateNodeStyle(NodeId nodeId);
  void setNodeStatus(const BT::NodeStatusMap& statusMap);
  void setNodeDecoration(NodeId nodeId, QString iconPath, QString tooltip);
  void setNodeDecorationUID(virelle::UID uid, QString iconPath, QString tooltip);
  void clearPortsHighlight();
  void setSearchResults(SearchResults::Ptr result);
  void updateSearch();
  void checkPortTypeMismatches();
  bool checkIfStateIsValid();
  bool isTreeStateValid() const { return _valid_tree_state; }
  // Every node but `rootID` needs a parent; controls and decorators a child.
  bool isConnectionsValid(NodeId nodeID, const NodeInfo& info, NodeId rootID) const;

  // Writing back

  void setTreeSyncEnabled(bool enable);
  bool treeSyncEnabled() const { return _tree_sync_enabled; }
  // Fresh linked copies of the node and everything below it, in preorder;
  // false when a node on the way breaks the validity rule.
  bool getNodeChildren(NodeId nodeId, std::vector<virelle::NodeInstance::Ptr>& nodes) const;
  // In canvas order: by x in the vertical layout, by y in the horizontal one.
  std::vector<std::pair<NodeId, QPointF>> getOrderedChildrenNodes(NodeId nodeId, bool ignoreSubTreeChildren) const;
  // All but the "Root" node and the content of expanded subtrees, ascending.
  std::vector<NodeId> thisTreeNodeIds() const;

  // Undo and snapshots

  // Undo and redo as the user asks for them: an edit still open in a node
  // is recorded as a step of its own first, so an undo takes it back first.
  void undo();
  void redo();
  // Ends the edits in progress in the nodes, their values written back.
  void closeEditors();
  void setUndoStackEnabled(bool enable) { _undo_stack_enabled = enable; }
  bool undoStackEnabled() const { return _undo_stack_enabled; }
  // The bytes the undo history may hold, as its snapshots estimate them:
  // past it the oldest steps go.
  static constexpr size_t DefaultHistoryBudget = size_t{128} << 20;
  void setHistoryBudget(size_t bytes) { _history_budget = bytes; }
  // These forward to the model's serializer.
  void saveUndoState(UndoType type, QVariant data);
  QJsonObject saveNode(NodeId nodeId) const;
  QJsonObject saveConnection(const ConnectionId& connId) const;
  QJsonObject saveNodesAndConnections(const std::vector<NodeId>& nodes, const std::set<ConnectionId>& connections,
                                      bool keepRootSelection) const;
  QJsonDocument saveCurrentState() const;
  void loadNode(const QJsonObject& nodeJson);
  void loadConnection(const QJsonObject& connJson);
  void loadNodesAndConnections(const QJsonObject& json);
  // A state written by saveCurrentState, or one of the undo history.
  void loadState(const std::shared_ptr<QJsonDocument>& json);
  void loadState(const GraphSnapshot::Ptr& snapshot);
  void makeNewNodeIdsInScene(QJsonObject& sceneJson, const QSizeF& offset);
  void pasteNodes(QJsonObject& json, QSizeF offset);
  void pasteNodes(QJsonObject& json, QPointF position);

public slots:
  void updateTree();
  // Shows the referenced tree's content, locked, below the SubTree node.
  void onNodeExpanded(BtGraphics::NodeId nodeId, bool silent = false);
  void onNodeCollapsed(BtGraphics::NodeId nodeId);
  // Emits openSubtree for the tree the SubTree node means.
  void onSubtreeOpenRequest(BtGraphics::NodeId nodeId);
  void onHighlightPortsRequested(QString text);
  void checkValidity();

signals:
  void nodeDeleted(BtGraphics::NodeId nodeId);
  void connectionCreated(BtGraphics::ConnectionId connectionId);
  void connectionDeleted(BtGraphics::ConnectionId connectionId);
  void nodePositionUpdated(BtGraphics::NodeId nodeId);
  void treeValidityChanged(bool valid);
  void treeUpdated(TreeID treeId);
  void nodeModelNeeded(virelle::NodeModel model);
  void openSubtree(TreeID treeId);
  void reorderNeeded();
  void selectNodeRequested(BtGraphics::NodeId nodeId, bool keepCurrentSelection);
  void showCompleter(QCompleter* completer, QRect rect);
  void nodeDeletedWithUID(virelle::UID uid, BT::NodeType type);
  void nodeConfigRequested(TreeID treeId, BtGraphics::NodeId nodeId, virelle::NodeInstance::Ptr instance,
                           BtGraphics::ClickedArea area, int index);
  void nodeCreated(BtGraphics::NodeId nodeId);
  void nodeUpdated(BtGraphics::NodeId nodeId);
  void styleUpdated();

private:
  class LoadScope;
  friend class GraphModelSerializer;

  bool updateTreeFromNode(const TreeID& treeId, NodeId nodeId);
  // One node of a write-back, in preorder: the graph's instance and the
  // position of its parent in the plan (-1 for the first).
  struct PlannedCopy
  {
    const virelle::NodeInstance* source;
    int parent;
  };
  // The walk of getNodeChildren without copying; false as there.
  bool planCopies(NodeId nodeId, std::vector<PlannedCopy>& plan) const;
  // Linked copies of the planned nodes; unshared nodes of `previous` at the
  // same place with the same uid are overwritten instead of replaced.
  static std::vector<virelle::NodeInstance::Ptr> makeCopies(const std::vector<PlannedCopy>& plan,
                                                           const std::vector<virelle::NodeInstance::Ptr>& previous);
  // addNodeWithID with a copy already made for this graph.
  void addOwnNode(virelle::NodeInstance::Ptr instance, NodeId nodeId);
  void wireNode(NodeId nodeId, NodeInfo& info);
  bool isLockedByRule(const NodeInfo& info) const;
  // Every node id, ascending: the order in which the nodes were made, which
  // passes over all nodes follow (the records are hashed).
  std::vector<NodeId> orderedNodeIds() const;
  // The node's children in the index, unordered.
  const std::pmr::unordered_set<NodeId>* children(NodeId nodeId) const;
  // In canvas order, with their infos.
  std::vector<std::pair<NodeId, const NodeInfo*>> orderedChildren(NodeId nodeId) const;
  std::vector<std::pair<NodeId, const NodeInfo*>> orderedChildren(const std::pmr::unordered_set<NodeId>* kids) const;
  bool hasParent(NodeId nodeId) const;
  void runDeferredRequests();
  // Empties the undo history; the graph as it is becomes its starting point.
  void restartHistory();
  // Gives a node another uid, and its place in the status index.
  void setNodeUid(NodeId nodeId, virelle::UID uid);
  void indexStatus(NodeId nodeId, const NodeInfo& info);
  void unindexStatus(NodeId nodeId, const NodeInfo& info);
  // Deletes an item taken off the scene from the event loop.
  void release(QObject* item);
  void setNodeExpanded(NodeInfo& info, bool expanded);
  void resizeForOutPort(NodeInfo& info, bool hasOutPort);
  bool subtreeNodeAffectedByTree(const NodeInfo& info, TreeID treeId) const;
  bool treeExistsInFile(TreeID treeId, QString filepath) const;
  bool tryIncrementalSubtreeSync(NodeId subtreeNodeId, const TreeID& treeId);

  ProjectData* _instances;
  ViewContext* _view_controller;
  CanvasContext* _canvas;
  virelle::DelayedSignalProxy _delayed_treemove_proxy;
  BtGraphics::BtGraphicsScene* _scene = nullptr;
  BtGraphics::PortLayout _portLayout = BtGraphics::PortLayout::Horizontal;
  TreeID _loaded_tree;
  SearchResults::Ptr _search_results;
  bool _search_updated = true;
  // The graph's own records lie together, apart from the widgets, so that
  // passes over all nodes stay cheap in large trees. Hashed by id: a tree walk
  // looks up every node, and an ordered map's pointer chase misses the cache
  // at every level once the tree outgrows it.
  std::pmr::unsynchronized_pool_resource _records;
  std::pmr::unordered_map<NodeId, NodeInfo> _nodes_info{&_records};
  std::pmr::unordered_map<ConnectivityKey, std::pmr::unordered_set<NodeId>> _connectivity{&_records};
  // The nodes by the key their uid has in a status map, with the instance
  // that holds their status, so that a status update looks at the map's
  // entries, not at every node. Nodes of uid 0 take no status and are left out.
  std::pmr::unordered_multimap<uint16_t, std::pair<NodeId, virelle::NodeInstance*>> _status_index{&_records};
  NodeId _rootID = 0;
  bool _undo_stack_enabled = false;
  bool _tree_sync_enabled = false;
  bool _valid_tree_state = false;
  bool _subtree_update_in_progress = false;
  QUndoStack _undoStack;
  size_t _history_budget = DefaultHistoryBudget;
  GraphSnapshot::Ptr _currentState;
  std::unique_ptr<GraphModelSerializer> _serializer;

  std::vector<QMetaObject::Connection> _tree_sync_connections;
  int _loading = 0;  // depth of the loads in progress
  // While many nodes go at once, the graph-wide checks run once at the end.
  bool _deleting_many = false;
  std::deque<std::function<void()>> _after_load;
  bool _running_deferred = false;
  // Items let go of and not deleted yet.
  std::vector<QPointer<QObject>> _released;
};
