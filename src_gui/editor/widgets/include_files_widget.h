#pragma once

#include <optional>

#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QWidget>

class QTableWidgetItem;

namespace Ui {
class IncludeFilesWidget;
}

// The include list of one tree file: entries are added, edited, removed,
// browsed for and opened here, and checked as they change (an entry that names
// no existing .xml file shows red). The list itself is only reported.
class IncludeFilesWidget : public QWidget
{
  Q_OBJECT
public:
  // A file that exists only as a built-in template (its path starts with ":")
  // gets a disabled widget: it has no folder to resolve includes against.
  IncludeFilesWidget(const QString& parentFilePath, QWidget* parent = nullptr);
  ~IncludeFilesWidget() override;

  void setInculdes(const QStringList& includes);

  // The file an entry names: resolved against the folder of the tree file.
  QFileInfo getInfo(const QString& path) const;

  // A file chosen by browsing: stored relative to the tree file's folder when
  // `relative`, into the selected entry or a new one, then opened.
  void addBrowsedInclude(const QString& chosenPath, bool relative);

signals:
  void includesUpdated(const QStringList& includes);
  void openIncludeRequested(const QString& path);

public slots:
  void on_toolButtonOpen_clicked();
  void on_toolButtonRemove_clicked();
  void on_toolButtonAdd_clicked();
  void on_toolButtonImport_clicked();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

  struct BrowsedFile
  {
    QString path;  // absolute
    bool relative = true;
  };
  // The file dialog of Browse; nothing when cancelled. Headless runs show
  // nothing and answer as cancelled.
  virtual std::optional<BrowsedFile> askIncludeFile();

private:
  void adjustHeight();
  // Emits the texts of all rows.
  void updateIncludes();
  // Appends a row with the entry (checked at once); returns its index.
  int addItem(const QString& text = {});
  // The colours, tool tip and validity mark of one entry.
  void checkItem(QTableWidgetItem* item);
  void onSelectionChanged();

  Ui::IncludeFilesWidget* ui;
  QString _parent_file_path;
};
