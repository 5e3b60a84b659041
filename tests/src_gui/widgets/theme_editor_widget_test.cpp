/*
 * Checks a theme editor by loading a theme, changing it through its swatches, buttons and dialogs,
 * and reading the resulting JSON back. Small helpers turn JSON text into objects, pick single
 * values and find the swatch in a table cell. The editor writes the colours it shows, computes
 * some hidden ones from them and passes other keys through, and the expectations are sorted along
 * those lines. Loading by code is silent, while user edits, resets and imports emit changed with
 * the whole theme. The fixture clears the stored settings around each test and gives it a folder
 * of its own.
 */
#include <gtest/gtest.h>

#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "../../common/full_disk.h"
#include "../application_style_sheet.h"
#include "../cut_texts.h"
#include "../message_capture.h"
#include "modal_dialog_driver.h"
#include "utils/stylesheet.h"
#include "widgets/color_selector_widget.h"
#include "widgets/theme_editor_widget.h"

namespace {

// Text that does not parse, or whose top level is an array, comes out as an empty object, so
// lookups in it find nothing rather than fail.
QJsonObject Json(const QString& text)
{
  return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString Text(const QJsonObject& json)
{
  return QString::fromUtf8(QJsonDocument(json).toJson());
}

QJsonObject BuiltIn(const QString& theme)
{
  return Json(ThemeJsonText(theme, ":/resources"));
}

// A missing section or key gives an undefined value, whose toString is empty and so never equals
// an expected colour.
QJsonValue Value(const QJsonObject& json, const QString& section, const QString& key)
{
  return json.value(section).toObject().value(key);
}

// Serialises the whole theme anew on each call, so it shows the editor's state at that moment.
QString Written(ThemeEditorWidget& editor, const QString& section, const QString& key)
{
  return Value(Json(editor.themeJson()), section, key).toString();
}

// The dark theme with one key of one section set, or removed when `value` is undefined.
QJsonObject DarkWith(const QString& section, const QString& key, const QJsonValue& value)
{
  QJsonObject json = BuiltIn("dark");
  // QJsonObject is a value type: the section taken out is a copy and has to be stored back below
  // for the change to count.
  QJsonObject object = json.value(section).toObject();
  // Both branches must have type void, as remove does; the cast discards the result of the
  // assignment.
  value.isUndefined() ? object.remove(key) : void(object[key] = value);
  json[section] = object;
  return json;
}

// A cell holds a wrapper widget with the swatch somewhere inside it. An unknown table name gives
// null, but the cell itself must hold a widget; column 0 has the labels and no swatch.
ColorSelectorWidget* Swatch(ThemeEditorWidget& editor, const char* table, int row, int column)
{
  auto* cells = editor.findChild<QTableWidget*>(table);
  return cells ? cells->cellWidget(row, column)->findChild<ColorSelectorWidget*>() : nullptr;
}

// The fatal assertion ends just this helper, so the calling test runs on after a failure. The file
// is closed when the function returns.
void WriteFile(const QString& path, const QByteArray& content)
{
  QFile file(path);
  ASSERT_TRUE(file.open(QFile::WriteOnly));
  file.write(content);
}

// A file that cannot be opened reads as empty, so compare with content that is not empty to prove
// that it exists.
QByteArray ReadFile(const QString& path)
{
  QFile file(path);
  return file.open(QFile::ReadOnly) ? file.readAll() : QByteArray();
}

// The colours the editor shows and writes, by section and key.
const QStringList kSections = {"GraphicsViewStyle", "NodeStyle", "ConnectionStyle", "BehaviorTreeNodeStyle",
                               "EmbeddedWidgetStyle"};
// Matched by key alone, without the section. A key not listed here has to pass through the editor
// unchanged, so a newly edited colour must be added.
const QStringList kEditedAndDerived = {
    "BackgroundColor", "FineGridColor", "CoarseGridColor", "GradientColor0", "GradientColor1", "GradientColor2",
    "GradientColor3", "NormalBoundaryColor", "SelectedBoundaryColor", "NormalColor", "SelectedColor",
    "HoveredColor", "CommentColor", "LockedBackground", "RunningColor", "SuccessColor", "FailureColor",
    "text_color", "general_type", "text_faded", "port_line_text", "port_line_background", "port_line_border",
    "port_line_focus_text", "port_line_focus_background", "port_line_focus_border", "port_line_highlight_text",
    "port_line_highlight_background", "port_line_highlight_border", "port_line_invalid_text",
    "port_line_invalid_background", "port_line_invalid_border"};

// The hidden colours that follow a shown one.
const QMap<QString, QStringList> kDerivedFrom = {
    {"BackgroundColor", {"FineGridColor", "CoarseGridColor"}},
    {"GradientColor0", {"GradientColor1", "GradientColor2", "GradientColor3", "text_faded"}},
    {"text_color", {"general_type", "text_faded"}},
};

class ThemeEditorTest : public ::testing::Test
{
protected:
  // Clears the stored custom theme and the remembered folder, both of which could change what the
  // editor loads or where its dialogs start.
  void SetUp() override
  {
    QSettings().remove("Settings::user_custom_style");
    QSettings().remove("Settings::Theme");
  }
  // The same clearing afterwards keeps this test's settings from reaching later tests in the
  // program.
  void TearDown() override { SetUp(); }

  // A fresh folder for each test, removed together with the fixture.
  QTemporaryDir _dir;
};

}  // namespace

TEST_F(ThemeEditorTest, BuiltInThemesKeepEveryOtherKeyAndDeriveTheHiddenColours)
{
  struct Case
  {
    // The theme written differs from the one loaded for "darker", since the editor saves just the
    // base, dark or light. As an example of the shade, a fill of #2b3558 has red 43, green 53 and
    // blue 88; halfway to 9, 9 and 20 that is 26, 31 and 54, or #1a1f36.
    QString theme, written_theme, shade, faded;
  };
  // Shade: the fill blended halfway toward #090914 (dark base) or #fbeeee (light);
  // faded: the title text blended a tenth toward the fill.
  const Case cases[] = {
      {"dark", "dark", "#1a1f36", "#e9eaee"},
      {"darker", "dark", "#1a1f36", "#e9eaee"},
      {"light", "light", "#f7f3f3", "#373737"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.theme.toStdString());
    ThemeEditorWidget editor(c.theme);
    const QJsonObject original = BuiltIn(c.theme);
    const QJsonObject json = Json(editor.themeJson());

    EXPECT_EQ(json.value("theme").toString(), c.written_theme);
    // Compares the names of the top-level entries, so no section may be lost or added on the way
    // through.
    EXPECT_EQ(json.keys(), original.keys());
    const auto written = [&](const char* section, const char* key) {
      return Value(json, section, key).toString();
    };
    EXPECT_EQ(written("NodeStyle", "GradientColor1"), written("NodeStyle", "GradientColor0"));
    // The fill is a shown colour and stays as loaded; the other three gradient colours are
    // computed from it.
    EXPECT_EQ(written("NodeStyle", "GradientColor0"), Value(original, "NodeStyle", "GradientColor0").toString());
    EXPECT_EQ(written("NodeStyle", "GradientColor2"), c.shade);
    EXPECT_EQ(written("NodeStyle", "GradientColor3"), c.shade);
    EXPECT_EQ(written("GraphicsViewStyle", "FineGridColor"), written("GraphicsViewStyle", "BackgroundColor"));
    EXPECT_EQ(written("GraphicsViewStyle", "CoarseGridColor"), written("GraphicsViewStyle", "BackgroundColor"));
    EXPECT_EQ(written("EmbeddedWidgetStyle", "general_type"), written("EmbeddedWidgetStyle", "text_color"));
    EXPECT_EQ(written("EmbeddedWidgetStyle", "text_faded"), c.faded);

    for (const QString& section : kSections) {
      const QJsonObject before = original.value(section).toObject();
      const QJsonObject after = json.value(section).toObject();
      EXPECT_EQ(after.keys(), before.keys()) << section.toStdString();
      // Keys fall into three groups: unlisted ones must be identical, shown ones must be equal as
      // colours, and derived ones are skipped here because they were checked above.
      for (const QString& key : before.keys()) {
        if (!kEditedAndDerived.contains(key)) {
          EXPECT_EQ(after.value(key), before.value(key)) << key.toStdString();
        } else if (!key.startsWith("GradientColor") && key != "text_faded" && !key.endsWith("GridColor") &&
                   key != "general_type") {
          // Shown colours keep their colour; only the way it is written may change.
          EXPECT_EQ(ReadThemeColor(after.value(key)), ReadThemeColor(before.value(key))) << key.toStdString();
        }
      }
    }
    // What the editor writes can be applied to the program.
    EXPECT_TRUE(CheckThemeJson(editor.themeJson()).has_value());
  }
}

// Under the program's style sheet, at the size it opens at, the editor cuts
// none of its texts: the port-line header reads "Background", not a part of it.
TEST_F(ThemeEditorTest, AtItsFirstSizeEveryTextReadsWhole)
{
  // Created before the editor, so the editor is laid out under the sheet and the sheet outlives
  // it.
  ApplicationStyleSheet sheet;
  ThemeEditorWidget editor("light");
  editor.show();
  // Text widths are settled once the window has been shown and laid out, so measuring waits for
  // that.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  // Joining the list makes a failure print the cut texts themselves instead of a count.
  EXPECT_EQ(CutTexts(&editor).join("; ").toStdString(), "");
}

TEST_F(ThemeEditorTest, EachSwatchEditsItsOwnKey)
{
  struct Case
  {
    const char* table;
    int row, column;
    const char* label;
    const char* section;
    const char* key;
  };
  // Swatches start at column 1, after the label. The port-line table has three per row, for text,
  // background and border, which is why its rows appear three times.
  const Case cases[] = {
      {"tableGeneral", 0, 1, "Canvas Background", "GraphicsViewStyle", "BackgroundColor"},
      {"tableGeneral", 1, 1, "Node Title", "EmbeddedWidgetStyle", "text_color"},
      {"tableGeneral", 2, 1, "Comment", "BehaviorTreeNodeStyle", "CommentColor"},
      {"tableNode", 0, 1, "Fill", "NodeStyle", "GradientColor0"},
      {"tableNode", 1, 1, "Fill (Locked)", "BehaviorTreeNodeStyle", "LockedBackground"},
      {"tableNode", 2, 1, "Border", "NodeStyle", "NormalBoundaryColor"},
      {"tableNode", 3, 1, "Border (Selected)", "NodeStyle", "SelectedBoundaryColor"},
      {"tableConnection", 0, 1, "Default", "ConnectionStyle", "NormalColor"},
      {"tableConnection", 1, 1, "Selected", "ConnectionStyle", "SelectedColor"},
      {"tableConnection", 2, 1, "Hover", "ConnectionStyle", "HoveredColor"},
      {"tableStatus", 0, 1, "Running", "BehaviorTreeNodeStyle", "RunningColor"},
      {"tableStatus", 1, 1, "Success", "BehaviorTreeNodeStyle", "SuccessColor"},
      {"tableStatus", 2, 1, "Failure", "BehaviorTreeNodeStyle", "FailureColor"},
      {"tablePortLine", 0, 1, "Normal", "EmbeddedWidgetStyle", "port_line_text"},
      {"tablePortLine", 0, 2, "Normal", "EmbeddedWidgetStyle", "port_line_background"},
      {"tablePortLine", 0, 3, "Normal", "EmbeddedWidgetStyle", "port_line_border"},
      {"tablePortLine", 1, 1, "Focus", "EmbeddedWidgetStyle", "port_line_focus_text"},
      {"tablePortLine", 1, 2, "Focus", "EmbeddedWidgetStyle", "port_line_focus_background"},
      {"tablePortLine", 1, 3, "Focus", "EmbeddedWidgetStyle", "port_line_focus_border"},
      {"tablePortLine", 2, 1, "Highlight", "EmbeddedWidgetStyle", "port_line_highlight_text"},
      {"tablePortLine", 2, 2, "Highlight", "EmbeddedWidgetStyle", "port_line_highlight_background"},
      {"tablePortLine", 2, 3, "Highlight", "EmbeddedWidgetStyle", "port_line_highlight_border"},
      {"tablePortLine", 3, 1, "Invalid", "EmbeddedWidgetStyle", "port_line_invalid_text"},
      {"tablePortLine", 3, 2, "Invalid", "EmbeddedWidgetStyle", "port_line_invalid_background"},
      {"tablePortLine", 3, 3, "Invalid", "EmbeddedWidgetStyle", "port_line_invalid_border"},
  };
  ThemeEditorWidget editor("dark");
  // Taken from the editor and not from the built-in file, so that derived colours and rewritten
  // forms do not count as changes.
  const QJsonObject before = Json(editor.themeJson());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    auto* table = editor.findChild<QTableWidget*>(c.table);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->item(c.row, 0)->text(), c.label);
    ColorSelectorWidget* swatch = Swatch(editor, c.table, c.row, c.column);
    ASSERT_NE(swatch, nullptr);
    EXPECT_EQ(swatch->size(), QSize(24, 24));

    const QColor previous = swatch->color();
    // An arbitrary opaque colour, written back in the plain #rrggbb form and therefore easy to
    // compare.
    swatch->setColor(QColor("#123456"));
    const QJsonObject after = Json(editor.themeJson());
    EXPECT_EQ(Value(after, c.section, c.key).toString(), "#123456");
    // Nothing else changes but the colours derived from this one.
    const QStringList changes = QStringList{c.key} + kDerivedFrom.value(c.key);
    // For text_color, for example, general_type and text_faded may change too; for a key without
    // derived colours the map gives an empty list, and the key stands alone.
    for (const QString& section : kSections) {
      for (const QString& key : before.value(section).toObject().keys()) {
        if (!changes.contains(key)) {
          EXPECT_EQ(Value(after, section, key), Value(before, section, key)) << key.toStdString();
        }
      }
    }
    // Putting the colour back lets the next row be compared with the same starting theme; the
    // check after the loop confirms that nothing was left behind.
    swatch->setColor(previous);
  }
  EXPECT_EQ(Json(editor.themeJson()), before);
  EXPECT_EQ(editor.findChild<QTableWidget*>("tablePortLine")->columnCount(), 4);
}

TEST_F(ThemeEditorTest, ColourFormsAreReadAndWrittenBack)
{
  struct Case
  {
    const char* value;  // JSON text of the stored value; empty for a missing key
    const char* written;
  };
  // Eight hex digits put alpha first: 80 is 128, and 128 / 255 gives 0.50. In an array alpha comes
  // fourth, so 9 / 255 gives 0.04 and a fifth number is ignored. One channel out of range is not
  // clamped but turns the whole colour black, as do unreadable and missing values, while the
  // fraction 0.5 counts as 0.
  const Case cases[] = {
      {"\"#00ff00\"", "#00ff00"},
      {"\"#0F0\"", "#00ff00"},
      {"\"cyan\"", "#00ffff"},
      {"\"transparent\"", "transparent"},
      {"\"#80ff0000\"", "rgba(255,0,0,0.50)"},
      // Partly transparent colours come back as they were saved.
      {"\"rgba(255,0,0,0.50)\"", "rgba(255,0,0,0.50)"},
      {"\"rgba( 10, 20, 30, 0.25 )\"", "rgba(10,20,30,0.25)"},
      {"\"rgba(300,0,0,0.50)\"", "#000000"},
      {"\"rgba(255,0,0,1.5)\"", "#000000"},
      {"\"nonsense\"", "#000000"},
      {"[255, 0, 0]", "#ff0000"},
      {"[255, 0, 0, 128]", "rgba(255,0,0,0.50)"},
      {"[255, 0, 0, 0]", "transparent"},
      {"[255, 0.5, 0]", "#ff0000"},
      {"[255, 0, 0, 9, 9]", "rgba(255,0,0,0.04)"},
      {"[255, 0]", "#000000"},
      {"[300, 0, 0]", "#000000"},
      {"[-1, 0, 0]", "#000000"},
      {"12", "#000000"},
      {"{}", "#000000"},
      {"", "#000000"},
  };
  ThemeEditorWidget editor("dark");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // A JSON document is an object or an array at its top, so the lone value is wrapped in
    // brackets and taken out again. An empty text stands for a missing key.
    const QJsonValue value = *c.value ? QJsonDocument::fromJson(QByteArray("[") + c.value + "]").array().at(0)
                                      : QJsonValue(QJsonValue::Undefined);
    // Each round loads a complete theme, so no value carries over from the round before.
    editor.setThemeJson(Text(DarkWith("ConnectionStyle", "SelectedColor", value)));
    EXPECT_EQ(Written(editor, "ConnectionStyle", "SelectedColor"), c.written);
  }
}

TEST_F(ThemeEditorTest, AlphaDecidesTheWrittenForm)
{
  struct Case
  {
    int alpha;
    const char* written;
  };
  // Only 255 and 0 have forms of their own. Anything between is written with two decimals, so 254
  // / 255 shows as 1.00 and 1 / 255 as 0.00, still in the rgba form.
  const Case cases[] = {
      {255, "#ff0000"}, {254, "rgba(255,0,0,1.00)"}, {128, "rgba(255,0,0,0.50)"},
      {1, "rgba(255,0,0,0.00)"}, {0, "transparent"},
  };
  ThemeEditorWidget editor("light");
  ColorSelectorWidget* swatch = Swatch(editor, "tableStatus", 0, 1);
  for (const Case& c : cases) {
    swatch->setColor(QColor(255, 0, 0, c.alpha));
    EXPECT_EQ(Written(editor, "BehaviorTreeNodeStyle", "RunningColor"), c.written) << c.alpha;
  }

  // Half-transparent red survives being loaded again.
  swatch->setColor(QColor(255, 0, 0, 128));
  // Starts from the other theme, so the colour found there can only have come from the loaded
  // text.
  ThemeEditorWidget reloaded("dark");
  reloaded.setThemeJson(editor.themeJson());
  // The text holds 0.50, and 0.50 * 255 is 127.5, which comes back as 128: no drift from saving
  // and loading.
  EXPECT_EQ(Swatch(reloaded, "tableStatus", 0, 1)->color(), QColor(255, 0, 0, 128));
}

TEST_F(ThemeEditorTest, TheThemeValueChoosesTheBase)
{
  struct Case
  {
    // Kept as a JSON value, since the cases include a number and a missing entry besides strings.
    QJsonValue theme;
    const char* written;
    const char* shade;  // of the fill #2b3558
  };
  // Only the exact words "dark" and "darker" choose the dark base; "Dark" with a capital already
  // falls to light. Halfway from #2b3558 to #fbeeee the channels are 147, 145.5 and 163, with the
  // half dropped: #9391a3.
  const Case cases[] = {
      {"dark", "dark", "#1a1f36"},
      {"darker", "dark", "#1a1f36"},
      {"light", "light", "#9391a3"},
      {"Dark", "light", "#9391a3"},
      {"Blue", "light", "#9391a3"},
      {QJsonValue(QJsonValue::Undefined), "light", "#9391a3"},
      {1, "light", "#9391a3"},
  };
  ThemeEditorWidget editor("dark");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    // The same dark theme each time, so the fill stays #2b3558 and the shade depends on the theme
    // value alone.
    QJsonObject json = BuiltIn("dark");
    c.theme.isUndefined() ? json.remove("theme") : void(json["theme"] = c.theme);
    editor.setThemeJson(Text(json));
    EXPECT_EQ(Json(editor.themeJson()).value("theme").toString(), c.written);
    EXPECT_EQ(Written(editor, "NodeStyle", "GradientColor2"), c.shade);
  }
}

TEST_F(ThemeEditorTest, NotAThemeLoadsAsAnEmptyThemeInBlack)
{
  ThemeEditorWidget editor("dark");
  // The last text is valid JSON but an array, and is treated just like no JSON at all.
  for (const char* text : {"", "not json", "[1, 2]"}) {
    editor.setThemeJson(text);
    const QJsonObject json = Json(editor.themeJson());
    EXPECT_EQ(json.value("theme").toString(), "light") << text;
    EXPECT_EQ(Value(json, "GraphicsViewStyle", "BackgroundColor").toString(), "#000000");
    // The derivation runs on the black fill too: halfway from 0 to 251 and 238 is 125.5 and 119,
    // written as #7d7777.
    EXPECT_EQ(Value(json, "NodeStyle", "GradientColor2").toString(), "#7d7777");
    // Four gradient colours and two border colours: the entries the editor writes itself, with
    // nothing kept from the dark theme it had before.
    EXPECT_EQ(json.value("NodeStyle").toObject().size(), 6);
  }
}

TEST_F(ThemeEditorTest, UserChangesResetsAndImportsAnnounceTheTheme)
{
  ThemeEditorWidget editor("dark");
  QSignalSpy spy(&editor, &ThemeEditorWidget::changed);

  editor.setThemeJson(ThemeJsonText("light", ":/resources"));
  editor.setTheme("darker");
  // Themes set by code are not announced; otherwise a listener that sets the theme in answer to
  // the signal could go round in circles.
  EXPECT_EQ(spy.count(), 0);

  // The same swatch is used to the end of the test: loading and resetting recolour it and do not
  // replace it.
  ColorSelectorWidget* fill = Swatch(editor, "tableNode", 0, 1);
  fill->setColor(QColor("#445566"));
  ASSERT_EQ(spy.count(), 1);
  // The signal carries the complete theme, not the changed key, and the editor already holds that
  // state when it is sent.
  EXPECT_EQ(spy.at(0).at(0).toString(), editor.themeJson());
  EXPECT_EQ(Written(editor, "NodeStyle", "GradientColor0"), "#445566");

  // A reset drops every edit and every key the earlier theme had besides.
  QJsonObject extra = Json(editor.themeJson());
  extra["extra"] = "kept until a reset";
  // Loading is silent, so the count stays at 1 until the reset below.
  editor.setThemeJson(Text(extra));
  editor.findChild<QPushButton*>("buttonResetLight")->click();
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(Json(spy.at(1).at(0).toString()), Json(editor.themeJson()));
  EXPECT_FALSE(Json(editor.themeJson()).contains("extra"));
  EXPECT_EQ(Written(editor, "NodeStyle", "GradientColor0"), "#f4f8f8");
  EXPECT_EQ(Json(editor.themeJson()).value("theme").toString(), "light");

  editor.findChild<QPushButton*>("buttonResetDarker")->click();
  // This port-line colour tells the two dark themes apart, as both write "dark" for their base.
  EXPECT_EQ(Written(editor, "EmbeddedWidgetStyle", "port_line_text"), "#bbffff");
  editor.findChild<QPushButton*>("buttonResetDark")->click();
  EXPECT_EQ(Written(editor, "EmbeddedWidgetStyle", "port_line_text"), "#000000");
  // One edit and three resets; each reset is announced once, although it recolours many swatches.
  EXPECT_EQ(spy.count(), 4);

  // The plain reset goes back to the built-in theme of the base.
  fill->setColor(QColor("#445566"));
  editor.onResetRequested();
  EXPECT_EQ(Written(editor, "NodeStyle", "GradientColor0"), "#2b3558");
  editor.setTheme("light");
  fill->setColor(QColor("#445566"));
  editor.onResetRequested();
  EXPECT_EQ(Written(editor, "NodeStyle", "GradientColor0"), "#f4f8f8");
  // Four more since the last count: an edit and a reset on the dark base, then the same on the
  // light one. Switching the theme in between adds none.
  EXPECT_EQ(spy.count(), 8);
}

TEST_F(ThemeEditorTest, TheCustomThemeComesFromTheSettings)
{
  QJsonObject custom = BuiltIn("light");
  custom["theme"] = "light";
  QJsonObject node = custom.value("NodeStyle").toObject();
  node["GradientColor0"] = "#abcdef";
  // The editor shows no swatch for this key, so finding it again proves that unknown entries of a
  // custom theme survive.
  node["PenWidth"] = 2.5;
  custom["NodeStyle"] = node;
  // Stored before the editor is made, since its constructor loads the theme named "custom" from
  // here.
  QSettings().setValue("Settings::user_custom_style", Text(custom));

  ThemeEditorWidget editor("custom");
  EXPECT_EQ(Written(editor, "NodeStyle", "GradientColor0"), "#abcdef");
  EXPECT_EQ(Value(Json(editor.themeJson()), "NodeStyle", "PenWidth").toDouble(), 2.5);
}

TEST_F(ThemeEditorTest, ExportedFilesHoldTheThemeAndImportBackTheSame)
{
  QJsonObject start = BuiltIn("dark");
  QJsonObject node = start.value("NodeStyle").toObject();
  // These extra entries, inside a section and at the top level, must travel through the export
  // although no swatch shows them.
  node["PenWidth"] = 2.5;
  node["ShadowColor"] = "#010203";
  start["NodeStyle"] = node;
  start["author"] = "someone";
  ThemeEditorWidget editor("dark");
  editor.setThemeJson(Text(start));
  // Many edits in a row must leave only the last in the file: i = 19 gives 19, 38 and 57, which is
  // #132639.
  for (int i = 0; i < 20; i++) {
    Swatch(editor, "tableGeneral", 0, 1)->setColor(QColor(i, 2 * i, 3 * i));
  }
  // A partly transparent colour is the one that could suffer from being written as text and read
  // back.
  Swatch(editor, "tablePortLine", 2, 2)->setColor(QColor(10, 20, 30, 128));

  const QString path = _dir.filePath("mine.btthm");
  ASSERT_TRUE(editor.exportTheme(path).has_value());
  const QByteArray content = ReadFile(path);
  EXPECT_EQ(content, editor.themeJson().toUtf8());
  EXPECT_TRUE(content.startsWith("{\n"));  // no byte-order mark, indented
  const QJsonObject file = Json(QString::fromUtf8(content));
  EXPECT_EQ(Value(file, "NodeStyle", "PenWidth").toDouble(), 2.5);
  EXPECT_EQ(Value(file, "NodeStyle", "ShadowColor").toString(), "#010203");
  EXPECT_EQ(file.value("author").toString(), "someone");
  EXPECT_EQ(Value(file, "GraphicsViewStyle", "BackgroundColor").toString(), "#132639");

  ThemeEditorWidget other("light");
  QSignalSpy spy(&other, &ThemeEditorWidget::changed);
  // The receiving editor starts light, so equal JSON afterwards means that the file replaced the
  // whole theme, base included.
  ASSERT_TRUE(other.importTheme(path).has_value());
  EXPECT_EQ(other.themeJson(), editor.themeJson());
  // An import counts as one change, however many colours it brings.
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toString(), editor.themeJson());
  EXPECT_EQ(Swatch(other, "tablePortLine", 2, 2)->color(), QColor(10, 20, 30, 128));

  // A built-in theme file imports as it is.
  const QString builtin = _dir.filePath("light.btthm");
  // Written in the form the resources have it, not as the editor would export it.
  WriteFile(builtin, ThemeJsonText("light", ":/resources").toUtf8());
  ASSERT_TRUE(other.importTheme(builtin).has_value());
  EXPECT_EQ(Written(other, "NodeStyle", "GradientColor0"), "#f4f8f8");
}

TEST_F(ThemeEditorTest, ImportsThatCannotBeAppliedAreRefusedAndChangeNothing)
{
  QJsonObject no_section = BuiltIn("dark");
  no_section.remove("BehaviorTreeNodeStyle");
  QJsonObject empty_section = BuiltIn("dark");
  empty_section["EmbeddedWidgetStyle"] = QJsonObject();
  struct Case
  {
    const char* name;
    // Null and empty differ here: only a null array leaves the file uncreated.
    QByteArray content;  // null: no file
    const char* error;
  };
  // Each file gets one step further than the last: no file, no JSON object, a section missing or
  // empty, then single entries. A value that is no colour is reported like a missing one.
  const Case cases[] = {
      {"missing.btthm", QByteArray(), "No such file or directory"},
      {"text.btthm", "no theme here", "not a JSON object"},
      {"array.btthm", "[{}]", "not a JSON object"},
      {"no_section.btthm", Text(no_section).toUtf8(), "lacks the section \"BehaviorTreeNodeStyle\""},
      {"empty_section.btthm", Text(empty_section).toUtf8(), "lacks the section \"EmbeddedWidgetStyle\""},
      {"lacks_key.btthm", Text(DarkWith("EmbeddedWidgetStyle", "control_type", QJsonValue::Undefined)).toUtf8(),
       "can't find palette id: control_type"},
      {"not_colour.btthm", Text(DarkWith("EmbeddedWidgetStyle", "expand_text", "red; image: url(x)")).toUtf8(),
       "can't find palette id: expand_text"},
  };
  ThemeEditorWidget editor("dark");
  // The edit makes the current theme differ from the built-in one, so a refused import that fell
  // back to a default would be noticed.
  Swatch(editor, "tableNode", 0, 1)->setColor(QColor("#445566"));
  const QString before = editor.themeJson();
  // Created after the edit, so the count has to remain at zero through all the refused imports.
  QSignalSpy spy(&editor, &ThemeEditorWidget::changed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = _dir.filePath(c.name);
    if (!c.content.isNull()) {
      WriteFile(path, c.content);
    }
    const auto imported = editor.importTheme(path);
    ASSERT_FALSE(imported.has_value());
    // Looks for a part of the message, as the text around it may vary, and prints the full message
    // on failure.
    EXPECT_NE(imported.error().find(c.error), std::string::npos) << imported.error();
    EXPECT_EQ(editor.themeJson(), before);
  }
  EXPECT_EQ(spy.count(), 0);
}

TEST_F(ThemeEditorTest, ExportThatCannotWriteFailsAndLeavesTheFileAlone)
{
  ThemeEditorWidget editor("dark");
  const auto missing_folder = editor.exportTheme(_dir.filePath("no/such/folder/theme.btthm"));
  ASSERT_FALSE(missing_folder.has_value());
  EXPECT_FALSE(missing_folder.error().empty());
  // The export does not create missing folders on its way.
  EXPECT_FALSE(QFile::exists(_dir.filePath("no")));

  // A folder in the way of the file.
  ASSERT_TRUE(QDir(_dir.path()).mkdir("taken.btthm"));
  // A directory of that name can be neither opened for writing nor replaced, so the export has to
  // report an error.
  EXPECT_FALSE(editor.exportTheme(_dir.filePath("taken.btthm")).has_value());

  FullDisk disk;
  if (!disk.mounted()) {
    // A full disk cannot be set up on every machine. The test then counts as skipped, though the
    // checks above have already run.
    GTEST_SKIP() << disk.why().toStdString();
  }
  // The old file has to be there before the space runs out, or there would be nothing to lose.
  ASSERT_TRUE(disk.put("theme.btthm", "{}"));
  disk.fill();
  const QString full = disk.filePath("theme.btthm");
  const auto written = editor.exportTheme(full);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "Cannot write the file " + full.toStdString() + ":\nNo space left on device");
  QFile kept(full);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  // The old content is whole, so a failed export must not have emptied the target before the new
  // text was stored.
  EXPECT_EQ(kept.readAll(), "{}");
}

TEST_F(ThemeEditorTest, TheButtonsAskForAFileAndWarnWhenItFails)
{
  // Call this before the click: the click blocks inside the modal dialog, and the handler set here
  // is what ends it. The path is captured by value because the handler runs after this function
  // has returned.
  const auto choose = [](const QString& path) {
    WhenModalShown<QFileDialog>([path](QFileDialog* dialog) {
      EXPECT_EQ(dialog->nameFilters(), QStringList{"theme JSON file (*.btthm)"});
      // The name belongs to the line edit inside Qt's own file dialog, so this works with that
      // dialog and not with a native one.
      dialog->findChild<QLineEdit*>("fileNameEdit")->setText(path);
      // accept is protected in QFileDialog but public in QDialog. As it is virtual, the cast gets
      // past the access and the file dialog's version still runs.
      static_cast<QDialog*>(dialog)->accept();  // the file dialog's own checks run
    });
  };
  ThemeEditorWidget editor("dark");
  QSignalSpy spy(&editor, &ThemeEditorWidget::changed);

  // The save dialog adds the suffix and remembers the folder.
  choose(_dir.filePath("saved"));
  editor.findChild<QPushButton*>("buttonExport")->click();
  EXPECT_EQ(ReadFile(_dir.filePath("saved.btthm")), editor.themeJson().toUtf8());
  // The folder is stored, not the file's path, so the next dialog can start there.
  EXPECT_EQ(QSettings().value("Settings::Theme").toString(), _dir.path());

  {
    MessageCapture capture;
    // The folder does not exist, so the export fails after the dialog and a single warning must
    // follow.
    choose(_dir.filePath("missing/saved.btthm"));
    editor.findChild<QPushButton*>("buttonExport")->click();
    EXPECT_EQ(capture.texts().filter("[headless] \"Error writing file\"").size(), 1)
        << capture.texts().join("\n").toStdString();
  }

  // Readable JSON without sections, so the failure comes from checking the theme and not from
  // opening the file.
  WriteFile(_dir.filePath("broken.btthm"), "{}");
  {
    MessageCapture capture;
    choose(_dir.filePath("broken.btthm"));
    editor.findChild<QPushButton*>("buttonImport")->click();
    EXPECT_EQ(capture.texts().filter("[headless] \"Error reading file\"").size(), 1)
        << capture.texts().join("\n").toStdString();
  }
  // Neither exports nor a refused import alter the theme, so nothing was announced up to here.
  EXPECT_EQ(spy.count(), 0);

  // The file exported at the start of the test now serves as the valid one.
  choose(_dir.filePath("saved.btthm"));
  editor.findChild<QPushButton*>("buttonImport")->click();
  EXPECT_EQ(spy.count(), 1);
}

TEST_F(ThemeEditorTest, TheColourDialogChangesTheThemeLive)
{
  ThemeEditorWidget editor("dark");
  ColorSelectorWidget* swatch = Swatch(editor, "tableConnection", 1, 1);
  QSignalSpy spy(&editor, &ThemeEditorWidget::changed);
  // Registered before the click, which returns only when the dialog has closed. Each colour set in
  // the dialog reaches the theme at once, and rejecting restores the earlier one.
  WhenModalShown<QColorDialog>([](QColorDialog* dialog) {
    dialog->setCurrentColor(Qt::red);
    dialog->setCurrentColor(Qt::green);
    dialog->setCurrentColor(Qt::blue);
    dialog->reject();
  });
  swatch->click();

  // Every colour passed through, then the restored one.
  ASSERT_EQ(spy.count(), 4);
  // The colours are read from the stored signals, since the editor by now holds just the last
  // state. #00ffff at the end is the dark theme's own value.
  const QStringList seen = [&] {
    QStringList colours;
    for (const auto& arguments : spy) {
      colours << Value(Json(arguments.at(0).toString()), "ConnectionStyle", "SelectedColor").toString();
    }
    return colours;
  }();
  EXPECT_EQ(seen, (QStringList{"#ff0000", "#00ff00", "#0000ff", "#00ffff"}));
}
