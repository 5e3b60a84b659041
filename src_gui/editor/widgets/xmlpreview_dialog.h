#pragma once

#include <QMainWindow>
#include <QString>

class CodeEditor;

// A window above the main window that shows, read-only, the XML that would be
// saved for one file. It deletes itself when closed.
class XMLPreviewDialog : public QMainWindow
{
  Q_OBJECT

public:
  XMLPreviewDialog(QString filePath, QWidget* parent);
  ~XMLPreviewDialog() override;

public slots:
  void onSetXML(QString xml);

signals:
  // The window is closing and will be destroyed.
  void closedEvent();

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  QString _file_path;
  CodeEditor* _code_editor;
};
