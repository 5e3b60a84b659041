/*
 * Checks the XML editor widget through what a user would see: text goes into a real CodeEditor,
 * the attached highlighter formats the document's blocks, and the tests read those formats back.
 * RoleAt turns a stored format into a role by comparing it with the formats the highlighter hands
 * out, so no colour is written down here. The second test covers who deletes the highlighter and
 * how the line number area grows.
 */
#include <map>

#include <gtest/gtest.h>

#include <QPointer>
#include <QTextBlock>
#include <QTextLayout>

#include "widgets/code_editor.h"
#include "widgets/xml_highlighter.h"

namespace {

using Role = XmlHighlighter::Role;

// The role of the text at `column` of line `line`, or nothing when it has no format.
std::optional<Role> RoleAt(const CodeEditor& editor, const XmlHighlighter& highlighter, int line, int column)
{
  const QTextBlock block = editor.document()->findBlockByNumber(line);
  // A syntax highlighter keeps its formats in the block's layout and leaves the document's own
  // character formats alone, so they have to be read here.
  for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
    // Ranges are half open: start 1 with length 4 covers columns 1 to 4, and column 5 belongs to
    // what follows.
    if (range.start <= column && column < range.start + range.length) {
      for (Role role : {Role::TAG, Role::ATTRIBUTE, Role::VALUE, Role::COMMENT, Role::ENTITY, Role::INSTRUCTION}) {
        if (range.format == highlighter.format(role)) {
          return role;
        }
      }
    }
  }
  return std::nullopt;
}

TEST(XmlHighlighter, MarksEachPartOfTheMarkupAcrossLines)
{
  CodeEditor editor;
  auto* highlighter = new XmlHighlighter();
  // Attached before the text is set, so that the text change itself drives the formatting and no
  // event loop has to run before the formats are read.
  editor.setHighlighter(highlighter);
  editor.setPlainText(
      "<?xml version=\"1.0\"?>\n"              // 0
      "<root ARBRX_format=\"4\">\n"            // 1
      "  <!-- one\n"                           // 2
      "  two -->\n"                            // 3
      "  <Move name=\"a &amp; b\"\n"           // 4
      "        goal='x'/>\n"                   // 5
      "  text &lt; more\n"                     // 6
      "</root>");                              // 7
  struct Probe
  {
    int line;
    QString word;
    std::optional<Role> role;
  };
  const std::vector<Probe> probes = {
      {0, "version", Role::INSTRUCTION}, {1, "root", Role::TAG},         {1, "ARBRX_format", Role::ATTRIBUTE},
      {1, "\"4\"", Role::VALUE},         {2, "one", Role::COMMENT},      {3, "two", Role::COMMENT},
      {4, "Move", Role::TAG},            {4, "name", Role::ATTRIBUTE},   {4, "&amp;", Role::VALUE},
      {5, "goal", Role::ATTRIBUTE},      {5, "'x'", Role::VALUE},        {5, "/>", Role::TAG},
      {6, "&lt;", Role::ENTITY},         {6, "more", std::nullopt},      {7, "/root", Role::TAG},
  };
  for (const Probe& probe : probes) {
    const QString line = editor.document()->findBlockByNumber(probe.line).text();
    const int column = static_cast<int>(line.indexOf(probe.word));
    ASSERT_GE(column, 0) << probe.word.toStdString();
    EXPECT_EQ(RoleAt(editor, *highlighter, probe.line, column), probe.role)
        << probe.line << " " << probe.word.toStdString();
  }
}

TEST(CodeEditor, OwnsItsHighlighterAndWidensTheLineNumbers)
{
  CodeEditor editor;
  QPointer<XmlHighlighter> first = new XmlHighlighter();
  editor.setHighlighter(first);
  EXPECT_EQ(first->document(), editor.document());
  editor.setHighlighter(new XmlHighlighter());
  EXPECT_TRUE(first.isNull());

  editor.setPlainText("a");
  const int narrow = editor.lineNumberAreaWidth();
  // 120 repeats make 121 blocks, the last one empty, so the numbers need three digits instead of
  // one.
  editor.setPlainText(QString("a\n").repeated(120));
  EXPECT_GT(editor.lineNumberAreaWidth(), narrow);
}

}  // namespace
