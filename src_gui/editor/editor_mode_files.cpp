// Opening and saving tree files and projects: the EditorMode operations that
// move files between the disk and the project.
#include "editor/editor_mode.h"

#include <vector>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSettings>
#include <QTimer>

#include <tinyxml2.h>

#include <virelle/xml_parsing.h>
#include <virelle/xml_writer.h>

#include "data_controller.h"
#include "editor/editor_project_data.h"
#include "editor/widgets/export_project_dialog.h"
#include "editor/widgets/project_widget.h"
#include "editor/widgets/save_project_dialog.h"
#include "ui_editor_panel_widget.h"
#include "utils/read_file.h"
#include "utils/save_file.h"
#include "utils/utils.h"
#include "view_controller.h"

namespace {

// The tree name of loadFile that loads the whole file and shows its main tree.
const QString kShowMainTree = "***";
const char* kModelsComment = " Description of Node Models (used by Virelle) ";
const char* kProjectSuffix = "btproj";

// A file made from a built-in template: it lives among the resources until it
// is saved under a disk path, and is never written where it is.
bool IsUntitled(const QString& path)
{
  return path.startsWith(':');
}

QString Utf8(const char* text)
{
  return QString::fromUtf8(text ? text : "");
}

// The template's base name with the first number that no project file has
// taken, in the template's resource folder.
QString NextUntitledPath(const QString& templatePath, const std::set<std::pair<QString, bool>>& projectFiles)
{
  std::set<QString> taken;
  for (const auto& file : projectFiles) {
    taken.insert(QFileInfo(file.first).completeBaseName());
  }
  const QFileInfo info(templatePath);
  const QString pattern = info.completeBaseName() + "_%0";
  for (int number = 1;; number++) {
    const QString name = pattern.arg(number);
    if (!taken.contains(name)) {
      return info.dir().filePath(name + ".xml");
    }
  }
}

// The includes of the file at `from` as the same file at `to` must write them.
// An include of a file that is copied too (`copies`: absolute source path to
// the copy's) names the copy; any other relative path is taken from the new
// folder, so that it names the same file; absolute paths stay. An include of
// `to` itself, the file being replaced, is dropped: no file includes itself.
// An include names one of these files also through another path (a link).
QStringList IncludesMovedTo(const QStringList& includes, const QString& from, const QString& to,
                            const EditorMode::FileCopies& copies = {})
{
  if (IsUntitled(from)) {
    return includes;
  }
  const QDir source = QFileInfo(from).dir();
  const QDir target = QFileInfo(to).dir();
  // each file by its real path, resolved once
  const QString replaced = RealPath(QDir::cleanPath(QFileInfo(to).absoluteFilePath()));
  std::map<QString, QString> copyOf;
  for (const auto& [original, copy] : copies) {
    copyOf.emplace(RealPath(original), copy);
  }
  QStringList moved;
  for (const QString& include : includes) {
    const bool relative = QFileInfo(include).isRelative();
    const QString named = QDir::cleanPath(source.absoluteFilePath(include));
    const QString file = RealPath(named);
    if (file == replaced) {
      continue;
    }
    if (const auto copy = copyOf.find(file); copy != copyOf.end()) {
      moved << (relative ? target.relativeFilePath(copy->second) : copy->second);
    }
    else if (relative && source != target) {
      moved << target.relativeFilePath(named);
    }
    else {
      moved << include;
    }
  }
  return moved;
}

// `path` gets the project suffix unless it has exactly that one.
void AddProjectSuffix(QString& path)
{
  if (QFileInfo(path).suffix() != kProjectSuffix) {
    path += QString(".") + kProjectSuffix;
  }
}

// The main tree of each file as it was last loaded or saved. The hashes of the
// change tracking do not see the panel's main-tree mark, so a changed choice
// is found by comparing with these.
using MainTrees = std::map<QString, QString>;

bool IsMainTreeChanged(const MainTrees& saved, const ProjectWidget& panel, const QString& path)
{
  const auto found = saved.find(path);
  return found != saved.end() && found->second != panel.getMainTree(path);
}

// Each loaded file with whether it is modified, a changed main tree included.
std::set<std::pair<QString, bool>> ProjectFilesState(const EditorProjectData& project, const MainTrees& saved,
                                                     const ProjectWidget& panel)
{
  std::set<std::pair<QString, bool>> files;
  for (const auto& [path, changed] : project.projectFiles()) {
    files.emplace(path, changed || IsMainTreeChanged(saved, panel, path));
  }
  return files;
}

// Whether the file holds changes that are not on the disk, as its mark shows.
bool IsFileUnsaved(const EditorProjectData& project, const MainTrees& saved, const ProjectWidget& panel,
                   const QString& path)
{
  return project.isFileChanged(path) || IsMainTreeChanged(saved, panel, path) || !panel.isFileValid(path);
}

bool IsAnythingChanged(const EditorProjectData& project, const MainTrees& saved, const ProjectWidget& panel)
{
  // a tab whose graph is not valid holds edits that never reached its stored tree
  if (project.isAnyChanged() || panel.hasInvalidFile()) {
    return true;
  }
  for (const auto& file : saved) {
    if (IsMainTreeChanged(saved, panel, file.first)) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Here beside the saved main trees, since a changed choice marks the file too.
void EditorMode::refreshFileMark(const QString& path)
{
  if (_pending_refreshes.holds > 0) {
    _pending_refreshes.files.insert(path);
    return;
  }
  _project_widget->setFileChanged(path, IsFileUnsaved(*_data_project, _saved_main_trees, *_project_widget, path));
}

// ---------------------------------------------------------------------------
// Opening files

bool EditorMode::openFile(const QString& given)
{
  // the project and the recent files know a file by its absolute path, so
  // that a relative one (from the command line) still names it elsewhere
  const QString path = QFileInfo(given).absoluteFilePath();
  if (QFileInfo(path).suffix() == kProjectSuffix) {
    if (!loadProject(path, false)) {
      return false;
    }
  }
  else {
    if (!canLoadFile(path) || !loadWithIncludes(path, kShowMainTree)) {
      return false;
    }
  }
  updateRecentFileMenu({path});
  return true;
}

bool EditorMode::loadWithIncludes(const QString& path, const QString& treeName)
{
  return runLoad(
      [&] {
        const auto includes = loadFile(path, treeName);
        if (includes) {
          loadIncludeFiles(*includes, false);
        }
        return includes.has_value();
      },
      false);
}

bool EditorMode::runLoad(const std::function<bool()>& load, bool formatSettled)
{
  _files_before_load = _data_project->filePaths();
  _missing_includes.clear();
  QString stoppedBy;
  std::optional<BT::BTFormat> declared;
  {
    DataController::LoadScope scope(*_data_controller, formatSettled);
    if (load() && !_data_controller->isLoadStopped()) {
      scope.keep();
      _reloaded_files.clear();
      reportMissingIncludes();
      return true;
    }
    stoppedBy = _data_controller->loadStoppedBy();
    declared = _data_controller->loadStoppedFormat();
    // the files this load brought go as a user's removal takes them, tabs included
    for (const QString& file : _data_project->filePaths()) {
      if (!_files_before_load.contains(file)) {
        _project_widget->onFileRemoved(file, true);
      }
    }
  }
  // with the models as they were, the files it reloaded come back
  for (const auto& [path, file] : std::exchange(_reloaded_files, {})) {
    if (_files_before_load.contains(path)) {
      restoreReloadedFile(path, file);
    }
  }
  refreshProjectChanged();
  if (_data_project->filePaths().empty()) {
    _view_controller->showWelcomePage();
  }
  if (!stoppedBy.isEmpty()) {
    const QString format = QString("V%1").arg(static_cast<unsigned>(_data_controller->format()));
    ShowWarning(panel(), "Load stopped",
                QString("%1\n%2, while the files loaded with it are of %3.\n\n"
                        "The load was stopped and nothing of it was kept; the format stays %3.")
                    .arg(stoppedBy,
                         declared ? QString("declares the format V%1").arg(static_cast<unsigned>(*declared))
                                  : QString("declares no format"),
                         format));
  }
  return false;
}

EditorMode::ReloadedFile EditorMode::loadedFile(const QString& path) const
{
  ReloadedFile file;
  for (const QString& name : _data_controller->getTreenamesByFile(path)) {
    file.trees.emplace(name, _data_controller->findTree(TreeID(path, name), true));
    if (_view_controller->isTreeLoaded(TreeID(path, name))) {
      file.shown << name;
    }
  }
  file.includes = _data_project->getFileIncludes(path);
  file.saved = _data_project->savedFile(path);
  file.mainTree = _project_widget->getMainTree(path);
  if (const auto saved = _saved_main_trees.find(path); saved != _saved_main_trees.end()) {
    file.savedMainTree = saved->second;
  }
  return file;
}

void EditorMode::restoreReloadedFile(const QString& path, const ReloadedFile& file)
{
  _project_widget->onFileRemoved(path, false);
  // trees it still has are replaced in place, so that their tabs reload
  for (const QString& name : _data_controller->getTreenamesByFile(path)) {
    if (!file.trees.contains(name)) {
      _data_controller->removeTree(TreeID(path, name));
    }
  }
  QStringList names;
  for (const auto& [name, tree] : file.trees) {
    _data_controller->insertTree(TreeID(path, name), tree);
    names << name;
  }
  _data_project->setFileIncludes(path, file.includes);
  _data_project->restoreSavedFile(path, file.saved);
  _saved_main_trees[path] = file.savedMainTree;

  _project_widget->onFileLoaded(path, names);
  _project_widget->setFileIncludes(path, file.includes);
  if (!file.mainTree.isEmpty()) {
    _project_widget->setMainTree(path, file.mainTree);
  }
  for (const QString& name : names) {
    refreshTreeMarks(TreeID(path, name));
  }
  _view_controller->onFileLoaded(path, names);
  // the reload closed the tabs of the trees its text lacked; they open again
  // behind the tab in front
  const TreeID front = _view_controller->currentTreeId();
  for (const QString& name : file.shown) {
    if (!_view_controller->isTreeLoaded(TreeID(path, name))) {
      _view_controller->onTreeShowRequested(TreeID(path, name));
    }
  }
  if (!front.treeName.isEmpty()) {
    _view_controller->onTreeShowRequested(front);
  }
  _data_project->updateHierarchyAnalysis(path);
  updateHierarchyErrorsForFile(path);
}

void EditorMode::reportMissingIncludes()
{
  if (_missing_includes.empty()) {
    return;
  }
  QStringList paths(_missing_includes.begin(), _missing_includes.end());
  _missing_includes.clear();
  ShowWarning(panel(), "Missing include",
              QString("These included files do not exist, so their trees were not loaded:\n%1")
                  .arg(paths.join('\n')));
}

bool EditorMode::canLoadFile(const QString& path)
{
  const QString loaded = _data_project->loadedPathOf(path);
  if (loaded.isEmpty() || IsHeadlessMode()) {
    return true;
  }
  QString text =
      QString("The file: [%1]\nis already loaded. Do you want to overwrite?").arg(QFileInfo(path).fileName());
  if (IsFileUnsaved(*_data_project, _saved_main_trees, *_project_widget, loaded)) {
    text += "\nIts unsaved changes will be lost.";
  }
  return ShowWarning(panel(), "Overwrite file?", text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
         QMessageBox::No;
}

virelle::Expected<std::set<QString>> EditorMode::loadFile(QString path, const QString& treeName)
{
  const bool untitled = IsUntitled(path);
  path = QFileInfo(path).absoluteFilePath();
  // a file loaded already by another path (a link) is reloaded under that one
  if (const QString loaded = _data_project->loadedPathOf(path); !untitled && !loaded.isEmpty()) {
    path = loaded;
  }
  // a file that does not load leaves no models behind
  DataController::LoadScope scope(*_data_controller, false);

  tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
  tinyxml2::XMLElement* root = _data_controller->openXMLFile(path, document);
  if (!root) {
    return virelle::Unexpected("Couldn't open the xml file");
  }
  if (auto* models = root->FirstChildElement("TreeNodesModel");
      models && !_data_controller->loadModelFromXML(models, false, IsHeadlessMode())) {
    return virelle::Unexpected("Couldn't parse the models");
  }
  // Trees that do not build leave what is loaded of the file as it was; the
  // data controller has told the user why.
  DataController::TreesByKey trees;
  if (!_data_controller->getTreesFromXml(root, trees)) {
    return virelle::Unexpected("Couldn't open the xml file");
  }

  if (!treeName.isEmpty() && treeName != kShowMainTree) {
    const auto found = trees.constFind(treeName);
    if (found == trees.cend()) {
      return virelle::Unexpected("couldn't find the tree");
    }
    const TreeID id(path, treeName);
    addTree(id, found.value());
    _view_controller->onTreeLoaded(id);
    scope.keep();
    return std::set<QString>();
  }

  if (_data_project->filePaths().contains(path)) {
    _reloaded_files.try_emplace(path, loadedFile(path));
  }
  _project_widget->onFileRemoved(path, false);
  // The trees the file still has are replaced in place below, so that their
  // open tabs reload instead of closing; only the trees it lost go.
  for (const QString& name : _data_controller->getTreenamesByFile(path)) {
    if (!trees.contains(name)) {
      _data_controller->removeTree(TreeID(path, name));
    }
  }
  _data_project->onFileRemoved(path);
  _saved_main_trees.erase(path);
  if (untitled) {
    path = NextUntitledPath(path, _data_project->projectFiles());
  }

  QStringList names;
  {
    const HeldRefreshes held(*this);
    for (auto tree = trees.cbegin(); tree != trees.cend(); ++tree) {
      addTree(TreeID(path, tree.key()), tree.value());
      names << tree.key();
    }
  }

  QStringList includes;
  for (auto* include = root->FirstChildElement("include"); include; include = include->NextSiblingElement("include")) {
    if (const char* includePath = include->Attribute("path")) {
      includes << QString::fromUtf8(includePath);
    }
  }
  _data_project->setFileIncludes(path, includes);
  QStringList declared;
  if (const auto* models = root->FirstChildElement("TreeNodesModel")) {
    for (const auto* model = models->FirstChildElement(); model; model = model->NextSiblingElement()) {
      if (const char* id = model->Attribute("ID")) {
        declared << QString::fromUtf8(id);
      }
    }
  }
  _data_project->setFileModels(path, declared);
  _data_project->onFileLoaded(path, !untitled);

  _project_widget->onFileLoaded(path, names);
  _project_widget->setFileIncludes(path, includes);
  refreshFileMark(path);
  _view_controller->onFileLoaded(path, names);
  _view_controller->onTabsChanged();
  refreshProjectChanged();

  const virelle::TreeHierarchyAnalysis analysis = _data_project->updateHierarchyAnalysis(path);
  updateHierarchyErrorsForFile(path);

  QString mainTree;
  if (const char* declared = root->Attribute("main_tree_to_execute")) {
    mainTree = QString::fromUtf8(declared);
    _project_widget->setMainTree(path, mainTree);
  }
  else if (trees.size() == 1) {
    mainTree = trees.firstKey();
  }
  else if (!analysis.masterTree.empty() && !analysis.hasErrors()) {
    mainTree = QString::fromStdString(analysis.masterTree);
  }
  _saved_main_trees[path] = _project_widget->getMainTree(path);

  if (treeName == kShowMainTree && names.contains(mainTree)) {
    _view_controller->onTreeShowRequested(TreeID(path, mainTree));
  }
  _view_controller->showTreeTabs();
  // the new scene is laid out by the event loop first
  QTimer::singleShot(0, _view_controller, [views = _view_controller] { views->zoomHomeCurrentView(); });
  scope.keep();
  return _data_project->getFileIncludesAbsolute(path);
}

void EditorMode::loadIncludeFiles(const std::set<QString>& includes, bool force)
{
  std::vector<QString> pending;
  for (const QString& path : includes) {
    const QFileInfo info(path);
    if (!info.exists()) {
      _missing_includes.insert(path);
    }
    else if (!info.isDir() && info.suffix() == "xml" && _data_project->loadedPathOf(path).isEmpty()) {
      pending.push_back(path);
    }
  }
  if (pending.empty()) {
    return;
  }

  QSettings settings;
  const QString autoload = settings.value("Settings::autoload_includes", "ask").toString();
  if (autoload == "never") {
    return;
  }
  if (autoload == "ask" && !force && !IsHeadlessMode()) {
    QMessageBox box(QMessageBox::Question, QString(),
                    "The loading file(s) contains some include tags which are not loaded yet;\n"
                    "Do you want to load them all with their nested includes?",
                    QMessageBox::Yes | QMessageBox::No, panel());
    auto* doNotAsk = new QCheckBox("Do not ask again.", &box);
    doNotAsk->setToolTip("You can change this in Preferences.");
    box.setCheckBox(doNotAsk);
    if (box.exec() != QMessageBox::Yes) {
      return;
    }
    if (doNotAsk->isChecked()) {
      settings.setValue("Settings::autoload_includes", "always");
    }
  }

  for (const QString& path : pending) {
    if (_data_controller->isLoadStopped()) {
      return;
    }
    // a nested include of an earlier file may have brought it in already
    if (!_data_project->loadedPathOf(path).isEmpty()) {
      continue;
    }
    if (const auto nested = loadFile(path, QString())) {
      loadIncludeFiles(*nested, true);
    }
  }
}

bool EditorMode::browseFile(QString* selectedFilter, bool modelsOnly)
{
  const QString path = _view_controller->browseFile(
      "BehaviorTree file", "Editor::LoadFile",
      "Project or Single XML (*.xml *.btproj);;Project (*.btproj);;Single XML (*.xml)", selectedFilter);
  if (path.isEmpty()) {
    return false;
  }
  if (modelsOnly) {
    return _data_controller->loadModelsOnlyFromFile(path, false);
  }
  return openFile(path);
}

void EditorMode::onLoadRequested()
{
  browseFile(nullptr, false);
}

void EditorMode::onEmptyFileRequested()
{
  const bool v3 = _data_controller->format() == BT::ARBRX_3;
  (void)loadFile(QString(":/resources/untitled%1.xml").arg(v3 ? "_v3" : ""), kShowMainTree);
}

void EditorMode::onFileRemoved(const QString& path)
{
  _data_controller->removeTreesByFilename(path);
  _data_project->onFileRemoved(path);
  _saved_main_trees.erase(path);
  refreshProjectChanged();
}

void EditorMode::onFileReloadRequested(const QString& path)
{
  loadWithIncludes(path, QString());
}

void EditorMode::onTreeReloadRequested(const TreeID& treeId)
{
  if (!loadFile(treeId.filePath, treeId.treeName)) {
    ShowWarning(panel(), "Error", QString("Could not find '%0' in \"%1\".").arg(treeId.treeName, treeId.filePath));
  }
}

// ---------------------------------------------------------------------------
// Saving files

QByteArray EditorMode::saveTreeFileToXML(const QString& file, const QString& savePath, const FileCopies& copies)
{
  const QString target = savePath.isEmpty() ? file : savePath;
  QSettings settings;
  tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
  document.InsertEndChild(document.NewDeclaration());
  tinyxml2::XMLElement* root = document.NewElement("root");
  document.InsertEndChild(root);
  root->SetAttribute("ARBRX_format", static_cast<unsigned>(_data_controller->format()));
  if (const QString mainTree = _project_widget->getMainTree(file); !mainTree.isEmpty()) {
    root->SetAttribute("main_tree_to_execute", mainTree.toUtf8().constData());
  }

  const QDir folder = QFileInfo(target).dir();
  for (const QString& include : IncludesMovedTo(_data_project->getFileIncludes(file), file, target, copies)) {
    const bool local =
        settings.value("Editor::resolveAbsoluteIncludesToLocal", false).toBool() && !QFileInfo(include).isRelative();
    root->InsertNewChildElement("include")
        ->SetAttribute("path", (local ? folder.relativeFilePath(include) : include).toUtf8().constData());
  }

  virelle::SaveXMLParams params;
  params.virelle1_syntax = settings.value("Settings::old_XML", false).toBool();
  params.omit_empty = settings.value("Settings::omit_empty", false).toBool();
  virelle::NodeModelLibrary usedModels;
  const auto& trees = _data_controller->trees();
  // the trees of one file lie together, in name order
  for (auto tree = trees.lower_bound(TreeID(file, QString())); tree != trees.end() && tree->first.filePath == file;
       ++tree) {
    if (params.virelle1_syntax) {
      root->InsertNewComment(" ////////// ");
    }
    virelle::SaveTreeToXML(*tree->second, root->InsertNewChildElement("BehaviorTree"), params);
    for (const auto& node : tree->second->nodes) {
      if (node->model) {
        usedModels.try_emplace(node->model->name, node->model);
      }
    }
  }

  root->InsertNewComment(kModelsComment);
  if (auto written = virelle::SaveModelsToXML(usedModels, root->InsertNewChildElement("TreeNodesModel"));
      !written) {
    qWarning() << "The node models of" << file << "could not be written:" << QString::fromStdString(written.error());
  }
  return QByteArray::fromStdString(virelle::PrintXML(document, settings.value("Settings::indent_XML", true).toBool()));
}

bool EditorMode::saveTreeFile(const QString& file, const QString& savePath, bool exporting, const FileCopies& copies)
{
  const auto refuse = [&](const QString& reason) {
    ShowWarning(panel(), "Error in save to file",
                QString("Error happend during save the tree into %0\n%1").arg(savePath, reason));
    return false;
  };

  // An edit may still wait for its write-back into the stored tree. A graph
  // that cannot be written back would leave its last valid state in the file
  // without a word.
  if (const QStringList invalid = _view_controller->writeBackTabsOfFile(file); !invalid.isEmpty()) {
    return refuse(QString("The tree '%0' is not valid; correct it before saving.").arg(invalid.join("', '")));
  }

  const QStringList names = _data_controller->getTreenamesByFile(file);
  const QByteArray text = saveTreeFileToXML(file, savePath, copies);
  if (const auto written = WriteWholeFile(savePath, text); !written) {
    return refuse(QString::fromStdString(written.error()));
  }
  if (exporting) {
    return true;
  }

  const QString mainTree = _project_widget->getMainTree(file);
  if (savePath != file) {
    // the loaded file that the save replaced goes, by whatever path it was loaded
    if (const QString replaced = _data_project->loadedPathOf(savePath); replaced != file) {
      _project_widget->onFileRemoved(replaced.isEmpty() ? savePath : replaced, true);
    }
    for (const QString& name : names) {
      onTreeMoved(TreeID(file, name), TreeID(savePath, name));
    }
    const QStringList includes = IncludesMovedTo(_data_project->getFileIncludes(file), file, savePath);
    _data_project->setFileIncludes(savePath, includes);
    _project_widget->onFileLoaded(savePath, names);
    _project_widget->setFileIncludes(savePath, includes);
    // the written file names its main tree: the new entry shows it too
    if (!mainTree.isEmpty()) {
      _project_widget->setMainTree(savePath, mainTree);
    }
  }
  _data_project->onFileSaved(file, savePath);
  _data_project->onFileLoaded(savePath, true);
  _saved_main_trees.erase(file);
  _saved_main_trees[savePath] = mainTree;
  _project_widget->fileSaved(file, savePath);
  refreshProjectChanged();
  return true;
}

void EditorMode::onFileSaveRequested(QString path, bool saveAs)
{
  // an untitled file has no place on the disk yet: it is saved as
  const bool untitled = IsUntitled(path);
  const QFileInfo info(path);
  const QDir folder = untitled ? QDir::current() : info.dir();
  QString target = folder.absoluteFilePath(info.completeBaseName() + ".xml");
  const bool chosen = saveAs || untitled;
  if (chosen) {
    target = AskSaveFileName(panel(), "Save file as...", target, "XML(*.xml)", "xml");
    if (target.isEmpty()) {
      return;
    }
  }
  const QString loaded = _data_project->loadedPathOf(target);
  if (loaded == path) {
    target = path;  // the file itself, by whatever path it was named
  }
  else if (!loaded.isEmpty()) {
    if (!canLoadFile(target)) {
      return;
    }
  }
  // The save dialog has asked about an existing file already; a save that
  // only gives the file the suffix "xml" asks here.
  else if (!chosen && !MayReplaceFile(panel(), "Save file", target)) {
    return;
  }
  saveTreeFile(path, target, false);
}

void EditorMode::onSaveCurrentFile()
{
  const QString path = _view_controller->currentTreeId().filePath;
  if (!path.isEmpty()) {
    onFileSaveRequested(path, IsUntitled(path));
  }
}

// ---------------------------------------------------------------------------
// Projects

bool EditorMode::loadProject(QString path, bool force)
{
  path = QFileInfo(path).absoluteFilePath();
  const auto read = ReadWholeFile(path);
  if (!read) {
    ShowWarning(panel(), "Error opening the file", QString::fromStdString(read.error()));
    return false;
  }
  const QByteArray& data = *read;
  tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
  if (document.Parse(data.constData(), data.size()) != tinyxml2::XML_SUCCESS) {
    ShowWarning(panel(), "Error parsing file",
                QString("Not a valid XML file:\n%0").arg(QString::fromStdString(virelle::XMLErrorText(document))));
    return false;
  }
  tinyxml2::XMLElement* root = document.FirstChildElement("root");
  if (!root) {
    ShowWarning(panel(), "Missing tag <root>",
                "The file does not contain the header <root>.\nIs this a Behavior Tree project file?",
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return false;
  }
  const char* format = root->Attribute("ARBRX_format");
  if (!format) {
    ShowWarning(panel(), "Missing format in tag <root>",
                "You should add the attribute [ARBRX_format=\"{version}\"] to the tag <root>.");
    return false;
  }
  // A switch of the format replaces the models, so the unsaved changes of the
  // current project are settled before the format is looked at, and only here.
  if (!force && !canClearProject()) {
    return false;
  }
  {
    const QScopedValueRollback settled(_unsaved_changes_settled, true);
    if (!_data_controller->checkDeclaredFormat(format)) {
      return false;
    }
  }

  clearProject(false, false);
  // The project's format is settled: a file of the other one ends the load,
  // and a load that ends leaves the project empty, as the clear made it.
  const bool loaded = runLoad([&] { return loadProjectFiles(root, path); }, true);
  if (!loaded) {
    clearProject(true, false);
    return false;
  }
  rememberProject(path);
  _view_controller->showTreeTabs();
  return true;
}

bool EditorMode::loadProjectFiles(tinyxml2::XMLElement* root, const QString& path)
{
  if (auto* models = root->FirstChildElement("TreeNodesModel")) {
    _data_controller->loadModelFromXML(models, false, false);
  }

  const QDir folder = QFileInfo(path).dir();
  QStringList loaded;
  std::set<QString> includes;
  for (auto* include = root->FirstChildElement("include"); include; include = include->NextSiblingElement("include")) {
    const char* includePath = include->Attribute("path");
    if (!includePath) {
      ShowWarning(panel(), "Error parsing file", "Missing attribute [path] in <include>");
      return false;
    }
    // cleaned after joining, so that "../" steps name the file as any other road to it does
    const QString resolved = QDir::cleanPath(folder.absoluteFilePath(QString::fromUtf8(includePath)));
    // a file listed by two paths is one file
    if (!_data_project->loadedPathOf(resolved).isEmpty()) {
      continue;
    }
    const auto fileIncludes = loadFile(resolved, QString());
    if (!fileIncludes) {
      return false;
    }
    loaded << resolved;
    includes.insert(fileIncludes->begin(), fileIncludes->end());
  }

  const QString name = Utf8(root->Attribute("project_name"));
  _project_widget->setProjectPath(path);
  _project_widget->setProjectName(name);
  _view_controller->onProjectLoaded(loaded);
  _view_controller->onTabsChanged();
  loadIncludeFiles(includes, false);
  // the saved state holds what the includes brought, files and models
  _data_project->onProjectLoaded(name, path);
  refreshProjectChanged();
  return true;
}

bool EditorMode::saveProject()
{
  if (_project_widget->hasInvalidFile()) {
    ShowCritical(panel(), "Can not save the project!", "Please check invalid files before saving the project!");
    return false;
  }
  if (!_data_project->uninitializedFiles().empty()) {
    ShowCritical(panel(), "Can not save the project!",
                 "Please initalize all new files on the disk before saving the project!");
    return false;
  }
  SaveProjectDialog dialog(_data_project->projectPath(), _data_project->projectName(), panel());
  dialog.addFiles(ProjectFilesState(*_data_project, _saved_main_trees, *_project_widget));
  if (dialog.exec() != QDialog::Accepted) {
    return false;
  }
  QString path = dialog.projectPath();
  if (path.isEmpty()) {
    return false;
  }
  // the typed text may come before the dialog made it absolute: it is taken
  // against the dialog's base folder, never the working directory
  const QString base = QSettings().value("MainWindow::actionLoadFile", QDir::currentPath()).toString();
  path = QFileInfo(QDir(base), path).absoluteFilePath();

  // a file that could not be written keeps its edits and the project stays as it was
  for (const QString& file : dialog.filesToSave()) {
    if (!saveTreeFile(file, file, false)) {
      return false;
    }
  }
  const QString name = _data_project->projectName();
  if (!saveProjectFile(name, path, _data_project->filePaths())) {
    return false;
  }
  _data_project->onProjectLoaded(name, path);
  _project_widget->setProjectPath(path);
  _project_widget->setProjectChanged(false);
  rememberProject(path);
  return true;
}

bool EditorMode::saveProjectFile(const QString& projectName, QString& path, const std::set<QString>& files)
{
  AddProjectSuffix(path);
  tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
  document.InsertEndChild(document.NewDeclaration());
  tinyxml2::XMLElement* root = document.NewElement("root");
  document.InsertEndChild(root);
  root->SetAttribute("ARBRX_format", static_cast<unsigned>(_data_controller->format()));
  root->SetAttribute("project_name", projectName.toUtf8().constData());
  const QDir folder = QFileInfo(path).dir();
  for (const QString& file : files) {
    root->InsertNewChildElement("include")->SetAttribute("path", folder.relativeFilePath(file).toUtf8().constData());
  }
  root->InsertNewComment(kModelsComment);
  if (const auto library = _data_controller->modelLibrary()) {
    if (auto written = virelle::SaveModelsToXML(*library, root->InsertNewChildElement("TreeNodesModel"));
        !written) {
      qWarning() << "The node models of the project could not be written:"
                 << QString::fromStdString(written.error());
    }
  }
  if (auto written = WriteWholeFile(path, QByteArray::fromStdString(virelle::PrintXML(document, false)));
      !written) {
    ShowWarning(panel(), "Error", "Can't save project file.\n" + QString::fromStdString(written.error()));
    return false;
  }
  return true;
}

bool EditorMode::exportProject()
{
  if (_project_widget->hasInvalidFile()) {
    ShowCritical(panel(), "Can not export the project!", "Please check invalid files before exporting the project!");
    return false;
  }
  ExportProjectDialog dialog(_project_widget->projectPath(), _data_project->projectName(), panel());
  if (dialog.addFiles(ProjectFilesState(*_data_project, _saved_main_trees, *_project_widget)) &&
      ShowWarning(panel(), "Some files are not saved",
                  "There are some files that have unsaved changes.\n"
                  "All files will be saved with their current state, Continue?",
                  QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::No) {
    return false;
  }
  if (dialog.exec() != QDialog::Accepted) {
    return false;
  }
  QString path = dialog.projectPath();
  const bool openExported = dialog.openAfterSave();
  // the copies include one another, not the files they were made from
  FileCopies copies;
  std::set<QString> targets;
  for (const auto& [source, target] : dialog.filesToSave()) {
    copies.emplace(source, QDir::cleanPath(QFileInfo(target).absoluteFilePath()));
    targets.insert(target);
  }
  for (const auto& [source, target] : dialog.filesToSave()) {
    if (!saveTreeFile(source, target, true, copies)) {
      return false;
    }
  }
  if (!saveProjectFile(_data_project->projectName(), path, targets)) {
    return false;
  }
  QSettings().setValue("ExportProjectDialog::projectDir", QFileInfo(path).absolutePath());
  if (openExported) {
    loadProject(path, true);
  }
  return true;
}

void EditorMode::saveEntireProject(const QString& projectName, QString path)
{
  const std::set<QString> files = _data_project->filePaths();
  if (!saveProjectFile(projectName, path, files)) {
    return;
  }
  for (const QString& file : files) {
    saveTreeFile(file, file, false);
  }
}

bool EditorMode::hasUnsavedChanges()
{
  // edits still waiting for their write-back are written first, and every
  // tab says now whether its graph is valid
  for (const QString& file : _data_project->filePaths()) {
    _view_controller->writeBackTabsOfFile(file);
  }
  return IsAnythingChanged(*_data_project, _saved_main_trees, *_project_widget);
}

bool EditorMode::canClearProject()
{
  if (!hasUnsavedChanges() || IsHeadlessMode()) {
    return true;
  }
  const auto answer =
      ShowWarning(panel(), "Unsaved changes!", "If you continue, any modification will be lost.\nDo you want to save changes?",
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Cancel);
  if (answer == QMessageBox::Cancel) {
    return false;
  }
  return answer != QMessageBox::Save || saveProject();
}

void EditorMode::clearProject(bool close, bool modelClearPrompt)
{
  ui_panel->buttonClose->setToolTip("Clear Project");
  _project_widget->clearProject(close);
  _data_controller->clear(modelClearPrompt);
  _data_project->clear();
  _saved_main_trees.clear();
  // cleared during a load (a switch of the format), every file left is the load's
  _files_before_load.clear();
  refreshProjectChanged();
  _view_controller->showWelcomePage();
}

bool EditorMode::closeProject(bool modelClearPrompt)
{
  if (!canClearProject()) {
    return false;
  }
  clearProject(true, modelClearPrompt);
  return true;
}

bool EditorMode::canExit(bool ask)
{
  return !ask || _unsaved_changes_settled || canClearProject();
}

