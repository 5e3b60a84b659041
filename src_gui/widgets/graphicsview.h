#pragma once

#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QTransform>
#include <QWidget>

#include <bt_graphics/BtTypes.h>
#include <virelle/bt_types.h>
#include <virelle/node_instance.h>

#include "undocommands.h"
#include "utils/definitions.h"
#include "widgets/node_clipboard.h"
#include "widgets/node_face_canvas.h"
#include "widgets/tree_error.h"

class BehaviorTreeInstanceGraphModel;
class DropGraphicsScene;
class ProjectData;
class QAction;
class QCompleter;
class QGraphicsProxyWidget;
class QLabel;
class QMenu;
class QMimeData;
class ViewContext;

namespace BtGraphics {
class BtGraphicsView;
}

// Where a hidden view was looking, so that showing it again restores it.
struct GraphicsViewState
{
  QTransform transform;
  QRectF sceneRect;
};

// One tree tab: one tree of one open file on a zoomable canvas, with the tool
// actions the mode allows, node and connection menus, copy and paste, and a
// banner with the tree's errors. Owns its graph model, scene and view.
//
// The shortcuts of the actions on the view work only while the focus is in
// the view (copy, paste and delete: on the view itself), never window-wide,
// so that two visible tabs (two panes) never make a key ambiguous: the key
// acts in the tab that has the keyboard focus.
class GraphicsWidget : public QWidget
{
  Q_OBJECT

public:
  using NodeId = BtGraphics::NodeId;
  using ConnectionId = BtGraphics::ConnectionId;

  // The tab reads the controller's mode flags (the actions are chosen once,
  // here) and hands it to its graph model; a ViewController is a ViewContext.
  GraphicsWidget(ProjectData* instances, ViewContext* viewController, QWidget* parent = nullptr);
  ~GraphicsWidget() override;

  // Rebuilds the canvas from the stored tree with write-back and undo
  // recording paused; the undo history starts over. Does not zoom.
  void loadFromTree(const TreeID& treeId);
  // The tree was saved under another path or renamed.
  void onTreeIdModified(TreeID newId);
  TreeID loadedTree() const;

  BehaviorTreeInstanceGraphModel* graphModel() const { return _graphModel; }
  DropGraphicsScene* scene() const { return _scene; }
  BtGraphics::BtGraphicsView* view() const { return _view; }

  // Fits the whole tree, with room below it, into the view.
  void zoomHome();
  // Centres and zooms on the node with that uid; nothing when no node has it.
  void focusOnUID(virelle::UID uid);
  // Arranges the tree automatically and fits it; one "Reorder" step when asked.
  void reorder(bool saveUndo);
  void setPortsLayout(BtGraphics::PortLayout layout);

  // Trees whose expanded copies in this tab need a refresh when it is shown.
  void addSubtreeToUpdate(const TreeID& treeId);
  void updateSubtrees();

  // Null unless the mode had UndoRedo when the tab was made.
  QAction* undoAction() const { return _undoAction; }
  QAction* redoAction() const { return _redoAction; }
  QAction* saveImageAction() const { return _saveImageAction; }

  void addError(TreeError error);
  void removeError(TreeError error);
  const std::set<TreeError>& errors() const { return _errors; }
  // The banner's text as it is shown (empty while hidden).
  QString errorText() const;

  // Hidden, above the nodes; the caller places and shows it.
  QGraphicsProxyWidget* addWidgetToScene(QWidget* widget);

  // The menus without showing them, so that their entries can be checked and
  // triggered; null when the mode has no node menus (or, for a node, when the
  // model does not know it). The menu's parent is the view.
  std::unique_ptr<QMenu> buildNodeContextMenu(NodeId nodeId);
  std::unique_ptr<QMenu> buildConnectionContextMenu(ConnectionId connectionId);

  // Pastes a clipboard entry: at that scene point, or without one shifted by
  // the offset kept for this tree. Nothing without "nodedata".
  void pasteFrom(const QMimeData* data, std::optional<QPointF> scenePoint);

public slots:
  void onNodeContextMenu(BtGraphics::NodeId nodeId, QPointF pos);
  void onConnectionContextMenu(BtGraphics::ConnectionId connectionId, QPointF pos);
  void onStatusChange(const BT::NodeStatusMap& statusMap);
  void onStyleUpdated();
  void onCopy();
  void onPaste();
  void onDeleteSelection();
  void saveImage();

signals:
  void createSubtreeRequested(BtGraphics::NodeId rootNode,
                              const std::vector<virelle::NodeInstance::Ptr>& subtreeNodes);
  void openSubtreeRequested(TreeID treeId);
  // The view took the keyboard focus from a mouse click.
  void focusRequested();
  void insertNodePopupRequested(TreeID treeId, QPoint pos, BtGraphics::NodeId outNodeId = BtGraphics::InvalidNodeId);
  // Every tab receives every request; only the tab of that tree acts on it.
  void insertNodeRequested(TreeID treeId, QString modelName, QPoint pos,
                           BtGraphics::NodeId outNodeId = BtGraphics::InvalidNodeId);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void createActions();
  void connectModelAndScene();
  void onInsertNodeRequested(const TreeID& treeId, const QString& modelName, QPoint pos, NodeId outNodeId);
  void placeCompleter(QCompleter* completer, QRect rect);
  void copyItems(const std::vector<NodeId>& nodes, const std::set<ConnectionId>& connections);
  // After a menu edit: the tree arranged again, the whole edit one step of that kind.
  void reorderAndRecord(UndoType type);
  void updateZoomRange();
  void fitRect(const QRectF& rect, double zoom);
  void updateErrorBanner();
  void placeErrorBanner();
  void applyBannerStyle();

  NodeFaceCanvas _canvas;  // outlives the graph model, deleted first
  BehaviorTreeInstanceGraphModel* _graphModel = nullptr;
  DropGraphicsScene* _scene = nullptr;
  BtGraphics::BtGraphicsView* _view = nullptr;
  QSet<TreeID> _updateSubTrees;
  QAction* _undoAction = nullptr;
  QAction* _redoAction = nullptr;
  QAction* _copyAction = nullptr;
  QAction* _pasteAction = nullptr;
  QAction* _deleteSelectionAction = nullptr;
  QAction* _reorderAction = nullptr;
  QAction* _saveImageAction = nullptr;
  QAction* _zoomInAction = nullptr;
  QAction* _zoomOutAction = nullptr;
  QAction* _zoomHomeAction = nullptr;
  QLabel* _error_label = nullptr;
  std::set<TreeError> _errors;
  NodeClipboard _clipboard;  // the paste offsets per destination tree
  std::optional<GraphicsViewState> _savedGraphicsViewState;
};
