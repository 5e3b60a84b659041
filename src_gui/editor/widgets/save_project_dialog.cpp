#include "editor/widgets/save_project_dialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QSettings>
#include <QTableWidgetItem>
#include <QTemporaryFile>

#include "editor/widgets/center_check_state_widget.h"
#include "editor/widgets/field_marks.h"
#include "ui_save_project_dialog.h"
#include "utils/utils.h"

namespace {

const char* kGeometryKey = "SaveProjectDialog::geometry";
// Shared with the shell's file dialogs: the folder of the last file chosen.
const char* kBaseFolderKey = "MainWindow::actionLoadFile";
const char* kSuffix = "btproj";
const char* kBrowseCaption = "Save BehaviorTree Project file";

// The project file that `text` names, resolved against the folder of the last
// project file chosen and given the project suffix; or why it cannot be one.
virelle::Expected<QString> CheckedProjectFile(const QString& text)
{
  const QFileInfo info(QDir(QSettings().value(kBaseFolderKey, QDir::currentPath()).toString()), text);
  if (info.isDir()) {
    return virelle::Unexpected("Set the filename");
  }
  if (!info.dir().exists()) {
    return virelle::Unexpected(QString("Folder '%0' doesn't exist.").arg(info.dir().absolutePath()).toStdString());
  }
  const QString path = WithSuffix(info.absoluteFilePath(), kSuffix);
  if (!QFileInfo::exists(path)) {
    // Whether the folder takes a new file: the only check that holds for any user.
    QTemporaryFile probe(path);
    if (!probe.open()) {
      return virelle::Unexpected(QString("'%0' is not valid.").arg(path).toStdString());
    }
  }
  return path;
}

}  // namespace

SaveProjectDialog::SaveProjectDialog(const QString& projectPath, const QString& projectName,
                                     QWidget* parent)
  : QDialog(parent), ui(std::make_unique<Ui::SaveProjectDialog>())
{
  ui->setupUi(this);
  QHeaderView* header = ui->tableFiles->horizontalHeader();
  header->setSectionResizeMode(0, QHeaderView::Fixed);
  header->resizeSection(0, header->defaultSectionSize());

  const QString text = projectPath.isEmpty() ? projectName : projectPath;
  ui->lineEditPath->setText(text);
  if (text.isEmpty()) {
    on_lineEditPath_textChanged(text);  // setText reports no change for it
  }
  on_lineEditPath_editingFinished();
  if (!projectPath.isEmpty()) {
    _confirmed = this->projectPath();
  }
  restoreGeometry(QSettings().value(kGeometryKey).toByteArray());
}

SaveProjectDialog::~SaveProjectDialog()
{
  QSettings().setValue(kGeometryKey, saveGeometry());
}

void SaveProjectDialog::addFiles(const std::set<std::pair<QString, bool>>& files)
{
  QTableWidget* table = ui->tableFiles;
  for (const auto& [path, modified] : files) {
    const int row = table->rowCount();
    table->insertRow(row);

    auto* name = new QTableWidgetItem(QFileInfo(path).fileName());
    name->setToolTip(path);
    if (modified) {
      auto* check = new CenterCheckStateWidget(true);
      check->setToolTip("Check to save file.");
      table->setCellWidget(row, 0, check);
      name->setFlags(name->flags() & ~Qt::ItemIsEditable);
    }
    else {
      auto* none = new QTableWidgetItem("n/a");
      none->setFlags(Qt::NoItemFlags);
      none->setTextAlignment(Qt::AlignCenter);
      table->setItem(row, 0, none);
      name->setFlags(Qt::NoItemFlags);
    }
    table->setItem(row, 1, name);
  }
  table->setCurrentIndex(QModelIndex());
}

std::set<QString> SaveProjectDialog::filesToSave() const
{
  std::set<QString> paths;
  const QTableWidget* table = ui->tableFiles;
  for (int row = 0; row < table->rowCount(); row++) {
    const auto* check = qobject_cast<const CenterCheckStateWidget*>(table->cellWidget(row, 0));
    if (check && check->checkbox->isChecked()) {
      paths.insert(table->item(row, 1)->toolTip());
    }
  }
  return paths;
}

QString SaveProjectDialog::projectPath() const
{
  // Ok may be pressed before the field has finished editing: a relative name
  // must not be left to the working directory of whoever writes the file.
  const QString text = ui->lineEditPath->text();
  return CheckedProjectFile(text).value_or(text);
}

void SaveProjectDialog::on_buttonBrowse_clicked()
{
  const QString path = SaveFileDialog(this, kBrowseCaption, "BT Project XML file (*.btproj)", kBaseFolderKey, kSuffix);
  if (!path.isEmpty()) {
    _confirmed = path;
    ui->lineEditPath->setText(path);
  }
}

void SaveProjectDialog::accept()
{
  const QString path = projectPath();
  if (path != _confirmed && !MayReplaceFile(this, kBrowseCaption, path)) {
    return;
  }
  QDialog::accept();
}

void SaveProjectDialog::on_lineEditPath_textChanged(const QString& text)
{
  QPushButton* ok = ui->buttonBox->button(QDialogButtonBox::Ok);
  QLineEdit* field = ui->lineEditPath;
  ok->setEnabled(false);
  field->setProperty("warning", false);
  SetFieldMark(field, "error", true);

  const auto path = CheckedProjectFile(text);
  if (!path) {
    field->setToolTip(QString::fromStdString(path.error()));
    return;
  }
  // An existing file is replaced: orange, but allowed.
  field->setProperty("warning", QFileInfo::exists(*path));
  field->setToolTip(*path);
  ok->setEnabled(true);
  SetFieldMark(field, "error", false);
}

void SaveProjectDialog::on_lineEditPath_editingFinished()
{
  if (!ui->lineEditPath->property("error").toBool()) {
    ui->lineEditPath->setText(ui->lineEditPath->toolTip());
  }
}
