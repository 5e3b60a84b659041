/*
 * Shows a theme's colours as swatches in five tables and turns them back into theme text. Constant
 * row tables name the JSON section and key behind each swatch, and they drive the building of the
 * tables, the loading and the saving alike. Loading goes from text to _json to the swatches, with
 * _loading holding back the change signal; themeJson goes the other way, writing the swatches and
 * the colours computed from them into _json. The tables must be set up before a theme is loaded,
 * because loading looks each swatch up by its key.
 */
#include "widgets/theme_editor_widget.h"

#include <algorithm>
#include <iterator>
#include <span>

#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QTableWidget>

#include "ui_theme_editor_widget.h"
#include "utils/read_file.h"
#include "utils/save_file.h"
#include "utils/stylesheet.h"
#include "utils/utils.h"
#include "widgets/color_selector_widget.h"

namespace {

// Top-level objects of the theme JSON; a colour is found by one of these names plus its key.
constexpr const char* kView = "GraphicsViewStyle";
constexpr const char* kNode = "NodeStyle";
constexpr const char* kConnection = "ConnectionStyle";
constexpr const char* kTreeNode = "BehaviorTreeNodeStyle";
constexpr const char* kEmbedded = "EmbeddedWidgetStyle";

constexpr const char* kFileFilter = "theme JSON file (*.btthm)";
constexpr const char* kFolderKey = "Settings::Theme";

// One row of a two-column table: the text shown, and where its colour sits in the JSON. Swatches
// are stored by key alone, so a key must be unique across all sections; of two rows with the same
// key, only the later swatch would be loaded and saved.
struct ColorRow
{
  const char* label;
  const char* section;
  const char* key;
};

// A row added to one of these arrays gets its swatch, its loading and its saving without further
// code, as setupTables and ForEachEditedKey both walk them.
const ColorRow kGeneralRows[] = {
    {"Canvas Background", kView, "BackgroundColor"},
    {"Node Title", kEmbedded, "text_color"},
    {"Comment", kTreeNode, "CommentColor"},
};
const ColorRow kNodeRows[] = {
    {"Fill", kNode, "GradientColor0"},
    {"Fill (Locked)", kTreeNode, "LockedBackground"},
    {"Border", kNode, "NormalBoundaryColor"},
    {"Border (Selected)", kNode, "SelectedBoundaryColor"},
};
const ColorRow kConnectionRows[] = {
    {"Default", kConnection, "NormalColor"},
    {"Selected", kConnection, "SelectedColor"},
    {"Hover", kConnection, "HoveredColor"},
};
const ColorRow kStatusRows[] = {
    {"Running", kTreeNode, "RunningColor"},
    {"Success", kTreeNode, "SuccessColor"},
    {"Failure", kTreeNode, "FailureColor"},
};

// The rows of tableGeneral, tableNode, tableConnection and tableStatus.
const std::span<const ColorRow> kColorTables[] = {kGeneralRows, kNodeRows, kConnectionRows, kStatusRows};

// The port editor's states, each with its text, background and border colour
// in the embedded-widget section.
struct PortLineRow
{
  const char* label;
  // In the order text, background, border, which setupTables relies on when it passes them to
  // addPortLineRow.
  const char* keys[3];
};

const PortLineRow kPortLineRows[] = {
    {"Normal", {"port_line_text", "port_line_background", "port_line_border"}},
    {"Focus", {"port_line_focus_text", "port_line_focus_background", "port_line_focus_border"}},
    {"Highlight",
     {"port_line_highlight_text", "port_line_highlight_background", "port_line_highlight_border"}},
    {"Invalid", {"port_line_invalid_text", "port_line_invalid_background", "port_line_invalid_border"}},
};

// Calls `function(section, key)` for every colour shown in the tables.
template <typename Function>
void ForEachEditedKey(Function function)
{
  for (const auto& rows : kColorTables) {
    for (const ColorRow& row : rows) {
      function(row.section, row.key);
    }
  }
  for (const PortLineRow& row : kPortLineRows) {
    for (const char* key : row.keys) {
      function(kEmbedded, key);
    }
  }
}

// Each of red, green and blue moved by `fraction` from `from` toward `to`,
// truncated; the alpha stays that of `from`.
QColor Blend(const QColor& from, const QColor& to, double fraction)
{
  // The cast drops the fraction: from 48 toward 9 by 0.5 gives 28.5, which becomes 28.
  const auto channel = [fraction](int a, int b) { return static_cast<int>(a + (b - a) * fraction); };
  return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                channel(from.blue(), to.blue()), from.alpha());
}

// The theme file form of a colour. Partly transparent colours are written as
// "rgba(r,g,b,a)", which ReadThemeColor reads back.
QString ColorText(const QColor& color)
{
  // name() gives #rrggbb without the alpha, so it serves opaque colours only.
  if (color.alpha() == 255) {
    return color.name();
  }
  // Red, green and blue are dropped here, so a fully transparent colour does not keep its hue
  // through a save.
  if (color.alpha() == 0) {
    return "transparent";
  }
  // The alpha is written as a share of 1 with two decimals: 128 / 255 becomes 0.50, so
  // neighbouring alpha values can end up as the same text.
  return QString("rgba(%1,%2,%3,%4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(QString::number(color.alpha() / 255.0, 'f', 2));
}

// `fixed_widths` holds one width for each column after the first, which stretches over the
// remaining room. It needs at least headers.size() - 1 entries, since the loop reads entry column
// - 1 for each of those columns.
void SetUpTable(QTableWidget* table, const QStringList& headers, const QList<int>& fixed_widths,
                bool show_header)
{
  table->setColumnCount(headers.size());
  table->setHorizontalHeaderLabels(headers);
  table->setFrameShape(QFrame::NoFrame);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionMode(QAbstractItemView::NoSelection);
  table->setShowGrid(false);
  table->verticalHeader()->setVisible(false);
  table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  QHeaderView* header = table->horizontalHeader();
  header->setVisible(show_header);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  // A shown title gets the room it needs in the style in force.
  header->ensurePolished();
  for (int column = 1; column < headers.size(); column++) {
    header->setSectionResizeMode(column, QHeaderView::Fixed);
    // With the header hidden no title has to fit, so the given width stands. Otherwise the larger
    // one wins: a title needing 70 widens a column given as 50.
    const int title = show_header ? header->sectionSizeHint(column) : 0;
    table->setColumnWidth(column, std::max(fixed_widths[column - 1], title));
  }
}

}  // namespace

ThemeEditorWidget::ThemeEditorWidget(const QString& theme, QWidget* parent)
  : QWidget(parent), ui(std::make_unique<Ui::ThemeEditorWidget>())
{
  ui->setupUi(this);
  setupTables();
  setTheme(theme);
}

// Defined here, where the generated Ui class is complete; the header only declares it, and the
// unique_ptr needs the full type to delete it.
ThemeEditorWidget::~ThemeEditorWidget() = default;

void ThemeEditorWidget::setTheme(const QString& theme)
{
  setThemeJson(ThemeJsonText(theme, ":/resources"));
}

void ThemeEditorWidget::setThemeJson(const QString& json_text)
{
  _json = QJsonDocument::fromJson(json_text.toUtf8()).object();
  // Setting a swatch may raise colorChanged. Without the flag, onColorChanged would then write
  // swatches that are not loaded yet over the colours just read into _json.
  _loading = true;
  const QString base = _json.value("theme").toString();
  // "darker" counts as dark from here on, and a missing or unknown name counts as light. The flag
  // decides the shade and the theme name written on a save, so a "darker" theme is saved as
  // "dark", and it picks the theme that onResetRequested loads.
  _is_base_theme_dark = base == "dark" || base == "darker";
  loadColorsFromJson();
  _loading = false;
}

QString ThemeEditorWidget::themeJson()
{
  saveColorsToJson();
  return QString::fromUtf8(QJsonDocument(_json).toJson(QJsonDocument::Indented));
}

virelle::Valid ThemeEditorWidget::exportTheme(const QString& path)
{
  return WriteWholeFile(path, themeJson().toUtf8());
}

virelle::Valid ThemeEditorWidget::importTheme(const QString& path)
{
  const auto read = ReadWholeFile(path);
  if (!read) {
    return virelle::Unexpected(read.error());
  }
  const QString text = QString::fromUtf8(*read);
  // A theme that restyling cannot apply would fail in every canvas later.
  if (auto usable = CheckThemeJson(text); !usable) {
    return virelle::Unexpected("This is not a theme that can be used:\n" + usable.error());
  }
  setThemeJson(text);
  // The text is built again instead of passing on the file's, so that receivers also get the
  // derived colours and the black put in for missing ones.
  emit changed(themeJson());
  return {};
}

// Connected to every swatch. One changed colour rebuilds the whole text, since other colours may
// follow from it, as the gradient does from the node fill.
void ThemeEditorWidget::onColorChanged()
{
  if (!_loading) {
    emit changed(themeJson());
  }
}

void ThemeEditorWidget::onResetRequested()
{
  reset(_is_base_theme_dark ? "dark" : "light");
}

void ThemeEditorWidget::onExportRequested()
{
  const QString path = SaveFileDialog(this, "Save Custom Theme", kFileFilter, kFolderKey, "btthm");
  // No path means there is no file to write, so this ends quietly, without a warning.
  if (path.isEmpty()) {
    return;
  }
  if (auto written = exportTheme(path); !written) {
    ShowWarning(this, "Error writing file", QString::fromStdString(written.error()));
  }
}

void ThemeEditorWidget::onImportRequested()
{
  const QString path = LoadFileDialog(this, "Load Custom Theme", kFileFilter, kFolderKey);
  if (path.isEmpty()) {
    return;
  }
  if (auto imported = importTheme(path); !imported) {
    ShowWarning(this, "Error reading file", QString::fromStdString(imported.error()));
  }
}

// The three reset slots have no connect call here: setupUi connects them by Qt's on_object_signal
// naming, so renaming a slot or its button would cut the link.
void ThemeEditorWidget::on_buttonResetDark_clicked()
{
  reset("dark");
}

void ThemeEditorWidget::on_buttonResetDarker_clicked()
{
  reset("darker");
}

void ThemeEditorWidget::on_buttonResetLight_clicked()
{
  reset("light");
}

void ThemeEditorWidget::setupTables()
{
  // Must keep the order of kColorTables, which is read with the same index; otherwise rows land in
  // the wrong table.
  QTableWidget* const color_tables[] = {ui->tableGeneral, ui->tableNode, ui->tableConnection, ui->tableStatus};
  for (size_t index = 0; index < std::size(color_tables); index++) {
    SetUpTable(color_tables[index], {"Property", "Color"}, {40}, false);
    for (const ColorRow& row : kColorTables[index]) {
      addColorRow(color_tables[index], row.label, row.key);
    }
  }

  SetUpTable(ui->tablePortLine, {"State", "Text", "Background", "Border"}, {50, 95, 60}, true);
  for (const PortLineRow& row : kPortLineRows) {
    addPortLineRow(ui->tablePortLine, row.label, row.keys[0], row.keys[1], row.keys[2]);
  }
}

// The container lets the layout centre the 24 by 24 swatch in a wider cell. setCellWidget hands
// the container to the table and the swatch goes with it, so the returned pointer, which the
// callers keep in _color_widgets, does not own anything.
ColorSelectorWidget* ThemeEditorWidget::createColorWidget(QTableWidget* table, int row, int column)
{
  auto* container = new QWidget(table);
  auto* layout = new QHBoxLayout(container);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setAlignment(Qt::AlignCenter);
  auto* swatch = new ColorSelectorWidget(container);
  swatch->setFixedSize(24, 24);
  layout->addWidget(swatch);
  table->setCellWidget(row, column, container);
  connect(swatch, &ColorSelectorWidget::colorChanged, this, &ThemeEditorWidget::onColorChanged);
  return swatch;
}

void ThemeEditorWidget::addColorRow(QTableWidget* table, const QString& label, const QString& key)
{
  const int row = table->rowCount();
  table->insertRow(row);
  table->setRowHeight(row, 28);
  table->setItem(row, 0, new QTableWidgetItem(label));
  _color_widgets[key] = createColorWidget(table, row, 1);
}

void ThemeEditorWidget::addPortLineRow(QTableWidget* table, const QString& label, const QString& textKey,
                                       const QString& bgKey, const QString& borderKey)
{
  const int row = table->rowCount();
  table->insertRow(row);
  table->setRowHeight(row, 28);
  table->setItem(row, 0, new QTableWidgetItem(label));
  _color_widgets[textKey] = createColorWidget(table, row, 1);
  _color_widgets[bgKey] = createColorWidget(table, row, 2);
  _color_widgets[borderKey] = createColorWidget(table, row, 3);
}

void ThemeEditorWidget::loadColorsFromJson()
{
  // Each key visited needs its swatch from setupTables, because looking up an absent key in
  // _color_widgets yields a null pointer.
  ForEachEditedKey([this](const char* section, const char* key) {
    const QColor color = ReadThemeColor(_json.value(section).toObject().value(key));
    // A missing or unreadable colour shows as black, and the next save writes that black into the
    // theme.
    _color_widgets[key]->setColor(color.isValid() ? color : QColor(Qt::black));
  });
}

void ThemeEditorWidget::saveColorsToJson()
{
  ForEachEditedKey([this](const char* section, const char* key) {
    setColorInJson(section, key, _color_widgets[key]->color());
  });

  // The grid colours have no swatches: both take the canvas background, replacing whatever the
  // theme was loaded with.
  const QColor background = _color_widgets["BackgroundColor"]->color();
  setColorInJson(kView, "FineGridColor", background);
  setColorInJson(kView, "CoarseGridColor", background);

  // All four gradient colours come from the one fill: 0 and 1 carry it unchanged, 2 and 3 lie
  // halfway toward a dark or a pale tint. In a dark theme a fill of #303030 gives the shade
  // #1c1c22.
  const QColor fill = _color_widgets["GradientColor0"]->color();
  const QColor shade = Blend(fill, QColor(_is_base_theme_dark ? "#090914" : "#fbeeee"), 0.5);
  setColorInJson(kNode, "GradientColor1", fill);
  setColorInJson(kNode, "GradientColor2", shade);
  setColorInJson(kNode, "GradientColor3", shade);

  const QColor text = _color_widgets["text_color"]->color();
  setColorInJson(kEmbedded, "general_type", text);
  // A tenth of the way from the text to the node fill: white text over #303030 gives 234 in each
  // channel.
  setColorInJson(kEmbedded, "text_faded", Blend(text, fill, 0.1));

  _json["theme"] = _is_base_theme_dark ? "dark" : "light";
}

void ThemeEditorWidget::setColorInJson(const QString& section, const QString& key, const QColor& color)
{
  // toObject returns a copy, so the section has to be stored back after the change. A section that
  // is absent starts empty and is created this way.
  QJsonObject object = _json.value(section).toObject();
  object[key] = ColorText(color);
  _json[section] = object;
}

// Loading is silent, so the change is announced here, once for the whole theme.
void ThemeEditorWidget::reset(const QString& theme)
{
  setTheme(theme);
  emit changed(themeJson());
}
