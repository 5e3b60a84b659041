/*
 * Turns the JSON text of a theme into style sheets and colours. ThemeJsonText picks the text,
 * PaletteFromTemplate writes its colours into the palette block of the template, and
 * ApplyPaletteToStyleSheet reads that block back and expands the rules below it. CheckThemeJson
 * makes a trial run of the last two steps. TreeNodeStyle keeps one section of a theme in a
 * process-wide map.
 */
#include "utils/stylesheet.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include <QColor>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>

#include "utils/read_file.h"

namespace {

// The read error is dropped here; as theme JSON, the empty text then makes Section() throw.
QString ReadText(const QString& path)
{
  return QString::fromUtf8(ReadWholeFile(path).value_or(QByteArray()));
}

QJsonObject Section(const QString& jsonText, const char* name)
{
  // Broken JSON, a missing key and a value that is no object all turn into an empty object through
  // Qt's default conversions, so the one test below catches them all.
  const QJsonObject section =
      QJsonDocument::fromJson(jsonText.toUtf8()).object().value(QLatin1String(name)).toObject();
  if (section.isEmpty()) {
    throw std::runtime_error("Error in JSON file");
  }
  return section;
}

// Theme values end up inside style sheets, and themes may come from files a
// user imported: only plain colour values may pass.
bool IsColorValue(const QString& value)
{
  static const QRegularExpression hex("^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$");
  static const QRegularExpression name("^[A-Za-z]+$");
  // One number followed by two or three more, as in "rgb(1, 2, 3)" or "rgba(1, 2, 3, 0.5)".
  static const QRegularExpression rgb(R"(^rgba?\(\s*[0-9.]+%?\s*(,\s*[0-9.]+%?\s*){2,3}\)$)");
  return hex.match(value).hasMatch() || rgb.match(value).hasMatch() ||
         (name.match(value).hasMatch() && QColor::isValidColorName(value));
}

// Expands "${name}" references of palette style sheets; each palette value is
// expanded once, and a value that leads back to itself is an error.
class PaletteExpander
{
public:
  explicit PaletteExpander(std::map<QString, QString> palette) : _palette(std::move(palette)) {}

  // Works together with value(), which calls back here for the text of a palette entry. In "x
  // ${a};" the reference opens at 2 and closes at 5, so the name is the 1 character at 4, and
  // copying goes on at 6 with ";".
  QString expand(const QString& text)
  {
    QString result;
    qsizetype pos = 0;
    while (true) {
      const qsizetype open = text.indexOf("${", pos);
      if (open < 0) {
        return result + text.mid(pos);
      }
      const qsizetype close = text.indexOf('}', open + 2);
      if (close < 0) {
        throw std::runtime_error("problem loading stylesheet. Unclosed ${}");
      }
      result += text.mid(pos, open - pos);
      result += value(text.mid(open + 2, close - open - 2));
      pos = close + 1;
    }
  }

private:
  QString value(const QString& name)
  {
    if (const auto done = _expanded.find(name); done != _expanded.end()) {
      return done->second;
    }
    const auto entry = _palette.find(name);
    if (entry == _palette.end()) {
      throw std::runtime_error(
          ("Problem loading stylesheet: can't find palette id: " + name).toStdString());
    }
    // The set holds the names on the current chain of references. With a = "${b}" and b = "${a}",
    // expanding a enters a, then b, then a again, and that failed insert stops a recursion without
    // end.
    if (!_in_progress.insert(name).second) {
      throw std::runtime_error(
          ("Problem loading stylesheet: palette id refers to itself: " + name).toStdString());
    }
    const QString expanded = expand(entry->second);
    // Only names still being expanded may stay in the set: a later use of this one is no loop.
    _in_progress.erase(name);
    _expanded[name] = expanded;
    return expanded;
  }

  std::map<QString, QString> _palette;
  std::map<QString, QString> _expanded;
  std::set<QString> _in_progress;
};

}  // namespace

QString ThemeSetting()
{
  return QSettings().value(kThemeSettingKey, kDefaultTheme).toString();
}

bool IsDarkTheme(const QString& theme)
{
  return theme != "light";
}

QString ThemeJsonText(QString theme, QString prefix)
{
  QString text;
  if (theme == "custom") {
    text = QSettings().value(kCustomThemeSettingKey).toString();
  }
  if (!text.isEmpty()) {
    return text;
  }
  // "custom" without a stored text lands here too. Past this test the name is one of the three, so
  // no other text gets into the file path.
  if (theme != "dark" && theme != "darker" && theme != "light") {
    theme = "dark";
  }
  return ReadText(QString("%1/editor_style_%2.json").arg(prefix, theme));
}

QString PaletteFromTemplate(const QString& jsonText)
{
  const QJsonObject style = Section(jsonText, "EmbeddedWidgetStyle");
  QStringList lines = ReadText(":/resources/embedded_stylesheet_template.qss").split("\n");

  qsizetype index = 0;
  while (index < lines.size() && !lines[index].contains("PALETTE START")) {
    index++;
  }
  // The increment steps over the start marker. Without a marker `index` is already at the end and
  // the template comes back unfilled.
  for (index++; index < lines.size(); index++) {
    QString line = lines[index];
    line.remove('\r');
    // A line to fill has the form "name;". With "#102030" as the theme's value for Accent,
    // "Accent;" becomes "Accent: #102030", the form ApplyPaletteToStyleSheet splits at the colon.
    if (line.endsWith(';')) {
      const QString name = line.left(line.indexOf(';'));
      const QString value = style.value(name).toString().trimmed();
      // A "name;" line left as it is has no colon, so it never becomes a palette entry, and a rule
      // that refers to it makes the expansion throw.
      if (IsColorValue(value)) {
        lines[index] = QString("%1: %2").arg(name, value);
      }
    }
    if (lines[index].contains("PALETTE END")) {
      break;
    }
  }
  return lines.join("\n");
}

QString ApplyPaletteToStyleSheet(QString stylesheet)
{
  const QStringList lines = stylesheet.split("\n");
  qsizetype index = 0;
  while (index < lines.size() && !lines[index].contains("PALETTE START")) {
    index++;
  }

  std::map<QString, QString> palette;
  for (index++; index < lines.size(); index++) {
    if (lines[index].contains("PALETTE END")) {
      break;
    }
    const QStringList parts = lines[index].split(':');
    // Lines without exactly one colon are skipped. Of two entries with one name the first stays,
    // since emplace() does not overwrite.
    if (parts.size() == 2) {
      QString name = parts[0];
      QString value = parts[1];
      // Inner spaces go as well: "rgba(1, 2, 3, 0.5)" is stored as "rgba(1,2,3,0.5)".
      palette.emplace(name.remove(' '), value.remove(' ').remove('\r'));
    }
  }

  PaletteExpander expander(std::move(palette));
  QString result;
  // Starts after the end marker; without one the loop above has used up the lines and the result
  // is empty. Each line is expanded alone, so a reference must close on the line where it opens,
  // while the expander's cache serves the whole sheet.
  for (index++; index < lines.size(); index++) {
    result += expander.expand(lines[index]) + "\n";
  }
  return result;
}

QColor ReadThemeColor(const QString& text)
{
  const QColor named = QColor::fromString(text);
  if (named.isValid()) {
    return named;
  }
  static const QRegularExpression rgba(
      R"(^rgba\(\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d*\.?\d+)\s*\)$)");
  const QRegularExpressionMatch match = rgba.match(text.trimmed());
  if (!match.hasMatch()) {
    return {};
  }
  const int red = match.captured(1).toInt();
  const int green = match.captured(2).toInt();
  const int blue = match.captured(3).toInt();
  const double alpha = match.captured(4).toDouble();
  // The pattern lets through up to three digits, so 256 to 999 must be refused here.
  if (red > 255 || green > 255 || blue > 255 || alpha > 1.0) {
    return {};
  }
  // Scales the fraction to Qt's 0..255: an alpha of 0.5 gives 127.5, rounded to 128.
  return QColor(red, green, blue, qRound(alpha * 255));
}

QColor ReadThemeColor(const QJsonValue& value)
{
  if (value.isString()) {
    return ReadThemeColor(value.toString());
  }
  // A value that is no array becomes an empty one and fails the length test.
  const QJsonArray array = value.toArray();
  if (array.size() < 3) {
    return {};
  }
  // Opaque unless a fourth element replaces the 255; elements after the fourth are ignored.
  int rgba[4] = {0, 0, 0, 255};
  for (qsizetype i = 0; i < std::min<qsizetype>(array.size(), 4); i++) {
    rgba[i] = array[i].toInt();
    if (rgba[i] < 0 || rgba[i] > 255) {
      return {};
    }
  }
  return QColor(rgba[0], rgba[1], rgba[2], rgba[3]);
}

virelle::Valid CheckThemeJson(const QString& jsonText)
{
  const QJsonDocument document = QJsonDocument::fromJson(jsonText.toUtf8());
  if (!document.isObject()) {
    return virelle::Unexpected("The theme is not a JSON object.");
  }
  for (const char* section : {"GraphicsViewStyle", "NodeStyle", "ConnectionStyle",
                              "BehaviorTreeNodeStyle", "EmbeddedWidgetStyle"}) {
    if (document.object().value(QLatin1String(section)).toObject().isEmpty()) {
      return virelle::Unexpected(std::string("The theme lacks the section \"") + section + "\".");
    }
  }
  try {
    // The result is thrown away: only whether these steps throw matters.
    ApplyPaletteToStyleSheet(PaletteFromTemplate(jsonText));
  } catch (const std::runtime_error& failure) {
    return virelle::Unexpected(failure.what());
  }
  return {};
}

TreeNodeStyle& TreeNodeStyle::Global()
{
  static TreeNodeStyle style;
  return style;
}

QString TreeNodeStyle::param(const QString& name) const
{
  const auto entry = _params.find(name);
  return entry == _params.end() ? QString() : entry->second;
}

void TreeNodeStyle::loadJSON(QString jsonText)
{
  const QJsonObject section = Section(jsonText, "BehaviorTreeNodeStyle");
  for (auto member = section.begin(); member != section.end(); ++member) {
    // A member that is no string is stored as an empty text, which param() also returns for an
    // unknown name.
    _params[member.key()] = member.value().toString();
  }
}
