#pragma once

#include <map>
#include <memory>
#include <set>
#include <utility>

#include <QDialog>
#include <QDir>
#include <QList>
#include <QModelIndex>
#include <QString>

namespace Ui {
class ExportProjectDialog;
}

class QTableWidgetItem;

// Collects what a project export needs: the export folder, the new project
// file's name and the name of each file's copy. Ok is enabled only while the
// folder takes new files and no two copies share a name. It writes nothing.
class ExportProjectDialog : public QDialog
{
  Q_OBJECT
public:
  // `projectPath` is empty for a project never saved; its file name is then
  // made from `projectTitle`.
  ExportProjectDialog(const QString& projectPath, const QString& projectTitle, QWidget* parent = nullptr);
  ~ExportProjectDialog() override;

  // Pairs of (source path, has unsaved changes); call once. Returns whether
  // any file has unsaved changes.
  bool addFiles(const std::set<std::pair<QString, bool>>& files);
  // Pairs of (source path, target path), one per file.
  std::set<std::pair<QString, QString>> filesToSave() const;
  QString projectPath() const;
  bool openAfterSave() const;

private slots:
  void on_buttonBrowse_clicked();
  void on_lineEditPath_textChanged(const QString& text);
  void on_lineEditPath_editingFinished();
  void on_lineEditName_editingFinished();

private:
  void updateValidation();
  void updateItemFullpath(QTableWidgetItem* item);
  void updateProjectFullpath();
  void updateProjectDir(const QString& dir);
  void updateDuplicateFileNames();
  void updateAllFullpaths();
  void onFileItemChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                         const QList<int>& roles);

  std::unique_ptr<Ui::ExportProjectDialog> ui;
  bool _check_name_change_flag = true;
  bool _has_valid_names = true;
  bool _has_valid_dir = false;
  QDir _project_dir;
};

// Gives files that share a file name distinct names, in one pass: each becomes
// "<name of its folder>_<file name>". Keys are the source paths.
void handleFileNameDuplicates(std::map<QString, QString>& fileNames);
