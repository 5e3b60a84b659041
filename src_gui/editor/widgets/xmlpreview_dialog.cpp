/*
 * Shows XML text read-only in a highlighted, word-wrapped editor window that stays on top,
 * remembers its geometry between uses and deletes itself when closed.
 */
#include "editor/widgets/xmlpreview_dialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>

#include "widgets/code_editor.h"
#include "widgets/xml_highlighter.h"

namespace {
const char* kGeometryKey = "XMLPreviewDialog::geometry";
constexpr int kShownColumns = 100;
constexpr int kShownLines = 40;
}  // namespace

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

  // An unset key gives an empty array, which `restoreGeometry` rejects, so the default size
  // applies.
  if (!restoreGeometry(QSettings().value(kGeometryKey).toByteArray())) {
    // the first time: room for a file's usual lines, within the screen
    const QFontMetrics metrics = _code_editor->fontMetrics();
    // Room for 100 columns of the letter x and 40 lines in the editor's font.
    QSize size(metrics.horizontalAdvance(QString(kShownColumns, 'x')), metrics.lineSpacing() * kShownLines);
    if (const QScreen* shown = screen()) {
      // Caps each side at 90% of the usable screen area.
      size = size.boundedTo(shown->availableSize() * 0.9);
    }
    resize(size);
  }
  // Closing destroys the window, and the destructor then stores the geometry.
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
  // Emitted before the base class handles the event, while the window still exists.
  emit closedEvent();
  QMainWindow::closeEvent(event);
}
