/*
 * Runs the editing mode: requests from the project panel, the model list and the graph views
 * become changes of the data controller's store, and the marks of trees, files and project follow.
 * A changed tree goes through the store first, then the project data, and then onTreeUpdated,
 * which refreshes marks and port values and informs the views. Node models take a similar path
 * through addNodeModel and removeNodeModel, which keep the library and the model list in step.
 * Checks of the subtree hierarchy are scheduled per file and run later in a batch. While
 * _pending_refreshes.holds is above zero, the project mark and the port dictionary are only noted
 * as due.
 */
#include "editor/editor_mode.h"

#include <stdexcept>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QInputDialog>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QSettings>

#include <virelle/checks.h>

#include "data_controller.h"
#include "editor/editor_project_data.h"
#include "editor/ports_dictionary.h"
#include "editor/widgets/graphic_node_config.h"
#include "editor/widgets/nodemodeleditor_dialog.h"
#include "editor/widgets/nodemodels_popup.h"
#include "editor/widgets/nodemodels_widget.h"
#include "editor/widgets/nodes_tree_model.h"
#include "editor/widgets/project_widget.h"
#include "editor/widgets/xmlpreview_dialog.h"
#include "ui_editor_panel_widget.h"
#include "ui_editor_welcome.h"
#include "utils/utils.h"
#include "view_controller.h"

namespace {

const char* kRecentFilesKey = "Editor.recentlyLoadedDatafile";
// Serves twice: as the settings key of the last project's path, and as the name of the property
// through which the welcome page's reload button carries that path.
const char* kPrevProjectKey = "Editor::prevLoadedProject";
const char* kSingleXmlFilter = "Single XML (*.xml)";
constexpr int kMaxRecentFiles = 10;
constexpr int kHierarchyDelayMs = 50;

QString TypeText(const virelle::NodeModel& model)
{
  return QString::fromUtf8(BT::toStr(model.type));
}

QString ModelName(const virelle::NodeModel& model)
{
  return QString::fromStdString(model.name);
}

// Looks the text up in the translation context "MainWindow", whereas tr in the methods below uses
// the context of the class.
QString MainWindowText(const char* text)
{
  return QCoreApplication::translate("MainWindow", text);
}

}  // namespace

EditorMode::EditorMode(DataController* dataController, ViewController* viewController, QObject* parent)
  : QObject(parent),
    ModeAbstract(dataController, viewController),
    _data_project(new EditorProjectData(dataController)),
    _panel_widget(new QWidget()),
    ui_panel(new Ui::EditorPanelWidget),
    _welcome_widget(new QWidget()),
    ui_welcome(new Ui::EditorWelcome)
{
  // The panel's widgets get _panel_widget as parent, which deletes its children with itself. They
  // are placed in the layouts further down, because those exist only after setupUi.
  _project_widget = new ProjectWidget(_panel_widget);
  _nodes_models = new NodesTreeModel(this);
  _models_widget = new NodeModelsWidget(_nodes_models, _panel_widget);
  _models_widget->setupEditConnections();
  _models_popup = new NodeModelsPopup(_nodes_models, _panel_widget);
  // The popup leaves the panel once it has been shown in its menu; whoever
  // deletes it last, the mode must not delete it twice.
  connect(_models_popup, &QObject::destroyed, this, [this] { _models_popup = nullptr; });

  ui_panel->setupUi(_panel_widget);
  ui_panel->fInstances->layout()->addWidget(_project_widget);
  ui_panel->fModels->layout()->addWidget(_models_widget);

  _panel_widget->setObjectName("editorPanel");
  _welcome_widget->setObjectName("editorWelcome");
  _project_widget->setObjectName("projectWidget");
  _models_widget->setObjectName("modelsWidget");

  _flags |= CopyPaste | UndoRedo | DropNode | ContextMenuNode | ModifyTreeId;

  // The pending files arrive as a set, so a file scheduled several times within one batch is
  // analysed once. Callers can therefore schedule on each small change without counting the cost.
  _hierarchy_analysis_scheduler = std::make_unique<virelle::DebouncedBatch<QString>>(
      kHierarchyDelayMs,
      [this](const std::set<QString>& paths) {
        for (const QString& path : paths) {
          runHierarchyAnalysisForFile(path);
        }
      },
      this);
  _hierarchy_analysis_scheduler->setObjectName("hierarchyAnalysis");

  // These come last: initActions hangs the recent files menu on a button of ui_panel, and
  // initConnections needs the widgets, the actions' targets and the scheduler made above.
  createWelcomePage();
  initActions();
  initConnections();
}

EditorMode::~EditorMode()
{
  // If the popup was deleted elsewhere, its destroyed signal has set this pointer to null, and
  // deleting null does nothing.
  delete _models_popup;
  delete ui_welcome;
  delete ui_panel;
  delete _data_project;
}

// ---------------------------------------------------------------------------
// Mode interface

QString EditorMode::name() const
{
  return "Editor";
}

QString EditorMode::iconPath() const
{
  return ":/resources/icons_svg/edit-mode.svg";
}

void EditorMode::init()
{
  // Passes the stored list through the same update that a newly opened file would use, so it is
  // cut to kMaxRecentFiles, shown in the menu and written back.
  updateRecentFileMenu(QSettings().value(kRecentFilesKey).toStringList());
}

QWidget* EditorMode::leftPanel()
{
  return _panel_widget;
}

QWidget* EditorMode::welcomeWidget()
{
  return _welcome_widget;
}

void EditorMode::prepareToShow()
{
  _data_controller->clear(false);
  _reorder_action->setEnabled(true);
  // These connections are made on showing and not in initConnections, so that a hidden editor does
  // not react to nodes configured or inserted in another mode's views. Their handles are kept for
  // prepareToHide.
  _shown_connections << connect(_view_controller, &ViewController::nodeConfigRequested, this,
                                &EditorMode::onConfigRequested)
                     << connect(_view_controller, &ViewController::insertNodePopupRequested, _models_popup,
                                &NodeModelsPopup::popup)
                     << connect(_models_popup, &NodeModelsPopup::nodeRequested, _view_controller,
                                &ViewController::insertNodeRequested);
}

void EditorMode::prepareToHide()
{
  clearProject(true, false);
  _reorder_action->setEnabled(false);
  for (const QMetaObject::Connection& connection : std::as_const(_shown_connections)) {
    disconnect(connection);
  }
  // Without emptying the list, the next prepareToShow would append its handles to dead ones.
  _shown_connections.clear();
}

void EditorMode::prepareFormatSwitch()
{
  // Clears the project with the same arguments as prepareToHide, but leaves the connections and
  // the reorder action as they are.
  clearProject(true, false);
}

QList<ButtonAction> EditorMode::buttonActions()
{
  ButtonAction reorder;
  reorder.Position = ButtonAction::Bottom;
  reorder.IconPath = ":/resources/icons_svg/magic-wand-green.svg";
  reorder.IconPathLight = ":/resources/icons_svg/magic-wand.svg";
  reorder.Action = _reorder_action;
  reorder.General = false;
  return {reorder};
}

QList<QAction*> EditorMode::shortcutActions()
{
  return {_recent_files->menuAction(), _save_current_file_action};
}

void EditorMode::onConfigRequested(TreeID treeId, unsigned nodeId, virelle::NodeInstance::Ptr instance,
                                   BtGraphics::ClickedArea section, int index)
{
  // The dialog gets the shared node instance itself, while the signal below carries just the ids
  // of tree and node. The flag tells the dialog whether format 3 is in force.
  GraphicNodeConfig dialog(std::move(instance), _data_controller->format() == BT::ARBRX_3, nullptr);
  dialog.openTab(section, index);
  if (dialog.exec() == QDialog::Accepted) {
    emit _view_controller->nodeInstanceUpdated(treeId, nodeId);
  }
}

// ---------------------------------------------------------------------------
// Building the mode

void EditorMode::initActions()
{
  _reorder_action = new QAction(MainWindowText("Reorder"), this);
  _reorder_action->setObjectName("actionReorder");
  _reorder_action->setToolTip(MainWindowText("Auto-arrange the nodes (Ctrl+A)"));
  connect(_reorder_action, &QAction::triggered, _view_controller, &ViewController::reorderCurrentView);

  _save_current_file_action = new QAction(MainWindowText("Save Current File"), this);
  _save_current_file_action->setObjectName("actionSaveCurrentFile");
  _save_current_file_action->setShortcut(QKeySequence::Save);
  connect(_save_current_file_action, &QAction::triggered, this, &EditorMode::onSaveCurrentFile);

  _action_clear_recent_files = new QAction(MainWindowText("Clear"), this);
  _action_clear_recent_files->setObjectName("actionClearRecentFiles");
  connect(_action_clear_recent_files, &QAction::triggered, this, &EditorMode::onClearRecentFiles);

  _recent_files = new QMenu(_panel_widget);
  _recent_files->setObjectName("menuRecentFiles");
  _recent_files->setTitle(MainWindowText("Recent files ..."));
  // The separator divides the menu: updateRecentFileMenu and onClearRecentFiles take the entries
  // above it for file paths and remove them. A fixed action therefore has to be added below it.
  _recent_files->addSeparator();
  _recent_files->addAction(_action_clear_recent_files);
  ui_panel->buttonRecent->setMenu(_recent_files);
}

void EditorMode::initConnections()
{
  // Shared by the panel's Close button and the project widget's close request, so that both close
  // the project in the same way.
  auto closeProjectRequested = [this] { closeProject(true); };

  connect(ui_panel->buttonLoad, &QPushButton::clicked, this, &EditorMode::onLoadRequested);
  // The lambda drops the checked flag that clicked carries, so it cannot arrive as an argument of
  // saveProject.
  connect(ui_panel->buttonSave, &QPushButton::clicked, this, [this] { saveProject(); });
  connect(ui_panel->buttonExport, &QPushButton::clicked, this, [this] { exportProject(); });
  connect(ui_panel->buttonClose, &QPushButton::clicked, this, closeProjectRequested);

  connect(_models_widget, &NodeModelsWidget::editModelRequested, this,
          [this](const QString& name) { editModel(name, false); });
  connect(_models_widget, &NodeModelsWidget::viewModelRequested, this,
          [this](const QString& name) { editModel(name, true); });
  connect(_models_widget, &NodeModelsWidget::removeModelRequested, this, &EditorMode::onRemoveModelRequested);
  connect(_models_widget, &NodeModelsWidget::cloneModelRequested, this,
          [this](const QString& name) { createModel(name, true); });
  connect(_models_widget, &NodeModelsWidget::createCustomModelRequested, this,
          [this](const QString& category) { createModel(category, false); });
  connect(_models_widget, &NodeModelsWidget::importModelRequested, this, [this] {
    // browseFile takes a pointer to the filter, hence the local variable. Its second argument is
    // what sets this import of models apart from adding a file to the project, which passes false.
    QString filter = kSingleXmlFilter;
    browseFile(&filter, true);
  });
  connect(_models_widget, &NodeModelsWidget::removeSubtreeOrphansRequested, this,
          &EditorMode::onRemoveSubtreeOrphans);

  connect(_view_controller, &ViewController::treeUpdated, this, &EditorMode::onTreeUpdated);

  connect(_project_widget, &ProjectWidget::treeShowRequested, _view_controller,
          &ViewController::onTreeShowRequested);
  connect(_project_widget, &ProjectWidget::fileRemoved, this, &EditorMode::onFileRemoved);
  connect(_project_widget, &ProjectWidget::treeRemoved, this, &EditorMode::onTreeRemoved);
  connect(_project_widget, &ProjectWidget::treeAddRequested, this, &EditorMode::onTreeAddRequested);
  connect(_project_widget, &ProjectWidget::treeMovedBetweenFiles, this, &EditorMode::onTreeMovedBetweenFiles);
  connect(_project_widget, &ProjectWidget::projectRenamed, this, [this](const QString& name) {
    // The new name goes into the project data first; whether the project then counts as changed is
    // decided there, when the mark is refreshed.
    _data_project->setProjectName(name);
    refreshProjectChanged();
  });
  connect(_project_widget, &ProjectWidget::treeReloadRequested, this, &EditorMode::onTreeReloadRequested);
  connect(_project_widget, &ProjectWidget::treeRenameRequested, this, &EditorMode::onTreeRenameRequested);
  connect(_project_widget, &ProjectWidget::fileSaveRequest, this, &EditorMode::onFileSaveRequested);
  connect(_project_widget, &ProjectWidget::fileReloadRequest, this, &EditorMode::onFileReloadRequested);
  connect(_project_widget, &ProjectWidget::showXMLPreview, this, &EditorMode::onShowPreviewXML);
  connect(_project_widget, &ProjectWidget::addFileRequested, this, [this] {
    QString filter = kSingleXmlFilter;
    browseFile(&filter, false);
  });
  connect(_project_widget, &ProjectWidget::openIncludeRequested, this,
          [this](const QString& path) { openFile(path); });
  connect(_project_widget, &ProjectWidget::fileIncludesChanged, this,
          [this](const QString& path, const QStringList& includes) {
            _data_project->setFileIncludes(path, includes);
            refreshFileMark(path);
          });
  connect(_project_widget, &ProjectWidget::addEmptyFileRequested, this, &EditorMode::onEmptyFileRequested);
  connect(_project_widget, &ProjectWidget::projectCloseRequest, this, closeProjectRequested);
  connect(_project_widget, &ProjectWidget::projectReloadRequest, this,
          [this] { loadProject(_project_widget->projectPath(), false); });
  connect(_project_widget, &ProjectWidget::projectSaveRequested, this, [this] { saveProject(); });
  connect(_project_widget, &ProjectWidget::projectExportRequested, this, [this] { exportProject(); });
  connect(_project_widget, &ProjectWidget::projectCanBeClosed, ui_panel->buttonClose, &QWidget::setEnabled);

  connect(_view_controller, &ViewController::validityChanged, this, &EditorMode::onValidityChanged);
  // Only a SubTree node can change which trees refer to which, so other nodes do not start an
  // analysis. The checks for null come first because the type is read through the instance and its
  // model.
  connect(_view_controller, &ViewController::nodeAdded, this,
          [this](const TreeID& treeId, BtGraphics::NodeId, const virelle::NodeInstance::Ptr& instance) {
            if (instance && instance->model && instance->model->type == BT::NodeType::SUBTREE) {
              _hierarchy_analysis_scheduler->schedule(treeId.filePath);
            }
          });
  // The signal hands over the type itself, so this needs no access to the deleted node.
  connect(_view_controller, &ViewController::nodeDeletedInTree, this,
          [this](const TreeID& treeId, virelle::UID, BT::NodeType type) {
            if (type == BT::NodeType::SUBTREE) {
              _hierarchy_analysis_scheduler->schedule(treeId.filePath);
            }
          });
  // A tree loaded in a view has its references read from the graph instead of the stored nodes, so
  // showing one calls for a new analysis of its file.
  connect(_view_controller, &ViewController::treeIsShown, this,
          [this](const TreeID& treeId) { _hierarchy_analysis_scheduler->schedule(treeId.filePath); });
  connect(_view_controller, &ViewController::createSubtreeRequested, this, &EditorMode::onSubtreeRequested);
  connect(_view_controller, &ViewController::openFileRequested, this,
          [this](const QString& path) { openFile(path); });

  // These cover models that the data controller adds, replaces or removes on its own, as when a
  // file is loaded. addNodeModel and removeNodeModel update the list themselves.
  connect(_data_controller, &DataController::modelAdded, this, &EditorMode::onModelAdded);
  connect(_data_controller, &DataController::modelUpdated, this, &EditorMode::onModelUpdated);
  connect(_data_controller, &DataController::modelRemoved, _nodes_models, &NodesTreeModel::removeModel);
}

// ---------------------------------------------------------------------------
// Project panel marks

void EditorMode::refreshProjectChanged()
{
  // While refreshes are held, a request only leaves a note, so a long operation that touches many
  // models or trees does not compute the project's state at each step.
  if (_pending_refreshes.holds > 0) {
    _pending_refreshes.project = true;
    return;
  }
  _project_widget->setProjectChanged(_data_project->isProjectChanged());
}

// A stored tree is always valid: a tab whose graph is not holds edits that
// could not be written back, and so are not saved either.
void EditorMode::refreshTreeMarks(const TreeID& treeId)
{
  _project_widget->setTreeChanged(treeId,
                                  _data_project->isTreeChanged(treeId) || !_project_widget->isTreeValid(treeId));
  refreshFileMark(treeId.filePath);
}

void EditorMode::onValidityChanged(const TreeID& treeId, bool valid)
{
  // The project widget has to learn the new validity first: refreshTreeMarks asks it isTreeValid,
  // and the buttons below depend on its hasInvalidFile.
  _project_widget->onValidationChanged(treeId, valid);
  refreshTreeMarks(treeId);
  // A single invalid file blocks saving and exporting for the whole project, even if the tree
  // reported here has just become valid.
  const bool invalidFile = _project_widget->hasInvalidFile();
  ui_panel->buttonExport->setEnabled(!invalidFile);
  ui_panel->buttonSave->setEnabled(!invalidFile);
  _hierarchy_analysis_scheduler->schedule(treeId.filePath);
}

// ---------------------------------------------------------------------------
// Node models

void EditorMode::addNodeModel(virelle::NodeModel::Ptr model)
{
  // A name that is taken leaves both library and list unchanged, and the caller is not told.
  // Callers that depend on the new model must look for the name beforehand, as addSubTreeNodeModel
  // and runModelEditor do.
  if (!_data_controller->addModel(model)) {
    qWarning() << "The" << TypeText(*model) << "model" << ModelName(*model)
               << "was not added: the library holds that name already.";
    return;
  }
  onModelAdded(ModelName(*model));
}

// Returns the library's model when the name exists, whatever its type, and ignores `base` in that
// case. Asking again for the same tree name therefore adds nothing. Otherwise a new SubTree model
// is created from `base`, which may be null.
virelle::NodeModel::Ptr EditorMode::addSubTreeNodeModel(const QString& treeName, virelle::NodeModel::Ptr base)
{
  if (auto existing = _data_controller->findModel(treeName)) {
    return *existing;
  }
  auto model = virelle::createSubTreeModel(treeName.toStdString(), std::move(base));
  addNodeModel(model);
  return model;
}

// `type` may come in empty: removeModel takes it by reference, and the list is then called with
// what it holds afterwards. When removeModel fails, the list and the file marks stay untouched.
void EditorMode::removeNodeModel(QString name, QString type)
{
  if (!_data_controller->removeModel(name, type)) {
    return;
  }
  _nodes_models->removeModel(name, type);
  refreshFilesDeclaringModel(name);
}

void EditorMode::onModelAdded(const QString& name)
{
  // The model is read back from the library, so a name that is gone by now is ignored. The call
  // can also concern a name already in the list, because onNodeModelNeeded announces a model even
  // if it did not add it.
  auto model = _data_controller->findModel(name);
  if (!model) {
    return;
  }
  const virelle::NodeModel& found = **model;
  _nodes_models->addModel(name, TypeText(found), found.hasOption(virelle::NodeModel::Builtin),
                          found.hasOption(virelle::NodeModel::Editable));
  refreshProjectChanged();
}

void EditorMode::onModelUpdated(const QString& name, const QString& oldType)
{
  auto model = _data_controller->findModel(name);
  if (!model) {
    return;
  }
  // The list entry is taken out under its old type, because the update may have given the model
  // another one; onModelAdded then enters it with the type the library holds now.
  _nodes_models->removeModel(name, oldType);
  onModelAdded(name);
  refreshTreesUsingModel(name);
}

void EditorMode::refreshTreesUsingModel(const QString& name)
{
  for (const auto& [treeId, nodes] : _data_controller->getNodesUsingModel(name)) {
    // The nodes have taken another model without the tree being edited, so its hash is renewed
    // before onTreeUpdated asks whether the tree has changed.
    if (const auto tree = _data_controller->findTree(treeId, true)) {
      tree->updateHash();
    }
    onTreeUpdated(treeId);
  }
  refreshFilesDeclaringModel(name);
}

void EditorMode::refreshFilesDeclaringModel(const QString& name)
{
  // A file can declare a model that none of its trees uses, so the marks of declaring files are
  // refreshed apart from those of the trees.
  for (const QString& file : _data_project->filesDeclaringModel(name)) {
    refreshFileMark(file);
  }
  refreshProjectChanged();
}

void EditorMode::onRemoveModelRequested(QString name)
{
  // Removing a model in use would leave nodes whose model the library lacks. The request therefore
  // ends with a list of the trees concerned, and the user has to free the model first.
  const auto users = _data_controller->getNodesUsingModel(name);
  if (users.empty()) {
    removeNodeModel(name, "");
    return;
  }
  QString list;
  for (const auto& [treeId, nodes] : users) {
    list += treeId.toShortName() + "\n";
  }
  ShowWarning(_panel_widget, tr("Can't delete the model"),
              tr("The model can't be removed, because it is still used by following trees:\n\n%1").arg(list),
              QMessageBox::Cancel, QMessageBox::Ok);
}

void EditorMode::onRemoveSubtreeOrphans()
{
  // An orphan is a SubTree model of the list whose name is missing from this set. Its type is
  // known here, so it is passed on instead of an empty one.
  const std::set<QString> potential = _data_controller->getAllPotentialSubtrees();
  for (const QString& name : _models_widget->getExistingSubtrees()) {
    if (!potential.contains(name)) {
      removeNodeModel(name, "SubTree");
    }
  }
}

void EditorMode::editModel(const QString& name, bool readOnly)
{
  NodeModelEditorDialog dialog(_data_controller->modelLibrary(), name, false, _panel_widget);
  if (readOnly) {
    dialog.setReadOnly();
  }
  runModelEditor(&dialog, name);
}

void EditorMode::createModel(const QString& nameOrCategory, bool clone)
{
  // Cloning reads the first argument as the name of the model to copy, creating reads it as a
  // category. The dialog has a separate constructor for each, so the branches cannot share one
  // object.
  if (clone) {
    NodeModelEditorDialog dialog(_data_controller->modelLibrary(), nameOrCategory, true, _panel_widget);
    runModelCreator(&dialog);
  }
  else {
    NodeModelEditorDialog dialog(_data_controller->modelLibrary(), nameOrCategory, _panel_widget);
    runModelCreator(&dialog);
  }
}

void EditorMode::runModelCreator(NodeModelEditorDialog* dialog)
{
  if (dialog->exec() == QDialog::Accepted) {
    // onNodeModelNeeded adds the model if its name is free; the list learns of it through
    // modelAdded, not from here.
    _data_controller->onNodeModelNeeded(dialog->getModel());
  }
}

void EditorMode::runModelEditor(NodeModelEditorDialog* dialog, const QString& name)
{
  // Collected before the dialog runs, while the nodes still carry the old name. The same nodes are
  // given the new model at the end, when a search for the old name would no longer find them after
  // a rename.
  const auto users = _data_controller->getNodesUsingModel(name);

  QStringList invalid;
  // A tab whose graph is invalid holds edits that are not in the stored tree. Swapping a model
  // under it would leave the two further apart, so one such tab stops the whole edit.
  const auto views = _view_controller->widgetsWithModel(name, &invalid);
  if (!invalid.empty()) {
    ShowWarning(_panel_widget, tr("Can't modify Model"),
                tr("The following tabs are in an invalid state. Fix them before modifying the model:\n\n") +
                    invalid.join("\n"),
                QMessageBox::Cancel, QMessageBox::Ok);
    return;
  }

  QStringList usingTrees;
  for (const auto& [treeId, nodes] : users) {
    usingTrees << treeId.toShortName();
  }
  const QString text = usingTrees.empty() ? QString() : usingTrees.join("\n");
  if (!text.isEmpty()) {
    dialog->setWarning(tr("Model being used in the following trees:\n\n") + text);
  }

  if (dialog->exec() != QDialog::Accepted) {
    return;
  }
  virelle::NodeModel edited = dialog->getModel();
  auto library = _data_controller->modelLibrary();
  const bool renamed = ModelName(edited) != name;

  // Renaming onto a name another model has would remove this model and then
  // fail to add the edited one: the library would lose it.
  if (renamed && library->contains(edited.name)) {
    ShowWarning(_panel_widget, tr("Can't modify Model"),
                tr("The model can't be renamed to \"%1\": another model has that name.").arg(ModelName(edited)),
                QMessageBox::Cancel, QMessageBox::Ok);
    return;
  }

  // The mode has changed nothing of its own up to this point, so a refusal can simply return.
  if (!_view_controller->overrideNodeModel(name, edited, text)) {
    return;
  }
  // The library, the stored nodes and the views all get this one object, so they cannot end up
  // with differing copies of the model.
  auto shared = std::make_shared<virelle::NodeModel>(edited);

  const auto stored = library->find(name.toStdString());
  // Replacing in place works only if name and type both stay, since the list files a model under
  // both. If an Action named Dock becomes a Condition, renamed is false but the types differ, so
  // the entry is removed and made anew. If the library has no such model, just the project mark is
  // refreshed.
  if (!renamed && (stored == library->end() || stored->second->type == edited.type)) {
    if (stored != library->end()) {
      stored->second = shared;
    }
    refreshProjectChanged();
  }
  else {
    // The old model has to go first: when only the type changed, both models have the same name,
    // and addNodeModel would refuse the new one.
    removeNodeModel(name, "");
    _data_project->onModelRenamed(name, ModelName(edited));
    addNodeModel(shared);
    _models_widget->selectModel(ModelName(edited));
  }

  // The stored nodes change before the views are told, and the refresh comes last, so that hashes
  // and marks are worked out from the final state. By then the nodes are found under the edited
  // name.
  for (const auto& [treeId, nodes] : users) {
    for (const auto& node : nodes) {
      node->updateModel(shared);
    }
  }
  if (renamed) {
    _view_controller->renameNodeModel(name, shared);
  }
  else {
    for (const TreeID& view : views) {
      _view_controller->editNodesWithModel(view, name, shared);
    }
  }
  refreshTreesUsingModel(ModelName(edited));
}

// ---------------------------------------------------------------------------
// Trees

void EditorMode::addTree(const TreeID& treeId, virelle::TreeInstance::Ptr tree)
{
  _data_controller->insertTree(treeId, tree);
  // The store and the project data must both know the tree before onTreeUpdated asks for its
  // change mark and looks it up for its port values.
  _data_project->onTreeInserted(treeId, tree);
  // The SubTree model lets other trees use this one as a node. If the name has a model already,
  // for instance from a tree that referred to it earlier, that one is kept.
  addSubTreeNodeModel(QString::fromStdString(tree->tree_name), nullptr);
  onTreeUpdated(treeId);
}

// The common last step after a tree was added, edited, renamed or removed. The port dictionary is
// rebuilt only if this tree's set of values changed. The id is a copy, so it stays valid even if
// the calls below alter the container it came from.
void EditorMode::onTreeUpdated(TreeID treeId)
{
  refreshTreeMarks(treeId);
  if (updateTreePortValues(treeId)) {
    updatePortsDictionary();
  }
  _view_controller->onTreeUpdated(treeId);
}

void EditorMode::onTreeAddRequested(TreeID treeId)
{
  if (!_data_controller->isAddingTreePossible(treeId)) {
    return;
  }
  // A new tree is not left empty but starts with one AlwaysSuccess node. The model is looked up
  // before anything is stored, so a library without it leaves the project unchanged.
  auto model = _data_controller->findModel("AlwaysSuccess");
  if (!model) {
    qWarning() << "No tree was added: the library lacks the model AlwaysSuccess.";
    return;
  }
  auto tree = std::make_shared<virelle::TreeInstance>();
  tree->tree_name = treeId.treeName.toStdString();
  tree->models_library = _data_controller->modelLibrary();
  tree->nodes.push_back(std::make_shared<virelle::NodeInstance>(*model));

  addTree(treeId, tree);
  _project_widget->addTree(treeId);
  // addTree has refreshed this mark already, but before the project panel had a row for the new
  // tree.
  refreshFileMark(treeId.filePath);
}

void EditorMode::onTreeMoved(const TreeID& oldId, const TreeID& newId)
{
  virelle::TreeInstance::Ptr moved;
  try {
    // moveInstance throws when nothing is stored under the old id. That is logged, and the project
    // data is told of a move only if one took place.
    moved = _data_controller->moveInstance(oldId, newId);
  }
  catch (const std::runtime_error& error) {
    qWarning() << "The tree" << oldId.toShortName() << "was not moved:" << error.what();
  }
  if (moved) {
    _data_project->onTreeMoved(oldId, newId);
  }
}

void EditorMode::onTreeRenamed(const TreeID& oldId, const TreeID& newId)
{
  _project_widget->renameTree(oldId, newId.treeName);

  // The tree has already moved to its new name, so this set names the other files that still have
  // a tree of the old one. If a.xml and b.xml both have Dock and the one in a.xml becomes Park,
  // the set is b.xml: nodes there keep Dock, while those in a.xml or c.xml switch to Park.
  const std::set<QString> files = _data_controller->filesHavingTree(oldId.treeName);
  virelle::NodeModel::Ptr base;
  // Fetched before the removal below; the shared pointer keeps the old model alive as the base of
  // the new one.
  if (auto found = _data_controller->findModel(oldId.treeName)) {
    base = *found;
  }
  // The old model stays as long as another file has a tree of that name, because the nodes in that
  // file go on using it.
  if (files.empty()) {
    removeNodeModel(oldId.treeName, "");
  }
  auto newModel = addSubTreeNodeModel(newId.treeName, base);

  for (const auto& [treeId, nodes] : _data_controller->getNodesUsingModel(oldId.treeName)) {
    if (files.contains(treeId.filePath)) {
      continue;
    }
    for (const auto& node : nodes) {
      node->updateModel(newModel);
    }
  }
  _view_controller->onTreeRenamed(oldId.treeName, QString::fromStdString(newModel->name), files);
  refreshTreesUsingModel(QString::fromStdString(newModel->name));
}

void EditorMode::onTreeRemoved(const TreeID& treeId)
{
  _data_controller->removeTree(treeId);
  _data_project->onTreeRemoved(treeId);
  // The tree is gone from the store by now, which is intended: updateTreePortValues then finds
  // nothing and drops the values kept for it.
  onTreeUpdated(treeId);
}

void EditorMode::onTreeMovedBetweenFiles(const QString& fromFile, const QString& toFile, const QString& treeName)
{
  onTreeMoved(TreeID(fromFile, treeName), TreeID(toFile, treeName));
  // Once moved, the tree is no longer found under the old id, so this call drops the port values
  // kept there and refreshes the source file's mark.
  onTreeUpdated(TreeID(fromFile, treeName));
  refreshFileMark(toFile);
}

void EditorMode::onTreeRenameRequested(const QString& file, const QString& oldName, const QString& newName)
{
  const TreeID oldId(file, oldName);
  const TreeID newId(file, newName);
  if (!_data_controller->isAddingTreePossible(newId)) {
    return;
  }
  // The move has to come before onTreeRenamed, which counts the files that still have the old
  // name. With the tree not yet moved, its own file would be among them and its nodes would be
  // skipped.
  onTreeMoved(oldId, newId);
  onTreeRenamed(oldId, newId);
  onTreeUpdated(newId);
}

void EditorMode::onSubtreeRequested(const TreeID& treeId, BtGraphics::NodeId root,
                                    const std::vector<virelle::NodeInstance::Ptr>& nodes)
{
  const QString defaultName = "Subtree";
  QString name = defaultName;
  // A headless run cannot answer an input dialog and uses the default name. A second request in
  // such a run is turned down by isAddingTreePossible as long as a tree named Subtree exists.
  if (!IsHeadlessMode()) {
    bool ok = false;
    name = QInputDialog::getText(_panel_widget, tr("Create Subtree"), tr("Name:"), QLineEdit::Normal,
                                 defaultName, &ok);
    if (!ok) {
      return;
    }
  }
  if (name.isEmpty()) {
    return;
  }
  const TreeID newId(treeId.filePath, name);
  if (!_data_controller->isAddingTreePossible(newId)) {
    return;
  }
  auto tree = std::make_shared<virelle::TreeInstance>();
  tree->tree_name = name.toStdString();
  tree->models_library = _data_controller->modelLibrary();
  // This copies the list of pointers, not the nodes: the new tree shares them with the caller.
  tree->nodes = nodes;

  addTree(newId, tree);
  _project_widget->addTree(newId);
  // Called once the tree, its SubTree model and its row in the panel exist, so the view can refer
  // to them when it deals with the selected nodes.
  _view_controller->onSubtreeCreated(treeId, root, newId);
  refreshFileMark(treeId.filePath);
}

// ---------------------------------------------------------------------------
// Subtree hierarchy marks

void EditorMode::runHierarchyAnalysisForFile(const QString& path)
{
  // Maps each tree name of the file to the names of the SubTree nodes in it. If Main uses Dock and
  // Dock uses nothing, the result is Main with the set {Dock} and Dock with an empty set, as the
  // lookup creates the entry.
  virelle::SubtreeRefMap references;
  for (const auto& [treeId, tree] : _data_controller->trees()) {
    if (treeId.filePath != path) {
      continue;
    }
    virelle::TreeNameSet& used = references[treeId.treeName.toStdString()];
    // A loaded tree is read from its graph, which may hold edits that could not be written back to
    // the stored tree.
    if (_view_controller->isTreeLoaded(treeId)) {
      used = _view_controller->getSubtreeReferencesFromGraphModel(treeId);
      continue;
    }
    for (const auto& node : tree->nodes) {
      if (node->model && node->model->type == BT::NodeType::SUBTREE) {
        used.insert(node->model->name);
      }
    }
  }
  _data_project->updateHierarchyAnalysis(path, references);
  updateHierarchyErrorsForFile(path);
}

void EditorMode::updateHierarchyErrorsForFile(const QString& path)
{
  std::set<QString> marked;
  const auto& trees = _data_controller->trees();
  // Relies on the ids being ordered by file path and then by tree name: the empty name starts the
  // search before the file's first tree, and the loop ends at the first id of another file.
  for (auto it = trees.lower_bound(TreeID(path, QString())); it != trees.end() && it->first.filePath == path; ++it) {
    const TreeID& treeId = it->first;
    // Both marks are taken off before the current errors are set, so a tree whose cycle was broken
    // in another tree loses its mark as well.
    _view_controller->removeTreeError(treeId, SELF_REFERENCE);
    _view_controller->removeTreeError(treeId, CIRCULAR_DEPENDENCY);
    const std::set<TreeError> errors = _data_project->getTreeHierarchyErrors(treeId);
    for (TreeError error : errors) {
      _view_controller->addTreeError(treeId, error);
    }
    if (!errors.empty()) {
      marked.insert(treeId.treeName);
    }
  }
  // The predicate refers to the local set, so it is valid only during this call.
  _project_widget->setTreesHierarchyError(path, [&](const QString& name) { return marked.contains(name); });
}

// ---------------------------------------------------------------------------
// Port values

bool EditorMode::updateTreePortValues(const TreeID& treeId)
{
  // The result tells whether the port dictionary is out of date. For a tree that no longer exists
  // this is so only if values were kept for it.
  const auto tree = _data_controller->findTree(treeId, true);
  if (!tree) {
    return _port_values.erase(treeId) > 0;
  }
  std::set<QString> values;
  for (const auto& node : tree->nodes) {
    for (const std::string& value : node->port_values) {
      // Empty values and those that CheckPortValue rejects are left out, and the set keeps a value
      // used by several nodes once.
      if (!value.empty() && virelle::CheckPortValue(value)) {
        values.insert(QString::fromStdString(value));
      }
    }
  }
  // A tree seen for the first time gets an empty set here. If it has no port values, the two sets
  // are equal and the result is false; once a node gets its first accepted value, they differ and
  // it is true.
  std::set<QString>& stored = _port_values[treeId];
  if (stored == values) {
    return false;
  }
  stored = std::move(values);
  return true;
}

void EditorMode::updatePortsDictionary()
{
  if (_pending_refreshes.holds > 0) {
    _pending_refreshes.ports = true;
    return;
  }
  // Hands over the values of all trees, not just those of the tree that changed.
  PortsDictionary::Instance()->setPortValues(_port_values);
}

// ---------------------------------------------------------------------------
// Welcome page, recent files and XML previews

void EditorMode::createWelcomePage()
{
  ui_welcome->setupUi(_welcome_widget);
  for (QPushButton* tile : {ui_welcome->buttonWelcomeEmpty, ui_welcome->buttonWelcomeLoad,
                            ui_welcome->buttonTutorials, ui_welcome->buttonWelcomeReload}) {
    for (QLabel* label : tile->findChildren<QLabel*>()) {
      // Labels lying on a tile let mouse events through, so the button beneath responds over its
      // whole area.
      label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
  }

  connect(ui_welcome->buttonWelcomeEmpty, &QPushButton::clicked, this, &EditorMode::onEmptyFileRequested);
  connect(ui_welcome->buttonWelcomeLoad, &QPushButton::clicked, this, [this] { browseFile(nullptr, false); });
  connect(ui_welcome->buttonTutorials, &QPushButton::clicked, this, [this] {
    // The format in force picks the folder, so the tutorials match it: a format value of 4 gives
    // samples_v4/tutorials.btproj beside the program.
    loadProject(QCoreApplication::applicationDirPath() +
                    QString("/samples_v%1").arg(static_cast<int>(_data_controller->format())) + "/tutorials.btproj",
                false);
  });
  connect(ui_welcome->buttonWelcomeReload, &QPushButton::clicked, this, [this] {
    // The path is read from the property at the time of the click, so this one connection also
    // serves projects remembered later.
    loadProject(ui_welcome->buttonWelcomeReload->property(kPrevProjectKey).toString(), false);
  });

  updateReloadProjectButton();
}

void EditorMode::rememberProject(const QString& path)
{
  ui_panel->buttonClose->setToolTip("Close Project");
  // Must precede the update of the button, which reads the path back from the settings.
  QSettings().setValue(kPrevProjectKey, path);
  updateReloadProjectButton();
}

void EditorMode::updateReloadProjectButton()
{
  const QString prev = QSettings().value(kPrevProjectKey).toString();
  QLabel* label = ui_welcome->recentProjectLabel;
  QPushButton* button = ui_welcome->buttonWelcomeReload;
  if (prev.isEmpty()) {
    label->setText(tr("No recent project"));
  }
  else {
    QString shown = QDir::toNativeSeparators(prev);
    const QString home = QDir::toNativeSeparators(QDir::homePath());
    // Shortens a path in the home folder: with the home /home/me, /home/me/bots/a.btproj is shown
    // as ~/bots/a.btproj.
    if (shown.startsWith(home, Qt::CaseSensitive)) {
      shown.replace(0, home.size(), "~");
    }
    // Cut on the left to at most 200 pixels, so that the file name stays readable; the tooltip and
    // the property keep the full path.
    label->setText(QFontMetrics(label->font()).elidedText(shown, Qt::ElideLeft, 200));
    button->setToolTip(prev);
    button->setProperty(kPrevProjectKey, prev);
  }
  button->setEnabled(!prev.isEmpty());
}

// Puts the new files on top, followed by the menu's earlier entries that are not among them. With
// a, b, c in the menu and c as the new file, the order becomes c, a, b. The result is also saved
// to the settings.
void EditorMode::updateRecentFileMenu(const QStringList& newFiles)
{
  QStringList list = newFiles;
  QStringList older;
  QAction* separator = nullptr;
  for (QAction* entry : _recent_files->actions()) {
    if (entry->isSeparator()) {
      separator = entry;
      break;
    }
    if (!list.contains(entry->text())) {
      older << entry->text();
    }
    _recent_files->removeAction(entry);
    // Deletion is deferred because this may run while the entry's own triggered signal is still
    // being handled.
    entry->deleteLater();
  }
  list << older;
  // Entries are dropped from the end, where the oldest files stand.
  while (list.size() > kMaxRecentFiles) {
    list.removeLast();
  }

  for (const QString& path : std::as_const(list)) {
    // The entry's text is the path itself, and the next update reads it back as such, so it must
    // not be shortened or decorated.
    auto* entry = new QAction(path, this);
    _recent_files->insertAction(separator, entry);
    connect(entry, &QAction::triggered, this, [this, path] { openFile(path); });
  }
  if (!list.empty()) {
    // The shortcut belongs to the topmost file. As the entries are made anew on each update, none
    // keeps it from an earlier position.
    _recent_files->actions().first()->setShortcut(QKeySequence("ctrl+shift+R", QKeySequence::PortableText));
  }
  QSettings().setValue(kRecentFilesKey, list);
  ui_panel->buttonRecent->setEnabled(!list.empty());
}

void EditorMode::onClearRecentFiles()
{
  // The entries have to be removed here first: updateRecentFileMenu keeps whatever it finds above
  // the separator as older files, so an empty list alone would clear nothing.
  for (QAction* entry : _recent_files->actions()) {
    if (entry->isSeparator()) {
      break;
    }
    _recent_files->removeAction(entry);
    entry->deleteLater();
  }
  updateRecentFileMenu({});
}

void EditorMode::onShowPreviewXML(QString path)
{
  // A file has at most one preview; asking again while it is open does nothing.
  if (_xml_dialogs.contains(path)) {
    return;
  }
  // The window deletes itself when it is closed.
  auto* dialog = new XMLPreviewDialog(path, _panel_widget);
  // Captures the path by value, because the connections below go on using this after the method
  // has returned.
  auto refill = [this, dialog, path] { dialog->onSetXML(QString::fromUtf8(saveTreeFileToXML(path))); };
  refill();
  dialog->show();
  _xml_dialogs[path] = dialog;

  // Forgetting the window on closing allows the preview of this file to be opened again.
  connect(dialog, &XMLPreviewDialog::closedEvent, this, [this, path] { _xml_dialogs.erase(path); });
  // The dialog is the context of this connection and the two below, so Qt drops them with it and
  // refill cannot run on a deleted window.
  connect(_project_widget, &ProjectWidget::fileStateChanged, dialog, [path, refill](const QString& changed) {
    if (changed == path) {
      refill();
    }
  });
  connect(_project_widget, &ProjectWidget::fileRemoved, dialog, [dialog, path](const QString& removed) {
    if (removed == path) {
      dialog->close();
    }
  });
  connect(_view_controller, &ViewController::treeUpdated, dialog, [path, refill](const TreeID& treeId) {
    if (treeId.filePath == path) {
      refill();
    }
  });
}
