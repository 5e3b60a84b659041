/*
 * Tells whether trees, files and the project have unsaved changes by comparing hashes recorded at
 * load or save with hashes recomputed from the live data in the data controller. Tree hashes feed
 * the file hash, together with the file's includes and declared models, while the project hash
 * covers the project name, the loaded paths and the models that are not built in. The order of
 * calls matters: a file's trees, includes and models must be in place before onFileLoaded records
 * its hash, and the files before onProjectLoaded.
 */
#include "editor/editor_project_data.h"

#include <string>
#include <unordered_map>
#include <vector>

#include <QHashFunctions>

#include <virelle/hash.h>

#include "data_controller.h"
#include "utils/utils.h"

namespace {

// The fixed seed gives equal texts equal hashes, which every comparison with a stored hash relies
// on.
uint64_t TextHash(const QString& text)
{
  return qHash(text, 0);
}

}  // namespace

EditorProjectData::EditorProjectData(DataController* dataController) : _data_controller(dataController)
{
  clear();
}

void EditorProjectData::clear()
{
  _tree_hashes.clear();
  _file_hashes.clear();
  _file_models.clear();
  _project_name = "Project";
  _project_path.clear();
  // Must follow the resets above, since the hash covers the name and the loaded paths: here it
  // stands for "Project" with no files.
  _project_hash = getProjectHash(true);
  _circular_trees.clear();
  _self_ref_trees.clear();
}

void EditorProjectData::setProjectName(const QString& name)
{
  // The stored project hash stays as it was, so a different name makes isProjectChanged() true.
  _project_name = name;
}

void EditorProjectData::onProjectLoaded(const QString& name, const QString& path)
{
  _project_name = name;
  _project_path = path;
  // Covers the paths loaded so far; a file added or removed after this call makes the project
  // count as modified.
  _project_hash = getProjectHash(false);
}

std::set<QString> EditorProjectData::filePaths() const
{
  std::set<QString> paths;
  for (const auto& [path, hash] : _file_hashes) {
    paths.insert(path);
  }
  return paths;
}

QString EditorProjectData::loadedPathOf(const QString& path) const
{
  return SameFileAmong(path, filePaths());
}

std::set<std::pair<QString, bool>> EditorProjectData::projectFiles() const
{
  std::set<std::pair<QString, bool>> files;
  for (const auto& [path, hash] : _file_hashes) {
    files.emplace(path, getFileHash(path) != hash);
  }
  return files;
}

std::set<QString> EditorProjectData::uninitializedFiles() const
{
  std::set<QString> paths;
  for (const auto& [path, hash] : _file_hashes) {
    if (hash == 0) {
      paths.insert(path);
    }
  }
  return paths;
}

void EditorProjectData::onFileLoaded(const QString& path, bool initialize)
{
  // The 0 acts as a marker that a computed hash is not expected to match, so such a file shows as
  // modified until a real hash is stored. A new path also enters the project hash.
  _file_hashes[path] = initialize ? getFileHash(path) : 0;
}

void EditorProjectData::onFileSaved(const QString& path, const QString& savedPath)
{
  if (path != savedPath) {
    _file_hashes.erase(path);
    _data_controller->instance().removeFileIncludes(path);
    _file_models.erase(path);
  }
  // the written file declares the models its trees use, and only those
  _file_models.erase(savedPath);
  // Only trees already recorded under `savedPath` are refreshed, so after a save to another path
  // they have to be moved there first. The file's own hash is not stored here; onFileLoaded does
  // that.
  for (auto& [id, hash] : _tree_hashes) {
    if (id.filePath != savedPath) {
      continue;
    }
    // A tree that is gone keeps the hash it was saved with.
    if (const auto tree = _data_controller->findTree(id, true)) {
      hash = tree->hash;
    }
  }
}

void EditorProjectData::onFileRemoved(const QString& path)
{
  std::erase_if(_tree_hashes, [&](const auto& entry) { return entry.first.filePath == path; });
  _file_hashes.erase(path);
  _file_models.erase(path);
  _data_controller->instance().removeFileIncludes(path);
}

EditorProjectData::SavedFile EditorProjectData::savedFile(const QString& path) const
{
  SavedFile saved;
  // A path that is not loaded yields hash 0, the same value as a file that was never written.
  if (const auto found = _file_hashes.find(path); found != _file_hashes.end()) {
    saved.fileHash = found->second;
  }
  for (const auto& [id, hash] : _tree_hashes) {
    if (id.filePath == path) {
      saved.trees.emplace(id, hash);
    }
  }
  saved.models = getFileModels(path);
  return saved;
}

void EditorProjectData::restoreSavedFile(const QString& path, const SavedFile& saved)
{
  // Needed before the insert, which does not overwrite existing keys: hashes recorded by the
  // reload would otherwise win, and trees that only the reload brought in would stay.
  std::erase_if(_tree_hashes, [&](const auto& entry) { return entry.first.filePath == path; });
  _tree_hashes.insert(saved.trees.begin(), saved.trees.end());
  _file_hashes[path] = saved.fileHash;
  _file_models[path] = saved.models;
}

void EditorProjectData::setFileModels(const QString& path, const QStringList& models)
{
  _file_models[path] = models;
}

QStringList EditorProjectData::getFileModels(const QString& path) const
{
  const auto found = _file_models.find(path);
  return found == _file_models.end() ? QStringList() : found->second;
}

std::set<QString> EditorProjectData::filesDeclaringModel(const QString& model) const
{
  std::set<QString> files;
  for (const auto& [path, models] : _file_models) {
    if (models.contains(model)) {
      files.insert(path);
    }
  }
  return files;
}

// Names are replaced in place, so each list keeps its order. getFileHash looks models up by these
// names and would skip one that can no longer be found under its old name.
void EditorProjectData::onModelRenamed(const QString& oldName, const QString& newName)
{
  for (auto& [path, models] : _file_models) {
    for (QString& model : models) {
      if (model == oldName) {
        model = newName;
      }
    }
  }
}

void EditorProjectData::onTreeInserted(const TreeID& id, const virelle::TreeInstance::Ptr& tree)
{
  _tree_hashes[id] = tree->updateHash();
}

void EditorProjectData::onTreeRemoved(const TreeID& id)
{
  _tree_hashes.erase(id);
}

void EditorProjectData::onTreeMoved(const TreeID& oldId, const TreeID& newId)
{
  // Extracting removes the entry of `oldId` even when `newId` already has a hash. An unknown
  // `oldId` gives an empty node and nothing is recorded.
  auto moved = _tree_hashes.extract(oldId);
  if (moved) {
    _tree_hashes.try_emplace(newId, moved.mapped());
  }
}

// The path itself is part of the hash, so the same content under another path does not count as
// the same saved state.
uint64_t EditorProjectData::getFileHash(const QString& path) const
{
  uint64_t hash = 0;
  virelle::HashCombine(hash, TextHash(path));
  const auto& trees = _data_controller->trees();
  // The empty tree name sorts before any other, so the walk starts at the file's first tree and
  // ends where the path changes. With a.xml/Main, a.xml/Sub and b.xml/Main, the path a.xml visits
  // the first two. This needs TreeID to order by file path first.
  for (auto it = trees.lower_bound(TreeID(path, {})); it != trees.end() && it->first.filePath == path; ++it) {
    // Reads the hash kept in the tree without recomputing it, so an edit shows only once the
    // tree's hash has been updated.
    virelle::HashCombine(hash, it->second->hash);
  }
  for (const QString& include : getFileIncludes(path)) {
    virelle::HashCombine(hash, TextHash(include));
  }
  for (const QString& name : getFileModels(path)) {
    // A declared name with no model adds nothing, so removing a declared model changes the file's
    // hash.
    if (const auto model = _data_controller->findModel(name)) {
      virelle::HashCombine(hash, virelle::GetHash(**model));
    }
  }
  return hash;
}

uint64_t EditorProjectData::getProjectHash(bool ignoreModels) const
{
  uint64_t hash = 0;
  virelle::HashCombine(hash, TextHash(_project_name));
  // Only the paths count, not the file hashes: editing a tree marks its file as modified but not
  // the project.
  for (const auto& [path, file_hash] : _file_hashes) {
    virelle::HashCombine(hash, TextHash(path));
  }
  const auto library = _data_controller->modelLibrary();
  if (ignoreModels || !library) {
    return hash;
  }
  // By name: the library's own order depends on its history, and a model
  // removed and added again must not leave the project modified.
  std::map<std::string, uint64_t> model_hashes;
  // If the library yields B before A, the map still hands A to the loop below first. Null entries
  // and built-in models are left out.
  for (const auto& [name, model] : *library) {
    if (model && !model->hasOption(virelle::NodeModel::Builtin)) {
      model_hashes.emplace(name, virelle::GetHash(*model));
    }
  }
  for (const auto& [name, model_hash] : model_hashes) {
    virelle::HashCombine(hash, model_hash);
  }
  return hash;
}

void EditorProjectData::setFileIncludes(const QString& path, const QStringList& includes)
{
  _data_controller->instance().setFileIncludes(path, includes);
}

QStringList EditorProjectData::getFileIncludes(const QString& path) const
{
  return _data_controller->instance().getFileIncludes(path);
}

std::set<QString> EditorProjectData::getFileIncludesAbsolute(const QString& path) const
{
  return _data_controller->instance().getFileIncludesAbsolute(path);
}

bool EditorProjectData::isTreeChanged(const TreeID& id) const
{
  const auto stored = _tree_hashes.find(id);
  if (stored == _tree_hashes.end()) {
    // A tree without a stored hash was never recorded as saved and counts as changed; so does a
    // recorded tree that no longer exists.
    return true;
  }
  const auto tree = _data_controller->findTree(id, true);
  return !tree || tree->hash != stored->second;
}

bool EditorProjectData::isFileChanged(const QString& path) const
{
  const auto stored = _file_hashes.find(path);
  return stored == _file_hashes.end() || getFileHash(path) != stored->second;
}

bool EditorProjectData::isProjectChanged() const
{
  return getProjectHash(false) != _project_hash;
}

bool EditorProjectData::isAnyChanged() const
{
  for (const auto& [path, hash] : _file_hashes) {
    if (isFileChanged(path)) {
      return true;
    }
  }
  // Without a path the project's own differences are ignored, so a fresh project that merely has
  // models does not count as changed.
  return !_project_path.isEmpty() && isProjectChanged();
}

virelle::TreeHierarchyAnalysis EditorProjectData::updateHierarchyAnalysis(const QString& path)
{
  std::unordered_map<virelle::TreeName, virelle::TreeInstance::Ptr> file_trees;
  const auto& trees = _data_controller->trees();
  for (auto it = trees.lower_bound(TreeID(path, {})); it != trees.end() && it->first.filePath == path; ++it) {
    // The path is dropped from the key, which stays unique because all the trees come from one
    // file.
    file_trees.emplace(it->first.treeName.toStdString(), it->second);
  }
  auto analysis = virelle::analyzeTreeHierarchy(file_trees);
  storeAnalysisResults(path, analysis);
  return analysis;
}

virelle::TreeHierarchyAnalysis EditorProjectData::updateHierarchyAnalysis(const QString& path,
                                                                          const virelle::SubtreeRefMap& references)
{
  auto analysis = virelle::analyzeTreeHierarchy(references);
  storeAnalysisResults(path, analysis);
  return analysis;
}

void EditorProjectData::storeAnalysisResults(const QString& path, const virelle::TreeHierarchyAnalysis& analysis)
{
  const auto names = [](const virelle::TreeNameSet& set) {
    TreeNames result;
    for (const auto& name : set) {
      result.insert(QString::fromStdString(name));
    }
    return result;
  };
  // Old results go first, so that a file whose errors were resolved ends up with no entry. The
  // queries below read a missing entry as no error.
  _self_ref_trees.erase(path);
  _circular_trees.erase(path);
  if (!analysis.selfReferences.empty()) {
    _self_ref_trees[path] = names(analysis.selfReferences);
  }
  if (!analysis.treesInCycles.empty()) {
    _circular_trees[path] = names(analysis.treesInCycles);
  }
}

bool EditorProjectData::isTreeSelfReferencing(const TreeID& id) const
{
  const auto file = _self_ref_trees.find(id.filePath);
  return file != _self_ref_trees.end() && file->second.contains(id.treeName);
}

bool EditorProjectData::isTreeInCircularDependency(const TreeID& id) const
{
  const auto file = _circular_trees.find(id.filePath);
  return file != _circular_trees.end() && file->second.contains(id.treeName);
}

std::set<TreeError> EditorProjectData::getTreeHierarchyErrors(const TreeID& id) const
{
  std::set<TreeError> errors;
  if (isTreeSelfReferencing(id)) {
    errors.insert(SELF_REFERENCE);
  }
  if (isTreeInCircularDependency(id)) {
    errors.insert(CIRCULAR_DEPENDENCY);
  }
  return errors;
}
