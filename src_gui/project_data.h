#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QMap>
#include <QString>
#include <QStringList>

#include <virelle/bt_types.h>
#include <virelle/expected.h>
#include <virelle/node_instance.h>
#include <virelle/node_model.h>
#include <virelle/tree_instance.h>

#include "utils/definitions.h"

// A whole-text, case-insensitive wildcard test ("*" and "?" do not match "/"),
// compiled once. The pattern "*" accepts everything.
std::function<bool(const QString&)> WildcardMatcher(const QString& pattern);

// Everything that is open: the trees of every loaded file, the include list of
// each file, the one node-model library shared by all, and a cache of node
// names by uid. GUI thread only, except getNodeNameWithUID (see there).
class ProjectData
{
public:
  using TreeInstanceMap = std::map<TreeID, virelle::TreeInstance::Ptr>;
  using NodesVector = std::vector<virelle::NodeInstance::Ptr>;
  using NodesUsingModel = std::vector<std::pair<TreeID, NodesVector>>;

  ProjectData();

  // Trees, include lists and names go; the models stay.
  void clear();

  // Trees

  const TreeInstanceMap& trees() const { return _instances; }
  // Inserts or replaces.
  void insertTree(const TreeID& treeId, virelle::TreeInstance::Ptr tree);
  void removeTree(const TreeID& treeId);
  void removeTreesByFilename(const QString& filename);
  // Stores the tree of `oldId` under `newId` (renaming it when the tree name
  // changes) and returns it; throws std::runtime_error when `oldId` holds nothing.
  virelle::TreeInstance::Ptr moveInstance(const TreeID& oldId, const TreeID& newId);

  // The tree under exactly `treeId`, else null (with a warning unless `silent`).
  virelle::TreeInstance::Ptr findTree(const TreeID& treeId, bool silent) const;
  // The tree under exactly `treeId`, else the trees of that name in the file's
  // includes, to any depth.
  TreeInstanceMap findTreeInFile(const TreeID& treeId) const;
  // findTreeInFile when it finds one tree; when it finds none, every tree in any
  // file whose name matches the tree name as a wildcard pattern.
  TreeInstanceMap findTreeAllFiles(const TreeID& preferredTreeId, bool silent) const;

  std::set<QString> filesHavingTree(const QString& treeName) const;
  QStringList getTreenamesByFile(const QString& filename) const;
  // Tree names plus the models of every SubTree node.
  std::set<QString> getAllPotentialSubtrees() const;
  // The first identifier of this very tree object.
  std::optional<TreeID> findKeyByValue(const virelle::TreeInstance::Ptr& tree) const;

  // Include lists, as written in the files

  QStringList getFileIncludes(const QString& path) const;
  void setFileIncludes(const QString& path, const QStringList& includes);
  void removeFileIncludes(const QString& path);
  // Resolved against the folder of `path`, absolute, without duplicates.
  std::set<QString> getFileIncludesAbsolute(const QString& path) const;

  // Models

  const std::shared_ptr<virelle::NodeModelLibrary>& model_library() const { return _model_library; }
  virelle::Expected<virelle::NodeModel::Ptr> findModel(const QString& name) const;
  virelle::Expected<virelle::NodeModel::Ptr> findModel(const std::string& name) const;
  // False, and nothing changes, when the name is taken.
  bool addModel(virelle::NodeModel::Ptr model);
  // Built-in models only with `force`. An empty `typestr` is filled with the
  // model's type text; otherwise it must equal it.
  bool removeModel(const QString& modelName, QString& typestr, bool force);
  BT::NodeType modelType(const QString& name) const;
  // Names of the models that are not built in.
  QStringList loadedModels() const;
  QStringList allModels() const;
  NodesUsingModel getNodesUsingModel(const QString& model_name) const;

  // Nodes and statuses

  virelle::Expected<std::pair<TreeID, virelle::NodeInstance::Ptr>> getNodeWithUID(unsigned uid) const;
  // Cached by the uid's low 16 bits; "-" when no node has the uid. May be
  // called from a worker thread while the GUI thread leaves the trees alone:
  // the cache has its own lock and is emptied whenever trees change.
  QString getNodeNameWithUID(unsigned uid) const;
  // Nodes with uid 0 are left alone; the map is keyed by the low 16 bits.
  void onStatusChange(const BT::NodeStatusMap& statusMap);

private:
  void findTreeInFile(const TreeID& treeId, std::set<QString>& visited, TreeInstanceMap& found) const;
  // The path by which the file at `path` is loaded; empty when it is not.
  QString loadedPathOf(const QString& path) const;
  void clearNameCache();

  std::shared_ptr<virelle::NodeModelLibrary> _model_library;
  TreeInstanceMap _instances;
  QMap<QString, QStringList> _file_includes;
  mutable std::mutex _names_mutex;
  mutable std::unordered_map<uint16_t, QString> _names_by_UID;
  QString _nan_name_string;
};
