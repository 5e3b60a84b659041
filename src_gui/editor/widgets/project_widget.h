#pragma once

#include <functional>
#include <memory>
#include <set>
#include <utility>

#include <QMap>
#include <QModelIndex>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "utils/definitions.h"

class FilterModel;
class ProjectTreeModel;
class QMenu;
class QStandardItem;

namespace Ui {
class ProjectWidget;
}

// The project panel of the Editor: the project, its tree files and their trees
// with their marks, a filter, and the include list of the current file. It
// holds names, paths and marks only; what the user asks for goes out as
// signals, which the Editor carries out and answers by calling the operations
// below.
class ProjectWidget : public QWidget
{
  Q_OBJECT
public:
  explicit ProjectWidget(QWidget* parent = nullptr);
  ~ProjectWidget() override;

  QString projectPath() const;
  QString projectName() const;
  void setProjectName(const QString& name);
  void setProjectPath(const QString& path);
  // Also tells whether the project can be closed (changed, or it has a path).
  void setProjectChanged(bool changed);

  // Some tree of a file is invalid.
  bool hasInvalidFile() const;
  // The last validity the tree's tab reported; a tree without a tab is valid.
  bool isTreeValid(const TreeID& treeId) const;
  bool isFileValid(const QString& filePath) const;
  // (path, changed) of every file entry.
  std::set<std::pair<QString, bool>> changedFiles() const;

  void addTree(const TreeID& treeId);
  void renameTree(const TreeID& treeId, const QString& newName);
  void setTreeChanged(const TreeID& treeId, bool changed);
  void setFileChanged(const QString& filePath, bool changed);
  // The hierarchy-error mark of every tree of the file, as `hasError` says
  // for its name, in one pass over the file's entries.
  void setTreesHierarchyError(const QString& filePath, const std::function<bool(const QString&)>& hasError);
  // Toggles the mark of `mainTree` and clears it on every other tree of the
  // file. A name of no tree of the file (a tree of an include) is toggled as
  // the file's main tree all the same, without a mark.
  void setMainTree(const QString& filePath, const QString& mainTree);
  // The first marked tree of the file, else the other file's tree it names;
  // a null string when none.
  QString getMainTree(const QString& filePath) const;
  // `file_path` was saved as `saved_file_path`: the same path is marked saved,
  // another one loses its entry (with signals).
  void fileSaved(const QString& file_path, const QString& saved_file_path);
  // Removes every file entry, then resets the project node.
  void clearProject(bool closeTabs);

  // The context menu of the entry at `index` (an index of the view), or null
  // where there is no entry. Its actions act on that entry as it was now.
  std::unique_ptr<QMenu> buildContextMenu(const QModelIndex& index);
  // "Add New Tree" with a name: asks the Editor for the tree; an empty name asks nothing.
  void requestNewTree(const QString& filePath, const QString& treeName);

public slots:
  void onFileLoaded(const QString& filePath, const QStringList& instanceNames);
  void setFileIncludes(const QString& filePath, const QStringList& includes);
  void onValidationChanged(const TreeID& treeid, bool valid);
  // With `closeTabs` the removal is announced tree by tree, then the file.
  void onFileRemoved(const QString& filePath, bool closeTabs = false);

signals:
  void treeShowRequested(TreeID treeId);
  void treeReloadRequested(TreeID treeId);
  void treeRemoved(TreeID treeId);
  void fileRemoved(QString filePath);
  void treeAddRequested(TreeID treeId);
  void treeMovedBetweenFiles(QString prevFile, QString newFile, QString instanceName);
  void treeRenameRequested(QString filePath, QString oldName, QString newName);
  void fileSaveRequest(QString filePath, bool saveAs);
  void fileReloadRequest(QString filePath);
  void fileIncludesChanged(const QString& filePath, const QStringList& fileIncludes);
  void openIncludeRequested(QString filePath);
  void projectSaveRequested();
  void projectExportRequested();
  void projectCloseRequest();
  void projectReloadRequest();
  void projectRenamed(QString projectName);
  void addFileRequested();
  void addEmptyFileRequested();
  void showXMLPreview(QString filepath);
  void fileStateChanged(QString filePath);
  void projectCanBeClosed(bool canBeClosed);

protected:
  // The name typed into the new tree dialog; empty when cancelled. Headless
  // runs show nothing and answer empty.
  virtual QString askNewTreeName();

private slots:
  void on_treeView_doubleClicked(const QModelIndex& index);
  void on_leFilter_textChanged(const QString& text);
  void onCustomMenu(const QPoint& pos);
  void onItemSelectionChanged(const QModelIndex& current, const QModelIndex& previous);
  void onItemChanged(QStandardItem* item);

private:
  QStandardItem* addFileItem(const QString& filePath);
  QStandardItem* addTreeItem(QStandardItem* parent, const QString& instanceName);
  QStandardItem* getTreeItem(QStandardItem* parent, const QString& instanceName) const;
  // The registered file entry of the path, or null.
  QStandardItem* fileItem(const QString& filePath) const;
  QStandardItem* treeItem(const TreeID& treeId) const;
  // One flag role of a tree entry; nothing for a tree the panel does not hold.
  void setTreeRole(const TreeID& treeId, int role, bool value);
  // A view index mapped through the filter to its item.
  QStandardItem* itemFromIndex(const QModelIndex& index) const;
  void removeFileItem(QStandardItem* item, bool emitRemoved);
  void refreshProjectToolTip();
  // Asks before unsaved changes of a file are lost; false when the answer is No.
  bool confirmDiscard();

  Ui::ProjectWidget* ui;
  ProjectTreeModel* _model;
  FilterModel* _proxy;
  QMap<QString, QStandardItem*> _opened_files;
  bool _project_name_editing = false;
  bool _name_editing = false;
  // The panel is writing a name itself: that is no commit of an in-place edit.
  bool _writing_name = false;
};
