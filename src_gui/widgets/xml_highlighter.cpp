/*
 * Colours XML one line at a time with a small state machine that a document's lines share through
 * their block states. Each line starts in the state the line before ended in, so a comment, an
 * instruction, a tag or a quoted value can run over several lines. Every pass of the loop either
 * moves forward in the line or changes the state, which is what makes it end.
 */
#include "widgets/xml_highlighter.h"

namespace {

// What the end of one line leaves open for the next.
enum State
{
  TEXT = 0,
  COMMENT,
  INSTRUCTION,
  TAG,
  DOUBLE_QUOTED,
  SINGLE_QUOTED,
};

bool IsNameChar(QChar c)
{
  return c.isLetterOrNumber() || c == '_' || c == ':' || c == '.' || c == '-';
}

QTextCharFormat Format(const QColor& color, bool bold = false, bool italic = false)
{
  QTextCharFormat format;
  format.setForeground(color);
  if (bold) {
    format.setFontWeight(QFont::Bold);
  }
  format.setFontItalic(italic);
  return format;
}

}  // namespace

XmlHighlighter::XmlHighlighter(QTextDocument* document) : QSyntaxHighlighter(document)
{
  // The order must follow the enumerators of Role, because format() uses the role's number as the
  // index.
  _formats = {Format(QColor(0x20, 0x4a, 0x87), true),       // tag
              Format(QColor(0xa0, 0x40, 0x00)),             // attribute
              Format(QColor(0x2e, 0x7d, 0x32)),             // value
              Format(QColor(0x80, 0x80, 0x80), false, true),  // comment
              Format(QColor(0x8e, 0x24, 0xaa)),             // entity
              Format(QColor(0x60, 0x60, 0xa0))};            // instruction
}

void XmlHighlighter::mark(qsizetype from, qsizetype to, Role role)
{
  setFormat(static_cast<int>(from), static_cast<int>(to - from), format(role));
}

void XmlHighlighter::highlightBlock(const QString& text)
{
  const qsizetype size = text.size();
  // Qt reports -1 when there is no line before or it has no state yet; both start as plain text.
  int state = previousBlockState() < 0 ? TEXT : previousBlockState();
  qsizetype i = 0;
  // Marks from i up to and including `terminator` (searched from `from`), or
  // the rest of the line; true when the terminator was found.
  const auto markUntil = [&](const QString& terminator, qsizetype from, Role role) {
    const qsizetype end = text.indexOf(terminator, from);
    const qsizetype stop = end < 0 ? size : end + terminator.size();
    mark(i, stop, role);
    i = stop;
    return end >= 0;
  };

  while (i < size) {
    const QChar c = text[i];
    switch (state) {
      case COMMENT:
        state = markUntil("-->", i, Role::COMMENT) ? TEXT : COMMENT;
        break;
      case INSTRUCTION:
        state = markUntil("?>", i, Role::INSTRUCTION) ? TEXT : INSTRUCTION;
        break;
      case DOUBLE_QUOTED:
      case SINGLE_QUOTED:
        // a value continued from the line before
        state = markUntil(state == DOUBLE_QUOTED ? "\"" : "'", i, Role::VALUE) ? TAG : state;
        break;
      case TAG:
        // A slash counts as the end only with '>' right after it, so "/>" is coloured as one
        // piece.
        if (c == '>' || (c == '/' && i + 1 < size && text[i + 1] == '>')) {
          markUntil(">", i, Role::TAG);
          state = TEXT;
        }
        else if (c == '"' || c == '\'') {
          // The search starts behind the opening quote, which would otherwise match itself. For
          // a="b without a closing quote the rest of the line is a value and the next line goes on
          // in DOUBLE_QUOTED.
          const bool closed = markUntil(QString(c), i + 1, Role::VALUE);
          state = closed ? TAG : (c == '"' ? DOUBLE_QUOTED : SINGLE_QUOTED);
        }
        else if (IsNameChar(c)) {
          const qsizetype start = i;
          while (i < size && IsNameChar(text[i])) {
            i++;
          }
          mark(start, i, Role::ATTRIBUTE);
        }
        else {
          i++;
        }
        break;
      default:
        if (c == '&') {
          const qsizetype start = i++;
          while (i < size && (IsNameChar(text[i]) || text[i] == '#')) {
            i++;
          }
          // The semicolon belongs to the reference when it is there, as in "&#38;"; a bare "&" is
          // still marked, one character long.
          if (i < size && text[i] == ';') {
            i++;
          }
          mark(start, i, Role::ENTITY);
        }
        else if (c != '<') {
          i++;
        }
        else if (QStringView(text).mid(i).startsWith(QLatin1String("<!--"))) {
          // i stays on the '<', so the next pass colours the opening marker together with the
          // body.
          state = COMMENT;
        }
        else if (QStringView(text).mid(i).startsWith(QLatin1String("<?"))) {
          state = INSTRUCTION;
        }
        else {
          const qsizetype start = i;
          i += (i + 1 < size && text[i + 1] == '/') ? 2 : 1;
          while (i < size && IsNameChar(text[i])) {
            i++;
          }
          mark(start, i, Role::TAG);
          state = TAG;
        }
    }
  }
  // An empty line skips the loop and hands on the state it was given.
  setCurrentBlockState(state);
}
