#pragma once

#include <QString>
#include <QTextDocument>

// Whether a label or a message box renders `text` in that format as rich
// text, as Qt decides it.
inline bool RendersAsRichText(const QString& text, Qt::TextFormat format)
{
  return format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
}

// The text a tool tip shows: Qt renders it as rich text when it looks like
// markup, and shows it as written otherwise.
inline QString ShownToolTip(const QString& tip)
{
  if (!Qt::mightBeRichText(tip)) {
    return tip;
  }
  QTextDocument document;
  document.setHtml(tip);
  return document.toPlainText();
}
