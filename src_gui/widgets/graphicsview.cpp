/*
 * Shows one behavior tree as an editable canvas: a graph model holds the tree, a scene draws it, a
 * view displays the scene, and a banner over the view lists the tree's current errors. Toolbar
 * actions, context menu entries and clipboard commands call the model, and the menu and delete
 * edits then save an undo state. Signals of the model and the scene come back here, to be handled
 * or passed on as requests for a popup, a new subtree or another tab. The constructor builds
 * model, scene, view and banner in that order because the later ones use the earlier ones, and the
 * destructor takes view, scene and model apart in the reverse direction.
 */
#include "widgets/graphicsview.h"

#include <algorithm>
#include <exception>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QCursor>
#include <QDebug>
#include <QEvent>
#include <QFocusEvent>
#include <QGraphicsProxyWidget>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QSettings>
#include <QStringList>

#include <bt_graphics/BtConnectionItem.h>
#include <bt_graphics/BtGraphicsView.h>
#include <bt_graphics/BtNodeItem.h>
#include <bt_graphics/BtSceneBatchGuard.h>
#include <bt_graphics/BtViewStyle.h>

#include "behaviortreegraphmodel.h"
#include "utils/stylesheet.h"
#include "utils/utils.h"
#include "view_context.h"
#include "widgets/drop_graphics_scene.h"
#include "widgets/node_face.h"
#include "widgets/tree_image_export.h"

namespace {

using NodeId = BtGraphics::NodeId;

// The text has no closing period, because updateErrorBanner() puts one between two lines when it
// joins them.
QString ErrorText(TreeError error)
{
  switch (error) {
  case NODE_NOT_CONNECTED:
    return "One or more nodes are not connected";
  case SELF_REFERENCE:
    return "This tree references itself (infinite recursion)";
  case CIRCULAR_DEPENDENCY:
    return "This tree is part of a circular dependency";
  }
  // Reached for a value outside the three cases, which gives an empty line in the banner.
  return {};
}

// Names of the library's models of that type, in code-unit order.
QStringList ModelNamesOfType(const virelle::NodeModelLibrary* library, BT::NodeType type)
{
  QStringList names;
  if (library) {
    for (const auto& [name, model] : *library) {
      if (model->type == type) {
        names.append(QString::fromStdString(name));
      }
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

QAction* MakeAction(QWidget* parent, const QString& text, const char* icon = nullptr)
{
  auto* action = new QAction(text, parent);
  if (icon) {
    action->setIcon(QIcon(icon));
  }
  return action;
}

// Shows the menu at the pointer; the menu goes when it closes, unless its
// parent took it with it meanwhile.
void ExecMenu(std::unique_ptr<QMenu> menu)
{
  if (!menu) {
    return;
  }
  // exec() runs its own event loop, in which the view that is the menu's parent may be destroyed
  // and delete the menu. The guarded pointer is then null, and the unique pointer has to let go of
  // the menu without deleting it a second time.
  QPointer<QMenu> alive(menu.get());
  menu->exec(QCursor::pos());
  if (!alive) {
    (void)menu.release();
  }
}

}  // namespace

GraphicsWidget::GraphicsWidget(ProjectData* instances, ViewContext* viewController, QWidget* parent)
  : QWidget(parent)
{
  _graphModel = new BehaviorTreeInstanceGraphModel(instances, viewController, &_canvas);
  _scene = new DropGraphicsScene(_graphModel, nullptr);
  _graphModel->setScene(_scene);
  _view = new BtGraphics::BtGraphicsView(_scene, this);
  _view->setObjectName("graphicsView");
  // Routes the view's hide, show and focus events through eventFilter().
  _view->installEventFilter(this);

  connect(this, &GraphicsWidget::insertNodeRequested, this, &GraphicsWidget::onInsertNodeRequested);
  createActions();

  _view->setMinimumSize(200, 200);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(_view);

  // A child of this widget that is not put in the layout, so it floats over the view instead of
  // taking space from it. placeErrorBanner() therefore has to size and place it by hand.
  _error_label = new QLabel("one or more nodes are not connected", this);
  _error_label->setObjectName("errorBanner");
  _error_label->setAlignment(Qt::AlignCenter);
  applyBannerStyle();
  // Hidden until the first error, which also makes errorText() empty although the label already
  // has a text.
  _error_label->hide();

  // Comes last because the connected handlers use the banner, the view and the scene.
  connectModelAndScene();
}

GraphicsWidget::~GraphicsWidget()
{
  // the view must not outlive its scene, and the scene's items and widgets
  // go before the model that refers to them
  delete _view;
  // The scene was created without a parent, so nothing else in this class would delete it. The
  // view is a child of this widget, and deleting it first takes it off the child list, so the base
  // destructor does not meet it again.
  delete _scene;
  delete _graphModel;
}

// The model's flags are read once, here in the constructor's course: flags that change later
// neither add nor remove an action. The view must exist already, since the actions are added to it
// and the zoom actions call it.
void GraphicsWidget::createActions()
{
  const ModeFlags flags = _graphModel->flags();
  // Bound to the view and its children: with two panes, window-wide keys
  // would be ambiguous and fire in neither.
  auto addToView = [this](QAction* action, Qt::ShortcutContext context = Qt::WidgetWithChildrenShortcut) {
    action->setShortcutContext(context);
    _view->addAction(action);
  };

  if (flags.testFlag(UndoRedo)) {
    // The stack's actions keep their texts and states; a click goes through
    // the model, which records an edit still open first.
    QUndoStack* stack = &_graphModel->undoStack();
    _undoAction = stack->createUndoAction(this);
    // The stack connects its action to its own undo(). Without this disconnect one click would
    // undo once through the stack and once more through the model. The redo action below needs the
    // same.
    disconnect(_undoAction, &QAction::triggered, stack, &QUndoStack::undo);
    connect(_undoAction, &QAction::triggered, _graphModel, &BehaviorTreeInstanceGraphModel::undo);
    _undoAction->setShortcuts(QKeySequence::Undo);
    _undoAction->setIcon(QIcon(":/resources/icons_svg/undo.svg"));
    _redoAction = stack->createRedoAction(this);
    disconnect(_redoAction, &QAction::triggered, stack, &QUndoStack::redo);
    connect(_redoAction, &QAction::triggered, _graphModel, &BehaviorTreeInstanceGraphModel::redo);
    // Ctrl+Y too, as the shortcuts dialog says, whatever the platform binds
    QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
    // On platforms where Ctrl+Y is already a standard redo key it must not be listed twice.
    if (!redoKeys.contains(QKeySequence("Ctrl+Y"))) {
      redoKeys << QKeySequence("Ctrl+Y");
    }
    _redoAction->setShortcuts(redoKeys);
    _redoAction->setIcon(QIcon(":/resources/icons_svg/redo.svg"));
  }
  if (flags.testFlag(CopyPaste)) {
    _copyAction = MakeAction(this, "&Copy", ":/resources/icons_svg/copy.svg");
    _copyAction->setShortcuts(QKeySequence::Copy);
    connect(_copyAction, &QAction::triggered, this, &GraphicsWidget::onCopy);
    // Copy, paste and delete use the narrower context: their keys work while the view itself has
    // the focus, not while a child widget of it has.
    addToView(_copyAction, Qt::WidgetShortcut);

    _pasteAction = MakeAction(this, "&Paste", ":/resources/icons_svg/clipboard.svg");
    _pasteAction->setShortcuts(QKeySequence::Paste);
    connect(_pasteAction, &QAction::triggered, this, &GraphicsWidget::onPaste);
    addToView(_pasteAction, Qt::WidgetShortcut);

    _deleteSelectionAction = MakeAction(this, "&Delete", ":/resources/icons_svg/delete_x.svg");
    _deleteSelectionAction->setShortcut(QKeySequence(QKeySequence::Delete));
    connect(_deleteSelectionAction, &QAction::triggered, this, &GraphicsWidget::onDeleteSelection);
    addToView(_deleteSelectionAction, Qt::WidgetShortcut);
  }
  if (flags.testFlag(UndoRedo)) {
    _reorderAction = MakeAction(this, "&Reorder", ":/resources/icons_svg/magic-wand.svg");
    // On this canvas Ctrl+A arranges the nodes; it does not select them all.
    _reorderAction->setShortcut(QKeySequence("Ctrl+A"));
    _reorderAction->setToolTip("Auto-arrange nodes (Ctrl+A)");
    connect(_reorderAction, &QAction::triggered, this, [this] { reorder(true); });
    addToView(_reorderAction);
  }

  _saveImageAction = MakeAction(this, "&Save Image", ":/resources/icons_svg/camera.svg");
  _saveImageAction->setToolTip("Save the current tree as either SVG, PNG or JPG");
  connect(_saveImageAction, &QAction::triggered, this, &GraphicsWidget::saveImage);
  addToView(_saveImageAction);

  _zoomInAction = MakeAction(this, "Zoom In");
  // On many keyboards the plus sign shares a key with the equals sign, so Ctrl+= zooms in without
  // Shift.
  _zoomInAction->setShortcuts({QKeySequence(QKeySequence::ZoomIn), QKeySequence("Ctrl+=")});
  _zoomInAction->setToolTip("Zoom In (Ctrl++)");
  connect(_zoomInAction, &QAction::triggered, _view, &BtGraphics::BtGraphicsView::scaleUp);
  addToView(_zoomInAction);

  _zoomOutAction = MakeAction(this, "Zoom Out");
  _zoomOutAction->setShortcut(QKeySequence(QKeySequence::ZoomOut));
  _zoomOutAction->setToolTip("Zoom Out (Ctrl+-)");
  connect(_zoomOutAction, &QAction::triggered, _view, &BtGraphics::BtGraphicsView::scaleDown);
  addToView(_zoomOutAction);

  _zoomHomeAction = MakeAction(this, "Zoom to Fit");
  _zoomHomeAction->setShortcut(QKeySequence("Ctrl+0"));
  _zoomHomeAction->setToolTip("Zoom to Fit (Ctrl+0)");
  connect(_zoomHomeAction, &QAction::triggered, this, &GraphicsWidget::zoomHome);
  addToView(_zoomHomeAction);
}

void GraphicsWidget::connectModelAndScene()
{
  // The model reports just this one kind of error. The other kinds enter and leave the banner
  // through direct calls of addError() and removeError().
  connect(_graphModel, &BehaviorTreeInstanceGraphModel::treeValidityChanged, this, [this](bool valid) {
    if (valid) {
      removeError(NODE_NOT_CONNECTED);
    } else {
      addError(NODE_NOT_CONNECTED);
    }
  });
  connect(_scene, &BtGraphics::BtGraphicsScene::nodeContextMenu, this, &GraphicsWidget::onNodeContextMenu);
  connect(_scene, &BtGraphics::BtGraphicsScene::connectionContextMenu, this,
          &GraphicsWidget::onConnectionContextMenu);
  connect(_scene, &BtGraphics::BtGraphicsScene::nodeSelected, this, [this](NodeId nodeId) {
    const auto* info = _graphModel->getNodeInfo(nodeId);
    // the focus leaves an editor open on another node
    const NodeFace* face = info ? NodeFace::of(info->face) : nullptr;
    // Without the editor test, selecting a node whose own editor is open would move the focus from
    // that editor to the node item.
    if (info && info->item && !(face && face->editor())) {
      info->item->setFocus(Qt::OtherFocusReason);
    }
  });
  // Queued, so the highlight is cleared after the view has finished handling the mouse press.
  connect(_view, &BtGraphics::BtGraphicsView::voidPressed, _graphModel,
          &BehaviorTreeInstanceGraphModel::clearPortsHighlight, Qt::QueuedConnection);
  connect(_graphModel, &BehaviorTreeInstanceGraphModel::selectNodeRequested, _scene,
          &BtGraphics::BtGraphicsScene::selectNode);
  // The popup needs a screen position, so the scene point goes through the view and its viewport.
  // onInsertNodeRequested() does the reverse conversion.
  connect(_scene, &BtGraphics::BtGraphicsScene::nodeInsertRequested, this,
          [this](QPointF scenePos, NodeId outNodeId) {
            const QPoint global = _view->viewport()->mapToGlobal(_view->mapFromScene(scenePos));
            emit insertNodePopupRequested(loadedTree(), global, outNodeId);
          });
  connect(_graphModel, &BehaviorTreeInstanceGraphModel::openSubtree, this, &GraphicsWidget::openSubtreeRequested);
  connect(_graphModel, &BehaviorTreeInstanceGraphModel::showCompleter, this, &GraphicsWidget::placeCompleter);
}

// Tree syncing and the undo stack are off from the first clearing step until the new tree is in
// place, so that the half-empty states in between are not taken for edits. A new step that touches
// the model belongs between the two pairs of switches.
void GraphicsWidget::loadFromTree(const TreeID& treeId)
{
  _graphModel->setTreeSyncEnabled(false);
  _graphModel->setUndoStackEnabled(false);
  _graphModel->clearScene();
  _graphModel->clearModel();
  _graphModel->initializeTree(treeId);
  _graphModel->setTreeSyncEnabled(true);
  _graphModel->setUndoStackEnabled(true);
}

// The caller gets no result. To learn whether the new identifier was accepted, it has to compare
// loadedTree() with it.
void GraphicsWidget::onTreeIdModified(TreeID newId)
{
  // reached from slots: a refused identifier must not reach the event loop
  try {
    _graphModel->modifyTreeId(newId);
  } catch (const std::exception& error) {
    qWarning() << "The tab keeps its tree identifier:" << error.what();
  }
}

TreeID GraphicsWidget::loadedTree() const
{
  return _graphModel->loadedTree();
}

void GraphicsWidget::zoomHome()
{
  QRectF rect = _scene->itemsBoundingRect();
  // The height grows downwards because the top edge stays, and a low tree is treated as 300 units
  // high so that it is not blown up. A height of 500 becomes 600, while 100 would become 120 and
  // is raised to 300.
  rect.setHeight(std::max(rect.height() * 1.2, 300.0));
  fitRect(rect, 0.9);
}

// Makes the rectangle the scrollable area, fits it into the view and then scales the result, so a
// zoom of 0.9 leaves the rectangle at nine tenths of the fitted size. The scaling has to follow
// fitInView(), which replaces the current transform.
void GraphicsWidget::fitRect(const QRectF& rect, double zoom)
{
  _view->setSceneRect(rect);
  _view->fitInView(rect, Qt::KeepAspectRatio);
  _view->centerOn(rect.center());
  _view->scale(zoom, zoom);
}

void GraphicsWidget::focusOnUID(virelle::UID uid)
{
  const auto nodeId = _graphModel->nodeIdWithUID(uid);
  const auto* info = nodeId ? _graphModel->getNodeInfo(*nodeId) : nullptr;
  if (!info) {
    return;
  }
  const QSizeF size = info->geometry_data.size;
  const QPointF pos = info->geometry_data.pos;
  // Three node sizes each way with the node in the middle. A node of 100 by 40 at (200, 80) gives
  // a rectangle from (100, 40) that is 300 wide and 120 high.
  fitRect(QRectF(pos.x() - size.width(), pos.y() - size.height(), 3 * size.width(), 3 * size.height()), 0.7);
}

// Arranges the nodes below the root and fits the view, with syncing and undo off so that the
// single moves are not recorded one by one. With saveUndo false nothing is recorded, and the
// caller has to save the state itself.
void GraphicsWidget::reorder(bool saveUndo)
{
  _graphModel->setTreeSyncEnabled(false);
  _graphModel->setUndoStackEnabled(false);
  // a tab whose tree failed to load has no root
  if (_graphModel->nodeExists(_graphModel->getRootNodeId())) {
    _graphModel->autoArrangeNodes(_graphModel->getRootNodeId());
  }
  zoomHome();
  _graphModel->setTreeSyncEnabled(true);
  _graphModel->setUndoStackEnabled(true);
  // The state is saved after the undo stack is enabled again, and so contains the final positions.
  if (saveUndo) {
    _graphModel->saveUndoState(REORDER, QVariant());
  }
}

// Puts an edit and the arranging that follows it into one undo step, labelled with the type of the
// edit. The edit must be done before this call.
void GraphicsWidget::reorderAndRecord(UndoType type)
{
  reorder(false);
  _graphModel->saveUndoState(type, QVariant());
}

void GraphicsWidget::setPortsLayout(BtGraphics::PortLayout layout)
{
  // the state before the switch, unless nothing changed since the last step
  _graphModel->saveUndoState(REORDER, QVariant());
  _graphModel->setPortLayout(layout);
  _graphModel->reload(true);
  zoomHome();
  // The new port layout can change the size of the tree, and with it the lowest zoom needed.
  updateZoomRange();
}

void GraphicsWidget::updateZoomRange()
{
  const QRectF items = _scene->itemsBoundingRect();
  // An empty scene has no extent to divide by.
  if (items.width() <= 0 || items.height() <= 0) {
    return;
  }
  double minimum = 0;
  double maximum = 0;
  _view->getScaleRange(minimum, maximum);
  // The scale at which the items fill at most three quarters of the view's width and half its
  // height. A view of 800 by 600 with items of 4000 by 1000 gives the smaller of 0.15 and 0.3, so
  // a minimum of 0.2 would drop to 0.15.
  const double fitting = std::min(_view->width() * 0.75 / items.width(), _view->height() * 0.5 / items.height());
  // only ever lowered, so that a large tree can be seen whole
  if (minimum > fitting) {
    _view->setScaleRange(fitting, maximum);
  }
}

// Just queues the tree until updateSubtrees() runs. A tree queued several times is updated once.
void GraphicsWidget::addSubtreeToUpdate(const TreeID& treeId)
{
  _updateSubTrees.insert(treeId);
}

void GraphicsWidget::updateSubtrees()
{
  // The queue is emptied before the loop, so a tree added during an update waits for the next call
  // and does not change the set being walked.
  const QSet<TreeID> queued = std::exchange(_updateSubTrees, {});
  for (const TreeID& treeId : queued) {
    _graphModel->onSubTreeUpdated(treeId);
  }
}

// ---------------------------------------------------------------------------
// Error banner

void GraphicsWidget::addError(TreeError error)
{
  // The banner is rebuilt when the set really changes; reporting an error that is already present
  // does nothing.
  if (_errors.insert(error).second) {
    updateErrorBanner();
  }
}

void GraphicsWidget::removeError(TreeError error)
{
  if (_errors.erase(error) > 0) {
    updateErrorBanner();
  }
}

QString GraphicsWidget::errorText() const
{
  // isHidden() tells whether the banner itself was hidden. isVisible() would also be false while
  // the whole tab is out of sight, and the errors would seem to be gone.
  return _error_label->isHidden() ? QString() : _error_label->text();
}

void GraphicsWidget::updateErrorBanner()
{
  if (_errors.empty()) {
    _error_label->hide();
    return;
  }
  QStringList lines;
  for (TreeError error : _errors) {
    lines.append(ErrorText(error));
  }
  _error_label->setText(lines.join(".\n"));
  _error_label->show();
  // Placed after the text is set, since the label's size follows from its text.
  placeErrorBanner();
}

void GraphicsWidget::placeErrorBanner()
{
  _error_label->adjustSize();
  _error_label->move(10, 10);
  // Keeps the banner above the view, its sibling, which covers the same area.
  _error_label->raise();
}

void GraphicsWidget::applyBannerStyle()
{
  const bool light = !IsDarkTheme(ThemeSetting());
  const QString background = light ? "rgb(255, 193, 7)" : "rgb(180, 130, 60)";
  const QString text = light ? "rgb(33, 37, 41)" : "white";
  _error_label->setStyleSheet(
      QString("QLabel {  background-color: %1;  color: %2;  padding: 8px 16px;  font-weight: bold;  "
              "border-radius: 4px;}")
          .arg(background, text));
  // Padding and bold type change the size the label needs, and no layout adjusts it.
  _error_label->adjustSize();
}

void GraphicsWidget::resizeEvent(QResizeEvent* event)
{
  QWidget::resizeEvent(event);
  // The lowest zoom depends on the size of the view, so a smaller window may need a lower one.
  updateZoomRange();
  placeErrorBanner();
}

// ---------------------------------------------------------------------------
// Scene, styles and statuses

QGraphicsProxyWidget* GraphicsWidget::addWidgetToScene(QWidget* widget)
{
  QGraphicsProxyWidget* proxy = _scene->addWidget(widget);
  proxy->setZValue(50);
  proxy->hide();
  return proxy;
}

void GraphicsWidget::onStatusChange(const BT::NodeStatusMap& statusMap)
{
  _graphModel->setNodeStatus(statusMap);
}

void GraphicsWidget::onStyleUpdated()
{
  emit _graphModel->styleUpdated();
  _view->setBackgroundBrush(QBrush(BtGraphics::defaultViewStyle().BackgroundColor));
  applyBannerStyle();
}

void GraphicsWidget::placeCompleter(QCompleter* completer, QRect rect)
{
  // Called first because it opens the popup and gives it a position and size of its own. The
  // geometry set at the end replaces these, keeping just the height.
  completer->complete(QRect());
  QAbstractItemView* popup = completer->popup();
  QFont font = popup->font();
  font.setPointSize(14);
  popup->setFont(font);
  const QPoint topLeft = _view->viewport()->mapToGlobal(_view->mapFromScene(rect.topLeft()));
  popup->setGeometry(QRect(topLeft, QSize(rect.width(), popup->height())));
}

void GraphicsWidget::onInsertNodeRequested(const TreeID& treeId, const QString& modelName, QPoint pos,
                                           NodeId outNodeId)
{
  // The request names its tree, and a widget showing another tree ignores it. The position is in
  // screen coordinates.
  if (treeId != loadedTree()) {
    return;
  }
  const QPointF scenePos = _view->mapToScene(_view->viewport()->mapFromGlobal(pos));
  _graphModel->dropNode(modelName, scenePos, outNodeId);
}

// ---------------------------------------------------------------------------
// Menus and edits

std::unique_ptr<QMenu> GraphicsWidget::buildNodeContextMenu(NodeId nodeId)
{
  const auto* info = _graphModel->getNodeInfo(nodeId);
  if (!_graphModel->flags().testFlag(ContextMenuNode) || !info) {
    return nullptr;
  }
  auto menu = std::make_unique<QMenu>(_view);
  menu->setToolTipsVisible(true);

  QMenu* morph = menu->addMenu(QIcon(":/resources/icons_svg/change.svg"), "Morph Into...");
  const auto library = _graphModel->modelLibrary();
  const QString current = QString::fromStdString(info->model()->name);
  for (const QString& name : ModelNamesOfType(library.get(), info->model()->type)) {
    if (name == current) {
      continue;
    }
    // The capture copies the name, which matters because the list it comes from is gone when the
    // entry is clicked.
    connect(morph->addAction(name), &QAction::triggered, this, [this, nodeId, name] {
      // A refused replacement leaves no arranging and no undo step behind.
      if (_graphModel->replaceNodeModel(nodeId, name.toStdString())) {
        reorderAndRecord(EDIT_NODE);
      }
    });
  }

  QAction* remove = menu->addAction(QIcon(":/resources/icons_svg/delete_x.svg"), "Remove");
  connect(remove, &QAction::triggered, this, [this, nodeId] {
    // Unlike the entries that call reorderAndRecord(), this one leaves the other nodes where they
    // are.
    _graphModel->deleteNode(nodeId);
    _graphModel->saveUndoState(REMOVE_SELECTION, QVariant());
  });

  // one parent above and one child below, nothing else
  const bool inChain = _graphModel->allConnectionIds(nodeId).size() == 2 &&
                       _graphModel->connections(nodeId, BtGraphics::PortType::In).size() == 1 &&
                       _graphModel->connections(nodeId, BtGraphics::PortType::Out).size() == 1;
  // A leaf has one connection and a node with a parent and two children has three; in both cases
  // there is no single pair to join, and the entry is left out.
  if (inChain) {
    QAction* keep = menu->addAction(QIcon(":/resources/icons_svg/delete_smart.svg"), "Remove and Connect");
    keep->setToolTip("Remove node but preserve parent-child connection");
    connect(keep, &QAction::triggered, this, [this, nodeId] {
      if (_graphModel->deleteNodeKeepConnection(nodeId)) {
        reorderAndRecord(REMOVE_SELECTION);
      }
    });
  }

  QAction* subtree = menu->addAction(QIcon(":/resources/icons_svg/tree_add.svg"), "Create subtree here");
  connect(subtree, &QAction::triggered, this, [this, nodeId] {
    std::vector<virelle::NodeInstance::Ptr> nodes;
    // Changes nothing here: the collected nodes go out with the signal, and whoever receives it
    // creates the subtree.
    if (_graphModel->getNodeChildren(nodeId, nodes)) {
      emit createSubtreeRequested(nodeId, nodes);
    } else {
      ShowWarning(this, "Error", "The subtree is not valid!", QMessageBox::Ok, QMessageBox::Ok);
    }
  });

  QAction* copy = menu->addAction(QIcon(":/resources/icons_svg/copy.svg"), "&Copy");
  // Copies this node alone, without connections, whatever else is selected.
  connect(copy, &QAction::triggered, this, [this, nodeId] { copyItems({nodeId}, {}); });
  return menu;
}

std::unique_ptr<QMenu> GraphicsWidget::buildConnectionContextMenu(ConnectionId connectionId)
{
  if (!_graphModel->flags().testFlag(ContextMenuNode)) {
    return nullptr;
  }
  auto menu = std::make_unique<QMenu>(_view);
  const auto library = _graphModel->modelLibrary();
  // A node put into a connection needs a parent and a child. Decorators and controls can have
  // children, while leaf types cannot.
  for (BT::NodeType type : {BT::NodeType::DECORATOR, BT::NodeType::CONTROL}) {
    QMenu* submenu = menu->addMenu(QString("Insert %1Node").arg(BT::toStr(type)));
    const QStringList names = ModelNamesOfType(library.get(), type);
    // Without models of this type the submenu stays visible but cannot be opened.
    submenu->setEnabled(!names.isEmpty());
    for (const QString& name : names) {
      connect(submenu->addAction(name), &QAction::triggered, this, [this, connectionId, name] {
        if (_graphModel->insertNodeInConnection(connectionId, name)) {
          reorderAndRecord(ADD_NODE);
        }
      });
    }
  }
  return menu;
}

void GraphicsWidget::onNodeContextMenu(BtGraphics::NodeId nodeId, QPointF /*pos*/)
{
  ExecMenu(buildNodeContextMenu(nodeId));
}

void GraphicsWidget::onConnectionContextMenu(BtGraphics::ConnectionId connectionId, QPointF /*pos*/)
{
  ExecMenu(buildConnectionContextMenu(connectionId));
}

void GraphicsWidget::onDeleteSelection()
{
  const std::vector<NodeId> nodes = _scene->selectedNodeIds();
  // Identifiers are collected before anything is deleted, because the connection items may
  // disappear once the model starts deleting.
  std::vector<ConnectionId> connections;
  for (const auto* item : _scene->selectedConnections()) {
    connections.push_back(item->connectionId());
  }
  if (nodes.empty() && connections.empty()) {
    return;
  }
  {
    // The guard covers all the deletions and ends with this block, before the undo state is saved.
    // Connections go first, while the nodes at their ends still exist.
    BtGraphics::BtSceneBatchGuard batch(_scene);
    for (const ConnectionId& connection : connections) {
      _graphModel->deleteConnection(connection);
    }
    for (NodeId node : nodes) {
      _graphModel->deleteNode(node);
    }
  }
  // One undo step for the whole selection.
  _graphModel->saveUndoState(REMOVE_SELECTION, QVariant());
}

// Opens the insert popup on an empty spot of the canvas. The invalid identifier says that there is
// no node to connect the new one to, in contrast to the request the scene sends.
void GraphicsWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
  const QPoint viewPoint = _view->mapFrom(this, event->position().toPoint());
  if (_view->itemAt(viewPoint)) {
    QWidget::mouseDoubleClickEvent(event);
    return;
  }
  emit insertNodePopupRequested(loadedTree(), mapToGlobal(event->position().toPoint()), BtGraphics::InvalidNodeId);
}

bool GraphicsWidget::eventFilter(QObject* watched, QEvent* event)
{
  if (watched != _view) {
    return QWidget::eventFilter(watched, event);
  }
  switch (event->type()) {
  case QEvent::Hide:
    // Zoom and scene rectangle are kept while the view is hidden, as when its tab is left.
    // Returning true keeps the event from the view's own handler.
    _savedGraphicsViewState = GraphicsViewState{_view->transform(), _view->sceneRect()};
    return true;
  case QEvent::Show:
    if (_savedGraphicsViewState) {
      // the view's own show handling would centre the scene again
      _view->setTransform(_savedGraphicsViewState->transform);
      _view->setSceneRect(_savedGraphicsViewState->sceneRect);
      // Each saved state is used for one show. The first show of all finds none and goes to the
      // view as usual.
      _savedGraphicsViewState.reset();
      return true;
    }
    return false;
  case QEvent::FocusIn:
    // A click into the view asks for the focus; focus set by the keyboard or by code does not, so
    // nodes focused by the program cause no request.
    if (static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason) {
      emit focusRequested();
    }
    return false;
  default:
    return false;
  }
}

// ---------------------------------------------------------------------------
// Clipboard and image

void GraphicsWidget::onCopy()
{
  const std::vector<NodeId> nodes = _scene->selectedNodeIds();
  // Without a selected node the clipboard keeps its content, even if connections are selected.
  if (nodes.empty()) {
    return;
  }
  std::set<ConnectionId> connections;
  for (const auto* item : _scene->selectedConnections()) {
    connections.insert(item->connectionId());
  }
  copyItems(nodes, connections);
}

// Puts two forms on the clipboard: the snapshot of all given nodes, marked with this tree's full
// name, and a plain text that describes the first node only. An empty list or an unknown first
// node leaves the clipboard as it was.
void GraphicsWidget::copyItems(const std::vector<NodeId>& nodes, const std::set<ConnectionId>& connections)
{
  const auto* first = nodes.empty() ? nullptr : _graphModel->getNodeInfo(nodes.front());
  if (!first) {
    return;
  }
  const QJsonObject snapshot = _graphModel->saveNodesAndConnections(nodes, connections, false);
  auto data = NodeClipboard::mimeData(snapshot, loadedTree().toFullName());
  data->setText(NodeClipboard::plainText(*first->instance));
  // The clipboard takes ownership of the data, hence release().
  QApplication::clipboard()->setMimeData(data.release(), QClipboard::Clipboard);
}

void GraphicsWidget::onPaste()
{
  const QPoint pointer = _view->viewport()->mapFromGlobal(QCursor::pos());
  // Stays empty when the pointer is outside the view, for instance when paste was started from a
  // button elsewhere. pasteFrom() then chooses the position by an offset.
  std::optional<QPointF> scenePoint;
  if (_view->viewport()->rect().contains(pointer)) {
    scenePoint = _view->mapToScene(pointer);
  }
  pasteFrom(QApplication::clipboard()->mimeData(QClipboard::Clipboard), scenePoint);
}

void GraphicsWidget::pasteFrom(const QMimeData* data, std::optional<QPointF> scenePoint)
{
  auto snapshot = NodeClipboard::snapshot(data);
  // Clipboard content without a node snapshot is ignored.
  if (!snapshot) {
    return;
  }
  if (scenePoint) {
    _graphModel->pasteNodes(*snapshot, *scenePoint);
  } else {
    // The offset depends on the clipboard data and on the tree pasted into. It is asked for just
    // in this branch, so a paste at the pointer does not touch that bookkeeping.
    _graphModel->pasteNodes(*snapshot, _clipboard.nextPasteOffset(data, loadedTree().toFullName()));
  }
}

void GraphicsWidget::saveImage()
{
  SaveTreeImage(this, *_scene);
}
