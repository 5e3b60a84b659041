/*
 * Checks how NodeWidget builds, caches and applies a style sheet for each theme name, and what
 * such a sheet paints. SetThemeStylesheet() builds a sheet from theme JSON and keeps it for the
 * class, not for one widget; a widget takes the sheet of the theme named in
 * Settings::node_editor_theme when it is constructed or told that the style was updated.
 * ThemeWith() makes themes that differ in chosen colours, SheetOf() computes the expected sheet
 * without the cache, and NewWidgetSheet() shows what the cache gives. Since the cache outlives a
 * test, each test sets the theme name and builds the sheets it relies on.
 */
#include <string>

#include <QApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include "../application_style_sheet.h"
#include "node_widget_test_support.h"
#include "utils/stylesheet.h"
#include "widgets/graphic_node_widget.h"
#include "widgets/port_edit.h"

namespace {

QString DarkTheme()
{
  return ThemeJsonText("dark", ":/resources");
}

// The dark theme with some of its node-widget colours replaced or removed.
QString ThemeWith(const QJsonObject& changes, const QStringList& removed = {})
{
  QJsonObject theme = QJsonDocument::fromJson(DarkTheme().toUtf8()).object();
  QJsonObject style = theme["EmbeddedWidgetStyle"].toObject();
  for (auto change = changes.begin(); change != changes.end(); ++change) {
    style[change.key()] = change.value();
  }
  for (const QString& key : removed) {
    style.remove(key);
  }
  // toObject() gave a copy, so the changed style has to be put back into the theme before it is
  // written out.
  theme["EmbeddedWidgetStyle"] = style;
  return QString::fromUtf8(QJsonDocument(theme).toJson());
}

QString SheetOf(const QString& themeJson)
{
  return ApplyPaletteToStyleSheet(PaletteFromTemplate(themeJson));
}

QString NewWidgetSheet()
{
  // A temporary widget is enough: the sheet is applied in the constructor, and its text is
  // returned by value.
  return NodeWidget(InstanceOf(MoveModel())).styleSheet();
}

TEST(NodeWidgetStyleSheet, DarkAndLightAreBuiltOnceOtherThemesEveryTime)
{
  const QString green = ThemeWith({{"port_line_text", "green"}});
  const QString blue = ThemeWith({{"port_line_text", "blue"}});
  // Both names are built from the dark JSON, so the expected sheet is the same whether this call
  // builds it or an earlier test did. The second call, with green, reports success but leaves the
  // first sheet in place.
  for (const QString theme : {"dark", "light"}) {
    ScopedSetting current("Settings::node_editor_theme", theme);
    ASSERT_TRUE(NodeWidget::SetThemeStylesheet(theme, DarkTheme()));
    EXPECT_TRUE(NodeWidget::SetThemeStylesheet(theme, green));
    EXPECT_EQ(NewWidgetSheet(), SheetOf(DarkTheme())) << theme.toStdString();
  }
  // "darker" begins like a built-once name but is rebuilt, so the whole name has to match.
  for (const QString theme : {"darker", "custom", "my theme"}) {
    ScopedSetting current("Settings::node_editor_theme", theme);
    ASSERT_TRUE(NodeWidget::SetThemeStylesheet(theme, green));
    EXPECT_EQ(NewWidgetSheet(), SheetOf(green));
    ASSERT_TRUE(NodeWidget::SetThemeStylesheet(theme, blue));
    EXPECT_EQ(NewWidgetSheet(), SheetOf(blue)) << theme.toStdString();
  }
}

TEST(NodeWidgetStyleSheet, FailedBuildKeepsTheCachedSheet)
{
  ScopedSetting current("Settings::node_editor_theme", "custom");
  const QString green = ThemeWith({{"port_line_text", "green"}});
  ASSERT_TRUE(NodeWidget::SetThemeStylesheet("custom", green));
  NodeWidget widget(InstanceOf(MoveModel()));

  struct Case
  {
    QString json;
    std::string error;
  };
  // The first theme lacks one colour that the sheet uses, the second has no colours at all and the
  // third does not parse.
  const Case cases[] = {
      {ThemeWith({}, {"port_line_text"}), "Problem loading stylesheet: can't find palette id: port_line_text"},
      {"{\"EmbeddedWidgetStyle\": {}}", "Error in JSON file"},
      {"not json", "Error in JSON file"},
  };
  for (const Case& c : cases) {
    const virelle::Valid built = NodeWidget::SetThemeStylesheet("custom", c.json);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), c.error);
    // Neither an existing widget that updates its style nor a new one may lose the green sheet
    // after a failed build.
    widget.onStyleUpdated();
    EXPECT_EQ(widget.styleSheet(), SheetOf(green));
    EXPECT_EQ(NewWidgetSheet(), SheetOf(green));
  }
}

TEST(NodeWidgetStyleSheet, WidgetsApplyTheSheetAgainOnlyForCustomOrANewTheme)
{
  const QString green = ThemeWith({{"port_line_text", "green"}});
  const QString blue = ThemeWith({{"port_line_text", "blue"}});

  ScopedSetting custom("Settings::node_editor_theme", "custom");
  ASSERT_TRUE(NodeWidget::SetThemeStylesheet("custom", green));
  // For "custom" the name stays the same while the colours change, so an update must apply the
  // sheet again even without a new name.
  NodeWidget customWidget(InstanceOf(MoveModel()));
  ASSERT_TRUE(NodeWidget::SetThemeStylesheet("custom", blue));
  customWidget.onStyleUpdated();
  EXPECT_EQ(customWidget.styleSheet(), SheetOf(blue));

  ScopedSetting named("Settings::node_editor_theme", "named");
  NodeWidget unbuilt(InstanceOf(MoveModel()));
  EXPECT_EQ(unbuilt.styleSheet(), "") << "no sheet for the theme yet";
  ASSERT_TRUE(NodeWidget::SetThemeStylesheet("named", green));
  NodeWidget namedWidget(InstanceOf(MoveModel()));
  ASSERT_TRUE(NodeWidget::SetThemeStylesheet("named", blue));
  // Both widgets already belong to the theme "named", so the update leaves them alone: one stays
  // without a sheet although there is one now, the other keeps green although the cache holds
  // blue.
  for (NodeWidget* widget : {&unbuilt, &namedWidget}) {
    widget->onStyleUpdated();
  }
  EXPECT_EQ(unbuilt.styleSheet(), "") << "the theme did not change";
  EXPECT_EQ(namedWidget.styleSheet(), SheetOf(green));

  {
    ScopedSetting other("Settings::node_editor_theme", "never built");
    namedWidget.onStyleUpdated();
    EXPECT_EQ(namedWidget.styleSheet(), "") << "a missing sheet removes the widget's own";
  }
  // The inner setting has ended and the name is "named" again. After the detour this counts as a
  // new theme, so the widget now gets blue.
  namedWidget.onStyleUpdated();
  EXPECT_EQ(namedWidget.styleSheet(), SheetOf(blue));
}

// The colours of a port editor as the dark sheet paints it.
struct EditorLook
{
  QColor text;
  QColor background;
  QColor border;
};

EditorLook LookOf(NodeWidget& widget, PortEdit* edit)
{
  // Qt does not match property selectors again when a dynamic property changes, so the editor must
  // refresh its style before it is grabbed.
  edit->refreshStyle();
  QCoreApplication::processEvents();
  const QImage shot = widget.grab().toImage();
  // Points are given in the editor's coordinates and mapped into the grabbed node. The background
  // is read near the right edge, away from a short text, and the border in the middle of the top
  // row; the text colour comes from the palette, as painted letters have blended edges.
  const auto at = [&](int x, int y) { return QColor(shot.pixel(edit->mapTo(&widget, QPoint(x, y)))); };
  return {edit->palette().color(QPalette::Text), at(edit->width() - 4, edit->height() / 2),
          at(edit->width() / 2, 0)};
}

TEST(NodeWidgetStyleSheet, DarkSheetColoursPortEditorStates)
{
  ScopedSetting current("Settings::node_editor_theme", "dark");
  ASSERT_TRUE(NodeWidget::SetThemeStylesheet("dark", DarkTheme()));
  NodeWidget widget(InstanceOf(MoveModel()));
  widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
  PortEdit* edit = widget.findChildren<PortEdit*>()[0];
  ASSERT_FALSE(edit->property("hasInvalidValue").toBool());

  struct Case
  {
    const char* what;
    bool selected;
    bool highlighted;
    bool invalid;
    QColor text;
    QColor background;
    QColor border;  // invalid: the background shows through
  };
  const QColor white("white");
  // The states rank: invalid overrides the other two, and highlighting beats selection for
  // background and border while the selected text colour stays. So selected and highlighted gives
  // "#0f6174" on "#fffec8" with an orange border.
  const Case cases[] = {
      {"plain", false, false, false, "black", white, QColor()},
      {"selected", true, false, false, "#0f6174", white, "darkcyan"},
      {"highlighted", false, true, false, "black", "#fffec8", "orange"},
      {"selected and highlighted", true, true, false, "#0f6174", "#fffec8", "orange"},
      {"invalid", false, false, true, "black", "pink", "red"},
      {"invalid and selected", true, false, true, "black", "pink", "red"},
      {"invalid and highlighted", false, true, true, "black", "pink", "red"},
  };
  for (const Case& c : cases) {
    // One editor serves all cases, so each turn sets all three properties and nothing remains from
    // the case before.
    edit->setProperty("isSelected", c.selected);
    edit->setProperty("highlighted", c.highlighted);
    edit->setProperty("hasInvalidValue", c.invalid);
    const EditorLook look = LookOf(widget, edit);
    EXPECT_EQ(look.text, c.text) << c.what;
    EXPECT_EQ(look.background, c.background) << c.what;
    EXPECT_EQ(look.border, c.border.isValid() ? c.border : c.background) << c.what;
  }
}

}  // namespace

// The application sheet gives every widget the window colour; inside a node
// that would cover the body the canvas item paints.
TEST(NodeWidgetStyleSheet, ApplicationSheetLeavesTheNodeBodyVisible)
{
  const ApplicationStyleSheet sheet;

  // Renders onto a transparent image and counts the pixels with full alpha, so whatever the widget
  // leaves unpainted stays uncounted. Returns that count with the number of all pixels.
  const auto opaquePixels = [](QWidget& widget) {
    widget.ensurePolished();
    widget.adjustSize();
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget.render(&image);
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        opaque += qAlpha(image.pixel(x, y)) == 255;
      }
    }
    return std::pair{opaque, image.width() * image.height()};
  };
  // A bare widget is the control: it has to come out fully opaque, or a low count for the node
  // would prove nothing about the application sheet.
  QWidget plain;
  plain.resize(40, 40);
  const auto [plainOpaque, plainAll] = opaquePixels(plain);
  EXPECT_EQ(plainOpaque, plainAll) << "the sheet should paint ordinary widgets";

  NodeWidget widget(InstanceOf(MoveModel()));
  const auto [opaque, all] = opaquePixels(widget);
  // Only the port editors and the text are drawn.
  EXPECT_LT(opaque, all / 2);
}
