#include "editor/widgets/xmlpreview_dialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QSettings>
#include <QVBoxLayout>

#include "widgets/code_editor.h"
#include "widgets/xml_highlighter.h"

namespace {
const char* kGeometryKey = "XMLPreviewDialog::geometry";
}

XMLPreviewDialog::XMLPreviewDialog(QString filePath, QWidget* parent)
  : QMainWindow(parent), _file_path(std::move(filePath))
{
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  setCentralWidget(central);
  setWindowTitle(tr("XML preview"));
  setWindowFlag(Qt::WindowStaysOnTopHint);

  auto* label = new QLabel(_file_path, central);
  label->setWordWrap(true);
  layout->addWidget(label);

  _code_editor = new CodeEditor(central);
  _code_editor->setReadOnly(true);
  _code_editor->setHighlighter(new XmlHighlighter());
  _code_editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  _code_editor->setWordWrapMode(QTextOption::WordWrap);
  layout->addWidget(_code_editor);

  restoreGeometry(QSettings().value(kGeometryKey).toByteArray());
  setAttribute(Qt::WA_DeleteOnClose);
}

XMLPreviewDialog::~XMLPreviewDialog()
{
  QSettings().setValue(kGeometryKey, saveGeometry());
}

void XMLPreviewDialog::onSetXML(QString xml)
{
  _code_editor->setPlainText(xml);
}

void XMLPreviewDialog::closeEvent(QCloseEvent* event)
{
  emit closedEvent();
  QMainWindow::closeEvent(event);
}
