#pragma once

#include <QString>
#include <QTextDocument>

// Outside text that Qt would render as a local image and a link.
inline constexpr char kMarkupText[] = "<img src='pic.png'><a href='https://example.invalid'>fix</a>";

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
