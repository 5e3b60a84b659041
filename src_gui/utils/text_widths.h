#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QString>

// The advances of texts in one font, each distinct line measured once: the
// faces of a large tree repeat the same port names, directions and model names
// thousands of times, and shaping them again each time is most of a layout.
class TextWidths
{
public:
  explicit TextWidths(const QFont& font = QFont());

  const QFont& font() const { return _font; }

  // The widest line's advance rounded up, as a label sizes itself.
  int labelWidth(const QString& text);
  // The widest line's advance rounded to the nearest pixel, as QFontMetrics gives it.
  int roundedWidth(const QString& text);

  // How many distinct lines were shaped so far.
  int measured() const { return _advances.size(); }

private:
  double advance(const QString& line);
  // The widest line's advance, rounded by `round`.
  int widest(const QString& text, double (*round)(double));

  QFont _font;
  QFontMetricsF _metrics;
  QHash<QString, double> _advances;
};
