/*
 * Keeps a three-level item tree, with the project node over its files and each file over its
 * trees, and shows it sorted and filtered through a proxy model. Files are found by path in
 * `_opened_files`, so code that adds or removes a file entry has to keep that map and the model in
 * step. Setters write marks and names into item roles, while menu actions and in-place edits
 * mostly leave as signals. Writes to items come back through `onItemChanged`, where three flags
 * tell a name typed by the user from one written here. Indexes from the view belong to the proxy
 * and must be mapped before they lead to an item.
 */
#include "editor/widgets/project_widget.h"

#include <functional>

#include <QInputDialog>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QScopedValueRollback>
#include <QStandardItem>

#include "editor/widgets/include_files_widget.h"
#include "editor/widgets/project_tree_model.h"
#include "ui_project_widget.h"
#include "utils/filter_model.h"
#include "utils/utils.h"

namespace {

using Model = ProjectTreeModel;

// A leading colon marks a Qt resource path, which can be read but not written: such a file cannot
// be reloaded here, and Save asks for another place.
bool IsBuiltIn(const QString& path)
{
  return path.startsWith(':');
}

// Used on tree entries as well as files: the menu and the rename handling read a tree's file path
// from the tree's own entry.
QString PathOf(const QStandardItem* item)
{
  return item->data(Model::PATH).toString();
}

// The name is stored apart from the shown text. During an in-place edit the text changes first,
// and the difference between the two is how `onItemChanged` recognises a rename.
QString NameOf(const QStandardItem* item)
{
  return item->data(Model::NAME).toString();
}

bool IsChanged(const QStandardItem* item)
{
  return item->data(Model::CHANGED_STATE).toBool();
}

// Every tree of the file is valid; a tree without a mark is not.
bool AllTreesValid(const QStandardItem* file)
{
  for (int row = 0; row < file->rowCount(); row++) {
    if (!file->child(row)->data(Model::VALIDATION).toBool()) {
      return false;
    }
  }
  // A file without trees gets here as well and counts as valid.
  return true;
}

}  // namespace

ProjectWidget::ProjectWidget(QWidget* parent) : QWidget(parent), ui(new Ui::ProjectWidget)
{
  // `setupUi` also connects slots by their names, so `on_treeView_doubleClicked` and
  // `on_leFilter_textChanged` need no connect call, but they stop working if the widgets
  // `treeView` or `leFilter` are renamed.
  ui->setupUi(this);
  ui->frameOptions->hide();

  _model = new ProjectTreeModel(this);
  _proxy = new FilterModel(this);
  _proxy->setFilterLevel(2);
  _proxy->setSourceModel(_model);
  ui->treeView->setModel(_proxy);
  // Every level in ascending order of the shown text, kept as texts change.
  ui->treeView->sortByColumn(0, Qt::AscendingOrder);

  // Without this policy the view does not emit `customContextMenuRequested`.
  ui->treeView->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ui->treeView, &QWidget::customContextMenuRequested, this, &ProjectWidget::onCustomMenu);
  // Has to follow `setModel`, which gives the view a new selection model; a connection made
  // earlier would listen to the old one.
  connect(ui->treeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &ProjectWidget::onItemSelectionChanged);
  connect(_model, &QStandardItemModel::itemChanged, this, &ProjectWidget::onItemChanged);
  connect(_model, &ProjectTreeModel::treeMovedBetweenFiles, this, &ProjectWidget::treeMovedBetweenFiles);
  connect(_model, &ProjectTreeModel::fileStateChanged, this, &ProjectWidget::fileStateChanged);
}

// The model and the proxy are children of this widget and go with it; the `ui` struct has no
// parent and is deleted by hand.
ProjectWidget::~ProjectWidget()
{
  delete ui;
}

// ---------------------------------------------------------------------------
// The project node

QString ProjectWidget::projectPath() const
{
  // Row 0 of the model is the project node. The project methods use it without a null check, so it
  // has to exist as long as the panel does.
  return PathOf(_model->item(0));
}

QString ProjectWidget::projectName() const
{
  return NameOf(_model->item(0));
}

void ProjectWidget::setProjectName(const QString& name)
{
  // Each write below triggers `itemChanged`. The rollback restores the former value on leaving, so
  // the guard also holds when this is called from within `onItemChanged`.
  const QScopedValueRollback writing(_writing_name, true);
  QStandardItem* project = _model->item(0);
  project->setData(name, Model::NAME);
  project->setText(name);
  refreshProjectToolTip();
}

void ProjectWidget::setProjectPath(const QString& path)
{
  _model->item(0)->setData(path, Model::PATH);
  refreshProjectToolTip();
}

void ProjectWidget::refreshProjectToolTip()
{
  QStandardItem* project = _model->item(0);
  const QString path = PathOf(project);
  // the name comes from the project file
  project->setToolTip(PlainTextToolTip(path.isEmpty() ? NameOf(project) : NameOf(project) + "\n" + path));
}

void ProjectWidget::setProjectChanged(bool changed)
{
  _model->item(0)->setData(changed, Model::CHANGED_STATE);
  // Sent on every call, even if the mark stays the same. An unchanged project without a path gives
  // false; a path or a change gives true. `setProjectPath` does not send it, so set the path
  // first.
  emit projectCanBeClosed(changed || !projectPath().isEmpty());
}

// ---------------------------------------------------------------------------
// Files and trees

bool ProjectWidget::hasInvalidFile() const
{
  // Goes through the registered files, not through all entries of the model.
  for (const QStandardItem* file : _opened_files) {
    if (!AllTreesValid(file)) {
      return true;
    }
  }
  return false;
}

bool ProjectWidget::isTreeValid(const TreeID& treeId) const
{
  const QStandardItem* tree = treeItem(treeId);
  // A tree that has no entry counts as valid, so asking about an unknown one blocks nothing.
  return !tree || tree->data(Model::VALIDATION).toBool();
}

bool ProjectWidget::isFileValid(const QString& filePath) const
{
  const QStandardItem* file = fileItem(filePath);
  return !file || AllTreesValid(file);
}

std::set<std::pair<QString, bool>> ProjectWidget::changedFiles() const
{
  std::set<std::pair<QString, bool>> files;
  for (const QStandardItem* file : _model->allFileItems()) {
    // Unchanged files are listed too, with false. Two entries of one path merge into one pair when
    // their marks agree and give two pairs when they differ.
    files.emplace(PathOf(file), IsChanged(file));
  }
  return files;
}

// Makes the model entry only. The caller must register it in `_opened_files`, or lookups by path
// will not find it.
QStandardItem* ProjectWidget::addFileItem(const QString& filePath)
{
  return _model->addFileItem(filePath);
}

QStandardItem* ProjectWidget::addTreeItem(QStandardItem* parent, const QString& instanceName)
{
  return _model->addTreeItem(parent, instanceName);
}

QStandardItem* ProjectWidget::getTreeItem(QStandardItem* parent, const QString& instanceName) const
{
  // Compares the stored name, not the shown text, so a tree is still found while its text is being
  // edited. With equal names the first row wins.
  for (int row = 0; row < parent->rowCount(); row++) {
    if (NameOf(parent->child(row)) == instanceName) {
      return parent->child(row);
    }
  }
  return nullptr;
}

QStandardItem* ProjectWidget::fileItem(const QString& filePath) const
{
  return _opened_files.value(filePath, nullptr);
}

QStandardItem* ProjectWidget::treeItem(const TreeID& treeId) const
{
  QStandardItem* file = fileItem(treeId.filePath);
  return file ? getTreeItem(file, treeId.treeName) : nullptr;
}

QStandardItem* ProjectWidget::itemFromIndex(const QModelIndex& index) const
{
  // The index must come from the proxy. An invalid one maps to an invalid source index and gives
  // null.
  return _model->itemFromIndex(_proxy->mapToSource(index));
}

void ProjectWidget::onFileLoaded(const QString& filePath, const QStringList& instanceNames)
{
  QStandardItem* file = addFileItem(filePath);
  // If the path was registered already, the map now points to the entry of this load, and later
  // lookups by path reach that one.
  _opened_files.insert(filePath, file);
  _model->addTreeItems(file, instanceNames);
  ui->treeView->expandAll();
}

void ProjectWidget::addTree(const TreeID& treeId)
{
  QStandardItem* file = fileItem(treeId.filePath);
  if (!file) {
    file = addFileItem(treeId.filePath);
    // A tree may arrive for a file that has no entry yet; the file is then created and registered
    // first.
    _opened_files.insert(treeId.filePath, file);
  }
  addTreeItem(file, treeId.treeName);
}

// Completes a rename. If the user types B over A, `onItemChanged` puts the text back to A and
// emits the request. The entry can therefore still be found here by its old name A before name,
// text and tooltip all become B.
void ProjectWidget::renameTree(const TreeID& treeId, const QString& newName)
{
  if (QStandardItem* tree = treeItem(treeId)) {
    const QScopedValueRollback writing(_writing_name, true);
    tree->setData(newName, Model::NAME);
    tree->setText(newName);
    tree->setToolTip(PlainTextToolTip(newName));
  }
}

void ProjectWidget::setTreeRole(const TreeID& treeId, int role, bool value)
{
  if (QStandardItem* tree = treeItem(treeId)) {
    tree->setData(value, role);
  }
}

// Marks the tree alone; the mark of its file is separate and set by `setFileChanged`.
void ProjectWidget::setTreeChanged(const TreeID& treeId, bool changed)
{
  setTreeRole(treeId, Model::CHANGED_STATE, changed);
}

void ProjectWidget::setFileChanged(const QString& filePath, bool changed)
{
  if (QStandardItem* file = fileItem(filePath)) {
    file->setData(changed, Model::CHANGED_STATE);
  }
}

void ProjectWidget::setMainTree(const QString& filePath, const QString& mainTree)
{
  QStandardItem* file = fileItem(filePath);
  if (!file) {
    return;
  }
  // Example with trees A (marked) and B: a call with B clears A and marks B, and a second call
  // with B clears B, leaving none. An empty name matches no named tree and just clears the marks.
  bool own = false;
  for (int row = 0; row < file->rowCount(); row++) {
    QStandardItem* tree = file->child(row);
    const bool main = tree->data(Model::IS_MAIN_TREE).toBool();
    if (NameOf(tree) == mainTree) {
      tree->setData(!main, Model::IS_MAIN_TREE);
      own = true;
    }
    else if (main) {
      tree->setData(false, Model::IS_MAIN_TREE);
    }
  }
  // A name that none of the file's trees has names a tree of another file,
  // one of its includes: the file keeps it, though there is nothing to mark.
  const bool other = !own && !mainTree.isEmpty() && file->data(Model::OTHER_MAIN_TREE).toString() != mainTree;
  // Toggles like the marks do: the first call with an include's tree stores its name, and the same
  // call again clears it. When one of the file's own trees matched, this is emptied, so the two
  // kinds of main tree do not coexist.
  file->setData(other ? mainTree : QString(), Model::OTHER_MAIN_TREE);
}

QString ProjectWidget::getMainTree(const QString& filePath) const
{
  const QStandardItem* file = fileItem(filePath);
  return file ? Model::mainTreeOf(file) : QString();
}

void ProjectWidget::setFileIncludes(const QString& filePath, const QStringList& includes)
{
  if (QStandardItem* file = fileItem(filePath)) {
    // Derived from the list and written along with it, so the two roles cannot disagree; an empty
    // list clears the flag.
    file->setData(!includes.isEmpty(), Model::HAS_INCLUDE);
    file->setData(includes, Model::INCLUDE_FILES);
  }
}

void ProjectWidget::onValidationChanged(const TreeID& treeid, bool valid)
{
  setTreeRole(treeid, Model::VALIDATION, valid);
}

void ProjectWidget::setTreesHierarchyError(const QString& filePath,
                                           const std::function<bool(const QString&)>& hasError)
{
  QStandardItem* file = fileItem(filePath);
  // The null check sits in the loop condition, so an unknown file makes no pass and `hasError` is
  // not called.
  for (int row = 0; file && row < file->rowCount(); row++) {
    QStandardItem* tree = file->child(row);
    tree->setData(hasError(NameOf(tree)), Model::HIERARCHY_ERROR);
  }
}

void ProjectWidget::onFileRemoved(const QString& filePath, bool closeTabs)
{
  if (QStandardItem* file = fileItem(filePath)) {
    removeFileItem(file, closeTabs);
  }
}

void ProjectWidget::fileSaved(const QString& file_path, const QString& saved_file_path)
{
  QStandardItem* file = fileItem(file_path);
  if (!file) {
    return;
  }
  if (file_path != saved_file_path) {
    // Saving under another path drops the old entry and makes none for the new path. The item is
    // deleted by this call, so nothing below may touch it.
    removeFileItem(file, true);
    return;
  }
  file->setData(false, Model::CHANGED_STATE);
  for (int row = 0; row < file->rowCount(); row++) {
    file->child(row)->setData(false, Model::CHANGED_STATE);
  }
}

void ProjectWidget::clearProject(bool closeTabs)
{
  // Walks the model rather than `_opened_files`, so a second entry of a path is removed too. Rows
  // disappear during the loop, which therefore needs a list that does not follow the model.
  for (QStandardItem* file : _model->allFileItems()) {
    removeFileItem(file, closeTabs);
  }
  setProjectName("Project");
  // The path is cleared before the mark, because `setProjectChanged` reads it: with an empty path
  // and no change it reports that there is nothing to close.
  setProjectPath(QString());
  setProjectChanged(false);
}

void ProjectWidget::removeFileItem(QStandardItem* item, bool emitRemoved)
{
  // Copied because the item is deleted further down, while the last signal still needs the path.
  const QString path = PathOf(item);
  if (emitRemoved) {
    // The trees are announced while their entries still exist, since the names are read from them;
    // receivers must not remove rows of this file meanwhile. A file with two trees sends
    // `treeRemoved` and `fileStateChanged` twice each, then `fileRemoved` once.
    for (int row = 0; row < item->rowCount(); row++) {
      emit treeRemoved(TreeID(path, NameOf(item->child(row))));
      emit fileStateChanged(path);
    }
  }
  // A second entry of the path (loaded twice) keeps its registration.
  if (_opened_files.value(path) == item) {
    _opened_files.remove(path);
  }
  _model->removeRow(item->row(), item->parent()->index());
  if (emitRemoved) {
    // Sent last, when this entry has left both the map and the model, so a receiver that queries
    // the panel no longer meets it.
    emit fileRemoved(path);
  }
}

// ---------------------------------------------------------------------------
// What the user does in the view

void ProjectWidget::on_treeView_doubleClicked(const QModelIndex& index)
{
  // A tree is recognised by having two ancestors. For a file entry, the parent is the project
  // node, which has none, so nothing is requested.
  const QModelIndex file = index.parent();
  if (file.isValid() && file.parent().isValid()) {
    emit treeShowRequested(TreeID(file.data(Model::PATH).toString(), index.data(Model::NAME).toString()));
  }
  // Removes the highlight but leaves the current index alone, so the include list of the current
  // file stays open.
  ui->treeView->clearSelection();
}

void ProjectWidget::on_leFilter_textChanged(const QString& text)
{
  _proxy->setFilter(text);
}

void ProjectWidget::onItemSelectionChanged(const QModelIndex& current, const QModelIndex&)
{
  ui->frameOptions->hide();
  // `takeAt` hands over the layout item but not its widget, so both are disposed of here. The
  // widget goes through `deleteLater` because one of its own signals may still be running.
  while (QLayoutItem* old = ui->frameOptions->layout()->takeAt(0)) {
    if (old->widget()) {
      old->widget()->deleteLater();
    }
    delete old;
  }
  // Exactly one ancestor means a file; the project node has none and a tree has two.
  const bool is_file = current.isValid() && current.parent().isValid() && !current.parent().parent().isValid();
  if (!is_file) {
    return;
  }
  const QStandardItem* file = itemFromIndex(current);
  const QString path = PathOf(file);
  auto* includes = new IncludeFilesWidget(path, ui->frameOptions);
  includes->setInculdes(file->data(Model::INCLUDE_FILES).toStringList());
  // Connected after the list is filled, so that filling it cannot be reported as an edit by the
  // user.
  connect(includes, &IncludeFilesWidget::openIncludeRequested, this, &ProjectWidget::openIncludeRequested);
  // Captures the path instead of the item, which may be gone by the time the list is edited. The
  // new list is stored before the signals go out, so receivers already find it in the panel.
  connect(includes, &IncludeFilesWidget::includesUpdated, this, [this, path](const QStringList& list) {
    setFileIncludes(path, list);
    emit fileIncludesChanged(path, list);
    emit fileStateChanged(path);
  });
  ui->frameOptions->layout()->addWidget(includes);
  ui->frameOptions->show();
}

// Runs on any data change of any item, marks included. The editing flags, set by the Rename
// actions, pick out the change that ends an edit.
void ProjectWidget::onItemChanged(QStandardItem* item)
{
  // An edit closed with Escape leaves its flag set; a name written by the
  // panel must not be taken for its commit and sent back as a rename.
  if (_writing_name) {
    return;
  }
  if (_project_name_editing) {
    _project_name_editing = false;
    const QString text = item->text();
    if (!item->parent() && text != NameOf(item)) {
      if (text.isEmpty()) {
        // An empty name is refused: the stored one is written back to the text and no signal is
        // sent.
        setProjectName(NameOf(item));
      }
      else {
        // A project rename takes effect at once, unlike that of a tree, so `projectName()` already
        // gives the new name when the signal arrives.
        setProjectName(text);
        emit projectRenamed(text);
      }
      return;
    }
  }
  if (_name_editing) {
    // Cleared before the text is put back below, since that write calls this method again and must
    // not look like another commit.
    _name_editing = false;
    const QString old_name = NameOf(item);
    const QString new_name = item->text();
    // Nothing to rename: the entry has no stored name, or the text was left as it was.
    if (old_name.isEmpty() || new_name == old_name) {
      return;
    }
    // The entry keeps its name until the Editor accepts the new one.
    item->setText(old_name);
    // An empty name ends here, with the old text restored and no request sent.
    if (!new_name.isEmpty()) {
      const QString path = PathOf(item);
      emit treeRenameRequested(path, old_name, new_name);
      emit fileStateChanged(path);
    }
  }
}

// ---------------------------------------------------------------------------
// The context menu

void ProjectWidget::onCustomMenu(const QPoint& pos)
{
  if (auto menu = buildContextMenu(ui->treeView->indexAt(pos))) {
    // The position is relative to the viewport of the scroll area, not to the view itself. `exec`
    // runs its own event loop, so entries can change or vanish while the menu is open.
    menu->exec(ui->treeView->viewport()->mapToGlobal(pos));
  }
}

std::unique_ptr<QMenu> ProjectWidget::buildContextMenu(const QModelIndex& index)
{
  QStandardItem* item = index.isValid() ? itemFromIndex(index) : nullptr;
  if (!item) {
    return nullptr;
  }
  auto menu = std::make_unique<QMenu>(this);
  // `menu` is captured by reference, which is fine as `add` is used only within this function. The
  // effects run after it has returned, so they must capture by value.
  const auto add = [&](const QString& text, const QString& icon, bool enabled, std::function<void()> effect) {
    QAction* action = menu->addAction(QIcon(":/resources/icons_svg/" + icon), text);
    action->setEnabled(enabled);
    connect(action, &QAction::triggered, this, std::move(effect));
  };
  // An index of the proxy, as `edit()` expects; being persistent, it follows the row when sorting
  // moves it.
  const QPersistentModelIndex view_index(index);
  // The entry as it is when an action runs; gone, the action does nothing.
  const QPersistentModelIndex entry(_proxy->mapToSource(index));
  const auto entry_item = [this, entry] { return _model->itemFromIndex(entry); };
  const QString path = PathOf(item);

  // The number of ancestors decides the menu: none for the project, one for a file, two for a
  // tree.
  if (!index.parent().isValid()) {
    add("Rename", "pencil-2.svg", true, [this, view_index] {
      // Set before the editor opens, so that the commit is taken for a project rename.
      _project_name_editing = true;
      ui->treeView->edit(view_index);
    });
    add("Add New File", "file-plus.svg", true, [this] { emit addEmptyFileRequested(); });
    add("Add File", "folder_open.svg", true, [this] { emit addFileRequested(); });
    menu->addSeparator();
    add("Reload", "update.svg", !path.isEmpty(), [this] { emit projectReloadRequest(); });
    // Enabled under the same condition that `setProjectChanged` reports: a project without a path
    // can be cleared only once it has changed.
    add(path.isEmpty() ? "Clear" : "Close", "cancel.svg", !path.isEmpty() || IsChanged(item),
        [this] { emit projectCloseRequest(); });
  }
  else if (!index.parent().parent().isValid()) {
    const bool built_in = IsBuiltIn(path);
    const bool valid = AllTreesValid(item);
    add("Add New Tree", "tree_add.svg", true, [this, path] { requestNewTree(path, askNewTreeName()); });
    menu->addSeparator();
    add("Reload", "update.svg", !built_in, [this, entry_item, path] {
      const QStandardItem* file = entry_item();
      // The mark is read when the action runs, not when the menu was built, and the question comes
      // up only for a changed file.
      if (!file || (IsChanged(file) && !confirmDiscard())) {
        return;
      }
      emit fileReloadRequest(path);
      emit fileStateChanged(path);
    });
    // The second argument is `saveAs`, so a built-in file is saved elsewhere. One invalid tree
    // disables both save actions.
    add("Save", "save.svg", valid, [this, path, built_in] { emit fileSaveRequest(path, built_in); });
    add("Save as...", "save_as.svg", valid, [this, path] { emit fileSaveRequest(path, true); });
    menu->addSeparator();
    add("Show XML preview", "preview_xml.svg", true, [this, path] { emit showXMLPreview(path); });
    add("Remove from Project", "cancel.svg", true, [this, entry_item] {
      QStandardItem* file = entry_item();
      if (!file || (IsChanged(file) && !confirmDiscard())) {
        return;
      }
      removeFileItem(file, true);
    });
  }
  else {
    const QString name = NameOf(item);
    const bool main = item->data(Model::IS_MAIN_TREE).toBool();
    add(main ? "Remove 'main_tree_to_execute'" : "Set as 'main_tree_to_execute'", "star.svg", true,
        [this, path, name] {
          // `setMainTree` leaves the changed mark alone, so the user's choice has to set it
          // separately.
          setMainTree(path, name);
          setFileChanged(path, true);
        });
    add("Rename", "pencil-2.svg", true, [this, view_index] {
      _name_editing = true;
      ui->treeView->edit(view_index);
    });
    menu->addSeparator();
    add("Reload", "update.svg", !IsBuiltIn(path) && IsChanged(item), [this, path, name] {
      emit treeReloadRequested(TreeID(path, name));
      emit fileStateChanged(path);
    });
    add("Remove", "delete_bin.svg", true, [this, entry_item, path, name] {
      QStandardItem* tree = entry_item();
      if (!tree) {
        return;
      }
      // Deletes the item, so the signals use the copied path and name. The file entry stays, even
      // when this was its last tree.
      tree->parent()->removeRow(tree->row());
      emit treeRemoved(TreeID(path, name));
      emit fileStateChanged(path);
    });
  }
  return menu;
}

bool ProjectWidget::confirmDiscard()
{
  // Any answer other than No counts as agreement.
  return ShowWarning(this, "The file is not saved!", "If you continue, unsaved changes will be lost!\nAre you sure?",
                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::No;
}

QString ProjectWidget::askNewTreeName()
{
  // A modal dialog would wait for an answer that nobody can give.
  if (IsHeadlessMode()) {
    return {};
  }
  bool ok = false;
  const QString name =
      QInputDialog::getText(this, "New Behavior Tree", tr("Name:"), QLineEdit::Normal, QString(), &ok);
  return ok ? name : QString();
}

// Adds no entry itself; the tree appears once `addTree` is called for it.
void ProjectWidget::requestNewTree(const QString& filePath, const QString& treeName)
{
  if (treeName.isEmpty()) {
    return;
  }
  emit treeAddRequested(TreeID(filePath, treeName));
  emit fileStateChanged(filePath);
}
