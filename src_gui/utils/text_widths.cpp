/*
 * Both width calls share widest(), which splits a text into lines and takes each advance from a
 * cache filled on first use.
 */
#include "utils/text_widths.h"

#include <algorithm>
#include <cmath>

#include <QStringList>

TextWidths::TextWidths(const QFont& font) : _font(font), _metrics(font) {}

double TextWidths::advance(const QString& line)
{
  auto found = _advances.constFind(line);
  if (found == _advances.constEnd()) {
    found = _advances.insert(line, _metrics.horizontalAdvance(line));
  }
  return *found;
}

int TextWidths::labelWidth(const QString& text)
{
  // An advance of 10.2 gives 11 here but 10 in roundedWidth().
  return widest(text, [](double advance) { return std::ceil(advance); });
}

int TextWidths::roundedWidth(const QString& text)
{
  return widest(text, [](double advance) { return std::round(advance); });
}

int TextWidths::widest(const QString& text, double (*round)(double))
{
  int width = 0;
  // An empty text still splits into one empty line.
  for (const QString& line : text.split('\n')) {
    width = std::max(width, static_cast<int>(round(advance(line))));
  }
  return width;
}
