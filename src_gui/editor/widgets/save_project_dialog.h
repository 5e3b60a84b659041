#pragma once

#include <memory>
#include <set>
#include <utility>

#include <QDialog>
#include <QString>

#include <virelle/expected.h>

namespace Ui {
class SaveProjectDialog;
}

// Asks where a project file goes and which of the project's modified files are
// saved with it. The path is checked while it is typed; Ok is enabled only
// while it names a file that can be written.
class SaveProjectDialog : public QDialog
{
  Q_OBJECT
public:
  // Without a project path the field starts from the project name, which is
  // taken relative to the folder of the last project file chosen.
  SaveProjectDialog(const QString& projectPath, const QString& projectName, QWidget* parent = nullptr);
  ~SaveProjectDialog() override;

  // Pairs of (absolute file path, modified). Only modified files can be ticked.
  void addFiles(const std::set<std::pair<QString, bool>>& files);
  // The absolute paths of the ticked files.
  std::set<QString> filesToSave() const;
  // The project file: resolved and with its suffix whenever the field holds a
  // valid entry, whether or not its editing has finished; else the text as typed.
  QString projectPath() const;

  // An existing project file other than the project's own is replaced only
  // when the user agrees, as Browse asks; otherwise the dialog stays open.
  void accept() override;

private slots:
  void on_buttonBrowse_clicked();
  void on_lineEditPath_textChanged(const QString& text);
  void on_lineEditPath_editingFinished();

private:
  std::unique_ptr<Ui::SaveProjectDialog> ui;
  // The file that may be replaced without a question: the project's own, or
  // the one chosen with Browse, which asked already.
  QString _confirmed;
};
