#pragma once

#include <cstddef>
#include <vector>

#include <QColor>
#include <QFont>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <bt_graphics/BtTypes.h>
#include <virelle/expected.h>
#include <virelle/node_instance.h>

#include "graph_node_face.h"

class QGraphicsItem;
class NodeWidget;
class PortEdit;

namespace BtGraphics {
class BtNodeItem;
}

// What a tree canvas shows inside a node: the pre-condition scripts, a header
// (model icon, model name, comment and decoration icons, instance name), one
// row per port with its value, the SubTree controls (autoremap box, expand
// button) and the post-condition scripts, painted by the node item from the
// node instance and the theme, laid out as the node widget lays them out.
//
// Editing goes through one real widget at a time: a click on a port value
// opens the node widget over the node with that value's editor focused, and
// Tab or Backtab on the focused node opens it on its first or last field; it
// writes back as the widget does and goes away when the focus leaves it or
// on Escape. The autoremap box and the expand button answer a click directly.
// Double clicks ask for the configuration of the part under the pointer.
//
// Settings read (once per style pass, for all nodes): "Settings::ports_show",
// "Settings::multirow_ports", "Settings::multirow_adaptive",
// "Settings::prepost_show", "Settings::node_editor_theme",
// "Settings::validate_ports", "Virelle::format".
class NodeFace : public GraphNodeFace
{
  Q_OBJECT
public:
  // The face becomes a child of the item, which paints it.
  NodeFace(virelle::NodeInstance::Ptr instance, BtGraphics::BtNodeItem* item);
  ~NodeFace() override;

  // The face a tree tab's graph model holds for a node: the tab makes every
  // one a NodeFace. Null stays null.
  static NodeFace* of(GraphNodeFace* face) { return qobject_cast<NodeFace*>(face); }

  // GraphNodeFace
  bool setDecoration(const QString& iconPath, const QString& tooltip) override;
  void expand(bool expanded) override;
  void lock(bool locked) override;
  QJsonObject saveState() const override;
  void loadState(const QJsonObject& state) override;
  int highlightPorts(const QString& text) override;
  void setPortTypeMismatchError(size_t portIndex, const QString& message) override;

  bool isLocked() const { return _locked; }
  bool isSubTree() const;
  // How a port value is painted: lit by the highlight, marked invalid (by its
  // editor's checks or a type mismatch), and the mismatch named.
  bool isPortHighlighted(size_t portIndex) const;
  bool isPortInvalid(size_t portIndex) const;
  QString portTypeMismatchError(size_t portIndex) const;

  // Opens the editor widget over the node, the value editor of that port
  // focused (none for -1), and returns it; an open one is reused.
  NodeWidget* openEditor(int portIndex = -1);
  void closeEditor() override;
  NodeWidget* editor() const;

  // The theme colours of the painted parts ("EmbeddedWidgetStyle" of the
  // theme); kept by theme name as the node widget keeps its style sheets.
  static virelle::Valid SetThemePalette(const QString& theme, const QString& themeJson);
  // Rereads the settings every face paints by; the graph model calls it before a style pass.
  static void ReadSettings();

  // Parts of the content the pointer can hit.
  enum class Part
  {
    None,
    PortValue,
    Autoremap,
    Expand,
    Comment,
    PreConditions,
    PostConditions,
    Ports,
  };
  struct Hit
  {
    Part part = Part::None;
    int index = -1;  // the port row, or the condition attribute's index
  };
  Hit hitAt(QPointF pos) const;
  // Where a port value is painted, in content coordinates; empty when hidden.
  QRect portValueRect(size_t portIndex) const;

  // BtNodeContent
  QSize contentSize() const override { return _layout.size; }
  void paintContent(QPainter* painter, double detail) const override;
  bool pressContent(QPointF pos, Qt::KeyboardModifiers modifiers) override;
  void doubleClickContent(QPointF pos) override;
  // Tab and Backtab open the editor on its first or last field, as they lead
  // into the node widget that takes the focus with its node.
  bool keyPressContent(QKeyEvent* event) override;
  // The comment, the decoration's tip, a port's description or its value's errors.
  QString toolTipAt(QPointF pos) const override;

public slots:
  void onStyleUpdated() override;
  void onInstanceUpdated() override;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  struct PortRow
  {
    QString direction;  // "IN: ", empty for none
    QString name;
    QString value;
    QString placeholder;
    QString shown;  // the value, or the placeholder when it is empty, as its editor shows it
    QRect directionRect;
    QRect nameRect;
    QRect valueRect;
    bool invalid = false;
    bool highlighted = false;
    bool blackboard = false;
  };
  struct ConditionRow
  {
    QString name;  // "_skipIf: "
    QString value;
    int attributeIndex = 0;
    QRect nameRect;
    QRect valueRect;
  };
  struct Layout
  {
    QSize size{0, 0};
    QRect pre, header, ports, subtree, post;
    QRect modelIcon, typeLabel, commentIcon, decorationIcon, nameLabel;
    std::vector<PortRow> portRows;
    std::vector<ConditionRow> preRows, postRows;
    QRect autoremap, expand;
  };

  void relayout();
  void revalidate();
  void paintPortValue(QPainter* painter, const PortRow& row) const;
  void paintConditions(QPainter* painter, const QRect& section, const std::vector<ConditionRow>& rows) const;
  void paintIcon(QPainter* painter, const QString& file, const QColor& color, const QRect& rect) const;
  void paintShapes(QPainter* painter) const;
  bool autoremapChecked() const;
  QString interpretedValue(size_t portIndex) const;
  void onFocusItemChanged(QGraphicsItem* now, QGraphicsItem* old, Qt::FocusReason reason);
  bool isEditorItem(const QGraphicsItem* item) const;
  void repaint();

  virelle::NodeInstance::Ptr _instance;
  BtGraphics::BtNodeItem* _item;
  Layout _layout;
  QString _decorationFile;
  QString _decorationTooltip;
  QString _highlight;
  std::vector<QString> _mismatches;  // by port row
  bool _expanded = false;
  bool _locked = false;

  QPointer<NodeWidget> _editor;
  QPointer<PortEdit> _activeEdit;
  bool _editFinished = true;    // the active value was written back since its last change
};
