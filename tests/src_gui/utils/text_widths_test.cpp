/*
 * Compares TextWidths with Qt's own metrics for the same font and counts the lines it has
 * measured. One object serves all rows, so their order matters: each count includes the rows
 * before it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <QFontMetrics>
#include <QFontMetricsF>

#include "utils/text_widths.h"

TEST(TextWidths, EachDistinctLineIsShapedOnceAndMeasuresAsTheFontDoes)
{
  QFont font;
  font.setPointSize(11);
  TextWidths widths(font);
  const QFontMetricsF exact(font);
  const QFontMetrics rounded(font);
  const struct
  {
    QString text;
    int measuredAfter;  // distinct lines so far
  } table[] = {
      {"IN: ", 1},
      {"IN: ", 1},                    // the same label on the next node
      {"goal", 2},
      {"goal\nIN: ", 2},              // both lines known
      {"a longer value\ngoal", 3},
      {"", 4},
  };
  for (const auto& row : table) {
    int label = 0;
    int near = 0;
    for (const QString& line : row.text.split('\n')) {
      // Rounded up line by line, so an advance of 20.2 counts as 21 here, while the whole-number
      // metrics give 20.
      label = std::max(label, static_cast<int>(std::ceil(exact.horizontalAdvance(line))));
      near = std::max(near, rounded.horizontalAdvance(line));
    }
    EXPECT_EQ(widths.labelWidth(row.text), label) << row.text.toStdString();
    EXPECT_EQ(widths.roundedWidth(row.text), near) << row.text.toStdString();
    // Both width calls together add a line once. The empty text counts too, as one empty line.
    EXPECT_EQ(widths.measured(), row.measuredAfter) << row.text.toStdString();
  }
}
