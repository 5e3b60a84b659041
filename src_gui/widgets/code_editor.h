#pragma once

#include <QPlainTextEdit>
#include <QPointer>

class QSyntaxHighlighter;

// A plain-text view of source text with line numbers in a margin on the left.
class CodeEditor : public QPlainTextEdit
{
  Q_OBJECT

public:
  explicit CodeEditor(QWidget* parent = nullptr);

  // Highlights this editor's text with `highlighter`, which the editor then
  // owns; a highlighter set before is deleted.
  void setHighlighter(QSyntaxHighlighter* highlighter);
  QSyntaxHighlighter* highlighter() const;

  // Width of the line-number margin for the current number of lines.
  int lineNumberAreaWidth() const;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  class LineNumberArea;
  friend class LineNumberArea;

  void paintLineNumbers(QPaintEvent* event);
  void updateLineNumberArea(const QRect& rect, int dy);

  LineNumberArea* _line_numbers;
  QPointer<QSyntaxHighlighter> _highlighter;
};
