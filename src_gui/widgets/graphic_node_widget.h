#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <QJsonObject>
#include <QMap>
#include <QRect>
#include <QString>
#include <QWidget>

#include <bt_graphics/BtTypes.h>
#include <virelle/expected.h>
#include <virelle/node_instance.h>

#include "node_signals.h"

class QCheckBox;
class QCompleter;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSvgRenderer;
class QTextEdit;
class QVBoxLayout;
class PortEdit;

// The editor of one node of a tree canvas, opened over the painted node (see
// NodeFace) while one of its fields is edited. From top to bottom: the
// pre-condition scripts, a header (model icon, model name, comment and
// decoration icons, instance name), one row per port with a value editor, the
// SubTree controls (autoremap box, expand button) and the post-condition
// scripts. It edits the port values and the autoremap attribute of the node
// instance it is given; anything else it asks for with configRequested().
//
// Settings read: "Settings::ports_show", "Settings::multirow_ports",
// "Settings::multirow_adaptive", "Settings::prepost_show",
// "Settings::node_editor_theme", "Settings::validate_ports", "Virelle::format".
class NodeWidget : public QWidget
{
  Q_OBJECT
public:
  explicit NodeWidget(virelle::NodeInstance::Ptr instance, QWidget* parent = nullptr);
  ~NodeWidget() override;

  // The widget's signals: a port value finished editing, the autoremap box
  // toggled, the expand button or a double click asked for something, a port
  // editor forwarded a request.
  NodeSignals* nodeSignals() const { return _signals; }

  // True (and the header rebuilt, `changed` emitted) when the icon path is new;
  // the tool tip is kept for the next header rebuild either way.
  bool setDecoration(const QString& iconPath, const QString& tooltip);
  // Sets the expand button's state without any signal.
  void expand(bool expanded);
  // A Root node stays locked whatever `locked` says.
  void lock(bool locked);

  // "_name", the XML key of each attribute held, and "_ports" (port name to
  // value). loadState() reads the same form and rebuilds the widget; missing
  // keys or values that are no text read as empty.
  QJsonObject saveState() const;
  void loadState(const QJsonObject& state);

  // Returns how many port editors are highlighted now.
  int highlightPorts(const QString& text);
  // An empty message clears the mismatch; an index beyond the rows is ignored.
  void setPortTypeMismatchError(size_t portIndex, const QString& message);
  bool isSubTree() const;

  // Validates one port editor's text and marks the editor.
  void onLineEditTextSet(const QString& text, QTextEdit* lineEdit);

  // Makes sure the style-sheet cache holds the sheet of `theme`. "dark" and
  // "light" are built once; other names at every call. On an error the cache
  // keeps what it had and the error is logged and returned.
  static virelle::Valid SetThemeStylesheet(const QString& theme, const QString& themeJson);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

public slots:
  // The style pass with resizing.
  void onStyleUpdated();
  // Rebuilds everything from the instance.
  void onInstanceUpdated();

protected:
  // Paints the icons.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

private:
  struct PortWidgets
  {
    QLabel* direction = nullptr;
    QLabel* name = nullptr;
    PortEdit* value = nullptr;
    std::string finished;  // the value as loaded or last finished
  };

  struct ConditionWidgetsRow
  {
    QLabel* name = nullptr;
    QLabel* value = nullptr;
    bool splitted = false;  // the text goes under the name
  };

  using ConditionAttributes = std::array<virelle::NodeAttribute, 4>;

  void setupHeaderSection();
  void updateHeaderSection();
  void updateConditionSections();
  void updateConditionRows(QWidget* section, std::vector<ConditionWidgetsRow>& rows,
                           const ConditionAttributes& attributes);
  void updateConditionSectionsLayout();
  void updatePortsSection();
  void modifyPort(int row, const virelle::PortModel& port, const QString& value);
  PortWidgets makePortRow(int row);
  void cleanupPortSection();
  void onLineEditResized(QString text, QTextEdit* editor);
  void recomputePortEditsSize();
  void updateSubtreeSection();
  void changeStyle(bool resize);
  // Everything but the header setup, after the instance changed.
  void rebuild();
  // The ports section, the condition rows and the widget after a size change.
  void relayout();
  void doubleClicked(QPoint pos);
  int conditionIndexAt(QWidget* section, const std::vector<ConditionWidgetsRow>& rows,
                       const ConditionAttributes& attributes, QPoint pos) const;
  void replaceRenderer(QSvgRenderer*& renderer, const QString& path, const QColor& color);
  QColor typeLabelColor();

  QWidget* _header_section = nullptr;
  QWidget* _pre_section = nullptr;
  QWidget* _ports_section = nullptr;
  QWidget* _subtree_section = nullptr;
  QWidget* _post_section = nullptr;
  QVBoxLayout* _header_layout = nullptr;
  QGridLayout* _pre_layout = nullptr;
  QGridLayout* _ports_layout = nullptr;
  QHBoxLayout* _subtree_layout = nullptr;
  QGridLayout* _post_layout = nullptr;

  NodeSignals* _signals;
  virelle::NodeInstance::Ptr _instance;

  QLabel* _type_label = nullptr;
  QLabel* _name_label = nullptr;
  QPushButton* _comment_button = nullptr;
  QWidget* _comment_icon = nullptr;
  QWidget* _decoration_icon = nullptr;
  QWidget* _model_icon = nullptr;
  QString _model_icon_filename;
  QString _decoration_icon_filename;
  QString _decoration_tooltip;

  QCheckBox* _subtree_autoremap = nullptr;
  QPushButton* _expand_button = nullptr;

  QSvgRenderer* _model_rendered = nullptr;
  QSvgRenderer* _comment_rendered = nullptr;
  QSvgRenderer* _decoration_rendered = nullptr;

  bool _style_show_ports = true;
  bool _style_split_ports = false;
  bool _style_split_adaptive = false;
  bool _style_show_prepost = true;
  bool _initializing = true;

  // Event time (monotonic, milliseconds) of a first click that may become a
  // double click.
  std::optional<quint64> _prev_click_time;

  std::vector<PortWidgets> _ports_widgets;
  std::vector<ConditionWidgetsRow> _pre_widgets;
  std::vector<ConditionWidgetsRow> _post_widgets;
  QCompleter* _completer = nullptr;

  // Finished style sheets by theme name, shared by all node widgets.
  static QMap<QString, QString> embeddedStylesheets;
  QString _previous_theme;
};
