#pragma once

#include <map>

#include <QColor>
#include <QString>

#include <virelle/expected.h>

class QJsonValue;

// Colour themes and palette style sheets.
//
// The theme JSON holds the sections "GraphicsViewStyle", "NodeStyle",
// "ConnectionStyle", "BehaviorTreeNodeStyle" and "EmbeddedWidgetStyle".
// A palette style sheet starts with a block of "name: value" lines between a
// line holding "PALETTE START" and one holding "PALETTE END"; the rules after
// it refer to the values as "${name}".
//
// PaletteFromTemplate, ApplyPaletteToStyleSheet and TreeNodeStyle::loadJSON
// throw std::runtime_error on bad theme or style-sheet text. Callers that run
// inside a Qt slot must catch it, log a warning and keep the style they had.

// The setting that names the theme in force, and the theme without it.
inline constexpr const char* kThemeSettingKey = "Settings::node_editor_theme";
inline constexpr const char* kDefaultTheme = "dark";
// The JSON text of the theme "custom".
inline constexpr const char* kCustomThemeSettingKey = "Settings::user_custom_style";
// The theme that setting names.
QString ThemeSetting();
// Every theme but "light" is a dark one.
bool IsDarkTheme(const QString& theme);

// The JSON text of a theme: "dark", "darker", "light" read from
// "<prefix>/editor_style_<theme>.json", "custom" from the setting
// "Settings::user_custom_style" (the dark theme when that is empty); an unknown
// name gives the dark theme. An unreadable file gives an empty text.
QString ThemeJsonText(QString theme, QString prefix);

// The embedded-widget style-sheet template with its palette filled in from the
// theme's "EmbeddedWidgetStyle" section. Only colour values (a colour name,
// #hex, rgb() or rgba()) are taken; a key with any other value stays unfilled.
// Throws "Error in JSON file" when the section is missing or empty.
QString PaletteFromTemplate(const QString& jsonText);

// The rules of a palette style sheet with every "${name}" replaced by its
// palette value (values may refer to other names). Throws on an unclosed
// "${", an unknown name, or names that refer to each other in a loop.
QString ApplyPaletteToStyleSheet(QString stylesheet);

// A colour of a theme. A text is read by Qt's colour-name parser (SVG names,
// "transparent", "#" with 3, 6, 8, 9 or 12 hex digits) or as "rgba(r,g,b,a)"
// with r, g, b in 0..255 and a in 0..1, the form themes are saved in for
// partly transparent colours. An array [r, g, b] or [r, g, b, a] of integers
// 0..255 (an element that is no whole number counts as 0) gives that colour.
// Anything else gives an invalid colour.
QColor ReadThemeColor(const QJsonValue& value);
QColor ReadThemeColor(const QString& text);

// Whether restyling with this theme text cannot throw: it is a JSON object
// with the five sections as non-empty objects, and its "EmbeddedWidgetStyle"
// fills every placeholder of the embedded-widget style sheet. The error names
// what is wrong. Check themes that come from outside before applying them.
virelle::Valid CheckThemeJson(const QString& jsonText);

// The process-wide colours of tree nodes, from the theme's
// "BehaviorTreeNodeStyle" section ("LockedBackground", "RunningColor",
// "SuccessColor", "FailureColor", "CommentColor").
class TreeNodeStyle
{
public:
  static TreeNodeStyle& Global();

  // The value for `name`, empty when the theme has none.
  QString param(const QString& name) const;

  // Sets every member of the section; names the theme lacks keep their value.
  // Throws "Error in JSON file" (and changes nothing) when the section is
  // missing or empty.
  void loadJSON(QString jsonText);

private:
  std::map<QString, QString> _params;
};
