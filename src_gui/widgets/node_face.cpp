/*
 * Paints a node directly on its graphics item and puts a real NodeWidget in its place only while
 * the node is being edited. revalidate() copies the port values of the instance into layout rows,
 * and relayout() then measures those rows and places every rectangle, so they run in that order.
 * Painting, hit tests and tooltips read the stored layout. openEditor() builds the widget on the
 * same instance and passes its signals on; closeEditor() finishes a pending edit and removes it.
 * Settings, palettes and icon renderers are static and shared between faces.
 */
#include "widgets/node_face.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFontMetrics>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QSettings>
#include <QSvgRenderer>
#include <QTimer>

#include <bt_graphics/BtNodeItem.h>

#include "utils/stylesheet.h"
#include "utils/text_widths.h"
#include "utils/utils.h"
#include "widgets/graphic_node_widget.h"
#include "widgets/node_display.h"
#include "widgets/port_edit.h"

namespace {

const QString kCommentIcon = ":/resources/icons_svg/comment.svg";

// The node widget's measures: the space around and between its sections, the
// header's icons, the port rows and the condition grids.
constexpr int kMargin = 6;
constexpr int kSectionSpacing = 6;
constexpr int kModelIconSize = 26;
constexpr int kSmallIconSize = 16;
constexpr int kHeaderSpacing = 4;
constexpr int kNameSpacing = 2;
constexpr int kPortRowHeight = 26;
constexpr int kPortRowSpacing = 4;
constexpr int kPortNameMargin = 6;
constexpr int kPortMinWidth = 60;
constexpr int kPortTextLeft = 8;  // border, padding and document margin
constexpr int kPortTextTop = 4;
constexpr int kPortBorder = 2;
constexpr int kGridMargin = 9;
constexpr int kGridSpacing = 6;
constexpr int kCheckIndicator = 14;
constexpr int kCheckSpacing = 6;
constexpr int kExpandButton = 25;

// The width caches are mutable because relayout() measures through the const reference that
// CurrentSettings() returns.
struct FaceSettings
{
  bool showPorts = true;
  bool splitPorts = false;
  bool splitAdaptive = false;
  bool showPrePost = true;
  bool validate = true;
  QString theme = "dark";
  QFont font;
  QFont bold;
  QFont typeFont;
  // The texts of every face measured once per font.
  mutable TextWidths fontWidths;
  mutable TextWidths boldWidths;
  mutable TextWidths typeWidths;
};

FaceSettings& Settings()
{
  static FaceSettings settings;
  return settings;
}

// Tells whether ReadSettings() has run; until then CurrentSettings() runs it on first use.
bool settingsRead = false;

const FaceSettings& CurrentSettings()
{
  if (!settingsRead) {
    NodeFace::ReadSettings();
  }
  return Settings();
}

// Colours by palette name, by theme.
QHash<QString, QHash<QString, QColor>>& Palettes()
{
  static QHash<QString, QHash<QString, QColor>> palettes;
  return palettes;
}

// Both an unknown theme and a name missing from its palette give black, so SetThemePalette() has
// to load the current theme before the first painting for its colours to show.
QColor PaletteColor(const QString& name)
{
  const auto palette = Palettes().constFind(CurrentSettings().theme);
  if (palette == Palettes().constEnd()) {
    return Qt::black;
  }
  return palette->value(name, Qt::black);
}

QColor TypeColor(BT::NodeType type)
{
  switch (type) {
    case BT::NodeType::CONTROL:
      return PaletteColor("control_type");
    case BT::NodeType::DECORATOR:
      return PaletteColor("decorator_type");
    default:
      return PaletteColor("general_type");
  }
}

// Renderers by file and colour, shared by every node.
QSvgRenderer* Renderer(const QString& file, const QColor& color)
{
  static QHash<QString, QSvgRenderer*> renderers;
  // The colour is part of the key, with its alpha: opaque red adds "|#ffff0000" to the file name.
  // Entries are not removed, so every new colour of a file adds one renderer for the rest of the
  // run.
  const QString key = file + '|' + color.name(QColor::HexArgb);
  auto found = renderers.find(key);
  if (found == renderers.end()) {
    found = renderers.insert(key, GetSvgRendered(file, color, qApp));
  }
  return *found;
}

QStringList Lines(const QString& text)
{
  // Empty text still gives one (empty) line, so a port without value or default keeps the height
  // of one line.
  return text.split('\n');
}

}  // namespace

NodeFace::NodeFace(virelle::NodeInstance::Ptr instance, BtGraphics::BtNodeItem* item)
  : GraphNodeFace(item), _instance(std::move(instance)), _item(item)
{
  // The lock has to be known before revalidate(), because ports of a locked node are not checked.
  // relayout() comes last, as it measures the rows that revalidate() fills.
  _locked = _instance->model->name == "Root";
  revalidate();
  relayout();
}

NodeFace::~NodeFace()
{
  // The widget can outlive this face. Its signals are cut here, while the members still exist, so
  // that none of them runs a handler on a face that is partly destroyed.
  if (_editor) {
    _editor->nodeSignals()->disconnect(this);
  }
}

// ---------------------------------------------------------------------------
// Settings and theme

void NodeFace::ReadSettings()
{
  FaceSettings& settings = Settings();
  // Set before the reading starts, so that a call to CurrentSettings() on the way would not begin
  // it again.
  settingsRead = true;
  const QSettings stored;
  settings.showPorts = stored.value("Settings::ports_show", true).toBool();
  settings.splitPorts = stored.value("Settings::multirow_ports", false).toBool();
  settings.splitAdaptive = stored.value("Settings::multirow_adaptive", false).toBool();
  settings.showPrePost = stored.value("Settings::prepost_show", true).toBool();
  settings.validate = stored.value("Settings::validate_ports", true).toBool();
  settings.theme = stored.value("Settings::node_editor_theme", "dark").toString();
  // The fonts the application's style sheet gives a label.
  QLabel probe;
  // A style sheet reaches a widget when it is polished, which normally waits until it is shown.
  // The probe is not shown, so without this call its font would lack the style sheet's changes.
  probe.ensurePolished();
  settings.font = probe.font();
  settings.bold = settings.font;
  settings.bold.setWeight(QFont::Bold);
  // The node widget's model name: the application font two points larger,
  // in bold, unless the style sheet sets a size.
  settings.typeFont = QApplication::font();
  settings.typeFont.setPointSizeF(settings.typeFont.pointSizeF() + 2);
  if (qApp->styleSheet().contains("font-size")) {
    settings.typeFont.setPointSizeF(settings.font.pointSizeF());
  }
  settings.typeFont.setWeight(QFont::Bold);
  // New caches replace the old ones because their widths belong to the previous fonts. Faces that
  // already exist keep their old layout until onStyleUpdated() is called on them.
  settings.fontWidths = TextWidths(settings.font);
  settings.boldWidths = TextWidths(settings.bold);
  settings.typeWidths = TextWidths(settings.typeFont);
}

virelle::Valid NodeFace::SetThemePalette(const QString& theme, const QString& themeJson)
{
  const QJsonObject style =
      QJsonDocument::fromJson(themeJson.toUtf8()).object().value("EmbeddedWidgetStyle").toObject();
  // Text that is no JSON, a document that is no object and a missing "EmbeddedWidgetStyle" all end
  // up as an empty object, so this one test covers them. On failure the palette loaded earlier for
  // the theme stays in use.
  if (style.isEmpty()) {
    return virelle::Unexpected("Error in JSON file");
  }
  QHash<QString, QColor> palette;
  for (auto entry = style.begin(); entry != style.end(); ++entry) {
    palette.insert(entry.key(), ReadThemeColor(entry.value()));
  }
  // Replaces the theme's whole palette: names absent from the new style fall back to black, not to
  // their former colour.
  Palettes().insert(theme, palette);
  return {};
}

// ---------------------------------------------------------------------------
// State

bool NodeFace::isSubTree() const
{
  return _instance->model->type == BT::NodeType::SUBTREE;
}

bool NodeFace::setDecoration(const QString& iconPath, const QString& tooltip)
{
  // The tooltip is taken over even when the icon stays the same. It is looked up on hover and
  // takes no room, so that case needs neither a layout nor a signal, and false is returned.
  _decorationTooltip = tooltip;
  if (iconPath == _decorationFile) {
    return false;
  }
  _decorationFile = iconPath;
  if (_editor) {
    _editor->setDecoration(iconPath, tooltip);
  }
  relayout();
  emit changed();
  return true;
}

void NodeFace::expand(bool expanded)
{
  _expanded = expanded;
  if (_editor) {
    _editor->expand(expanded);
  }
  // The button has the same size for "+" and "-", so a repaint is enough.
  repaint();
}

void NodeFace::lock(bool locked)
{
  // The "Root" node stays locked whatever the caller asks for.
  locked = locked || _instance->model->name == "Root";
  if (locked == _locked) {
    return;
  }
  _locked = locked;
  if (_editor) {
    _editor->lock(_locked);
  }
  // Validity depends on the lock: CheckPortText() accepts any value of a locked node, so error
  // marks vanish on locking and come back on unlocking.
  revalidate();
  repaint();
}

QJsonObject NodeFace::saveState() const
{
  return SaveNodeState(*_instance);
}

void NodeFace::loadState(const QJsonObject& state)
{
  // An equal state leaves everything alone, including an open editor and the edit in it.
  if (state == saveState()) {
    return;
  }
  // Closing the editor can still write a pending edit to the instance. It has to happen before the
  // state is loaded, or that edit would overwrite a restored value.
  closeEditor();
  LoadNodeState(*_instance, state);
  onInstanceUpdated();
}

void NodeFace::onInstanceUpdated()
{
  if (_editor) {
    _editor->onInstanceUpdated();
  }
  revalidate();
  relayout();
  emit changed();
}

void NodeFace::onStyleUpdated()
{
  // A new style makes the editor's fields again, without this face's hooks:
  // the edit ends before.
  closeEditor();
  revalidate();
  relayout();
}

QString NodeFace::interpretedValue(size_t portIndex) const
{
  // Gives the value in the form used to compare ports: without outer blanks and line feeds, and
  // with "{=}" replaced by the port's own name, so that "{=}" on a port named "goal" becomes
  // "{goal}". The index must be valid for both the values and the model's ports.
  const QString text = QString::fromStdString(_instance->port_values[portIndex]).trimmed().remove('\n');
  if (text == "{=}") {
    return QString("{%1}").arg(QString::fromStdString(_instance->model->ports[portIndex].name));
  }
  return text;
}

int NodeFace::highlightPorts(const QString& text)
{
  // Kept so that revalidate() can mark the rows again after a value changes, and so that an editor
  // opened later gets the same highlight. An empty text matches nothing and so clears the marks.
  _highlight = text;
  int highlighted = 0;
  const size_t count = std::min(_instance->port_values.size(), _instance->model->ports.size());
  for (size_t i = 0; i < count && i < _layout.portRows.size(); i++) {
    const QString own = interpretedValue(i);
    // For the text "{goal}", a port holding "{goal}" and a port named "goal" holding "{=}" both
    // match, while plain "goal" does not, as it lacks the braces; the count returned is then 2.
    const bool match = IsBlackboardText(own) && !text.isEmpty() && own == text;
    highlighted += match ? 1 : 0;
    _layout.portRows[i].highlighted = match;
  }
  if (_editor) {
    _editor->highlightPorts(text);
  }
  repaint();
  return highlighted;
}

void NodeFace::setPortTypeMismatchError(size_t portIndex, const QString& message)
{
  if (portIndex >= std::min(_instance->port_values.size(), _instance->model->ports.size())) {
    return;
  }
  // The list grows only when a port gets its first message: a message for port 2 makes it three
  // long, with empty texts before it. Clearing a port beyond its end is therefore nothing to do.
  if (_mismatches.size() <= portIndex) {
    if (message.isEmpty()) {
      return;
    }
    _mismatches.resize(portIndex + 1);
  }
  if (_mismatches[portIndex] == message) {
    return;
  }
  _mismatches[portIndex] = message;
  if (_editor) {
    _editor->setPortTypeMismatchError(portIndex, message);
  }
  // The message changes a row's colours but not its size, so the marks are renewed without a new
  // layout.
  revalidate();
  repaint();
}

bool NodeFace::isPortHighlighted(size_t portIndex) const
{
  return portIndex < _layout.portRows.size() && _layout.portRows[portIndex].highlighted;
}

bool NodeFace::isPortInvalid(size_t portIndex) const
{
  return portIndex < _layout.portRows.size() && _layout.portRows[portIndex].invalid;
}

QString NodeFace::portTypeMismatchError(size_t portIndex) const
{
  return portIndex < _mismatches.size() ? _mismatches[portIndex] : QString();
}

// Marks every port value by the rules of its editor.
void NodeFace::revalidate()
{
  const FaceSettings& settings = CurrentSettings();
  const auto& ports = _instance->model->ports;
  // Values and model ports can differ in number; rows exist only for indexes valid in both, which
  // lets other methods use a row's index for either list.
  const size_t count = std::min(_instance->port_values.size(), ports.size());
  // Resizing keeps the rectangles of existing rows. lock() and setPortTypeMismatchError() depend
  // on this, because they repaint without calling relayout().
  _layout.portRows.resize(count);
  for (size_t i = 0; i < count; i++) {
    PortRow& row = _layout.portRows[i];
    const virelle::PortModel& port = ports[i];
    const QString direction = PortDirectionText(port.direction);
    row.direction = direction.isEmpty() ? QString() : direction + ": ";
    row.name = QString::fromStdString(port.name);
    row.value = QString::fromStdString(_instance->port_values[i]);
    row.placeholder = QString::fromStdString(port.default_value);
    // An empty value shows the port's default as a placeholder, while row.value stays empty: the
    // check below judges what is stored, and paintPortValue() tells the placeholder by it.
    row.shown = ShownPortText(row.value.isEmpty() ? row.placeholder : row.value);
    row.blackboard = IsBlackboardText(row.value);
    const bool valid = bool(CheckPortText(row.value, port.direction, QString::fromStdString(port.type_id), _locked,
                                          settings.validate));
    const bool mismatch = i < _mismatches.size() && !_mismatches[i].isEmpty();
    row.invalid = !valid || mismatch;
    const QString own = interpretedValue(i);
    row.highlighted = IsBlackboardText(own) && !_highlight.isEmpty() && own == _highlight;
  }
}

bool NodeFace::autoremapChecked() const
{
  const auto autoremap = _instance->attributes.find(virelle::NodeAttribute::sub_autoremap);
  if (autoremap == _instance->attributes.end()) {
    return false;
  }
  // " TRUE " and "1" count as checked; other texts such as "yes", and a missing attribute, count
  // as unchecked.
  const QString text = QString::fromStdString(autoremap->second).trimmed();
  return text.compare("true", Qt::CaseInsensitive) == 0 || text == "1";
}

void NodeFace::repaint()
{
  if (_item) {
    _item->update();
  }
}

// ---------------------------------------------------------------------------
// Layout: the node widget's sections from top to bottom, each as wide as the
// widest of them.

void NodeFace::relayout()
{
  const FaceSettings& settings = CurrentSettings();
  const QFontMetrics text(settings.font);
  const QFontMetrics type(settings.typeFont);
  const int labelHeight = text.height();
  const int typeHeight = type.height();
  const auto textWidth = [&](const QString& shown) { return settings.fontWidths.labelWidth(shown); };
  const auto boldWidth = [&](const QString& shown) { return settings.boldWidths.labelWidth(shown); };
  const virelle::NodeModel& model = *_instance->model;
  Layout& l = _layout;

  // Conditions: the shown scripts in attribute order.
  const auto conditionRows = [&](const auto& attributes) {
    std::vector<ConditionRow> rows;
    for (size_t i = 0; i < attributes.size(); i++) {
      const auto entry = _instance->attributes.find(attributes[i]);
      if (entry != _instance->attributes.end() && !entry->second.empty()) {
        // The stored index is the place in the attribute list, not the row number. If only the
        // second condition has a script, its single row carries index 1, which hitAt() later
        // returns to choose the condition to edit.
        rows.push_back({QString(virelle::toStr(attributes[i])) + ": ", QString::fromStdString(entry->second),
                        static_cast<int>(i), {}, {}});
      }
    }
    return rows;
  };
  l.preRows = settings.showPrePost ? conditionRows(virelle::PreConditions) : std::vector<ConditionRow>();
  l.postRows = settings.showPrePost ? conditionRows(virelle::PostConditions) : std::vector<ConditionRow>();
  // With names 40 and 60 wide and values 100 and 30, the grid needs 18 + 60 + 6 + 100 = 184 side
  // by side, but 18 + 100 = 118 with each value under its name.
  const auto conditionsWidth = [&](const std::vector<ConditionRow>& rows, bool split) {
    int names = 0;
    int values = 0;
    int widest = 0;
    for (const ConditionRow& row : rows) {
      names = std::max(names, boldWidth(row.name));
      values = std::max(values, textWidth(row.value));
      widest = std::max({widest, boldWidth(row.name), textWidth(row.value)});
    }
    return 2 * kGridMargin + (split ? widest : names + kGridSpacing + values);
  };
  const bool splitConditions = settings.splitPorts;

  // Header
  const QString modelName = QString::fromStdString(model.name);
  // Measured in the bounded form because paintContent() draws that form; the two have to agree, or
  // the text would not fit its label.
  const QString instanceName = BoundedText(_instance->instance_name);
  const bool showName = instanceName != modelName;
  const bool hasComment = _instance->attributes.contains(virelle::NodeAttribute::comment);
  const bool hasIcon = !ModelIconFile(model).isEmpty();
  const int typeWidth = settings.typeWidths.labelWidth(modelName);
  int rowWidth = typeWidth;
  int rowItems = 1;
  for (const bool shown : {hasIcon, hasComment, !_decorationFile.isEmpty()}) {
    rowItems += shown ? 1 : 0;
  }
  // The model name is the first item, and there is one gap fewer than items. A name 80 wide with a
  // model icon and a comment icon takes 80 + 26 + 16 + 2 * 4 = 130.
  rowWidth += (hasIcon ? kModelIconSize : 0) + (hasComment ? kSmallIconSize : 0) +
              (_decorationFile.isEmpty() ? 0 : kSmallIconSize) + (rowItems - 1) * kHeaderSpacing;
  const int rowHeight = hasIcon ? std::max(kModelIconSize, typeHeight) : typeHeight;
  const int nameWidth = showName ? textWidth(instanceName) : 0;
  const int headerWidth = std::max(rowWidth, nameWidth);
  const int headerHeight = rowHeight + (showName ? kNameSpacing + labelHeight : 0);

  // Ports: direction, name and value columns, or the value under the other two.
  const bool showPorts = settings.showPorts && !model.ports.empty() && !l.portRows.empty();
  int directionColumn = 0;
  int nameColumn = 0;
  int valueColumn = 0;
  std::vector<int> valueHeights;
  for (const PortRow& row : l.portRows) {
    directionColumn = std::max(directionColumn, row.direction.isEmpty() ? 0 : boldWidth(row.direction));
    nameColumn = std::max(nameColumn, textWidth(row.name) + kPortNameMargin);
    // A text 30 wide would need 50 with its surroundings and is raised to the minimum of 60; one
    // 90 wide gets 110. Long values widen the whole node.
    valueColumn = std::max(valueColumn, std::max(kPortMinWidth, settings.fontWidths.roundedWidth(row.shown) + 20));
    const int lines = static_cast<int>(Lines(row.shown).size());
    // With a line spacing of 15, one line needs 23 and is raised to the row height of 26, while
    // two lines take 38.
    valueHeights.push_back(std::max(lines * text.lineSpacing() + 8, kPortRowHeight));
  }
  const bool split = settings.splitPorts;
  const int portsWidth = split ? std::max(directionColumn + nameColumn, valueColumn)
                               : directionColumn + nameColumn + valueColumn;
  int portsHeight = 0;
  for (size_t i = 0; i < l.portRows.size(); i++) {
    // With the value under the name, each port also needs a name row and a gap: two one-line ports
    // take 26 + 4 + 26 for the first and 4 more for the second, 116 in all.
    portsHeight += (i ? kPortRowSpacing : 0) + valueHeights[i] + (split ? kPortRowSpacing + kPortRowHeight : 0);
  }

  // SubTree controls
  const QString autoremapText = AutoremapText(model);
  const int checkWidth = kCheckIndicator + kCheckSpacing + textWidth(autoremapText) + 1;
  const int subtreeWidth = checkWidth + kSectionSpacing + kExpandButton;

  int width = headerWidth;
  if (showPorts) {
    width = std::max(width, portsWidth);
  }
  if (isSubTree()) {
    width = std::max(width, subtreeWidth);
  }
  if (!l.preRows.empty()) {
    width = std::max(width, conditionsWidth(l.preRows, splitConditions));
  }
  if (!l.postRows.empty()) {
    width = std::max(width, conditionsWidth(l.postRows, splitConditions));
  }

  int y = kMargin;
  // Places one section and moves y below it. A hidden section gets a null rectangle and takes no
  // room; painting, hit tests and tooltips later use isValid() on it as the sign that the section
  // is shown. The order of the calls below is the order from top to bottom.
  const auto place = [&](QRect& section, bool shown, int height) {
    section = shown ? QRect(kMargin, y, width, height) : QRect();
    if (shown) {
      y += height + kSectionSpacing;
    }
  };
  const auto conditionsHeight = [&](const std::vector<ConditionRow>& rows) {
    const int lines = static_cast<int>(rows.size()) * (splitConditions ? 2 : 1);
    // Two conditions with labels 15 high take 18 + 2 * 15 + 6 = 54 side by side and 18 + 4 * 15 +
    // 3 * 6 = 96 when split. For no rows the result has no meaning, but place() then ignores it.
    return 2 * kGridMargin + lines * labelHeight + (lines - 1) * kGridSpacing;
  };
  place(l.pre, !l.preRows.empty(), conditionsHeight(l.preRows));
  place(l.header, true, headerHeight);
  place(l.ports, showPorts, portsHeight);
  place(l.subtree, isSubTree(), kExpandButton);
  place(l.post, !l.postRows.empty(), conditionsHeight(l.postRows));
  // y has already passed the gap after the last section, so that gap is taken back before the
  // margin is added: a lone header 30 high leaves y at 42 and gives a height of 42, which is 30
  // plus two margins.
  const QSize size(width + 2 * kMargin, y - kSectionSpacing + kMargin);

  // Header parts: the icons at the ends of the first row, the model name
  // centred between them, the instance name centred below.
  const QRect& h = l.header;
  int left = h.left();
  // QRect::right() is the last column inside the rectangle, so one is added to get the edge behind
  // it.
  int right = h.right() + 1;
  l.modelIcon = hasIcon ? QRect(left, h.top() + (rowHeight - kModelIconSize) / 2, kModelIconSize, kModelIconSize)
                        : QRect();
  if (hasIcon) {
    left += kModelIconSize + kHeaderSpacing;
  }
  const auto rightIcon = [&](bool shown) {
    if (!shown) {
      return QRect();
    }
    right -= kSmallIconSize;
    const QRect icon(right, h.top() + (rowHeight - kSmallIconSize) / 2, kSmallIconSize, kSmallIconSize);
    right -= kHeaderSpacing;
    return icon;
  };
  l.decorationIcon = rightIcon(!_decorationFile.isEmpty());
  l.commentIcon = rightIcon(hasComment);
  if (l.commentIcon.isValid() && l.decorationIcon.isValid()) {
    std::swap(l.commentIcon, l.decorationIcon);
    l.commentIcon.moveLeft(l.decorationIcon.left() - kHeaderSpacing - kSmallIconSize);
  }
  l.typeLabel = QRect(left + (right - left - typeWidth) / 2, h.top() + (rowHeight - typeHeight) / 2, typeWidth,
                      typeHeight);
  l.nameLabel = showName ? QRect(h.left() + (width - nameWidth) / 2, h.top() + rowHeight + kNameSpacing, nameWidth,
                                 labelHeight)
                         : QRect();

  // Port rows
  y = l.ports.top();
  // Rows are placed even when the section is hidden. Their rectangles then mean nothing, which is
  // why readers test l.ports.isValid() before they use them.
  for (size_t i = 0; i < l.portRows.size(); i++) {
    PortRow& row = l.portRows[i];
    const int x = l.ports.left();
    const int directionWidth = row.direction.isEmpty() ? 0 : boldWidth(row.direction);
    if (split) {
      row.directionRect = QRect(x, y, directionColumn, kPortRowHeight);
      row.nameRect = QRect(x + directionColumn, y, textWidth(row.name) + kPortNameMargin, kPortRowHeight);
      y += kPortRowHeight + kPortRowSpacing;
      row.valueRect = QRect(x, y, width, valueHeights[i]);
    } else {
      // Centres the direction and name beside a taller value: next to a value 38 high they start
      // (38 - 26) / 2 = 6 lower.
      const int rowTop = y + (valueHeights[i] - kPortRowHeight) / 2;
      row.directionRect = QRect(x, rowTop, std::max(directionWidth, directionColumn), kPortRowHeight);
      row.nameRect = QRect(x + directionColumn, rowTop, textWidth(row.name) + kPortNameMargin,
                           kPortRowHeight);
      // The value takes all the width left by the two columns, so every field ends at the
      // section's right edge even when another section made the node wider.
      row.valueRect = QRect(x + directionColumn + nameColumn, y, width - directionColumn - nameColumn,
                            valueHeights[i]);
    }
    y += valueHeights[i] + kPortRowSpacing;
  }

  // Condition rows
  const auto placeConditions = [&](const QRect& section, std::vector<ConditionRow>& rows) {
    int names = 0;
    for (const ConditionRow& row : rows) {
      // The name column must be measured as in conditionsWidth(), or the values would not fit the
      // width reserved for them.
      names = std::max(names, boldWidth(row.name));
    }
    int top = section.top() + kGridMargin;
    const int x = section.left() + kGridMargin;
    const int inner = width - 2 * kGridMargin;
    for (ConditionRow& row : rows) {
      if (splitConditions) {
        row.nameRect = QRect(x, top, inner, labelHeight);
        top += labelHeight + kGridSpacing;
        row.valueRect = QRect(x, top, inner, labelHeight);
      } else {
        row.nameRect = QRect(x, top, names, labelHeight);
        row.valueRect = QRect(x + names + kGridSpacing, top, inner - names - kGridSpacing, labelHeight);
      }
      top += labelHeight + kGridSpacing;
    }
  };
  placeConditions(l.pre, l.preRows);
  placeConditions(l.post, l.postRows);

  // SubTree controls: the box on the left, the button on the right.
  if (l.subtree.isValid()) {
    const int checkHeight = labelHeight + 1;
    // The box's area runs up to the gap before the button, so a click on the label or the space
    // behind it toggles too.
    l.autoremap = QRect(l.subtree.left(), l.subtree.top() + (kExpandButton - checkHeight) / 2,
                        width - kSectionSpacing - kExpandButton, checkHeight);
    l.expand = QRect(l.subtree.right() + 1 - kExpandButton, l.subtree.top(), kExpandButton, kExpandButton);
  } else {
    // The layout is reused between calls, so old rectangles have to be cleared. A null rectangle
    // contains no point, which lets hitAt() test both without asking for the section.
    l.autoremap = l.expand = QRect();
  }

  const bool resized = size != l.size;
  // Stored before the item and the listeners are told, so that they find the new size when they
  // ask for it. If the size is the same, only the repaint below is needed, although parts may have
  // moved inside.
  l.size = size;
  if (resized) {
    if (_item) {
      _item->recomputeGeometry();
    }
    emit sizeChanged();
  }
  repaint();
}

QRect NodeFace::portValueRect(size_t portIndex) const
{
  // Hidden ports and an index out of range both give a null rectangle.
  if (!_layout.ports.isValid() || portIndex >= _layout.portRows.size()) {
    return {};
  }
  return _layout.portRows[portIndex].valueRect;
}

// ---------------------------------------------------------------------------
// Painting

void NodeFace::paintIcon(QPainter* painter, const QString& file, const QColor& color, const QRect& rect) const
{
  if (!file.isEmpty() && rect.isValid()) {
    Renderer(file, color)->render(painter, QRectF(rect));
  }
}

void NodeFace::paintConditions(QPainter* painter, const QRect& section, const std::vector<ConditionRow>& rows) const
{
  if (!section.isValid()) {
    return;
  }
  const FaceSettings& settings = CurrentSettings();
  painter->setPen(Qt::NoPen);
  painter->setBrush(PaletteColor("conditions_background"));
  painter->drawRoundedRect(section, 4, 4);
  painter->setPen(PaletteColor("conditions_text"));
  for (const ConditionRow& row : rows) {
    painter->setFont(settings.bold);
    painter->drawText(row.nameRect, Qt::AlignLeft | Qt::AlignVCenter, row.name);
    painter->setFont(settings.font);
    painter->drawText(row.valueRect, Qt::AlignLeft | Qt::AlignVCenter, row.value);
  }
}

void NodeFace::paintPortValue(QPainter* painter, const PortRow& row) const
{
  // The editor's colours by its state, as its style sheet picks them.
  QString state = "port_line";
  // An error takes precedence over a highlight when a row has both. The state is the stem of three
  // palette names, for example "port_line_invalid_background".
  if (row.invalid) {
    state = "port_line_invalid";
  } else if (row.highlighted) {
    state = "port_line_highlight";
  }
  const QRectF box(row.valueRect);
  painter->setPen(Qt::NoPen);
  painter->setBrush(PaletteColor(state + "_background"));
  painter->drawRect(box);
  const QColor border = PaletteColor(state + "_border");
  if (border.alpha() != 0) {
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(border, kPortBorder, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    // A pen draws half its width on either side of the line, so the rectangle is drawn 1 pixel
    // further in and the 2 pixel border stays inside the field.
    painter->drawRect(box.adjusted(kPortBorder / 2.0, kPortBorder / 2.0, -kPortBorder / 2.0, -kPortBorder / 2.0));
  }
  QColor color = PaletteColor(state + "_text");
  if (row.value.isEmpty()) {  // the placeholder is shown
    color.setAlphaF(color.alphaF() / 2);
  }
  const QFontMetrics metrics(CurrentSettings().font);
  painter->setPen(color);
  painter->setFont(CurrentSettings().font);
  painter->save();
  // The text is cut off at the border. Intersecting keeps a clip that is already set, and the save
  // and restore around it stop this clip from hiding the next rows.
  painter->setClipRect(row.valueRect.adjusted(kPortBorder, kPortBorder, -kPortBorder, -kPortBorder), Qt::IntersectClip);
  // drawText() with a point takes the baseline, not the top. For a field at 100 and an ascent of
  // 12, the first line sits at 100 + 4 + 12 = 116 and the next one a line spacing lower.
  int baseline = row.valueRect.top() + kPortTextTop + metrics.ascent();
  for (const QString& line : Lines(row.shown)) {
    painter->drawText(QPoint(row.valueRect.left() + kPortTextLeft, baseline), line);
    baseline += metrics.lineSpacing();
  }
  painter->restore();
}

void NodeFace::paintShapes(QPainter* painter) const
{
  const Layout& l = _layout;
  // The view for low zoom: text is replaced by filled blocks in the places it would have, using
  // the same layout. Errors keep their background colour here, while highlights and borders are
  // left out.
  painter->setPen(Qt::NoPen);
  painter->setBrush(TypeColor(_instance->model->type));
  painter->drawRect(l.typeLabel);
  for (const QRect& section : {l.pre, l.post}) {
    if (section.isValid()) {
      painter->setBrush(PaletteColor("conditions_background"));
      painter->drawRect(section);
    }
  }
  if (l.ports.isValid()) {
    for (const PortRow& row : l.portRows) {
      painter->setBrush(PaletteColor(row.invalid ? "port_line_invalid_background" : "port_line_background"));
      painter->drawRect(row.valueRect);
    }
  }
}

void NodeFace::paintContent(QPainter* painter, double detail) const
{
  painter->save();
  // Below this level the blocks replace the whole content. The painter is restored on this path
  // too, so the caller gets its pen, brush and font back.
  if (detail < BtGraphics::ReadableDetail) {
    paintShapes(painter);
    painter->restore();
    return;
  }
  const FaceSettings& settings = CurrentSettings();
  const Layout& l = _layout;
  const virelle::NodeModel& model = *_instance->model;
  const QColor typeColor = TypeColor(model.type);

  paintConditions(painter, l.pre, l.preRows);
  paintConditions(painter, l.post, l.postRows);

  paintIcon(painter, ModelIconFile(model), typeColor, l.modelIcon);
  paintIcon(painter, kCommentIcon, ReadThemeColor(TreeNodeStyle::Global().param("CommentColor")), l.commentIcon);
  paintIcon(painter, _decorationFile, Qt::red, l.decorationIcon);
  painter->setFont(settings.typeFont);
  painter->setPen(typeColor);
  painter->drawText(l.typeLabel, Qt::AlignCenter, QString::fromStdString(model.name));
  if (l.nameLabel.isValid()) {
    painter->setFont(settings.font);
    painter->setPen(PaletteColor("text_color"));
    painter->drawText(l.nameLabel, Qt::AlignCenter, BoundedText(_instance->instance_name));
  }

  if (l.ports.isValid()) {
    for (const PortRow& row : l.portRows) {
      painter->setFont(settings.bold);
      painter->setPen(PaletteColor("text_color"));
      painter->drawText(row.directionRect, Qt::AlignLeft | Qt::AlignVCenter, row.direction);
      painter->setFont(settings.font);
      painter->setPen(PaletteColor("text_faded"));
      painter->drawText(row.nameRect, Qt::AlignLeft | Qt::AlignVCenter, row.name);
      paintPortValue(painter, row);
    }
  }

  if (l.subtree.isValid()) {
    const bool checked = autoremapChecked();
    // The file name is put together from both states: a checked box on a locked node gives
    // "checkbox_checked_disabled.svg".
    const QString indicator = QString(":/style_light/checkbox_%1%2.svg")
                                  .arg(checked ? "checked" : "unchecked", _locked ? "_disabled" : "");
    const QRect box(l.autoremap.left(), l.autoremap.center().y() - kCheckIndicator / 2 + 1, kCheckIndicator,
                    kCheckIndicator);
    QSvgRenderer(indicator).render(painter, QRectF(box));
    painter->setFont(settings.font);
    painter->setPen(PaletteColor("text_faded"));
    painter->drawText(l.autoremap.adjusted(kCheckIndicator + kCheckSpacing, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      AutoremapText(model));
    painter->setPen(Qt::NoPen);
    painter->setBrush(PaletteColor("expand_background"));
    painter->drawRoundedRect(l.expand, 4, 4);
    painter->setPen(PaletteColor("expand_text"));
    painter->drawText(l.expand, Qt::AlignCenter, _expanded ? "-" : "+");
  }
  painter->restore();
}

// ---------------------------------------------------------------------------
// Pointer

NodeFace::Hit NodeFace::hitAt(QPointF pos) const
{
  // Smaller parts are tested before the sections around them: a value field lies inside the ports
  // section and would otherwise be reported as Part::Ports. The index is a port index for a value,
  // an attribute index for a condition and -1 for the other parts named here.
  const Layout& l = _layout;
  const QPoint point = pos.toPoint();
  if (l.ports.isValid()) {
    for (size_t i = 0; i < l.portRows.size(); i++) {
      if (l.portRows[i].valueRect.contains(point)) {
        return {Part::PortValue, static_cast<int>(i)};
      }
    }
  }
  if (l.autoremap.contains(point)) {
    return {Part::Autoremap, -1};
  }
  if (l.expand.contains(point)) {
    return {Part::Expand, -1};
  }
  if (l.commentIcon.contains(point)) {
    return {Part::Comment, -1};
  }
  // A condition row is the last one starting above the point.
  const auto condition = [&](const std::vector<ConditionRow>& rows) {
    // Starting with the first row makes the padding above it count as that row. With rows starting
    // at 15 and 36, a point at 10 or 30 gives the first and one at 40 the second; a value placed
    // under its name belongs to the same row.
    int index = rows.empty() ? -1 : rows.front().attributeIndex;
    for (const ConditionRow& row : rows) {
      if (row.nameRect.top() < point.y()) {
        index = row.attributeIndex;
      }
    }
    return index;
  };
  if (l.pre.contains(point)) {
    return {Part::PreConditions, condition(l.preRows)};
  }
  if (l.post.contains(point)) {
    return {Part::PostConditions, condition(l.postRows)};
  }
  if (l.ports.contains(point)) {
    return {Part::Ports, -1};
  }
  return {};
}

bool NodeFace::pressContent(QPointF pos, Qt::KeyboardModifiers modifiers)
{
  // With Ctrl held, a press anywhere on a SubTree node asks for its tree and goes no further, so
  // it neither opens a field nor toggles the box.
  if (isSubTree() && (modifiers & Qt::ControlModifier)) {
    emit openCorrespondingSubtree();
    return false;
  }
  const Hit hit = hitAt(pos);
  switch (hit.part) {
    case Part::PortValue:
      if (_locked) {
        return false;
      }
      emit selectNodeRequested(modifiers & Qt::ControlModifier);
      // Requested before the editor opens: a highlight that a listener sets in answer is then in
      // _highlight when openEditor() hands it to a new widget.
      emit highlightPortsRequested(interpretedValue(static_cast<size_t>(hit.index)));
      openEditor(hit.index);
      return true;
    case Part::Autoremap:
      if (_locked) {
        return false;
      }
      // A missing attribute becomes "true", and a stored "1" counts as checked and becomes
      // "false". Only the indicator changes, so no layout is needed.
      _instance->attributes[virelle::NodeAttribute::sub_autoremap] = autoremapChecked() ? "false" : "true";
      repaint();
      emit changed();
      emit undoableChange();
      return true;
    case Part::Expand:
      // Only asks for the change; _expanded and the button's sign follow when expand() is called.
      // Unlike the fields, this works on a locked node.
      emit expandRequested(!_expanded);
      return true;
    case Part::Comment:
      if (_locked) {
        return false;
      }
      emit configRequested(BtGraphics::ClickedArea::kDescription, -1);
      return true;
    default:
      return false;
  }
}

void NodeFace::doubleClickContent(QPointF pos)
{
  using BtGraphics::ClickedArea;
  if (_instance->model->name == "Root") {
    return;
  }
  // Asks for the configuration at the area under the pointer: a condition also passes its
  // attribute index, and ports lead to the remapping area only on a SubTree node. Any other place,
  // the header included, asks for no particular area.
  const Hit hit = hitAt(pos);
  switch (hit.part) {
    case Part::PreConditions:
      emit configRequested(ClickedArea::kPreConditions, hit.index);
      break;
    case Part::PostConditions:
      emit configRequested(ClickedArea::kPostConditions, hit.index);
      break;
    case Part::Ports:
    case Part::PortValue:
      emit configRequested(isSubTree() ? ClickedArea::kPortRemaps : ClickedArea::kNone, -1);
      break;
    default:
      emit configRequested(ClickedArea::kNone, -1);
      break;
  }
}

QString NodeFace::toolTipAt(QPointF pos) const
{
  const QPoint point = pos.toPoint();
  const Layout& l = _layout;
  if (l.commentIcon.contains(point)) {
    const auto comment = _instance->attributes.find(virelle::NodeAttribute::comment);
    return comment == _instance->attributes.end() ? QString()
                                                  : PlainTextToolTip(QString::fromStdString(comment->second));
  }
  if (l.decorationIcon.contains(point)) {
    return _decorationTooltip;
  }
  if (!l.ports.isValid()) {
    return {};
  }
  const FaceSettings& settings = CurrentSettings();
  const auto& ports = _instance->model->ports;
  for (size_t i = 0; i < l.portRows.size(); i++) {
    const PortRow& row = l.portRows[i];
    // the name's whole cell, up to the value beside it
    QRect nameCell = row.nameRect;
    // This applies when the value is beside the name. With the value underneath, its left edge is
    // not beyond the name, and the cell keeps its own width.
    if (row.valueRect.left() > nameCell.right()) {
      nameCell.setRight(row.valueRect.left() - 1);
    }
    if (nameCell.contains(point)) {
      return PlainTextToolTip(QString::fromStdString(ports[i].description));
    }
    if (row.valueRect.contains(point) && row.invalid) {
      // the errors as the editor lists them: the mismatch, then the check
      QStringList errors;
      if (i < _mismatches.size() && !_mismatches[i].isEmpty()) {
        errors << _mismatches[i];
      }
      // The row stores only whether it is invalid, so the check runs again here to get its
      // message. It needs the same arguments as in revalidate(), or a red field could show no
      // reason.
      const virelle::Valid valid = CheckPortText(row.value, ports[i].direction,
                                                 QString::fromStdString(ports[i].type_id), _locked, settings.validate);
      if (!valid) {
        errors << QString::fromStdString(valid.error());
      }
      return PlainTextToolTip(errors.join("\n\n"));
    }
  }
  return {};
}

bool NodeFace::keyPressContent(QKeyEvent* event)
{
  // Shift+Tab arrives as Key_Backtab, so both keys are needed to enter the fields from either end.
  const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
  // Only the port values and the SubTree controls take the focus in the widget.
  const bool fields = _layout.ports.isValid() || _layout.subtree.isValid();
  if (!tab || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) || _locked || !fields) {
    return false;
  }
  // The widget's own focus chain picks the field.
  QCoreApplication::sendEvent(openEditor(), event);
  return true;
}

// ---------------------------------------------------------------------------
// The editor widget

NodeWidget* NodeFace::openEditor(int portIndex)
{
  // There is at most one editor per face; while it exists, further calls only move the focus to
  // another port.
  if (!_editor) {
    _editor = new NodeWidget(_instance);
    NodeWidget* editor = _editor;
    // The new widget knows the instance but not the state kept only in this face, so that is
    // handed over first. The signals are connected afterwards, so that this setup is not reported
    // as a change by the user.
    editor->lock(_locked);
    editor->expand(_expanded);
    if (!_decorationFile.isEmpty()) {
      editor->setDecoration(_decorationFile, _decorationTooltip);
    }
    for (size_t i = 0; i < _mismatches.size(); i++) {
      if (!_mismatches[i].isEmpty()) {
        editor->setPortTypeMismatchError(i, _mismatches[i]);
      }
    }
    editor->highlightPorts(_highlight);

    // The editor speaks for the node; what it changed is painted first.
    NodeSignals* said = editor->nodeSignals();
    // The widget has already changed the shared instance when this runs. Rows and layout are
    // renewed before the signal goes on, so listeners find the face up to date.
    connect(said, &NodeSignals::changed, this, [this] {
      revalidate();
      relayout();
      emit changed();
    });
    // Not forwarded as it is: relayout() emits the face's own sizeChanged, and only when the
    // face's size really differs.
    connect(said, &NodeSignals::sizeChanged, this, [this] {
      revalidate();
      relayout();
    });
    // Connects each listed signal of the widget to the same signal of the face, with its arguments
    // unchanged, so listeners need not know whether an editor is open.
    const auto forward = [this, said](auto... signal) { (connect(said, signal, this, signal), ...); };
    forward(&NodeSignals::undoableChange, &NodeSignals::expandRequested, &NodeSignals::configRequested,
            &NodeSignals::openCorrespondingSubtree, &NodeSignals::highlightPortsRequested,
            &NodeSignals::selectNodeRequested, &NodeSignals::showCompleter);
    for (PortEdit* edit : editor->findChildren<PortEdit*>()) {
      edit->installEventFilter(this);
      // Typing marks the edit as pending and editingFinished clears the mark; closeEditor() reads
      // it to decide whether something still has to be written.
      connect(edit, &QTextEdit::textChanged, this, [this] { _editFinished = false; });
      connect(edit, &PortEdit::editingFinished, this, [this] { _editFinished = true; });
    }
    if (_item) {
      _item->setEmbeddedWidget(editor);
      if (QGraphicsScene* scene = _item->scene()) {
        // Made once for each editor and undone in closeEditor(). Without that, every reopening
        // would add a connection and the handler would run several times for one focus change.
        connect(scene, &QGraphicsScene::focusItemChanged, this, &NodeFace::onFocusItemChanged);
      }
    }
  }
  const QList<PortEdit*> edits = _editor->findChildren<PortEdit*>();
  // The port index is used directly on the list from findChildren(), which relies on the widget
  // having one PortEdit per port, created in port order. An index outside the list opens the
  // editor without choosing a field.
  if (portIndex >= 0 && portIndex < edits.size()) {
    _activeEdit = edits[portIndex];
    _editFinished = true;
    _activeEdit->setFocus(Qt::MouseFocusReason);
    QTextCursor cursor = _activeEdit->textCursor();
    cursor.movePosition(QTextCursor::End);
    _activeEdit->setTextCursor(cursor);
  }
  return _editor;
}

NodeWidget* NodeFace::editor() const
{
  return _editor;
}

void NodeFace::closeEditor()
{
  if (!_editor) {
    return;
  }
  // Removing the widget moves the focus. The connection goes first, so that this move does not
  // start another closing.
  if (QGraphicsScene* scene = _item ? _item->scene() : nullptr) {
    disconnect(scene, &QGraphicsScene::focusItemChanged, this, &NodeFace::onFocusItemChanged);
  }
  if (_activeEdit && !_editFinished) {
    // Finishes the edit on the field's behalf, as if the user had left it. This must come while
    // the connections still stand, so that the resulting change reaches the face and its
    // listeners.
    emit _activeEdit->editingFinished();
  }
  NodeWidget* editor = _editor;
  // Cleared before the widget is taken away, so that a call to closeEditor() from within the
  // removal returns at once.
  _editor = nullptr;
  _activeEdit = nullptr;
  // Hiding the widget takes its focus: a late focus-out must not write again.
  editor->nodeSignals()->disconnect(this);
  for (PortEdit* edit : editor->findChildren<PortEdit*>()) {
    edit->disconnect(this);
    edit->removeEventFilter(this);
  }
  // A widget held by the item is removed through the item. One that was not embedded is deleted
  // later, from the event loop, as it may still be handling an event.
  if (_item && _item->embeddedWidget() == editor) {
    _item->removeEmbeddedWidget();
  } else {
    editor->deleteLater();
  }
  // An empty text asks for the highlight to be cleared, since it belonged to the field that was
  // open.
  emit highlightPortsRequested(QString());
  revalidate();
  relayout();
}

bool NodeFace::eventFilter(QObject* watched, QEvent* event)
{
  auto* edit = qobject_cast<PortEdit*>(watched);
  if (edit && event->type() == QEvent::FocusIn) {
    // Follows the focus when Tab or a click moves it to another field, so that closeEditor()
    // finishes the right one.
    _activeEdit = edit;
  }
  if (edit && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    // While the completion list is open, the key is the list's.
    const bool popup = edit->completer() && edit->completer()->popup()->isVisible();
    if (!popup) {
      // Closed after the key: the widget is still handling it. The node keeps
      // the focus, so that Tab opens the editor again.
      QTimer::singleShot(0, this, [this] {
        closeEditor();
        if (_item) {
          _item->setFocus(Qt::OtherFocusReason);
        }
      });
      // The key ends here and does not reach the text field. Other events pass through the filter
      // unchanged.
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

void NodeFace::onFocusItemChanged(QGraphicsItem* now, QGraphicsItem*, Qt::FocusReason reason)
{
  // The completion list and other windows take the focus for a while; the
  // edit goes on when it comes back.
  if (!_editor || reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason) {
    return;
  }
  // Moving from one field to another inside the editor keeps it open.
  if (now && isEditorItem(now)) {
    return;
  }
  // Looked at once the focus has settled: an error window may give it back.
  QTimer::singleShot(0, this, [this] {
    const QGraphicsScene* scene = _item ? _item->scene() : nullptr;
    // Everything is tested again because the editor may have been closed meanwhile, or the focus
    // may have come back. No scene or no focused item counts as outside and closes the editor.
    if (_editor && !(scene && scene->focusItem() && isEditorItem(scene->focusItem()))) {
      closeEditor();
    }
  });
}

bool NodeFace::isEditorItem(const QGraphicsItem* item) const
{
  const QGraphicsItem* proxy = _editor ? _editor->graphicsProxyWidget() : nullptr;
  // Child items count too, because popups of an embedded widget get proxies of their own below the
  // widget's proxy. Without an editor, or before it is embedded, no item belongs to it.
  return proxy && (item == proxy || proxy->isAncestorOf(item));
}
