#pragma once

#include <array>

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

// Highlights XML: element names, attribute names and values, comments,
// entity references and processing instructions. Tags and comments may span
// several lines.
class XmlHighlighter : public QSyntaxHighlighter
{
  Q_OBJECT

public:
  enum class Role
  {
    TAG,
    ATTRIBUTE,
    VALUE,
    COMMENT,
    ENTITY,
    INSTRUCTION,
  };

  explicit XmlHighlighter(QTextDocument* document = nullptr);

  const QTextCharFormat& format(Role role) const { return _formats[static_cast<size_t>(role)]; }

protected:
  void highlightBlock(const QString& text) override;

private:
  using QSyntaxHighlighter::format;
  // Formats from `from` up to (not including) `to`, or to the end of the line.
  void mark(qsizetype from, qsizetype to, Role role);

  std::array<QTextCharFormat, 6> _formats;
};
