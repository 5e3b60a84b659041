/*
 * Collects where an exported project goes: a folder, a project file name and one editable target
 * name per source file, without writing those files itself. A typed or browsed folder is first
 * checked for being writable and only then becomes _project_dir, from which the target paths are
 * built. Each change of folder or name refreshes tooltips, colours and the OK button, which needs
 * both a valid folder and distinct names. The caller fills the table with addFiles and reads the
 * choices back through filesToSave, projectPath and openAfterSave.
 */
#include "editor/widgets/export_project_dialog.h"

#include <vector>

#include <QFileInfo>
#include <QIcon>
#include <QPushButton>
#include <QSettings>
#include <QTableWidgetItem>
#include <QTemporaryFile>

#include "editor/widgets/field_marks.h"
#include "ui_export_project_dialog.h"
#include "utils/utils.h"

namespace {

const char* kGeometryKey = "ExportProjectDialog::geometry";
const char* kDirKey = "ExportProjectDialog::projectDir";

// Roles of the exported-name items (column 0) and the source items (column 1).
constexpr int kTargetExistsRole = Qt::UserRole;
constexpr int kSharedNameRole = Qt::UserRole + 1;
constexpr int kSourcePathRole = Qt::UserRole + 2;

// `entry` taken relative to the folder of the last export.
QString ResolvedDir(const QString& entry)
{
  // An absolute entry is taken as it is. With /out as the last folder, "v2" gives /out/v2 and an
  // empty entry gives /out.
  return QFileInfo(QDir(QSettings().value(kDirKey, QDir::currentPath()).toString()), entry).absoluteFilePath();
}

// Red for a name that another copy has too, orange for a target that will be
// overwritten.
void ApplyNameColour(QTableWidgetItem* item)
{
  item->setForeground(item->data(kSharedNameRole).toBool()    ? QColor(Qt::red)
                      : item->data(kTargetExistsRole).toBool() ? QColor(200, 90, 0)
                                                               : QColor(Qt::black));
}

}  // namespace

void handleFileNameDuplicates(std::map<QString, QString>& fileNames)
{
  std::map<QString, std::vector<QString>> paths_by_name;
  for (const auto& [path, name] : fileNames) {
    paths_by_name[name].push_back(path);
  }
  for (const auto& [name, paths] : paths_by_name) {
    if (paths.size() < 2) {
      continue;
    }
    for (const QString& path : paths) {
      fileNames[path] = QFileInfo(path).dir().dirName() + "_" + name;
    }
  }
}

ExportProjectDialog::ExportProjectDialog(const QString& projectPath, const QString& projectTitle,
                                         QWidget* parent)
  : QDialog(parent), ui(std::make_unique<Ui::ExportProjectDialog>())
{
  ui->setupUi(this);
  if (!projectPath.isEmpty()) {
    const QFileInfo project(projectPath);
    ui->lineEditPath->setText(project.dir().path());
    ui->lineEditName->setText(project.fileName());
  }
  else {
    on_lineEditPath_textChanged(QString());  // setText reports no change for the empty text
    ui->lineEditName->setText(projectTitle + ".btproj");
  }
  // setText does not emit editingFinished, so the call is made by hand to set _project_dir. With
  // an empty path it also fills in the folder of the last export.
  on_lineEditPath_editingFinished();
  connect(ui->tableFiles->model(), &QAbstractItemModel::dataChanged, this,
          &ExportProjectDialog::onFileItemChanged);
  restoreGeometry(QSettings().value(kGeometryKey).toByteArray());
}

ExportProjectDialog::~ExportProjectDialog()
{
  QSettings().setValue(kGeometryKey, saveGeometry());
}

bool ExportProjectDialog::addFiles(const std::set<std::pair<QString, bool>>& files)
{
  std::map<QString, QString> names;
  std::map<QString, bool> unsaved;
  bool any_unsaved = false;
  for (const auto& [path, changed] : files) {
    names[path] = QFileInfo(path).fileName();
    unsaved[path] = changed;
    any_unsaved = any_unsaved || changed;
  }
  handleFileNameDuplicates(names);

  QTableWidget* table = ui->tableFiles;
  // Keeps onFileItemChanged out while rows are filled: it sorts the table, which could move the
  // new row before its second item is set.
  _check_name_change_flag = false;
  for (const auto& [source, name] : names) {
    const int row = table->rowCount();
    table->insertRow(row);
    auto* file = new QTableWidgetItem(source.startsWith(':') ? QFileInfo(source).baseName() : source);
    file->setToolTip(file->text());
    // The visible text of a resource file is only its base name, so filesToSave reads the full
    // source path from this role.
    file->setData(kSourcePathRole, source);
    file->setFlags(file->flags() & ~Qt::ItemIsEditable);
    if (unsaved[source]) {
      file->setIcon(QIcon(":/resources/icons_svg/asterisk.svg"));
    }
    table->setItem(row, 1, file);
    auto* exported = new QTableWidgetItem(name);
    table->setItem(row, 0, exported);
    updateItemFullpath(exported);
  }
  _check_name_change_flag = true;
  // Has to wait until all rows exist, as a name can clash with any other row.
  updateDuplicateFileNames();
  table->sortItems(0, Qt::AscendingOrder);
  table->setCurrentIndex(QModelIndex());
  return any_unsaved;
}

std::set<std::pair<QString, QString>> ExportProjectDialog::filesToSave() const
{
  std::set<std::pair<QString, QString>> files;
  const QTableWidget* table = ui->tableFiles;
  for (int row = 0; row < table->rowCount(); row++) {
    // Pairs each source path with its target. The target uses the last valid folder, not the text
    // now in the path field.
    files.emplace(table->item(row, 1)->data(kSourcePathRole).toString(),
                  _project_dir.filePath(table->item(row, 0)->text()));
  }
  return files;
}

QString ExportProjectDialog::projectPath() const
{
  return _project_dir.filePath(ui->lineEditName->text());
}

bool ExportProjectDialog::openAfterSave() const
{
  return ui->checkBoxOpen->isChecked();
}

void ExportProjectDialog::on_buttonBrowse_clicked()
{
  const QString dir = SaveDirDialog(this, "Save BehaviorTree Project file", kDirKey);
  if (!dir.isEmpty()) {
    updateProjectDir(dir);
  }
}

void ExportProjectDialog::on_lineEditPath_textChanged(const QString& text)
{
  const QString path = ResolvedDir(text);
  QString tip = path;
  bool valid = false;
  if (!text.isEmpty()) {
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
      // Whether the folder takes a new file: the only check that holds for any user.
      QTemporaryFile probe(path + "/test");
      // Opening creates a real file, which is deleted when `probe` goes out of scope.
      valid = probe.open();
      if (!valid) {
        tip = QString("'%0' is not valid.").arg(path);
      }
    }
    else {
      tip = QString("Directory '%0' does not exists.").arg(path);
    }
  }
  ui->lineEditPath->setToolTip(tip);
  _has_valid_dir = valid;
  updateValidation();
}

void ExportProjectDialog::on_lineEditPath_editingFinished()
{
  // Resolved before the setting is written, because ResolvedDir reads that setting: after storing
  // /out/v2, the entry "v2" would resolve to /out/v2/v2. updateProjectDir then puts the absolute
  // path into the field.
  const QString dir = ResolvedDir(ui->lineEditPath->text());
  if (_has_valid_dir) {
    QSettings().setValue(kDirKey, dir);
  }
  updateProjectDir(dir);
}

void ExportProjectDialog::on_lineEditName_editingFinished()
{
  if (!ui->lineEditName->text().endsWith(".btproj")) {
    ui->lineEditName->setText(ui->lineEditName->text() + ".btproj");
  }
  updateProjectFullpath();
}

void ExportProjectDialog::updateValidation()
{
  SetFieldMark(ui->lineEditPath, "error", !_has_valid_dir);
  // Existing targets only cause a warning and do not block the export.
  ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(_has_valid_dir && _has_valid_names);
}

void ExportProjectDialog::updateItemFullpath(QTableWidgetItem* item)
{
  // With an invalid folder the target is empty, which never exists, so no overwrite colour is
  // shown.
  const QString target = _has_valid_dir ? _project_dir.filePath(item->text()) : QString();
  item->setToolTip(target);
  item->setData(kTargetExistsRole, QFileInfo::exists(target));
  ApplyNameColour(item);
}

void ExportProjectDialog::updateAllFullpaths()
{
  // Sorting again on each update keeps the rows in place: the names stay as they are.
  for (int row = 0; row < ui->tableFiles->rowCount(); row++) {
    updateItemFullpath(ui->tableFiles->item(row, 0));
  }
  updateProjectFullpath();
}

void ExportProjectDialog::updateProjectFullpath()
{
  QLineEdit* name = ui->lineEditName;
  const QString full = _has_valid_dir ? _project_dir.filePath(name->text()) : QString();
  name->setToolTip(full);
  SetFieldMark(name, "warning", QFileInfo::exists(full));
}

void ExportProjectDialog::updateProjectDir(const QString& dir)
{
  // Comes before the check below because a changed text runs on_lineEditPath_textChanged, which
  // updates _has_valid_dir for `dir`. For an invalid folder _project_dir keeps its previous value.
  ui->lineEditPath->setText(dir);
  if (_has_valid_dir) {
    _project_dir.setPath(dir);
  }
  updateAllFullpaths();
}

void ExportProjectDialog::updateDuplicateFileNames()
{
  _has_valid_names = true;
  // Marking may sort the table again: hold the items, not their rows.
  std::map<QString, std::vector<QTableWidgetItem*>> items_by_name;
  for (int row = 0; row < ui->tableFiles->rowCount(); row++) {
    QTableWidgetItem* item = ui->tableFiles->item(row, 0);
    items_by_name[item->text()].push_back(item);
  }
  for (const auto& [name, items] : items_by_name) {
    const bool shared = items.size() > 1;
    // One shared name is enough to make the result false, and later distinct names cannot reset
    // it. The comparison is case-sensitive.
    _has_valid_names = _has_valid_names && !shared;
    for (QTableWidgetItem* item : items) {
      item->setData(kSharedNameRole, shared);
      ApplyNameColour(item);
    }
  }
  updateValidation();
}

void ExportProjectDialog::onFileItemChanged(const QModelIndex& topLeft, const QModelIndex&,
                                            const QList<int>& roles)
{
  if (!_check_name_change_flag) {
    return;
  }
  // The changes below emit dataChanged again; the flag stops them from re-entering this slot and
  // sorting while the item is being updated.
  _check_name_change_flag = false;
  // An empty role list means that anything may have changed. Tooltip, colour and custom role
  // changes skip the name handling.
  const bool text_changed = roles.isEmpty() || roles.contains(Qt::DisplayRole) || roles.contains(Qt::EditRole);
  if (text_changed && topLeft.column() == 0) {
    QTableWidgetItem* item = ui->tableFiles->item(topLeft.row(), 0);
    if (!item->text().endsWith(".xml")) {
      item->setText(item->text() + ".xml");
    }
    updateItemFullpath(item);
    updateDuplicateFileNames();
  }
  _check_name_change_flag = true;
  // Sorting comes last because it moves rows, while `topLeft` names the row where the edit took
  // place.
  ui->tableFiles->sortItems(0, Qt::AscendingOrder);
}
