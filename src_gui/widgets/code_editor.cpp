/*
 * Shows plain text with a column of line numbers beside it. The column is a child widget without
 * data of its own: it asks the editor for its width and hands its paint events back to it. The
 * editor keeps a viewport margin of that width, places the column there on resize, and scrolls or
 * repaints it along with the text.
 */
#include "widgets/code_editor.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QSyntaxHighlighter>
#include <QTextBlock>

// The margin widget; the editor paints it.
class CodeEditor::LineNumberArea : public QWidget
{
public:
  explicit LineNumberArea(CodeEditor* editor) : QWidget(editor), _editor(editor) {}

  QSize sizeHint() const override { return {_editor->lineNumberAreaWidth(), 0}; }

protected:
  void paintEvent(QPaintEvent* event) override { _editor->paintLineNumbers(event); }

private:
  CodeEditor* _editor;
};

CodeEditor::CodeEditor(QWidget* parent) : QPlainTextEdit(parent), _line_numbers(new LineNumberArea(this))
{
  QFont font("Monospace");
  font.setStyleHint(QFont::TypeWriter);
  setFont(font);
  connect(this, &QPlainTextEdit::blockCountChanged, this,
          [this] { setViewportMargins(lineNumberAreaWidth(), 0, 0, 0); });
  connect(this, &QPlainTextEdit::updateRequest, this, &CodeEditor::updateLineNumberArea);
  setViewportMargins(lineNumberAreaWidth(), 0, 0, 0);
}

void CodeEditor::setHighlighter(QSyntaxHighlighter* highlighter)
{
  if (_highlighter == highlighter) {
    return;
  }
  // Being a QPointer, the member is null if the old highlighter was destroyed elsewhere, and
  // deleting null does nothing. The early return keeps a repeated call from deleting the object it
  // was given.
  delete _highlighter;
  _highlighter = highlighter;
  if (highlighter) {
    highlighter->setParent(this);
    highlighter->setDocument(document());
  }
}

QSyntaxHighlighter* CodeEditor::highlighter() const
{
  return _highlighter;
}

int CodeEditor::lineNumberAreaWidth() const
{
  int digits = 1;
  // Counts decimal digits: 250 lines go 250, 25, 2 and give 3 digits, while 9 lines or fewer give
  // 1.
  for (int lines = qMax(1, blockCount()); lines >= 10; lines /= 10) {
    digits++;
  }
  return 8 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits;
}

void CodeEditor::resizeEvent(QResizeEvent* event)
{
  QPlainTextEdit::resizeEvent(event);
  const QRect area = contentsRect();
  _line_numbers->setGeometry(QRect(area.left(), area.top(), lineNumberAreaWidth(), area.height()));
}

void CodeEditor::updateLineNumberArea(const QRect& rect, int dy)
{
  if (dy != 0) {
    _line_numbers->scroll(0, dy);
  }
  else {
    _line_numbers->update(0, rect.y(), _line_numbers->width(), rect.height());
  }
}

void CodeEditor::paintLineNumbers(QPaintEvent* event)
{
  QPainter painter(_line_numbers);
  painter.fillRect(event->rect(), palette().color(QPalette::AlternateBase));
  painter.setPen(palette().color(QPalette::PlaceholderText));
  QTextBlock block = firstVisibleBlock();
  int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
  // Blocks above the exposed area are stepped over to keep `top` right; the first one below it
  // ends the loop.
  while (block.isValid() && top <= event->rect().bottom()) {
    const int height = qRound(blockBoundingRect(block).height());
    if (block.isVisible() && top + height >= event->rect().top()) {
      // Block numbers start at 0. The height is that of one text line, so a wrapped block has its
      // number beside its first line.
      painter.drawText(0, top, _line_numbers->width() - 4, fontMetrics().height(), Qt::AlignRight,
                       QString::number(block.blockNumber() + 1));
    }
    top += height;
    block = block.next();
  }
}
