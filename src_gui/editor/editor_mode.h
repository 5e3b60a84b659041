#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <bt_graphics/BtTypes.h>
#include <virelle/expected.h>
#include <virelle/node_instance.h>
#include <virelle/node_model.h>
#include <virelle/tree_instance.h>

#include "editor/editor_project_data.h"
#include "mode_interface.h"
#include "utils/debounced_batch.h"
#include "utils/definitions.h"

class NodeModelEditorDialog;
class NodeModelsPopup;
class NodeModelsWidget;
class NodesTreeModel;
class ProjectWidget;
class QAction;
class QMenu;
class QWidget;
class XMLPreviewDialog;

namespace tinyxml2 {
class XMLElement;
}  // namespace tinyxml2

namespace Ui {
class EditorPanelWidget;
class EditorWelcome;
}  // namespace Ui

// The editing workspace: the project panel over the node-model palette, the
// welcome page, the insert-node popup, the project state with its saved-state
// hashes and the debounced subtree-hierarchy marks. The tree tabs belong to
// the view controller.
//
// Its operations are spread over two sources: editor_mode.cpp holds the shell,
// node models, trees, hierarchy marks, port values and the welcome page;
// editor_mode_files.cpp holds opening and saving files and projects.
class EditorMode : public QObject, public ModeAbstract
{
  Q_OBJECT
  Q_INTERFACES(ModeAbstract)

public:
  EditorMode(DataController* dataController, ViewController* viewController, QObject* parent);
  ~EditorMode() override;

  // The mode interface

  QString name() const override;
  QString iconPath() const override;
  void init() override;
  bool canExit(bool ask) override;
  QWidget* leftPanel() override;
  QWidget* welcomeWidget() override;
  void prepareToShow() override;
  void prepareToHide() override;
  // The project is closed, as when the mode is left.
  void prepareFormatSwitch() override;
  QList<ButtonAction> buttonActions() override;
  QList<QAction*> shortcutActions() override;
  // Runs the node configuration dialog; an accepted dialog announces the edit.
  void onConfigRequested(TreeID treeId, unsigned nodeId, virelle::NodeInstance::Ptr instance,
                         BtGraphics::ClickedArea section, int index) override;

  // Opening files

  // A project file (suffix exactly "btproj") or a tree file with its includes.
  bool openFile(const QString& path);
  // Whether loading may go on: not loaded yet, headless, or the user agreed to overwrite.
  bool canLoadFile(const QString& path);
  // `treeName`: empty loads the whole file and shows nothing; "***" loads the
  // whole file and shows its main tree; anything else reloads that one tree.
  // Gives the absolute paths of the file's includes (none after a one-tree reload).
  virelle::Expected<std::set<QString>> loadFile(QString path, const QString& treeName);
  void loadIncludeFiles(const std::set<QString>& includes, bool force);
  // The open-file dialog; with `modelsOnly` only the models of the file are merged.
  bool browseFile(QString* selectedFilter, bool modelsOnly);

  // Saving files

  // Where an export writes the copy of each file: absolute source path to target path.
  using FileCopies = std::map<QString, QString>;
  // The text the file would get if it were saved now at `savePath` (empty:
  // where it is); relative includes are written from the folder it goes to,
  // an include of a file in `copies` names its copy, and none names the file
  // at `savePath` itself.
  QByteArray saveTreeFileToXML(const QString& file, const QString& savePath = QString(),
                               const FileCopies& copies = {});
  // Writes `file` to `savePath`; unless `exporting`, the project follows a new
  // path. An export gives `copies`, the other files it writes. False when the
  // file could not be written.
  bool saveTreeFile(const QString& file, const QString& savePath, bool exporting, const FileCopies& copies = {});

  // Projects

  bool loadProject(QString path, bool force);
  bool saveProject();
  // `path` gets the suffix ".btproj" when it lacks it.
  bool saveProjectFile(const QString& projectName, QString& path, const std::set<QString>& files);
  bool exportProject();
  void saveEntireProject(const QString& projectName, QString path);
  // Some file, tab or the project holds what is not saved; pending write-backs
  // of the tabs are done first.
  bool hasUnsavedChanges();
  // False when the user keeps unsaved changes.
  bool canClearProject();
  void clearProject(bool close, bool modelClearPrompt);
  bool closeProject(bool modelClearPrompt);

  // Node models

  void addNodeModel(virelle::NodeModel::Ptr model);
  // The library's model of that name, made as a SubTree model when missing.
  virelle::NodeModel::Ptr addSubTreeNodeModel(const QString& treeName, virelle::NodeModel::Ptr base);
  void removeNodeModel(QString name, QString type);

  // Trees

  // Stores the tree (inserting or replacing) and records it as saved.
  void addTree(const TreeID& treeId, virelle::TreeInstance::Ptr tree);

  // Subtree hierarchy marks

  void runHierarchyAnalysisForFile(const QString& path);
  void updateHierarchyErrorsForFile(const QString& path);

  // Port values of the completion list

  // True when the tree's values changed.
  bool updateTreePortValues(const TreeID& treeId);
  void updatePortsDictionary();

  // Welcome page and recent files

  // The project the welcome page offers to reload, and the close button's text.
  void rememberProject(const QString& path);
  void updateReloadProjectButton();
  // Puts `newFiles` first in the recent files and stores the list.
  void updateRecentFileMenu(const QStringList& newFiles);

public slots:
  void onTreeAddRequested(TreeID treeId);
  void onFileSaveRequested(QString path, bool saveAs);
  void onRemoveSubtreeOrphans();
  void onRemoveModelRequested(QString name);
  void onTreeUpdated(TreeID treeId);
  void onTreeMoved(const TreeID& oldId, const TreeID& newId);
  void onTreeRenamed(const TreeID& oldId, const TreeID& newId);
  void onLoadRequested();
  void onClearRecentFiles();
  void onSubtreeRequested(const TreeID& treeId, BtGraphics::NodeId root,
                          const std::vector<virelle::NodeInstance::Ptr>& nodes);
  void onShowPreviewXML(QString path);
  void onEmptyFileRequested();

private:
  friend class EditorModeTest;

  void createWelcomePage();
  // loadFile, then the file's includes, as one load.
  bool loadWithIncludes(const QString& path, const QString& treeName);
  // Runs `load` so that it runs to its end or leaves nothing behind: the files
  // it brought go and the models are put back when it fails or a file of the
  // other format ended it (said with a message). `formatSettled`: the format
  // of what is loaded is known before the first file.
  bool runLoad(const std::function<bool()>& load, bool formatSettled);
  // The project's models and files, once the project was cleared.
  bool loadProjectFiles(tinyxml2::XMLElement* root, const QString& path);
  // One message naming the includes of the last load that name no file.
  void reportMissingIncludes();
  // A loaded file as a load found it before reloading it.
  struct ReloadedFile
  {
    std::map<QString, virelle::TreeInstance::Ptr> trees;  // by name
    QStringList includes;
    EditorProjectData::SavedFile saved;
    QString mainTree;
    QString savedMainTree;
    QStringList shown;  // the trees with an open tab
  };
  ReloadedFile loadedFile(const QString& path) const;
  // The file as it was before the load that reloaded it was taken back.
  void restoreReloadedFile(const QString& path, const ReloadedFile& file);
  void initActions();
  void initConnections();

  // The editing road of an edited or viewed model, and the creation road.
  void runModelEditor(NodeModelEditorDialog* dialog, const QString& name);
  void runModelCreator(NodeModelEditorDialog* dialog);
  void editModel(const QString& name, bool readOnly);
  void createModel(const QString& nameOrCategory, bool clone);
  void onModelAdded(const QString& name);
  void onModelUpdated(const QString& name, const QString& oldType);
  // The nodes of that model in stored trees took it outside their tabs: the
  // trees' hashes follow, and with them the marks of the trees and files.
  void refreshTreesUsingModel(const QString& name);
  // The files that declare the model follow an edit, rename or removal of it.
  void refreshFilesDeclaringModel(const QString& name);

  void onTreeRemoved(const TreeID& treeId);
  void onTreeMovedBetweenFiles(const QString& fromFile, const QString& toFile, const QString& treeName);
  void onTreeRenameRequested(const QString& file, const QString& oldName, const QString& newName);

  // Handlers of the project panel's file requests and of the save action.
  void onFileRemoved(const QString& path);
  void onFileReloadRequested(const QString& path);
  void onTreeReloadRequested(const TreeID& treeId);
  void onSaveCurrentFile();

  void onValidityChanged(const TreeID& treeId, bool valid);
  void refreshProjectChanged();
  void refreshTreeMarks(const TreeID& treeId);
  void refreshFileMark(const QString& path);

  // While one is alive, the project mark, the file marks and the completion
  // list are refreshed once when the last one ends, not at every request:
  // each refresh walks everything loaded, so a load of many trees that
  // refreshed per tree would take time in the square of their number.
  struct PendingRefreshes
  {
    int holds = 0;
    bool project = false;
    bool ports = false;
    std::set<QString> files;
  };
  class HeldRefreshes
  {
  public:
    explicit HeldRefreshes(EditorMode& mode) : _mode(mode) { ++_mode._pending_refreshes.holds; }
    ~HeldRefreshes()
    {
      if (--_mode._pending_refreshes.holds > 0) {
        return;
      }
      const PendingRefreshes pending = std::exchange(_mode._pending_refreshes, {});
      for (const QString& path : pending.files) {
        _mode.refreshFileMark(path);
      }
      if (pending.project) {
        _mode.refreshProjectChanged();
      }
      if (pending.ports) {
        _mode.updatePortsDictionary();
      }
    }

    HeldRefreshes(const HeldRefreshes&) = delete;
    HeldRefreshes& operator=(const HeldRefreshes&) = delete;

  private:
    EditorMode& _mode;
  };
  QWidget* panel() const { return _panel_widget; }

  EditorProjectData* _data_project;
  QWidget* _panel_widget;
  Ui::EditorPanelWidget* ui_panel;
  QWidget* _welcome_widget;
  Ui::EditorWelcome* ui_welcome;
  NodesTreeModel* _nodes_models;
  NodeModelsWidget* _models_widget;
  NodeModelsPopup* _models_popup;
  ProjectWidget* _project_widget;
  std::map<TreeID, std::set<QString>> _port_values;
  std::map<QString, XMLPreviewDialog*> _xml_dialogs;
  QMenu* _recent_files;
  QAction* _action_clear_recent_files;
  QAction* _reorder_action;
  QAction* _save_current_file_action;
  std::unique_ptr<virelle::DebouncedBatch<QString>> _hierarchy_analysis_scheduler;
  // File -> its main tree as last loaded or saved: a change of the main tree
  // is a change of the file that no hash sees.
  std::map<QString, QString> _saved_main_trees;
  // The connections that only exist while the mode is shown.
  QList<QMetaObject::Connection> _shown_connections;
  PendingRefreshes _pending_refreshes;
  // The includes of the running load that name no file.
  std::set<QString> _missing_includes;
  // The files loaded when the running load began, unless the project was
  // cleared since: a stopped load takes away every other file.
  std::set<QString> _files_before_load;
  // The files the running load reloaded, as they were before.
  std::map<QString, ReloadedFile> _reloaded_files;
  // True while a project being opened asks for a switch of the format: its
  // unsaved-changes question was answered already, so the switch asks nothing.
  bool _unsaved_changes_settled = false;
};
