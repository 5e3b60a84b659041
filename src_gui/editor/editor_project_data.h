#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include <QString>
#include <QStringList>

#include <virelle/tree_hierarchy.h>
#include <virelle/tree_instance.h>

#include "utils/definitions.h"
#include "widgets/tree_error.h"

class DataController;

// The Editor's record of the current project: its name and path, the hashes of
// the saved state of every tree, file and the project, and the subtree
// hierarchy errors found per file. A tree, file or project is modified when
// the hash of its live data differs from the stored one. GUI thread only.
class EditorProjectData
{
public:
  using TreeHashMap = std::map<TreeID, uint64_t>;
  using TreeNames = std::set<QString>;

  // `dataController` holds the trees, include lists and models; not owned.
  explicit EditorProjectData(DataController* dataController);

  // No files, the name "Project", no path; the stored project hash leaves the
  // models out.
  void clear();

  QString projectName() const { return _project_name; }
  QString projectPath() const { return _project_path; }
  void setProjectName(const QString& name);
  // Stores the current project hash, models included.
  void onProjectLoaded(const QString& name, const QString& path);

  // The loaded files.
  std::set<QString> filePaths() const;
  // The loaded file that `path` names: `path` itself when it is loaded, else
  // a loaded path that reaches the same existing file (through symbolic
  // links); empty when none does.
  QString loadedPathOf(const QString& path) const;
  // Each loaded file with whether it is modified.
  std::set<std::pair<QString, bool>> projectFiles() const;
  // The loaded files that were never written (stored hash 0).
  std::set<QString> uninitializedFiles() const;

  // Stores the current hash of the file, or 0 for a file that was never written.
  void onFileLoaded(const QString& path, bool initialize);
  // `path` was saved as `savedPath`: a file saved elsewhere is forgotten under
  // its old path, the trees of the saved file count as saved, and it declares
  // no model but those its trees use.
  void onFileSaved(const QString& path, const QString& savedPath);
  // Forgets the file's tree hashes, its hash and its include list.
  void onFileRemoved(const QString& path);

  // Recomputes the tree's hash and stores it as saved.
  void onTreeInserted(const TreeID& id, const virelle::TreeInstance::Ptr& tree);
  void onTreeRemoved(const TreeID& id);
  // A hash stored for `newId` already wins over the moved one.
  void onTreeMoved(const TreeID& oldId, const TreeID& newId);

  // What is recorded of a loaded file's saved state, to put back when a load
  // that reloaded the file is taken back.
  struct SavedFile
  {
    uint64_t fileHash = 0;
    TreeHashMap trees;
    QStringList models;
  };
  SavedFile savedFile(const QString& path) const;
  void restoreSavedFile(const QString& path, const SavedFile& saved);

  uint64_t getFileHash(const QString& path) const;
  uint64_t getProjectHash(bool ignoreModels) const;

  // The include list lives in the data controller's project data.
  void setFileIncludes(const QString& path, const QStringList& includes);
  QStringList getFileIncludes(const QString& path) const;
  // Each include resolved against the folder of `path`, absolute.
  std::set<QString> getFileIncludesAbsolute(const QString& path) const;

  // The models a file declares on the disk, used or not: its hash holds them,
  // so that an edit of one marks the file, which the next save writes with
  // the models its trees use.
  void setFileModels(const QString& path, const QStringList& models);
  QStringList getFileModels(const QString& path) const;
  std::set<QString> filesDeclaringModel(const QString& model) const;
  void onModelRenamed(const QString& oldName, const QString& newName);

  bool isTreeChanged(const TreeID& id) const;
  bool isFileChanged(const QString& path) const;
  bool isProjectChanged() const;
  // A loaded file is modified, or a saved project is.
  bool isAnyChanged() const;

  // Analyses the stored trees of the file and keeps the result.
  virelle::TreeHierarchyAnalysis updateHierarchyAnalysis(const QString& path);
  // The same from a ready map of tree name to the trees it references.
  virelle::TreeHierarchyAnalysis updateHierarchyAnalysis(const QString& path,
                                                         const virelle::SubtreeRefMap& references);
  void storeAnalysisResults(const QString& path, const virelle::TreeHierarchyAnalysis& analysis);
  bool isTreeSelfReferencing(const TreeID& id) const;
  bool isTreeInCircularDependency(const TreeID& id) const;
  // SELF_REFERENCE and CIRCULAR_DEPENDENCY as they apply.
  std::set<TreeError> getTreeHierarchyErrors(const TreeID& id) const;

private:
  QString _project_name;
  QString _project_path;
  TreeHashMap _tree_hashes;
  std::map<QString, uint64_t> _file_hashes;  // 0: never written
  std::map<QString, QStringList> _file_models;
  uint64_t _project_hash = 0;
  std::map<QString, TreeNames> _circular_trees;
  std::map<QString, TreeNames> _self_ref_trees;
  DataController* _data_controller;
};
