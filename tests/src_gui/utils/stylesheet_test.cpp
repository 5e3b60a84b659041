/*
 * Checks the way from a theme to a style sheet. ThemeJsonText picks the JSON text,
 * PaletteFromTemplate writes its colours into the palette block of a template, and
 * ApplyPaletteToStyleSheet replaces each ${name} in the rules by what the block defines.
 * TreeNodeStyle loads the same JSON, but into one global object that keeps its values from one
 * load to the next. Failures arrive as runtime errors, whose text ErrorOf returns for comparison.
 */
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>

#include "utils/stylesheet.h"

namespace {

// A resource that does not open gives an empty text, which would equal another empty result; the
// dark theme is therefore checked for content before it serves as the reference.
QString Resource(const QString& path)
{
  QFile file(path);
  return file.open(QFile::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Text that is no JSON object gives an empty object, not an error.
QJsonObject Json(const QString& text)
{
  return QJsonDocument::fromJson(text.toUtf8()).object();
}

// The message of the runtime error that `call` throws; empty when it throws none.
template <typename Call>
std::string ErrorOf(Call call)
{
  // Exceptions of other types pass through and fail the test.
  try {
    call();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return {};
}

// The order matters: values[i] of a row in the colour table belongs to kThemes[i].
const QString kThemes[] = {"dark", "darker", "light"};

}  // namespace

TEST(Themes, ThemeTextComesFromTheResourcesOrTheCustomSetting)
{
  QSettings settings;
  // Checked before anything is changed, so that the user's own settings are never written.
  ASSERT_TRUE(settings.fileName().contains("/.qttest/")) << settings.fileName().toStdString();
  // A style left by an earlier run would be returned for "custom" in place of the dark theme
  // expected below.
  settings.remove("Settings::user_custom_style");

  const QString dark = Resource(":/resources/editor_style_dark.json");
  ASSERT_FALSE(dark.isEmpty());
  EXPECT_EQ(ThemeJsonText("dark", ":/resources"), dark);
  EXPECT_EQ(ThemeJsonText("light", ":/resources"), Resource(":/resources/editor_style_light.json"));
  // An unknown name falls back to the dark theme, and so does "custom" while no style is stored.
  EXPECT_EQ(ThemeJsonText("Blue", ":/resources"), dark);
  EXPECT_EQ(ThemeJsonText("custom", ":/resources"), dark);
  EXPECT_EQ(ThemeJsonText("dark", ":/nowhere"), "");

  // QSettings objects on the same file within a process see each other's changes at once, so no
  // sync is needed before the read.
  settings.setValue("Settings::user_custom_style", "{\"theme\": \"mine\"}");
  EXPECT_EQ(ThemeJsonText("custom", ":/resources"), "{\"theme\": \"mine\"}");
  settings.remove("Settings::user_custom_style");
}

TEST(Themes, BuiltInThemesHaveTheSameKeysAndTheirOwnColours)
{
  const QJsonObject reference = Json(ThemeJsonText("dark", ":/resources"));
  for (const QString& theme : kThemes) {
    const QJsonObject json = Json(ThemeJsonText(theme, ":/resources"));
    EXPECT_EQ(json.value("theme").toString(), theme);
    // keys() is sorted, so the order of entries in the theme files does not matter.
    EXPECT_EQ(json.keys(), reference.keys()) << theme.toStdString();
    for (const char* section : {"GraphicsViewStyle", "NodeStyle", "ConnectionStyle", "BehaviorTreeNodeStyle",
                                "EmbeddedWidgetStyle"}) {
      EXPECT_EQ(json.value(section).toObject().keys(), reference.value(section).toObject().keys())
          << theme.toStdString() << " " << section;
    }
    EXPECT_EQ(json.value("EmbeddedWidgetStyle").toObject().size(), 22);
  }

  // A few entries where the three themes differ.
  struct Row
  {
    const char* section;
    const char* key;
    QJsonValue values[3];
  };
  const Row rows[] = {
      {"EmbeddedWidgetStyle", "port_line_text", {"black", "#bbffff", "#004488"}},
      {"NodeStyle", "NormalBoundaryColor", {QJsonArray{255, 255, 255}, QJsonArray{255, 255, 255}, QJsonArray{40, 40, 40}}},
      {"NodeStyle", "ConnectionPointDiameter", {8.0, 8.0, 6.0}},
      {"ConnectionStyle", "UseDataDefinedColors", {false, false, false}},
      {"BehaviorTreeNodeStyle", "RunningColor", {"orange", "orange", "darkorange"}},
  };
  for (const Row& row : rows) {
    for (int i = 0; i < 3; i++) {
      // A missing key would give an undefined value, which equals none of the expected ones.
      EXPECT_EQ(Json(ThemeJsonText(kThemes[i], ":/resources")).value(row.section).toObject().value(row.key),
                row.values[i])
          << kThemes[i].toStdString() << " " << row.key;
    }
  }
}

TEST(Palettes, PaletteLinesDefineNamesThatTheRulesUse)
{
  const QString sheet =
      "QWidget {}\n"
      "// PALETTE START\n"
      "border_hover:   #2ec27e\n"
      "widget_background_disabled: #dddde0;\n"
      "three:parts:here\n"
      "\n"
      "first: 1\n"
      "first: 2\n"
      "nested: ${border_hover}\n"
      "// PALETTE END\n"
      "  color: ${border_hover};\n"
      "  background: ${widget_background_disabled}\n"
      "${first}${nested}";
  // Spaces and the closing semicolon are cut from a palette value, the first of two lines with one
  // name wins (1, not 2), and ${nested} is expanded through ${border_hover} to #2ec27e. What
  // stands before the rules, "QWidget {}" included, is dropped, and the last line gains a line
  // end.
  EXPECT_EQ(ApplyPaletteToStyleSheet(sheet),
            "  color: #2ec27e;\n"
            "  background: #dddde0;\n"
            "1#2ec27e\n");
}

TEST(Palettes, BadSheetsRaiseErrorsOrGiveNothing)
{
  // a refers to itself directly, b by way of c. The lines do no harm until a rule uses them: the
  // row with ${blue} fails over blue alone. A line with two colons defines no name, so three
  // cannot be found.
  const QString head = "// PALETTE START\na: ${a}\nb: ${c}\nc: ${b}\nred: #ff0000\nthree:parts:here\n// PALETTE END\n";
  struct Case
  {
    const char* rules;
    const char* error;
  };
  const Case cases[] = {
      {"color: ${red", "problem loading stylesheet. Unclosed ${}"},
      {"color: ${blue};", "Problem loading stylesheet: can't find palette id: blue"},
      {"color: ${three};", "Problem loading stylesheet: can't find palette id: three"},
      // Names that lead back to themselves would be expanded for ever.
      {"color: ${a};", "Problem loading stylesheet: palette id refers to itself: a"},
      {"color: ${b};", "Problem loading stylesheet: palette id refers to itself: b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { ApplyPaletteToStyleSheet(head + c.rules); }), c.error) << c.rules;
  }

  // Without a palette block nothing is returned, not even the rules.
  EXPECT_EQ(ApplyPaletteToStyleSheet("QWidget { color: red; }\n"), "");
  // The end line is the last one here, so no rules follow it.
  EXPECT_EQ(ApplyPaletteToStyleSheet("// PALETTE START\nred: #ff0000\n// PALETTE END"), "");
}

TEST(Palettes, ApplicationStyleSheetExpandsAndNamesOnlyExistingImages)
{
  const QString sheet = ApplyPaletteToStyleSheet(Resource(":/resources/stylesheet_light.qss"));
  ASSERT_FALSE(sheet.isEmpty());
  EXPECT_FALSE(sheet.contains("${"));
  EXPECT_FALSE(sheet.contains("PALETTE"));
  EXPECT_TRUE(sheet.contains("color: #111111;"));

  // Every image named exists, and every image of the folder is used.
  static const QRegularExpression url(R"(url\(:/style_light/([^)]*)\))");
  // A set, since one image may be named by several rules.
  QSet<QString> named;
  for (const QRegularExpressionMatch& match : url.globalMatch(sheet)) {
    named.insert(match.captured(1));
  }
  const QStringList images = QDir(":/style_light").entryList(QDir::Files);
  EXPECT_EQ(named, QSet<QString>(images.begin(), images.end()));
  EXPECT_EQ(images.size(), 24);
  // The expression above finds only addresses in this folder, so comparing the two counts catches
  // a url() that points elsewhere.
  EXPECT_EQ(sheet.count("url("), sheet.count("url(:/style_light/"));
}

TEST(Palettes, EmbeddedTemplateIsFilledFromTheTheme)
{
  const QString template_text = Resource(":/resources/embedded_stylesheet_template.qss");
  // Everything from the line end after PALETTE END, that is, the template without its palette
  // block.
  const QString rules = template_text.mid(template_text.indexOf('\n', template_text.indexOf("PALETTE END")));
  for (const QString& theme : kThemes) {
    const QString json = ThemeJsonText(theme, ":/resources");
    const QString filled = PaletteFromTemplate(json);
    const QString expected_line =
        "text_color: " + Json(json).value("EmbeddedWidgetStyle").toObject().value("text_color").toString();
    // Whole lines are compared: a plain search would also accept a longer name that ends in
    // text_color.
    EXPECT_TRUE(filled.split('\n').contains(expected_line)) << theme.toStdString();
    // A name that got no colour stays behind as a line such as "text_color;".
    EXPECT_FALSE(filled.contains(QRegularExpression("^\\w+;$", QRegularExpression::MultilineOption)));
    EXPECT_TRUE(filled.endsWith(rules));  // the rules themselves are untouched

    const QString sheet = ApplyPaletteToStyleSheet(filled);
    EXPECT_FALSE(sheet.contains("${"));
    EXPECT_FALSE(sheet.contains("PALETTE"));
    EXPECT_TRUE(sheet.contains("QLabel#embeddedNameLabel"));
  }
  EXPECT_TRUE(ApplyPaletteToStyleSheet(PaletteFromTemplate(ThemeJsonText("dark", ":/resources")))
                  .contains("  color: white;"));
}

TEST(Palettes, OnlyColourValuesOfAThemeReachTheStyleSheet)
{
  QJsonObject theme = Json(ThemeJsonText("dark", ":/resources"));
  // value().toObject() returns a copy, so the changed section has to be put back into the theme.
  // `theme` itself stays as loaded, and each call starts from the same colours.
  const auto with_text_color = [&](const QJsonValue& value) {
    QJsonObject style = theme.value("EmbeddedWidgetStyle").toObject();
    style["text_color"] = value;
    QJsonObject changed = theme;
    changed["EmbeddedWidgetStyle"] = style;
    return QString::fromUtf8(QJsonDocument(changed).toJson());
  };

  for (const char* colour : {"#abc", "#a0b1c2", "#80a0b1c2", "transparent", "DarkCyan", "rgb(1, 2, 3)",
                             "rgba(10%, 20%, 30%, 0.5)"}) {
    // Each accepted spelling reaches the palette line unchanged, with its capitals and spaces.
    EXPECT_TRUE(PaletteFromTemplate(with_text_color(colour)).split('\n').contains(QString("text_color: ") + colour))
        << colour;
  }
  // Anything else stays unfilled, so the sheet cannot be built from it.
  for (const QJsonValue& value : {QJsonValue("red; } QWidget { background: url(/etc/passwd)"), QJsonValue("no colour"),
                                  QJsonValue("notacolour"), QJsonValue("#12345"), QJsonValue("url(x.png)"),
                                  QJsonValue(12), QJsonValue(QJsonArray{1, 2, 3})}) {
    // The whole value has to be a colour: the first one begins with "red" but would bring a rule
    // of its own into the sheet. "#12345" has a wrong number of digits, and the last two are not
    // texts.
    const QString filled = PaletteFromTemplate(with_text_color(value));
    // The unfilled line has no colon and so defines nothing; the sheet then fails at a rule that
    // uses the name.
    EXPECT_TRUE(filled.split('\n').contains("text_color;")) << value.toVariant().toString().toStdString();
    EXPECT_EQ(ErrorOf([&] { ApplyPaletteToStyleSheet(filled); }),
              "Problem loading stylesheet: can't find palette id: text_color");
  }
}

TEST(Palettes, ThemeWithoutTheEmbeddedSectionIsAnError)
{
  // Empty text, broken JSON, a missing section and an empty section all end in the same message.
  for (const char* json : {"", "not json", "{}", R"({"EmbeddedWidgetStyle": {}})"}) {
    EXPECT_EQ(ErrorOf([&] { PaletteFromTemplate(json); }), "Error in JSON file") << json;
  }
}

TEST(TreeNodeStyleTest, LaterThemesReplaceOnlyTheirOwnKeys)
{
  // The object is shared by the whole process, so what is loaded here remains after the test.
  TreeNodeStyle& style = TreeNodeStyle::Global();
  style.loadJSON(R"({"BehaviorTreeNodeStyle": {"OnlyEarlier": "pink", "RunningColor": "blue"}})");
  style.loadJSON(ThemeJsonText("dark", ":/resources"));
  EXPECT_EQ(style.param("RunningColor"), "orange");
  style.loadJSON(ThemeJsonText("light", ":/resources"));
  EXPECT_EQ(style.param("RunningColor"), "darkorange");
  EXPECT_EQ(style.param("CommentColor"), "orangered");
  // Neither theme has this key, so the value of the first load is still there after two more.
  EXPECT_EQ(style.param("OnlyEarlier"), "pink");
  // An unknown key gives an empty text, not an error.
  EXPECT_EQ(style.param("NoSuchKey"), "");

  // RunningColor counts only inside BehaviorTreeNodeStyle. Without that section the load fails,
  // and the colour loaded before stays.
  EXPECT_EQ(ErrorOf([&] { style.loadJSON(R"({"NodeStyle": {"RunningColor": "red"}})"); }), "Error in JSON file");
  EXPECT_EQ(style.param("RunningColor"), "darkorange");

  // A key that is present replaces the old value even when it is no text, and then reads as empty.
  style.loadJSON(R"({"BehaviorTreeNodeStyle": {"RunningColor": [1, 2, 3]}})");
  EXPECT_EQ(style.param("RunningColor"), "");  // not a text
}
