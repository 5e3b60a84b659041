/*
 * Keeps the trees of the loaded files in an ordered map keyed by file path and tree name, beside a
 * map of include lists keyed by path. A search for a tree widens in steps: the exact key, then the
 * includes of its file, then a wildcard match over all trees. The calls that insert, move or
 * remove trees also empty the cache of node names, which getNodeNameWithUID fills again on demand.
 * Trees and nodes are held by shared pointers, so a status written by onStatusChange is seen by
 * everyone holding the same node.
 */
#include "project_data.h"

#include <stdexcept>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "utils/utils.h"

std::function<bool(const QString&)> WildcardMatcher(const QString& pattern)
{
  // A translated "*" stops at "/", so it would miss a name such as "a/b"; the shortcut accepts
  // that too.
  if (pattern == QLatin1String("*")) {
    return [](const QString&) { return true; };
  }
  const QRegularExpression expression = QRegularExpression::fromWildcard(pattern, Qt::CaseInsensitive);
  return [expression](const QString& text) { return expression.match(text).hasMatch(); };
}

ProjectData::ProjectData()
  : _model_library(std::make_shared<virelle::NodeModelLibrary>()), _nan_name_string("-")
{
  clear();
}

void ProjectData::clear()
{
  _instances.clear();
  _file_includes.clear();
  clearNameCache();
}

void ProjectData::clearNameCache()
{
  std::lock_guard lock(_names_mutex);
  _names_by_UID.clear();
}

// ---------------------------------------------------------------------------
// Trees

void ProjectData::insertTree(const TreeID& treeId, virelle::TreeInstance::Ptr tree)
{
  _instances[treeId] = std::move(tree);
  // The new tree may replace one whose uids carried other names, so no cached name can be kept.
  clearNameCache();
}

void ProjectData::removeTree(const TreeID& treeId)
{
  _instances.erase(treeId);
  clearNameCache();
}

void ProjectData::removeTreesByFilename(const QString& filename)
{
  std::erase_if(_instances, [&](const auto& entry) { return entry.first.filePath == filename; });
  clearNameCache();
}

virelle::TreeInstance::Ptr ProjectData::moveInstance(const TreeID& oldId, const TreeID& newId)
{
  // The entry is taken out before the new one is stored, so equal identifiers simply put the tree
  // back. When nothing is found the map is unchanged at the throw. A tree already stored under
  // `newId` is replaced.
  auto node = _instances.extract(oldId);
  if (node.empty()) {
    throw std::runtime_error("ProjectData::moveInstance failed");
  }
  virelle::TreeInstance::Ptr tree = node.mapped();
  // With only the file path changed, the tree object itself is left untouched.
  if (newId.treeName != oldId.treeName) {
    tree->tree_name = newId.treeName.toStdString();
    tree->updateHash();
  }
  _instances[newId] = tree;
  clearNameCache();
  return tree;
}

virelle::TreeInstance::Ptr ProjectData::findTree(const TreeID& treeId, bool silent) const
{
  const auto it = _instances.find(treeId);
  if (it != _instances.end()) {
    return it->second;
  }
  if (!silent) {
    ShowWarning(nullptr, "Error",
                QString("Can't find tree with file [%1] and name [%2]").arg(treeId.filePath, treeId.treeName));
  }
  return nullptr;
}

ProjectData::TreeInstanceMap ProjectData::findTreeInFile(const TreeID& treeId) const
{
  std::set<QString> visited;
  TreeInstanceMap found;
  findTreeInFile(treeId, visited, found);
  return found;
}

// Every file is searched once, so include lists that refer to each other end.
void ProjectData::findTreeInFile(const TreeID& treeId, std::set<QString>& visited, TreeInstanceMap& found) const
{
  if (!visited.insert(treeId.filePath).second) {
    return;
  }
  const auto it = _instances.find(treeId);
  if (it != _instances.end()) {
    // A hit ends this branch only: the includes of the file that has the tree are not searched,
    // but its sibling includes still are. If two included files both hold "Main", the result has
    // two entries, which findTreeAllFiles treats as a conflict.
    found.insert(*it);
    return;
  }
  for (const QString& include : getFileIncludesAbsolute(treeId.filePath)) {
    if (const QString loaded = loadedPathOf(include); !loaded.isEmpty()) {
      findTreeInFile(TreeID(loaded, treeId.treeName), visited, found);
    }
  }
}

// An include may spell a loaded file by another path (a symbolic link). Most
// name it as it was loaded: that is found without touching the disk, as every
// subtree lookup passes here.
QString ProjectData::loadedPathOf(const QString& path) const
{
  // Looks for the first tree of the file by asking for the lowest identifier with that path. This
  // needs TreeID to order by file path before tree name, with the empty name first. A file that
  // has an include list but no trees counts as loaded too.
  if (const auto first = _instances.lower_bound(TreeID(path, QString()));
      _file_includes.contains(path) || (first != _instances.end() && first->first.filePath == path)) {
    return path;
  }
  std::set<QString> loaded(_file_includes.keyBegin(), _file_includes.keyEnd());
  for (const auto& [id, tree] : _instances) {
    loaded.insert(id.filePath);
  }
  return SameFileAmong(path, loaded);
}

ProjectData::TreeInstanceMap ProjectData::findTreeAllFiles(const TreeID& preferredTreeId, bool silent) const
{
  TreeInstanceMap found = findTreeInFile(preferredTreeId);
  if (found.size() == 1) {
    return found;
  }
  // An ambiguous name is never settled by picking one: the caller gets an empty map, just as when
  // nothing matches.
  if (found.size() > 1) {
    ShowWarning(nullptr, "Error",
                QString("There is a problem in your includes!\nMore than one tree with name [%1] exists\n"
                        "in the file and its includes.")
                    .arg(preferredTreeId.treeName));
    return {};
  }
  // The wildcard step compares the name stored in the tree, ignoring case, so "main*" finds
  // "MainTree". It can return several trees, and the caller has to choose.
  const auto matches = WildcardMatcher(preferredTreeId.treeName);
  for (const auto& [id, tree] : _instances) {
    if (matches(QString::fromStdString(tree->tree_name))) {
      found.emplace(id, tree);
    }
  }
  if (found.empty() && !silent) {
    ShowWarning(nullptr, "Error",
                QString("Can't find tree with name [%1] in any file").arg(preferredTreeId.treeName));
  }
  return found;
}

std::set<QString> ProjectData::filesHavingTree(const QString& treeName) const
{
  const std::string name = treeName.toStdString();
  std::set<QString> files;
  for (const auto& [id, tree] : _instances) {
    if (tree->tree_name == name) {
      files.insert(id.filePath);
    }
  }
  return files;
}

QStringList ProjectData::getTreenamesByFile(const QString& filename) const
{
  QStringList names;
  for (const auto& [id, tree] : _instances) {
    if (id.filePath == filename) {
      names << QString::fromStdString(tree->tree_name);
    }
  }
  return names;
}

std::set<QString> ProjectData::getAllPotentialSubtrees() const
{
  std::set<QString> names;
  for (const auto& [id, tree] : _instances) {
    names.insert(QString::fromStdString(tree->tree_name));
    for (const auto& node : tree->nodes) {
      // A SubTree node names its target through its model, so the set can hold names for which no
      // tree is loaded. Nodes without a model are passed over.
      if (node->model && node->model->type == BT::NodeType::SUBTREE) {
        names.insert(QString::fromStdString(node->model->name));
      }
    }
  }
  return names;
}

std::optional<TreeID> ProjectData::findKeyByValue(const virelle::TreeInstance::Ptr& tree) const
{
  for (const auto& [id, stored] : _instances) {
    if (stored == tree) {
      return id;
    }
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Include lists

QStringList ProjectData::getFileIncludes(const QString& path) const
{
  return _file_includes.value(path);
}

void ProjectData::setFileIncludes(const QString& path, const QStringList& includes)
{
  _file_includes.insert(path, includes);
}

void ProjectData::removeFileIncludes(const QString& path)
{
  _file_includes.remove(path);
}

std::set<QString> ProjectData::getFileIncludesAbsolute(const QString& path) const
{
  const QDir folder = QFileInfo(path).dir();
  std::set<QString> result;
  for (const QString& include : getFileIncludes(path)) {
    // Cleaning the path lets different spellings fall together: in "/work/main.xml", the includes
    // "./b.xml" and "sub/../b.xml" both become "/work/b.xml", stored once. Symbolic links are not
    // resolved here; loadedPathOf deals with those.
    result.insert(QFileInfo(folder.absoluteFilePath(QDir::cleanPath(include))).absoluteFilePath());
  }
  return result;
}

// ---------------------------------------------------------------------------
// Models

virelle::Expected<virelle::NodeModel::Ptr> ProjectData::findModel(const QString& name) const
{
  return findModel(name.toStdString());
}

virelle::Expected<virelle::NodeModel::Ptr> ProjectData::findModel(const std::string& name) const
{
  const auto it = _model_library->find(name);
  if (it == _model_library->end()) {
    return virelle::Unexpected("Model not found.");
  }
  return it->second;
}

bool ProjectData::addModel(virelle::NodeModel::Ptr model)
{
  // The name is copied first because the same call below gives `model` away. `model` must not be
  // null.
  const std::string name = model->name;
  return _model_library->emplace(name, std::move(model)).second;
}

bool ProjectData::removeModel(const QString& modelName, QString& typestr, bool force)
{
  const auto it = _model_library->find(modelName.toStdString());
  if (it == _model_library->end()) {
    return false;
  }
  if (it->second->hasOption(virelle::NodeModel::Builtin) && !force) {
    return false;
  }
  const QString type = BT::toStr(it->second->type);
  // The text is filled in only after the look-up and the built-in check have passed. A caller that
  // passes an empty `typestr` and gets false back therefore finds it still empty, and knows the
  // name was unknown or built in.
  if (typestr.isEmpty()) {
    typestr = type;
  }
  if (typestr != type) {
    return false;
  }
  _model_library->erase(it);
  return true;
}

BT::NodeType ProjectData::modelType(const QString& name) const
{
  const auto model = findModel(name);
  return model ? (*model)->type : BT::NodeType::UNDEFINED;
}

QStringList ProjectData::loadedModels() const
{
  QStringList names;
  for (const auto& [name, model] : *_model_library) {
    if (!model->hasOption(virelle::NodeModel::Builtin)) {
      names << QString::fromStdString(name);
    }
  }
  return names;
}

QStringList ProjectData::allModels() const
{
  QStringList names;
  for (const auto& entry : *_model_library) {
    names << QString::fromStdString(entry.first);
  }
  return names;
}

ProjectData::NodesUsingModel ProjectData::getNodesUsingModel(const QString& model_name) const
{
  const std::string name = model_name.toStdString();
  NodesUsingModel result;
  for (const auto& [id, tree] : _instances) {
    NodesVector nodes;
    for (const auto& node : tree->nodes) {
      if (node->model && node->model->name == name) {
        nodes.push_back(node);
      }
    }
    // Trees without such a node are left out, so an empty result means that the model is unused.
    if (!nodes.empty()) {
      result.emplace_back(id, std::move(nodes));
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// Nodes and statuses

virelle::Expected<std::pair<TreeID, virelle::NodeInstance::Ptr>> ProjectData::getNodeWithUID(unsigned uid) const
{
  for (const auto& [id, tree] : _instances) {
    for (const auto& node : tree->nodes) {
      if (node->uid == uid) {
        return std::make_pair(id, node);
      }
    }
  }
  return virelle::Unexpected("No tree contains a node with the uid.");
}

QString ProjectData::getNodeNameWithUID(unsigned uid) const
{
  const auto key = static_cast<uint16_t>(uid);
  // The lock is held through the search of the trees as well. The mutex is not recursive, so
  // nothing called from here may empty the cache.
  std::lock_guard lock(_names_mutex);
  const auto cached = _names_by_UID.find(key);
  if (cached != _names_by_UID.end()) {
    return cached->second;
  }
  const auto node = getNodeWithUID(uid);
  if (!node) {
    // The placeholder is not cached, so a uid that is unknown now is searched for again on the
    // next call.
    return _nan_name_string;
  }
  const QString name = QString::fromStdString(node->second->instance_name);
  _names_by_UID.emplace(key, name);
  return name;
}

void ProjectData::onStatusChange(const BT::NodeStatusMap& statusMap)
{
  for (const auto& [id, tree] : _instances) {
    for (const auto& node : tree->nodes) {
      if (node->uid == 0) {
        continue;
      }
      const auto it = statusMap.find(static_cast<uint16_t>(node->uid));
      // A node whose uid is not in the map keeps its state, so a map with only some of the nodes
      // updates just those. Nodes sharing a uid, in one tree or several, all receive the status.
      if (it != statusMap.end()) {
        node->state = it->second;
      }
    }
  }
}
