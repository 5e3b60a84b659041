/*
 * Shows one node instance as a stack of sections: pre-conditions, header, ports, subtree controls
 * and post-conditions. The instance is the shared state: port editors and the autoremap box write
 * into it, and rebuild() reads it back into the widgets. The outside world hears of edits and size
 * changes through _signals. Sections are filled first, then styled, and the conditions are laid
 * out last, because their layout can depend on the width the other sections need.
 */
#include "widgets/graphic_node_widget.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QStringListModel>
#include <QStyle>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>


#include "utils/stylesheet.h"
#include "utils/utils.h"
#include "widgets/node_display.h"
#include "widgets/port_completion_model.h"
#include "widgets/port_edit.h"

// One built sheet for each theme name, shared by all node widgets. A name without an entry gives
// an empty sheet.
QMap<QString, QString> NodeWidget::embeddedStylesheets;

namespace {

const QString kCommentIcon = ":/resources/icons_svg/comment.svg";
constexpr int kPortRowHeight = 26;

// The settings a style pass reads.
struct StyleSettings
{
  bool showPorts;
  bool splitPorts;
  bool splitAdaptive;
  bool showPrePost;
  QString theme;

  // The second argument of each value() is what holds while the user has set nothing: ports and
  // conditions shown, ports on one row.
  static StyleSettings read()
  {
    QSettings settings;
    return {settings.value("Settings::ports_show", true).toBool(),
            settings.value("Settings::multirow_ports", false).toBool(),
            settings.value("Settings::multirow_adaptive", false).toBool(),
            settings.value("Settings::prepost_show", true).toBool(),
            ThemeSetting()};
  }
};

// The name is what a style sheet can select the type label by. Control and decorator nodes have
// names of their own, the other types share one.
QString TypeLabelName(BT::NodeType type)
{
  switch (type) {
    case BT::NodeType::CONTROL:
      return "embeddedTypeControl";
    case BT::NodeType::DECORATOR:
      return "embeddedTypeDecorator";
    default:
      return "embeddedType";
  }
}

// Qt does not apply selectors on a dynamic property again when the property changes; polishing
// anew makes them take effect.
void Repolish(QWidget* widget)
{
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
}

// Removes the layout items of a grid; the widgets stay.
void EmptyLayout(QGridLayout* layout)
{
  while (QLayoutItem* item = layout->takeAt(0)) {
    delete item;
  }
}

}  // namespace

// The instance and its model must not be null, as both are read while the sections are built.
NodeWidget::NodeWidget(virelle::NodeInstance::Ptr instance, QWidget* parent)
  : QWidget(parent), _signals(new NodeSignals(this)), _instance(std::move(instance))
{
  const StyleSettings settings = StyleSettings::read();
  _style_show_ports = settings.showPorts;
  _style_split_ports = settings.splitPorts;
  _style_show_prepost = settings.showPrePost;
  _previous_theme = settings.theme;
  const QString sheet = embeddedStylesheets.value(_previous_theme);
  if (!sheet.isEmpty()) {
    setStyleSheet(sheet);
  }

  setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
  setMouseTracking(true);

  auto* mainLayout = new QVBoxLayout(this);
  mainLayout->setContentsMargins(6, 6, 6, 6);

  _pre_section = new QWidget(this);
  _pre_section->setObjectName("embeddedConditionsPre");
  _pre_layout = new QGridLayout(_pre_section);

  _header_section = new QWidget(this);
  _header_layout = new QVBoxLayout(_header_section);
  _header_layout->setContentsMargins(0, 0, 0, 0);

  _ports_section = new QWidget(this);

  _subtree_section = new QWidget(this);
  _subtree_layout = new QHBoxLayout(_subtree_section);
  _subtree_layout->setContentsMargins(0, 0, 0, 0);

  _post_section = new QWidget(this);
  _post_section->setObjectName("embeddedConditionsPost");
  _post_layout = new QGridLayout(_post_section);

  for (QWidget* section : {_pre_section, _header_section, _ports_section, _subtree_section, _post_section}) {
    mainLayout->addWidget(section);
  }

  setupHeaderSection();
  updateHeaderSection();
  updateConditionSections();
  updatePortsSection();
  updateSubtreeSection();
  // Also sets _style_split_adaptive, which the condition layout below reads, so this has to come
  // first.
  changeStyle(false);
  updateConditionSectionsLayout();
  adjustSize();

  // Up to here the textChanged handlers return at once and modifyPort() does no layout, so filling
  // the editors neither writes to the instance nor lays out the node for each port.
  _initializing = false;
  lock(false);

  // Runs from the event loop after construction, when the creator has had the chance to connect to
  // _signals and the editors have their laid-out widths. With `this` as context, the call is
  // dropped if the widget is destroyed before.
  QTimer::singleShot(0, this, [this] {
    recomputePortEditsSize();
    emit _signals->sizeChanged();
  });
}

NodeWidget::~NodeWidget()
{
  // A focused editor finishes editing when its window goes away, which would
  // write into members that are already gone.
  for (const PortWidgets& row : _ports_widgets) {
    disconnect(row.value, nullptr, this, nullptr);
  }
}

// ---------------------------------------------------------------------------
// Header

void NodeWidget::setupHeaderSection()
{
  _type_label = new QLabel(_header_section);
  _type_label->setObjectName(TypeLabelName(_instance->model->type));
  QFont font = this->font();
  font.setWeight(QFont::Bold);
  font.setPointSizeF(font.pointSizeF() + 2);
  _type_label->setFont(font);
  _type_label->setTextFormat(Qt::PlainText);

  _name_label = new QLabel(_header_section);
  _name_label->setObjectName("embeddedNameLabel");
  _name_label->setTextFormat(Qt::PlainText);

  _model_icon = new QWidget(_header_section);
  _model_icon->setObjectName("embeddedModelIcon");
  _model_icon->setFixedSize(26, 26);
  _model_icon->setFocusPolicy(Qt::NoFocus);
  // The icon is a bare QWidget; eventFilter() paints the SVG into it. The other two icons work the
  // same way.
  _model_icon->installEventFilter(this);

  _comment_icon = new QWidget(_header_section);
  _comment_icon->setObjectName("embeddedCommentIcon");
  _comment_icon->setFixedSize(16, 16);
  _comment_icon->installEventFilter(this);
  auto* commentLayout = new QHBoxLayout(_comment_icon);
  commentLayout->setContentsMargins(0, 0, 0, 0);

  _comment_button = new QPushButton(_comment_icon);
  _comment_button->setObjectName("embeddedCommentButton");
  _comment_button->setFlat(true);
  _comment_button->setFixedSize(22, 22);
  _comment_button->setFocusPolicy(Qt::NoFocus);
  // The second argument is the index of a condition; -1 stands for none.
  connect(_comment_button, &QPushButton::clicked, this,
          [this] { emit _signals->configRequested(BtGraphics::ClickedArea::kDescription, -1); });
  commentLayout->addWidget(_comment_button);

  _decoration_icon = new QWidget(_header_section);
  _decoration_icon->setObjectName("embeddedDecorationIcon");
  _decoration_icon->setFixedSize(16, 16);
  _decoration_icon->installEventFilter(this);

  auto* row = new QHBoxLayout;
  row->setSpacing(4);
  row->addWidget(_model_icon);
  row->addWidget(_type_label, 0, Qt::AlignCenter);
  row->addWidget(_comment_icon);
  row->addWidget(_decoration_icon);

  _header_layout->setSpacing(2);
  _header_layout->addLayout(row);
  _header_layout->addWidget(_name_label, 0, Qt::AlignCenter);
}

QColor NodeWidget::typeLabelColor()
{
  // The style sheet reaches the label's palette when it is polished.
  _type_label->ensurePolished();
  return _type_label->palette().brush(QPalette::Text).color();
}

// Taking the pointer by reference leaves the member either null or pointing to a live renderer.
// The colour is given when the renderer is made, so a new colour needs a new renderer.
void NodeWidget::replaceRenderer(QSvgRenderer*& renderer, const QString& path, const QColor& color)
{
  delete renderer;
  renderer = path.isEmpty() ? nullptr : GetSvgRendered(path, color, this);
}

void NodeWidget::updateHeaderSection()
{
  const virelle::NodeModel& model = *_instance->model;
  const QString modelName = QString::fromStdString(model.name);
  const QString instanceName = QString::fromStdString(_instance->instance_name);
  _type_label->setText(modelName);
  _name_label->setText(instanceName);
  // An instance that bears its model's name would show the same text twice.
  _name_label->setHidden(instanceName == modelName);

  _model_icon_filename = ModelIconFile(model);
  replaceRenderer(_model_rendered, _model_icon_filename, typeLabelColor());
  _model_icon->setHidden(_model_icon_filename.isEmpty());
  _model_icon->update();

  const auto comment = _instance->attributes.find(virelle::NodeAttribute::comment);
  // The presence of the attribute decides here, while a condition row also needs text that is not
  // empty.
  const bool hasComment = comment != _instance->attributes.end();
  _comment_icon->setVisible(hasComment);
  _comment_icon->setToolTip(hasComment ? PlainTextToolTip(QString::fromStdString(comment->second)) : QString());

  _decoration_icon->setHidden(_decoration_icon_filename.isEmpty());
  _decoration_icon->setToolTip(_decoration_tooltip);
  replaceRenderer(_decoration_rendered, _decoration_icon_filename, Qt::red);
  _decoration_icon->update();

  _header_layout->update();
  _header_section->adjustSize();
}

// Returns whether the icon changed; if so, the header is refreshed and the node laid out again
// before changed() goes out. An empty path takes the icon away.
bool NodeWidget::setDecoration(const QString& iconPath, const QString& tooltip)
{
  _decoration_tooltip = tooltip;
  if (iconPath == _decoration_icon_filename) {
    return false;
  }
  _decoration_icon_filename = iconPath;
  updateHeaderSection();
  updateConditionSectionsLayout();
  adjustSize();
  emit _signals->changed();
  return true;
}

// ---------------------------------------------------------------------------
// Condition rows

void NodeWidget::updateConditionSections()
{
  // New rows are not in a grid yet, so updateConditionSectionsLayout() has to follow.
  updateConditionRows(_pre_section, _pre_widgets, virelle::PreConditions);
  updateConditionRows(_post_section, _post_widgets, virelle::PostConditions);
}

// Brings the label pairs in line with the instance: attributes that are missing or empty get no
// row, the others keep the order of `attributes`. Existing rows are reused, so going from three
// conditions to one deletes the last two pairs and gives the first its new text.
void NodeWidget::updateConditionRows(QWidget* section, std::vector<ConditionWidgetsRow>& rows,
                                     const ConditionAttributes& attributes)
{
  std::vector<std::pair<QString, QString>> shown;
  for (const virelle::NodeAttribute attribute : attributes) {
    const auto entry = _instance->attributes.find(attribute);
    if (entry != _instance->attributes.end() && !entry->second.empty()) {
      shown.emplace_back(virelle::toStr(attribute), QString::fromStdString(entry->second));
    }
  }
  while (rows.size() > shown.size()) {
    // Deleting a widget also takes it out of its parent and its layout.
    delete rows.back().name;
    delete rows.back().value;
    rows.pop_back();
  }
  for (size_t i = 0; i < shown.size(); i++) {
    const auto& [name, text] = shown[i];
    if (i == rows.size()) {
      ConditionWidgetsRow row;
      row.name = new QLabel(section);
      row.name->setObjectName("embeddedConditionsLabel");
      row.name->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
      row.value = new QLabel(section);
      row.value->setObjectName("embeddedConditionsField");
      row.value->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
      // Scripts are shown as written, never read as markup.
      row.value->setTextFormat(Qt::PlainText);
      rows.push_back(row);
    }
    rows[i].name->setText(tr("<b>") + name + tr(": </b>"));
    // The label text carries markup, so conditionIndexAt() identifies the row by this plain name.
    rows[i].name->setProperty("attribute", name);
    rows[i].value->setText(text);
  }
}

// Decides for each condition whether label and value share a line, then refills both grids.
// Without split ports all rows take one line, with split ports two; in adaptive mode only the rows
// too wide for the node are split.
void NodeWidget::updateConditionSectionsLayout()
{
  const auto allRows = [this](auto&& visit) {
    for (auto& row : _pre_widgets) {
      visit(row);
    }
    for (auto& row : _post_widgets) {
      visit(row);
    }
  };

  if (_style_split_ports && _style_split_adaptive) {
    // Labels of one section get a common width, that of the widest, so their values start at the
    // same column.
    const auto labelWidth = [](const std::vector<ConditionWidgetsRow>& rows) {
      int width = 0;
      for (const auto& row : rows) {
        width = std::max(width, row.name->sizeHint().width());
      }
      return width;
    };
    struct conditionLayoutRow
    {
      ConditionWidgetsRow* Row;
      int FieldWidth;
      int LabelWidth;
      int total() const { return FieldWidth + LabelWidth; }
    };
    std::vector<conditionLayoutRow> measured;
    for (auto* rows : {&_pre_widgets, &_post_widgets}) {
      const int width = labelWidth(*rows);
      for (auto& row : *rows) {
        row.splitted = false;
        row.name->setFixedWidth(width);
        measured.push_back({&row, row.value->sizeHint().width(), width});
      }
    }
    // Widest first: once a row fits, those after it fit too and the loop below can stop.
    std::sort(measured.begin(), measured.end(),
              [](const auto& a, const auto& b) { return a.total() > b.total(); });

    // Measured without the conditions: the room the other sections need.
    _pre_section->hide();
    _post_section->hide();
    adjustSize();
    const QMargins gridMargins = _pre_layout->contentsMargins();
    const QMargins mainMargins = layout()->contentsMargins();
    int available = width() - gridMargins.left() - gridMargins.right() - mainMargins.left() -
                    mainMargins.right();
    for (const auto& row : measured) {
      // A split row may widen the node, which gives the next ones more room. With 200 available
      // and rows of 300 + 80 and 190 + 80, the first needs 386 and is split, which raises the room
      // to 300; the second needs 276 and stays on one line.
      if (row.total() + 6 <= available) {
        break;
      }
      row.Row->splitted = true;
      available = std::max(available, std::max(row.FieldWidth, row.LabelWidth));
    }
  } else {
    allRows([this](ConditionWidgetsRow& row) {
      // Lifts the fixed label width that an earlier adaptive pass may have set.
      row.name->setMinimumWidth(0);
      row.name->setMaximumWidth(QWIDGETSIZE_MAX);
      row.splitted = _style_split_ports;
    });
  }

  const auto fill = [this](QWidget* section, QGridLayout* grid, const std::vector<ConditionWidgetsRow>& rows) {
    // The rows may change places, so the grid is emptied before the same widgets are added again.
    EmptyLayout(grid);
    int line = 0;
    for (const auto& row : rows) {
      if (row.splitted) {
        grid->addWidget(row.name, line++, 0, 1, 2);
        grid->addWidget(row.value, line++, 0, 1, 2);
      } else {
        grid->addWidget(row.name, line, 0);
        grid->addWidget(row.value, line++, 1);
      }
    }
    // This also brings back a section that was hidden for measuring.
    const bool shown = _style_show_prepost && !rows.empty();
    section->setVisible(shown);
    if (shown) {
      grid->update();
      section->adjustSize();
    }
  };
  fill(_pre_section, _pre_layout, _pre_widgets);
  fill(_post_section, _post_layout, _post_widgets);
}

// ---------------------------------------------------------------------------
// Port rows

void NodeWidget::updatePortsSection()
{
  // Null on the first call and after cleanupPortSection().
  if (!_ports_layout) {
    _ports_layout = new QGridLayout(_ports_section);
    _ports_layout->setContentsMargins(0, 0, 0, 0);
    _ports_layout->setHorizontalSpacing(0);
    _ports_layout->setVerticalSpacing(4);
  }
  const auto& ports = _instance->model->ports;
  // One row per port value; a model with fewer ports than values gets fewer rows.
  const size_t count = std::min(_instance->port_values.size(), ports.size());
  // A port has three widgets in the grid in either layout, added row by row, so taking items from
  // the end removes the last ports. Going from four ports to two takes the count from 12 to 6.
  while (_ports_layout->count() > static_cast<int>(3 * count)) {
    QLayoutItem* item = _ports_layout->takeAt(_ports_layout->count() - 1);
    delete item->widget();
    delete item;
  }
  if (_ports_widgets.size() > count) {
    // The widgets of these rows are deleted, so their pointers must leave the list before it is
    // walked again.
    _ports_widgets.resize(count);
  }
  for (size_t i = 0; i < count; i++) {
    modifyPort(static_cast<int>(i), ports[i], QString::fromStdString(_instance->port_values[i]));
  }
  _ports_section->setVisible(_style_show_ports && !ports.empty());
}

// Builds the widgets of one port and puts them into the grid; modifyPort() fills in names and
// text. The handlers capture `row`, the index of the port in the instance, so a row must keep its
// place for as long as it exists.
NodeWidget::PortWidgets NodeWidget::makePortRow(int row)
{
  // One completer serves all port editors of the node.
  if (!_completer) {
    _completer = new QCompleter(PortCompletionModel(), this);
    _completer->setWrapAround(true);
    _completer->setCompletionMode(QCompleter::PopupCompletion);
    _completer->setCaseSensitivity(Qt::CaseInsensitive);
  }

  PortWidgets widgets;
  // Created without a parent: adding it to the grid hands it to _ports_section, where lock() looks
  // for the editors.
  auto* edit = new PortEdit;
  widgets.value = edit;
  edit->setCompleter(_completer);
  // A row made after lock() was called takes over the state from the property.
  edit->setReadOnly(property("locked").toBool());
  edit->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  connect(edit, &PortEdit::highlightPortsRequested, _signals, &NodeSignals::highlightPortsRequested);
  connect(edit, &PortEdit::selectNodeRequested, _signals, &NodeSignals::selectNodeRequested);
  // The rectangle comes in the editor's coordinates and is passed on in those of the node.
  connect(edit, &PortEdit::showCompleter, this, [this, edit](QRect rect) {
    emit _signals->showCompleter(_completer, rect.translated(edit->mapTo(this, QPoint(0, 0))));
  });
  // Each change of the text goes into the instance at once; trimming, validation and the undo
  // signal wait for editingFinished.
  connect(edit, &QTextEdit::textChanged, this, [this, edit, row] {
    if (_initializing) {
      return;
    }
    const QString text = edit->toPlainText();
    onLineEditResized(text, edit);
    // The editor shows line breaks and spaces in one form: only what was
    // typed changes, the rest of the value keeps its own characters.
    if (static_cast<size_t>(row) < _instance->port_values.size()) {
      std::string& value = _instance->port_values[row];
      value = EditedPortText(QString::fromStdString(value), text).toStdString();
    }
    emit _signals->sizeChanged();
  });
  connect(edit, &PortEdit::editingFinished, this, [this, edit, row] {
    // The instance may hold fewer values by now than when the row was made.
    if (static_cast<size_t>(row) >= std::min(_instance->port_values.size(), _ports_widgets.size())) {
      return;
    }
    std::string& value = _instance->port_values[row];
    std::string& finished = _ports_widgets[row].finished;
    // An edit loses its surrounding blanks; a field left as it was keeps its
    // value exactly.
    if (value != finished) {
      // `finished` is the value at the last fill or finished edit. If it is "5" and " 7 " was
      // typed, "7" is stored; a loaded " 5 " that nobody touched keeps its blanks.
      value = QString::fromStdString(value).trimmed().toStdString();
      finished = value;
    }
    const QString shown = ShownPortText(QString::fromStdString(value));
    // Setting the text again would reset the cursor and the editor's undo history, so equal text
    // is left alone.
    if (edit->toPlainText() != shown) {
      edit->setPlainText(shown);
    }
    onLineEditTextSet(shown, edit);
    // Both signals follow every finished edit, including one that left the value as it was.
    emit _signals->changed();
    emit _signals->undoableChange();
  });

  const auto makeLabel = [this](const char* name, QSizePolicy::Policy horizontal) {
    auto* label = new QLabel(this);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setFixedHeight(kPortRowHeight);
    label->setSizePolicy(horizontal, QSizePolicy::Fixed);
    return label;
  };
  widgets.direction = makeLabel("embeddedPortDirection", QSizePolicy::Maximum);
  widgets.name = makeLabel("embeddedPortName", QSizePolicy::Preferred);
  widgets.name->setContentsMargins(0, 0, 6, 0);

  if (_style_split_ports) {
    _ports_layout->addWidget(widgets.direction, 2 * row, 0);
    _ports_layout->addWidget(widgets.name, 2 * row, 1);
    _ports_layout->addWidget(edit, 2 * row + 1, 0, 1, 2);
  } else {
    widgets.name->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    _ports_layout->addWidget(widgets.direction, row, 0);
    _ports_layout->addWidget(widgets.name, row, 1);
    _ports_layout->addWidget(edit, row, 2);
  }
  return widgets;
}

void NodeWidget::modifyPort(int row, const virelle::PortModel& port, const QString& value)
{
  // updatePortsSection() passes rows in ascending order, so a missing row is the next one and
  // push_back() gives it the index `row`.
  if (static_cast<size_t>(row) >= _ports_widgets.size()) {
    _ports_widgets.push_back(makePortRow(row));
  }
  PortWidgets& widgets = _ports_widgets[row];

  const QString direction = PortDirectionText(port.direction);
  const QString directionText = direction.isEmpty() ? QString() : tr("<b>%1: </b>").arg(direction);
  const QString name = QString::fromStdString(port.name);
  // Compared before the labels are overwritten: only a changed label can alter the widths and call
  // for a new layout.
  const bool labelsChanged = widgets.direction->text() != directionText || widgets.name->text() != name;
  widgets.direction->setText(directionText);
  widgets.direction->setProperty("Enum", static_cast<int>(port.direction));
  // onLineEditTextSet() reads direction and type from the editor's properties, so both must be set
  // before it is called below.
  widgets.value->setProperty("portDirection", static_cast<int>(port.direction));
  widgets.name->setText(name);
  if (labelsChanged && !_initializing) {
    relayout();
  }

  widgets.name->setToolTip(PlainTextToolTip(QString::fromStdString(port.description)));
  // Has to precede the sizing, since an empty field is measured by its placeholder.
  widgets.value->setPlaceholderText(QString::fromStdString(port.default_value));
  widgets.value->setProperty("portName", name);
  widgets.value->setProperty("portType", QString::fromStdString(port.type_id));

  const QString shown = ShownPortText(value);
  // Equal text is not set again, which spares the cursor. An empty field is still measured,
  // because its placeholder may be a new one.
  if (widgets.value->toPlainText() == shown) {
    if (value.isEmpty()) {
      onLineEditResized(value, widgets.value);
    }
  } else {
    widgets.value->setPlainText(shown);
    if (!_initializing) {
      widgets.value->style()->polish(widgets.value);
    }
    onLineEditResized(shown, widgets.value);
  }
  // Holds the raw value and not the shown form, as editingFinished compares it with the instance.
  widgets.finished = value.toStdString();
  onLineEditTextSet(shown, widgets.value);
}

// Deletes the port widgets together with their grid. The null pointer makes updatePortsSection()
// create a new grid, which starts without the old one's lines and columns; that call has to follow
// to get the ports back.
void NodeWidget::cleanupPortSection()
{
  while (QLayoutItem* item = _ports_layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  _ports_widgets.clear();
  delete _ports_layout;
  _ports_layout = nullptr;
}

void NodeWidget::relayout()
{
  // Works from the inside out: the ports first, then the conditions, which may be measured against
  // them, then the whole node.
  _ports_section->adjustSize();
  updateConditionSectionsLayout();
  adjustSize();
}

// Fits an editor to its text, or to its placeholder while it is empty, and lays out the node again
// only if a limit changed.
void NodeWidget::onLineEditResized(QString text, QTextEdit* editor)
{
  if (text.isEmpty()) {
    text = editor->placeholderText();
  }
  // The style sheet's font is in place only after polishing.
  editor->ensurePolished();
  const QFontMetrics metrics(editor->font());
  const int margins = 2 * static_cast<int>(editor->document()->documentMargin());
  int minWidth = 60;
  for (const QString& line : text.split('\n')) {
    // The longest line counts: 100 pixels with margins of 8 need 124, while 20 pixels need 44 and
    // stay at the minimum of 60.
    minWidth = std::max(minWidth, metrics.horizontalAdvance(line) + margins + 16);
  }
  const QRect wrapped = metrics.boundingRect(QRect(0, 0, std::max(editor->width(), minWidth), 0),
                                             Qt::TextWordWrap, text);
  // Wrapped text 32 pixels high allows 40; one of 15 would give 23 and is raised to the row height
  // of 26.
  const int maxHeight = std::max(wrapped.height() + 8, kPortRowHeight);

  bool resized = false;
  if (editor->minimumWidth() != minWidth) {
    editor->setMinimumWidth(minWidth);
    resized = true;
  }
  if (editor->maximumHeight() != maxHeight) {
    editor->setMaximumHeight(maxHeight);
    resized = true;
  }
  if (resized) {
    relayout();
  }
}

void NodeWidget::recomputePortEditsSize()
{
  for (const PortWidgets& row : _ports_widgets) {
    onLineEditResized(row.value->toPlainText(), row.value);
  }
}

// Validates the text and marks the editor accordingly; neither the text nor the instance is
// changed. The result shows through the properties `isBlackboard` and `hasInvalidValue`, which a
// style sheet can select on.
void NodeWidget::onLineEditTextSet(const QString& text, QTextEdit* lineEdit)
{
  const auto direction = static_cast<BT::PortDirection>(lineEdit->property("portDirection").toInt());
  const bool blackboard = IsBlackboardText(text);
  const virelle::Valid result =
      CheckPortText(text, direction, lineEdit->property("portType").toString(), property("locked").toBool(),
                    QSettings().value("Settings::validate_ports", true).toBool());

  lineEdit->setToolTip({});
  lineEdit->setProperty("isBlackboard", blackboard);
  bool invalid = !result;
  if (auto* portEdit = qobject_cast<PortEdit*>(lineEdit)) {
    if (result) {
      portEdit->resetError(PortError::VALUE_VALIDATION);
    } else {
      portEdit->setError(PortError::VALUE_VALIDATION, QString::fromStdString(result.error()));
    }
    // A type mismatch reported by the graph keeps the editor marked.
    invalid = !portEdit->errorsAsToolTipText().isEmpty();
  }
  lineEdit->setProperty("hasInvalidValue", invalid);
  // Needed for the two properties set above to show.
  Repolish(lineEdit);
}

// The mismatch has an error kind of its own, apart from the result of validating the text. An
// index without a row is ignored.
void NodeWidget::setPortTypeMismatchError(size_t portIndex, const QString& message)
{
  if (portIndex < _ports_widgets.size()) {
    _ports_widgets[portIndex].value->setError(PortError::AUTOCONNECTION_TYPE_MISMATCH, message);
  }
}

int NodeWidget::highlightPorts(const QString& text)
{
  int highlighted = 0;
  for (const PortWidgets& row : _ports_widgets) {
    // Every editor is asked, even after a hit; the sum is the number that answered true.
    highlighted += row.value->highlight(text) ? 1 : 0;
  }
  return highlighted;
}

// ---------------------------------------------------------------------------
// SubTree controls

bool NodeWidget::isSubTree() const
{
  return _instance->model->type == BT::NodeType::SUBTREE;
}

void NodeWidget::updateSubtreeSection()
{
  _subtree_section->setVisible(isSubTree());
  if (!isSubTree()) {
    return;
  }
  // The controls are made on the first call for a subtree and kept, so later calls only update the
  // box.
  if (!_subtree_autoremap) {
    _subtree_autoremap = new QCheckBox(AutoremapText(*_instance->model), _subtree_section);
    _subtree_autoremap->setObjectName("embeddedAutoremapCheckbox");
    connect(_subtree_autoremap, &QCheckBox::toggled, this, [this](bool checked) {
      // Unchecking stores "false" and does not remove the attribute.
      _instance->attributes[virelle::NodeAttribute::sub_autoremap] = checked ? "true" : "false";
      emit _signals->changed();
      emit _signals->undoableChange();
    });

    _expand_button = new QPushButton("+", _subtree_section);
    _expand_button->setObjectName("embeddedExpandButton");
    _expand_button->setMaximumSize(25, 25);
    _expand_button->setCheckable(true);
    // The checked state follows expand() only: a click asks, it does not toggle.
    connect(_expand_button, &QPushButton::clicked, this, [this](bool checked) {
      // Qt has toggled the button before this runs. On a collapsed node `checked` is true: the
      // button goes back to unchecked and expandRequested(true) is emitted, after which expand()
      // sets the real state.
      _expand_button->setChecked(!checked);
      emit _signals->expandRequested(checked);
    });
    connect(_expand_button, &QPushButton::toggled, this, [this](bool checked) {
      _expand_button->setText(checked ? "-" : "+");
      _subtree_section->adjustSize();
    });

    _subtree_layout->addWidget(_subtree_autoremap);
    _subtree_layout->addWidget(_expand_button);
  }

  const auto autoremap = _instance->attributes.find(virelle::NodeAttribute::sub_autoremap);
  bool checked = false;
  if (autoremap != _instance->attributes.end()) {
    const QString text = QString::fromStdString(autoremap->second).trimmed();
    // " True " and "1" count as checked; other text or a missing attribute does not.
    checked = text.compare("true", Qt::CaseInsensitive) == 0 || text == "1";
  }
  _subtree_autoremap->setChecked(checked);
}

void NodeWidget::expand(bool expanded)
{
  // Nodes that are not subtrees have no such button, and the call does nothing for them. The "+"
  // or "-" follows through the toggled handler.
  if (_expand_button) {
    _expand_button->setChecked(expanded);
  }
}

// ---------------------------------------------------------------------------
// Lock, state and updates

void NodeWidget::lock(bool locked)
{
  // The root node stays locked whatever the caller asks for.
  if (_instance->model->name == "Root") {
    locked = true;
  }
  // Read later by makePortRow() for new editors and by onLineEditTextSet() for validation.
  setProperty("locked", locked);
  for (QTextEdit* edit : _ports_section->findChildren<QTextEdit*>()) {
    edit->setReadOnly(locked);
  }
  if (_subtree_autoremap) {
    _subtree_autoremap->setEnabled(!locked);
  }
  _comment_button->setEnabled(!locked);
}

QJsonObject NodeWidget::saveState() const
{
  return SaveNodeState(*_instance);
}

void NodeWidget::loadState(const QJsonObject& state)
{
  // Changes the instance alone; rebuild() then brings the widgets in line with it.
  LoadNodeState(*_instance, state);
  rebuild();
}

void NodeWidget::onInstanceUpdated()
{
  rebuild();
}

// Repeats the constructor's order on the existing widgets. changeStyle(false) leaves layout and
// signals to this method, so they come once, after all sections are filled.
void NodeWidget::rebuild()
{
  updateHeaderSection();
  updateConditionSections();
  updatePortsSection();
  updateSubtreeSection();
  changeStyle(false);
  updateConditionSectionsLayout();
  adjustSize();
  emit _signals->sizeChanged();
  emit _signals->changed();
}

// ---------------------------------------------------------------------------
// Style

virelle::Valid NodeWidget::SetThemeStylesheet(const QString& theme, const QString& themeJson)
{
  // The dark and light sheets are built once. Any other theme is built on each call, since its
  // palette may differ under the same name.
  if ((theme == "dark" || theme == "light") && embeddedStylesheets.contains(theme)) {
    return {};
  }
  try {
    // If this throws, the map has not been touched and keeps its former entry.
    const QString sheet = ApplyPaletteToStyleSheet(PaletteFromTemplate(themeJson));
    embeddedStylesheets[theme] = sheet;
    return {};
  } catch (const std::exception& error) {
    // The widgets keep the sheet they have.
    qWarning().noquote() << QString("Style sheet of the theme \"%1\" not built: %2").arg(theme, error.what());
    return virelle::Unexpected(error.what());
  }
}

void NodeWidget::onStyleUpdated()
{
  // No caller lays out the node afterwards, so changeStyle() has to do it and emit the signals
  // itself.
  changeStyle(true);
}

// Compares the settings with the cached ones and redoes only the sections they affect. With
// `resize` false, the caller must do the layout and emit the signals.
void NodeWidget::changeStyle(bool resize)
{
  const StyleSettings settings = StyleSettings::read();

  // The custom theme can get a new sheet without a new name, so it is looked up each time.
  if (settings.theme != _previous_theme || settings.theme == "custom") {
    _previous_theme = settings.theme;
    const QString sheet = embeddedStylesheets.value(settings.theme);
    // Setting a sheet restyles the whole widget tree, even if the sheet is the same.
    if (sheet != styleSheet()) {
      setStyleSheet(sheet);
    }
  }

  // Worked out before the two members take the new values.
  const bool layoutChanged =
      settings.splitPorts != _style_split_ports || settings.splitAdaptive != _style_split_adaptive;
  _style_split_ports = settings.splitPorts;
  _style_split_adaptive = settings.splitAdaptive;

  bool rebuilt = false;
  // Grid places are chosen when a row is made, so a new layout means new rows. While ports are
  // hidden a layout change is not acted on; showing them again rebuilds them with the split
  // setting of that moment.
  if (settings.showPorts != _style_show_ports || (layoutChanged && settings.showPorts)) {
    _style_show_ports = settings.showPorts;
    if (!_ports_widgets.empty()) {
      cleanupPortSection();
      updatePortsSection();
      rebuilt = true;
    }
  }
  if (settings.showPrePost != _style_show_prepost || (layoutChanged && settings.showPrePost)) {
    _style_show_prepost = settings.showPrePost;
    updateConditionSections();
    rebuilt = true;
  }

  if (!_model_icon_filename.isEmpty()) {
    // The colour comes from the type label, so this has to follow the new style sheet.
    replaceRenderer(_model_rendered, _model_icon_filename, typeLabelColor());
    _model_icon->update();
  }
  replaceRenderer(_comment_rendered, kCommentIcon, ReadThemeColor(TreeNodeStyle::Global().param("CommentColor")));
  _comment_icon->update();

  // The validation setting may have changed, so all fields are checked again. During construction
  // modifyPort() has just done it.
  if (!_initializing) {
    for (const PortWidgets& row : _ports_widgets) {
      onLineEditTextSet(row.value->toPlainText(), row.value);
    }
  }

  if (resize && rebuilt) {
    updateConditionSectionsLayout();
    adjustSize();
    emit _signals->sizeChanged();
    emit _signals->changed();
  }
}

// ---------------------------------------------------------------------------
// Input, painting and size

bool NodeWidget::eventFilter(QObject* watched, QEvent* event)
{
  if (event->type() == QEvent::Paint) {
    QSvgRenderer* renderer = nullptr;
    if (watched == _model_icon) {
      renderer = _model_rendered;
    } else if (watched == _comment_icon) {
      renderer = _comment_rendered;
    } else if (watched == _decoration_icon) {
      renderer = _decoration_rendered;
    }
    // A renderer is set only if `watched` is one of the three icons, which makes the cast below
    // valid. Without one, nothing is painted.
    if (renderer) {
      auto* icon = static_cast<QWidget*>(watched);
      QPainter painter(icon);
      renderer->render(&painter, QRectF(icon->rect()));
    }
  }
  return QWidget::eventFilter(watched, event);
}

void NodeWidget::mousePressEvent(QMouseEvent* event)
{
  if (event->button() == Qt::LeftButton && event->buttons() == Qt::LeftButton) {
    // The autoremap box exists only on subtree nodes, so on others a Ctrl click is treated like a
    // plain one.
    if (_subtree_autoremap && (event->modifiers() & Qt::ControlModifier)) {
      emit _signals->openCorrespondingSubtree();
    } else {
      // Event times are monotonic, unlike the wall clock.
      const quint64 now = event->timestamp();
      const quint64 interval = static_cast<quint64>(QApplication::doubleClickInterval());
      // Two presses at 1000 and 1300 ms make a double click if the interval is 400. The order is
      // tested first because the unsigned difference would wrap around.
      if (_prev_click_time && now >= *_prev_click_time && now - *_prev_click_time <= interval) {
        // Forgotten after a pair, so a third quick press starts a new one.
        _prev_click_time.reset();
        doubleClicked(event->position().toPoint());
      } else {
        _prev_click_time = now;
      }
    }
  }
  QWidget::mousePressEvent(event);
}

// Returns the position within `attributes`, not the row number, as absent conditions have no row:
// if only the attribute at position 2 is set, its row gives 2. The result is -1 when there are no
// rows or the name is not found.
int NodeWidget::conditionIndexAt(QWidget* section, const std::vector<ConditionWidgetsRow>& rows,
                                 const ConditionAttributes& attributes, QPoint pos) const
{
  if (rows.empty()) {
    return -1;
  }
  const QPoint inSection = section->mapFrom(this, pos);
  size_t meant = 0;
  for (size_t i = 0; i < rows.size(); i++) {
    // The last label that starts above the point wins: with tops at 0, 20 and 40, y = 25 means row
    // 1. A value on the line below its label thus belongs to that label, and a point above all
    // labels means the first row.
    if (rows[i].name->geometry().top() < inSection.y()) {
      meant = i;
    }
  }
  const QString attribute = rows[meant].name->property("attribute").toString();
  for (size_t i = 0; i < attributes.size(); i++) {
    if (attribute == virelle::toStr(attributes[i])) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void NodeWidget::doubleClicked(QPoint pos)
{
  using BtGraphics::ClickedArea;
  if (_instance->model->name == "Root") {
    return;
  }
  const auto hits = [this, pos](QWidget* section) {
    // Sections are direct children, so their geometry is in the node's coordinates. A hidden
    // section keeps its old geometry and must be ruled out by visibility.
    return section->isVisibleTo(this) && section->geometry().contains(pos);
  };
  if (hits(_pre_section)) {
    emit _signals->configRequested(ClickedArea::kPreConditions,
                         conditionIndexAt(_pre_section, _pre_widgets, virelle::PreConditions, pos));
  } else if (hits(_post_section)) {
    emit _signals->configRequested(ClickedArea::kPostConditions,
                         conditionIndexAt(_post_section, _post_widgets, virelle::PostConditions, pos));
  } else if (isSubTree() && hits(_ports_section)) {
    emit _signals->configRequested(ClickedArea::kPortRemaps, -1);
  } else {
    emit _signals->configRequested(ClickedArea::kNone, -1);
  }
}

QSize NodeWidget::sizeHint() const
{
  QSize size = QWidget::sizeHint();
  // The height is the one QWidget works out, while width 0 makes no demand.
  size.setWidth(0);
  return size;
}

QSize NodeWidget::minimumSizeHint() const
{
  QSize size = QWidget::minimumSizeHint();
  // As in sizeHint(), so the minimum does not bring a width back in.
  size.setWidth(0);
  return size;
}
