/*
 * Shows behavior tree views as tabs in one pane or in two side by side, and keeps one set of tool
 * and overlay buttons that moves to whichever pane is current. Panes only emit requests; the
 * connections made when a pane is created turn them into splits, merges, moves and closes here.
 * Adding or removing a tab ends in a pass that recomputes the labels across both panes. A merge
 * destroys a pane and closing runs outside handlers, so the code looks tabs up again by page
 * pointer instead of trusting an earlier index. The current pane is set in the constructor and
 * must never be null afterwards.
 */
#include "widgets/split_widget.h"

#include <QAction>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QSet>
#include <QSettings>
#include <QSpacerItem>
#include <QSplitter>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "behaviortreegraphmodel.h"
#include "utils/stylesheet.h"
#include "utils/utils.h"
#include "widgets/graphicsview.h"
#include "widgets/split_tab_widget.h"

namespace {

const char* const kOverlayButtonStyle =
    "QToolButton { border: 0px solid;  }\n"
    "QToolButton:hover { border: 1px solid rgb(46, 194, 126); border-radius: 2px; }\n"
    "QToolButton:pressed { border: 2px solid rgb(46, 194, 126); border-radius: 4px; }";

QToolButton* MakeToolButton(QWidget* parent, const char* name, const QString& icon, const QString& toolTip,
                            QSize size)
{
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setMinimumSize(size);
  button->setMaximumSize(size);
  button->setIcon(QIcon(icon));
  button->setToolTip(toolTip);
  return button;
}

// A tool button shows and triggers the action, or hides without one.
void BindAction(QToolButton* button, QAction* action)
{
  if (QAction* previous = button->defaultAction()) {
    button->removeAction(previous);
  }
  if (action) {
    button->setDefaultAction(action);
  }
  button->setVisible(action != nullptr);
}

// The tab's tool tip: the file path, or the file's base name for an untitled
// file that still lives in the resources.
QString TreeToolTip(const TreeID& treeId)
{
  // The base name runs up to the last dot, so ":/a/untitled.v2.xml" gives "untitled.v2".
  return treeId.filePath.startsWith(':') ? QFileInfo(treeId.filePath).completeBaseName() : treeId.filePath;
}

// Finds the pane that holds a page by climbing its parents, since QTabWidget keeps pages in an
// inner stacked widget and the direct parent is not the pane. Gives null for null or for a widget
// outside any pane. The search starts at the parent, so a pane is not its own result.
SplitTabWidget* PaneOf(QWidget* widget)
{
  for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
    if (auto* pane = qobject_cast<SplitTabWidget*>(w)) {
      return pane;
    }
  }
  return nullptr;
}

}  // namespace

// Plain pointers into the tool bar's widget tree. The form passed to setupUi owns the buttons, so
// these are valid only as long as that form lives.
struct SplitWidget::ToolsForm
{
  QHBoxLayout* horizontalLayout = nullptr;
  QToolButton* buttonUndo = nullptr;
  QToolButton* buttonRedo = nullptr;
  QToolButton* buttonSplit = nullptr;

  void setupUi(QWidget* form)
  {
    form->setWindowTitle("Tools Widget");
    form->resize(215, 40);
    form->setMinimumSize(0, 24);
    form->setMaximumSize(16777215, 40);
    horizontalLayout = new QHBoxLayout(form);
    horizontalLayout->setObjectName("horizontalLayout");
    horizontalLayout->setContentsMargins(5, 2, 5, 2);
    // The expanding spacer comes first in the row and takes the spare width, which keeps the
    // buttons at the right end.
    horizontalLayout->addItem(new QSpacerItem(106, 17, QSizePolicy::Expanding, QSizePolicy::Minimum));
    const QSize size(24, 24);
    buttonUndo = MakeToolButton(form, "buttonUndo", ":/resources/icons_svg/caret-left.svg", "Undo", size);
    buttonRedo = MakeToolButton(form, "buttonRedo", ":/resources/icons_svg/caret-right.svg", "Redo", size);
    buttonSplit = MakeToolButton(form, "buttonSplit", ":/resources/icons_svg/splitV.svg", "Split", size);
    horizontalLayout->addWidget(buttonUndo);
    horizontalLayout->addWidget(buttonRedo);
    horizontalLayout->addWidget(buttonSplit);
  }
};

// Pointers into the bar that floats over the current pane, owned by the form as in ToolsForm.
// Further buttons join its layout through addButtonToOverlay.
struct SplitWidget::OverlayForm
{
  QHBoxLayout* horizontalLayout = nullptr;
  QToolButton* buttonZoom = nullptr;
  QToolButton* buttonSaveImage = nullptr;  // the current tab's Save Image action

  void setupUi(QWidget* form)
  {
    form->setWindowTitle("Form");
    form->resize(60, 40);
    form->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    form->setMaximumSize(6666, 40);
    form->setStyleSheet("QWidget{\nbackground-color: transparent;\n}\n");
    horizontalLayout = new QHBoxLayout(form);
    horizontalLayout->setObjectName("horizontalLayout");
    horizontalLayout->setSpacing(0);
    horizontalLayout->setContentsMargins(4, 4, 4, 4);
    buttonZoom = MakeToolButton(form, "buttonZoom", ":/resources/icons_svg/magnifying-glass-green.svg",
                                "Reset Zoom (visualize the entire tree)", QSize(32, 32));
    buttonZoom->setIconSize(QSize(24, 24));
    buttonZoom->setStyleSheet(kOverlayButtonStyle);
    horizontalLayout->addWidget(buttonZoom);
    // No tool tip is given here because BindAction takes it from the current view's action.
    buttonSaveImage = MakeToolButton(form, "buttonSaveImage", ":/resources/icons_svg/camera.svg", QString(),
                                     QSize(32, 32));
    buttonSaveImage->setIconSize(QSize(24, 24));
    buttonSaveImage->setStyleSheet(kOverlayButtonStyle);
    horizontalLayout->addWidget(buttonSaveImage);
  }
};

// ---------------------------------------------------------------------------
// Construction and teardown

SplitWidget::SplitWidget(QWidget* parent)
  : QWidget(parent), _tools_widget_ui(std::make_unique<ToolsForm>()),
    _view_overlay_widget_ui(std::make_unique<OverlayForm>())
{
  _main_layout = new QVBoxLayout(this);
  _main_layout->setObjectName("mainLayout");
  setStyleSheet(":focus { border: none; outline: none;}");

  // Both bars must exist before the first createTabWidget call below, which makes its pane current
  // and so places the bars and shows or hides them.
  _tools_widget = new QWidget();
  _tools_widget_ui->setupUi(_tools_widget);
  _view_overlay_widget = new QWidget();
  _view_overlay_widget_ui->setupUi(_view_overlay_widget);

  connect(_tools_widget_ui->buttonSplit, &QToolButton::clicked, this, [this] {
    // The current pane is read at click time, so one button serves whichever pane holds the bar.
    // While split, both panes refuse a further split and the same click asks for a merge. Mode 0
    // opens an empty second pane and moves no tab.
    SplitTabWidget* pane = _tab_widget_current;
    if (pane->acceptSplit()) {
      emit pane->splitRequested(0, pane->currentIndex());
    } else {
      emit pane->mergeRequested();
    }
  });
  connect(_view_overlay_widget_ui->buttonZoom, &QToolButton::clicked, this, &SplitWidget::resetZoomRequested);

  _main_layout->addWidget(createTabWidget());
}

SplitWidget::~SplitWidget()
{
  // pane signals would re-enter half-destroyed panes (merges, bar updates)
  for (SplitTabWidget* pane : _tab_widgets) {
    pane->blockSignals(true);
  }
  // Iterates over a copy of the list, as clear() does. The forced close asks nothing, and
  // treeClosed still goes out, since only the panes' signals are blocked.
  for (SplitTabWidget* pane : QList(_tab_widgets)) {
    closeAllTabs(pane);
  }
  // The bars are children of the current pane. Deleting them here detaches them from it, so the
  // pane's own destruction later does not delete them again.
  delete _tools_widget;
  delete _view_overlay_widget;
}

// Builds a pane and wires its requests to this widget; the pane is captured in each connection
// that must know the sender. The first pane becomes current at once, while a later one stays in
// the background until setMainTabWidget is called. The caller places the pane in a layout or
// splitter.
SplitTabWidget* SplitWidget::createTabWidget()
{
  auto* pane = new SplitTabWidget(this);
  // carries only the overlay bar; the tab widget places its own parts
  auto* layout = new QVBoxLayout(pane);
  layout->setContentsMargins(0, 40, 10, 0);

  connect(pane->tabBar(), &QTabBar::customContextMenuRequested, this,
          [this, pane](const QPoint& pos) { onCustomMenu(pane, pos); });
  connect(pane, &QTabWidget::tabCloseRequested, this, [this, pane](int index) { onTabClosed(pane, index, false); });
  connect(pane, &QTabWidget::currentChanged, this, [this, pane] {
    // The bars follow only the current pane's tab. A tab change in the other pane refreshes the
    // view it now shows and leaves the button bindings alone.
    if (pane == _tab_widget_current) {
      onCurrentChanged();
    } else if (auto* view = qobject_cast<GraphicsWidget*>(pane->currentWidget())) {
      refreshView(view);  // shown in the other pane
    }
  });
  connect(pane, &SplitTabWidget::mergeRequested, this, [this, pane] { onMergeRequested(pane); });
  connect(pane, &SplitTabWidget::splitRequested, this,
          [this, pane](int mode, int index) { onSplitRequested(pane, mode, index); });
  connect(pane, &SplitTabWidget::moveTabRequested, this,
          [this, pane](SplitTabWidget* source, int sourceIndex, int index) {
            // The index may no longer name a tab, in which case widget() gives null and nothing
            // moves. The moved tab replaces one of the same name in the target pane when
            // duplicates are allowed.
            if (QWidget* page = source->widget(sourceIndex)) {
              addTab(pane, index, page, source->tabText(sourceIndex), true);
            }
          });
  connect(pane, &SplitTabWidget::treeShowRequested, this, [this](SplitTabWidget* self, const TreeID& treeId) {
    // The pane becomes current before the signal goes out, because showTree and addTreeToMain work
    // on the current pane and the tree should open where it was dropped.
    setMainTabWidget(self);
    emit treeShowRequested(treeId);
  });

  _tab_widgets.append(pane);
  pane->installEventFilter(this);
  if (!_tab_widget_current) {
    setMainTabWidget(pane);
  }
  return pane;
}

// ---------------------------------------------------------------------------
// The current pane and its bars

void SplitWidget::setMainTabWidget(SplitTabWidget* tabWidget)
{
  if (_tab_widget_current) {
    _tab_widget_current->setCornerWidget(nullptr, Qt::TopRightCorner);
    if (QLayout* layout = _tab_widget_current->layout()) {
      while (QLayoutItem* item = layout->takeAt(0)) {
        // Taking an item out of a layout leaves its widget alive. The overlay bar is spared
        // because it is added to the new pane below; other items, such as the spacer, are deleted.
        if (item->widget() && item->widget() != _view_overlay_widget) {
          delete item->widget();
        }
        delete item;
      }
    }
  }
  _tab_widget_current = tabWidget;
  if (auto* layout = qobject_cast<QVBoxLayout*>(tabWidget->layout())) {
    layout->addWidget(_view_overlay_widget, 0, Qt::AlignRight);
    // The stretching spacer under the bar keeps it at the top of the pane.
    layout->addItem(new QSpacerItem(1, 1, QSizePolicy::Minimum, QSizePolicy::MinimumExpanding));
    _view_overlay_widget->setVisible(tabWidget->count() > 0);
  }
  tabWidget->setCornerWidget(_tools_widget, Qt::TopRightCorner);
  onCurrentChanged();
}

// Brings the bars in line with the current tab. An empty pane, or a page that is not a
// GraphicsWidget, hides both bars; otherwise the view is refreshed and its actions are bound to
// the shared buttons.
void SplitWidget::onCurrentChanged()
{
  GraphicsWidget* view = currentView();
  if (!view) {
    _tools_widget->hide();
    _view_overlay_widget->hide();
    return;
  }
  refreshView(view);
  BindAction(_tools_widget_ui->buttonUndo, view->undoAction());
  BindAction(_tools_widget_ui->buttonRedo, view->redoAction());
  BindAction(_view_overlay_widget_ui->buttonSaveImage, view->saveImageAction());
  _tools_widget_ui->buttonSplit->show();
  _tools_widget->show();
  _view_overlay_widget->show();
}

void SplitWidget::refreshView(GraphicsWidget* view)
{
  view->updateSubtrees();
  view->graphModel()->updateSearch();
}

// A left press that reaches a pane with tabs makes it current and gives it focus; an empty pane is
// ignored. The event is then passed on and not consumed, so the pane still handles the press.
bool SplitWidget::eventFilter(QObject* watched, QEvent* event)
{
  if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    auto* pane = qobject_cast<SplitTabWidget*>(watched);
    if (pane && pane->count() > 0) {
      if (pane != _tab_widget_current) {
        setMainTabWidget(pane);
      }
      pane->setFocus(Qt::MouseFocusReason);
    }
  }
  return QWidget::eventFilter(watched, event);
}

QToolButton* SplitWidget::undoButton() const
{
  return _tools_widget_ui->buttonUndo;
}

QToolButton* SplitWidget::redoButton() const
{
  return _tools_widget_ui->buttonRedo;
}

QToolButton* SplitWidget::splitButton() const
{
  return _tools_widget_ui->buttonSplit;
}

QToolButton* SplitWidget::zoomButton() const
{
  return _view_overlay_widget_ui->buttonZoom;
}

QToolButton* SplitWidget::saveImageButton() const
{
  return _view_overlay_widget_ui->buttonSaveImage;
}

// ---------------------------------------------------------------------------
// Queries

GraphicsWidget* SplitWidget::currentView() const
{
  return qobject_cast<GraphicsWidget*>(_tab_widget_current->currentWidget());
}

// Returns a snapshot, so callers may move or relabel tabs while walking it. The pointers are raw,
// so a page must not be deleted while a walk still has it ahead.
QList<QWidget*> SplitWidget::allWidgets() const
{
  QList<QWidget*> widgets;
  for (SplitTabWidget* pane : _tab_widgets) {
    for (int i = 0; i < pane->count(); ++i) {
      widgets.append(pane->widget(i));
    }
  }
  return widgets;
}

void SplitWidget::forEachGraphicWidget(const std::function<void(GraphicsWidget*)>& functor) const
{
  for (QWidget* widget : allWidgets()) {
    if (auto* view = qobject_cast<GraphicsWidget*>(widget)) {
      functor(view);
    }
  }
}

// Lists the current pane first, so lookups built on it prefer what the user is working in.
QList<SplitTabWidget*> SplitWidget::panesMainFirst() const
{
  QList<SplitTabWidget*> panes{_tab_widget_current};
  for (SplitTabWidget* pane : _tab_widgets) {
    if (pane != _tab_widget_current) {
      panes.append(pane);
    }
  }
  return panes;
}

int SplitWidget::findTabIndex(SplitTabWidget* tabWidget, const TreeID& treeId)
{
  for (int i = 0; i < tabWidget->count(); ++i) {
    auto* view = qobject_cast<GraphicsWidget*>(tabWidget->widget(i));
    if (view && view->loadedTree() == treeId) {
      return i;
    }
  }
  return -1;
}

// Holds at most one entry per pane, the first tab with that tree; panes without it are absent.
QMap<SplitTabWidget*, int> SplitWidget::findTabIndex(const TreeID& treeId) const
{
  QMap<SplitTabWidget*, int> found;
  for (SplitTabWidget* pane : _tab_widgets) {
    const int index = findTabIndex(pane, treeId);
    if (index >= 0) {
      found.insert(pane, index);
    }
  }
  return found;
}

GraphicsWidget* SplitWidget::widgetWithTreeId(SplitTabWidget* tabWidget, const TreeID& treeId)
{
  const int index = findTabIndex(tabWidget, treeId);
  return index >= 0 ? qobject_cast<GraphicsWidget*>(tabWidget->widget(index)) : nullptr;
}

QList<GraphicsWidget*> SplitWidget::widgetsWithTreeId(const TreeID& treeId) const
{
  QList<GraphicsWidget*> views;
  for (SplitTabWidget* pane : panesMainFirst()) {
    if (GraphicsWidget* view = widgetWithTreeId(pane, treeId)) {
      views.append(view);
    }
  }
  return views;
}

// Views come back in order of closeness to the user: current pane first, and within a pane its
// current tab before the others. With tab 2 of four current the order is 2, 0, 1, 3. An empty pane
// has current index -1, which yields no widget and is skipped below.
QList<GraphicsWidget*> SplitWidget::widgetsWithUID(virelle::UID uid) const
{
  QList<GraphicsWidget*> views;
  for (SplitTabWidget* pane : panesMainFirst()) {
    QList<int> order{pane->currentIndex()};
    for (int i = 0; i < pane->count(); ++i) {
      if (i != pane->currentIndex()) {
        order.append(i);
      }
    }
    for (int i : order) {
      auto* view = qobject_cast<GraphicsWidget*>(pane->widget(i));
      if (view && view->graphModel()->nodeIdWithUID(uid)) {
        views.append(view);
      }
    }
  }
  return views;
}

// A tree open in both panes is listed twice. The optional list of invalid trees is only appended
// to, so the caller passes it empty for a fresh result.
QList<TreeID> SplitWidget::widgetsWithModel(const QString& editedModelName, QStringList* invalidWidgets) const
{
  QList<TreeID> trees;
  forEachGraphicWidget([&](GraphicsWidget* view) {
    const BehaviorTreeInstanceGraphModel* model = view->graphModel();
    if (!model->hasNodesWithModel(editedModelName)) {
      return;
    }
    trees.append(view->loadedTree());
    if (invalidWidgets && !model->isTreeStateValid()) {
      invalidWidgets->append(view->loadedTree().toShortName());
    }
  });
  return trees;
}

// ---------------------------------------------------------------------------
// Showing and adding trees

bool SplitWidget::showTree(const TreeID& treeId)
{
  const QMap<SplitTabWidget*, int> found = findTabIndex(treeId);
  for (SplitTabWidget* pane : panesMainFirst()) {
    if (!found.contains(pane) || (pane != _tab_widget_current && _duplicates_allowed)) {
      continue;
    }
    pane->setCurrentIndex(found.value(pane));
    if (pane != _tab_widget_current) {
      setMainTabWidget(pane);
    }
    return true;
  }
  return false;
}

void SplitWidget::addTreeToMain(GraphicsWidget* graphicsWidget, const TreeID& treeId)
{
  // The tree must be loaded before the tab is added, because addTab and the relabelling read the
  // loaded tree for the label, the tool tip and the returned index.
  graphicsWidget->loadFromTree(treeId);
  SplitTabWidget* pane = _tab_widget_current;
  pane->setCurrentIndex(addTab(pane, -1, graphicsWidget, treeId.treeName, true));
  // looked up when it fires: the tab may have moved to the other pane
  connect(graphicsWidget, &GraphicsWidget::focusRequested, this, [this, graphicsWidget] {
    SplitTabWidget* holder = PaneOf(graphicsWidget);
    if (holder && holder != _tab_widget_current) {
      setMainTabWidget(holder);
    }
  });
}

// Inserts a page and returns the index where its tree ends up, with -1 as index meaning the end.
// Inserting reparents the page, so a page from another pane leaves that pane. When duplicates are
// allowed, a tab with the same text as the new one is not kept twice in a pane: the flag chooses
// whether the old or the new one goes.
int SplitWidget::addTab(SplitTabWidget* tab, int index, QWidget* widget, const QString& text, bool overwriteDupliate)
{
  int duplicate = -1;
  if (_duplicates_allowed) {
    for (int i = 0; i < tab->count() && duplicate < 0; ++i) {
      if (tab->tabText(i) == text) {
        duplicate = i;
      }
    }
  }
  int result = tab->insertTab(index, widget, text);
  if (duplicate >= 0) {
    // The duplicate was found before the insertion, so its index may have shifted. With tabs A, B,
    // C, inserting another C at 1 gives A, C, B, C: the old one moves from 2 to 3, hence the plus
    // one. Inserted at the end, the old one stays at 2. Without overwriting, the tab just inserted
    // is closed instead.
    int close = index == -1 ? tab->count() - 1 : index;
    if (overwriteDupliate) {
      close = (index != -1 && duplicate >= index) ? duplicate + 1 : duplicate;
    }
    QWidget* page = tab->widget(close);
    tab->removeTab(close);
    // removeTab does not delete the page. Deletion is delayed because the page may be the widget
    // passed in, which is still read below.
    page->deleteLater();
  }
  onTabsChanged();
  if (index == -1) {
    result = tab->count() - 1;
  }
  if (auto* view = qobject_cast<GraphicsWidget*>(widget)) {
    const TreeID treeId = view->loadedTree();
    // Closing a duplicate can shift the new tab or remove it, so the index is looked up by tree.
    // If the new tab was dropped, this finds the one that stayed when it holds the same tree.
    result = findTabIndex(tab, treeId);
    updateToolTip(tab, result, treeId);
  }
  return result;
}

void SplitWidget::updateToolTip(SplitTabWidget* tabWidget, int index, const TreeID& treeId)
{
  if (index >= 0) {
    tabWidget->setTabToolTip(index, TreeToolTip(treeId));
  }
}

// Labels depend on the tabs of both panes, so they are recomputed together. A tree name open once
// stands alone; "Main" from a.xml and from b.xml become "a/Main" and "b/Main". The same tree open
// in both panes also counts twice and gets the prefix.
void SplitWidget::onTabsChanged()
{
  QHash<QString, int> tabsPerName;
  forEachGraphicWidget([&](GraphicsWidget* view) { ++tabsPerName[view->loadedTree().treeName]; });
  for (SplitTabWidget* pane : _tab_widgets) {
    for (int i = 0; i < pane->count(); ++i) {
      auto* view = qobject_cast<GraphicsWidget*>(pane->widget(i));
      if (!view) {
        continue;
      }
      const TreeID treeId = view->loadedTree();
      pane->setTabText(i, tabsPerName.value(treeId.treeName) > 1
                              ? QFileInfo(treeId.filePath).completeBaseName() + "/" + treeId.treeName
                              : treeId.treeName);
    }
  }
}

// ---------------------------------------------------------------------------
// Closing tabs

void SplitWidget::closeTab(SplitTabWidget* tabWidget, int tabIndex, bool forceCloseTabs)
{
  onTabClosed(tabWidget, tabIndex, forceCloseTabs);
}

// Closes one tab and deletes its page. A forced close skips both the question about an invalid
// tree and the write-back of open edits. The dialog, the model calls and the treeClosed handlers
// can all change the tabs, so the page is held in a QPointer and checked after them.
void SplitWidget::onTabClosed(SplitTabWidget* tab, int tabIndex, bool forceCloseTabs)
{
  QPointer<QWidget> page = tab->widget(tabIndex);
  if (!page) {
    tab->removeTab(tabIndex);
    onTabsChanged();
    return;
  }
  if (auto* view = qobject_cast<GraphicsWidget*>(page.data())) {
    // A load running the event loop must not lose its graph model under it;
    // after it, the close is posted, since the model runs its waiting
    // requests itself and must not be deleted among them.
    const bool deferred = view->graphModel()->deferWhileLoading([this, pane = QPointer(tab), page, forceCloseTabs] {
      QMetaObject::invokeMethod(
          this,
          [this, pane, page, forceCloseTabs] {
            // Tabs may have moved or closed while the request waited, so the index is taken afresh
            // from the page. If the pane or page is gone, or the page is no longer in this pane,
            // nothing happens.
            if (pane && page && pane->indexOf(page) >= 0) {
              onTabClosed(pane, pane->indexOf(page), forceCloseTabs);
            }
          },
          Qt::QueuedConnection);
    });
    if (deferred) {
      return;
    }
    if (!forceCloseTabs && !view->graphModel()->isTreeStateValid()) {
      const int previous = tab->currentIndex();
      // Shows the tab in question behind the dialog so that the user sees which tree is meant; the
      // previous tab is restored afterwards.
      tab->setCurrentIndex(tabIndex);
      const auto answer = ShowWarning(
          this, "Closing invalid tree?",
          "The tree is in an invalid state.\nIf you close the tab, all the changes will be lost. Continue?",
          QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
      tab->setCurrentIndex(previous);
      if (answer != QMessageBox::Yes || !page) {
        return;
      }
    }
    // A tab the user closes keeps what is being typed in it: written back
    // before the page goes.
    if (!forceCloseTabs) {
      view->graphModel()->closeEditors();
      view->graphModel()->updateTree();
    }
    emit treeClosed(view->loadedTree());
  }
  if (!page) {
    return;
  }
  // The original index may be stale by now, so the page's present position is used.
  const int index = tab->indexOf(page);
  if (index >= 0) {
    tab->removeTab(index);
  }
  // removeTab only takes the page out of the pane, so it is deleted here, and relabelling follows
  // once it no longer counts.
  delete page;
  onTabsChanged();
}

void SplitWidget::closeAllTabs(SplitTabWidget* tabWidget)
{
  QPointer pane(tabWidget);
  // Goes from the last tab down, so that closing one leaves the lower indices valid. The bound is
  // checked each round because a close can remove more than one tab, and a deferred close leaves
  // its tab in place.
  for (int i = tabWidget->count() - 1; pane && i >= 0; --i) {
    if (i < pane->count()) {
      onTabClosed(pane, i, true);
    }
  }
}

std::unique_ptr<QMenu> SplitWidget::buildTabMenu(SplitTabWidget* tabWidget, const QPoint& pos)
{
  int clicked = -1;
  for (int i = 0; i < tabWidget->count() && clicked < 0; ++i) {
    if (tabWidget->tabBar()->tabRect(i).contains(pos)) {
      clicked = i;
    }
  }
  auto menu = std::make_unique<QMenu>(this);
  QPointer pane(tabWidget);
  // the user's closing: each invalid tree asks, as its close button does
  const auto closeAllBut = [this, pane](int keptIndex) {
    // The index of the kept tab becomes a page pointer before the loop, since indices shift as
    // tabs close. An index of -1 keeps none. A tab whose question is answered with No stays open
    // and the loop goes on to the next.
    QPointer<QWidget> kept = pane && keptIndex >= 0 ? pane->widget(keptIndex) : nullptr;
    for (int i = pane ? pane->count() - 1 : -1; pane && i >= 0; --i) {
      if (i < pane->count() && (!kept || pane->widget(i) != kept)) {
        onTabClosed(pane, i, false);
      }
    }
  };
  connect(menu->addAction("&Close other tabs"), &QAction::triggered, this,
          [closeAllBut, clicked] { closeAllBut(clicked); });
  connect(menu->addAction("&Close all tabs"), &QAction::triggered, this, [closeAllBut] { closeAllBut(-1); });
  return menu;
}

void SplitWidget::onCustomMenu(SplitTabWidget* tabWidget, const QPoint& pos)
{
  // popup() returns at once, so the menu must outlive this function: ownership is released and the
  // menu deletes itself when it closes.
  QMenu* menu = buildTabMenu(tabWidget, pos).release();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(tabWidget->tabBar()->mapToGlobal(pos));
}

// ---------------------------------------------------------------------------
// Split and merge

void SplitWidget::onSplitRequested(SplitTabWidget* tabWidget, int mode, int tabIndex)
{
  if (_tab_widgets.size() > 1) {
    return;
  }
  _splitter = new QSplitter(Qt::Horizontal, this);
  _splitter->setChildrenCollapsible(false);
  _main_layout->addWidget(_splitter);
  SplitTabWidget* pane = createTabWidget();
  if (mode == -1) {
    // Adding a pane to the splitter reparents it, which also takes the old pane out of the main
    // layout. The order of the two calls sets left and right.
    _splitter->addWidget(pane);
    _splitter->addWidget(tabWidget);
  } else {
    _splitter->addWidget(tabWidget);
    _splitter->addWidget(pane);
  }
  if (mode != 0 && tabWidget->widget(tabIndex)) {
    addTab(pane, -1, tabWidget->widget(tabIndex), tabWidget->tabText(tabIndex), true);
  }
  tabWidget->setAcceptSplit(false);
  pane->setAcceptSplit(false);
  _tools_widget_ui->buttonSplit->setIcon(QIcon(":/resources/icons_svg/merge.svg"));
  _tools_widget_ui->buttonSplit->setToolTip("Merge");
  // With a moved tab the new pane becomes current. After mode 0 it is empty and the old pane keeps
  // the bars.
  if (pane->count() > 0) {
    pane->setCurrentIndex(pane->count() - 1);
    setMainTabWidget(pane);
  }
  _splitter->setSizes({100, 100});
}

// Dissolves the given pane into the other one. Clicking the merge button therefore removes the
// current pane and keeps its neighbour.
void SplitWidget::onMergeRequested(SplitTabWidget* tabWidget)
{
  if (_tab_widgets.size() < 2) {
    return;
  }
  // moving the tabs out must not come back here through this pane's signals
  tabWidget->blockSignals(true);
  SplitTabWidget* other = _tab_widgets.first() != tabWidget ? _tab_widgets.first() : _tab_widgets.at(1);
  // Each round takes the first tab, and since addTab reparents its page, the count drops until the
  // pane is empty. Without overwriting, the remaining pane keeps its own tab when the names match,
  // and the incoming page is dropped.
  while (tabWidget->count() > 0) {
    addTab(other, -1, tabWidget->widget(0), tabWidget->tabText(0), false);
  }
  // The remaining pane must leave the splitter before that is deleted, or it would be deleted with
  // it. Changing the parent hides a widget, which is why show() follows further down.
  other->setParent(this);
  other->setAcceptSplit(true);
  _tools_widget_ui->buttonSplit->setIcon(QIcon(":/resources/icons_svg/splitV.svg"));
  _tools_widget_ui->buttonSplit->setToolTip("Split");
  // Moves the bars to the remaining pane while the old one still exists; left behind, they would
  // be destroyed with it.
  setMainTabWidget(other);
  _main_layout->addWidget(other);
  other->show();

  // the request may come from inside the pane's own handlers
  _splitter->deleteLater();
  _splitter = nullptr;
  tabWidget->setParent(nullptr);
  _tab_widgets.removeOne(tabWidget);
  tabWidget->deleteLater();
}

// ---------------------------------------------------------------------------
// Tree events

void SplitWidget::reloadView(GraphicsWidget* view, const TreeID& treeId)
{
  const bool deferred = view->graphModel()->deferWhileLoading([view = QPointer(view), treeId] {
    if (view) {
      view->loadFromTree(treeId);
    }
  });
  if (!deferred) {
    view->loadFromTree(treeId);
  }
}

void SplitWidget::onTreeRemoved(const TreeID& treeId)
{
  // Closing one view can merge panes and run outside handlers, so the views are collected as
  // guarded pointers first and the pane of each is looked up just before it closes.
  QList<QPointer<GraphicsWidget>> views;
  for (GraphicsWidget* view : widgetsWithTreeId(treeId)) {
    views.append(view);
  }
  for (const QPointer<GraphicsWidget>& view : views) {
    SplitTabWidget* pane = view ? PaneOf(view) : nullptr;
    if (pane) {
      onTabClosed(pane, pane->indexOf(view), true);
    }
  }
  onTabsChanged();
}

// Gives open views their new identity without reloading them, so edits in them stay. Labels and
// tool tips follow because both derive from the tree's file and name.
void SplitWidget::onTreeMoved(const TreeID& oldId, const TreeID& newId)
{
  for (auto [pane, index] : findTabIndex(oldId).asKeyValueRange()) {
    if (auto* view = qobject_cast<GraphicsWidget*>(pane->widget(index))) {
      view->onTreeIdModified(newId);
    }
    updateToolTip(pane, index, newId);
  }
  onTabsChanged();
}

void SplitWidget::onTreeRenamed(const QString& oldName, const QString& newName,
                                const std::set<QString>& exceptionFiles)
{
  forEachGraphicWidget([&](GraphicsWidget* view) {
    if (!exceptionFiles.contains(view->loadedTree().filePath)) {
      view->graphModel()->renameSubtreeNodes(oldName.toStdString(), newName.toStdString());
    }
  });
}

void SplitWidget::onTreeLoaded(const TreeID& treeId)
{
  forEachGraphicWidget([&](GraphicsWidget* view) {
    if (view->loadedTree() == treeId) {
      reloadView(view, treeId);
    }
  });
}

void SplitWidget::onFileLoaded(const QString& filepath, const QStringList& treeNames)
{
  // Trees missing from the reloaded file are closed after the walk, since closing deletes pages
  // the walk still has ahead. The set keeps a tree that is open in both panes once; onTreeRemoved
  // closes both of its tabs.
  std::set<TreeID> gone;
  forEachGraphicWidget([&](GraphicsWidget* view) {
    const TreeID treeId = view->loadedTree();
    if (treeId.filePath != filepath) {
      return;
    }
    if (treeNames.contains(treeId.treeName, Qt::CaseSensitive)) {
      reloadView(view, treeId);
    } else {
      gone.insert(treeId);
    }
  });
  for (const TreeID& treeId : gone) {
    onTreeRemoved(treeId);
  }
}

// Closes the trees whose file is not part of the project, collecting them first for the same
// reason as onFileLoaded. Trees from files that remain are not reloaded here.
void SplitWidget::onProjectLoaded(const QStringList& fileNames)
{
  std::set<TreeID> gone;
  forEachGraphicWidget([&](GraphicsWidget* view) {
    if (!fileNames.contains(view->loadedTree().filePath, Qt::CaseSensitive)) {
      gone.insert(view->loadedTree());
    }
  });
  for (const TreeID& treeId : gone) {
    onTreeRemoved(treeId);
  }
}

void SplitWidget::clear()
{
  // an emptied pane merges away; the loop goes on with what remains
  for (SplitTabWidget* pane : QList(_tab_widgets)) {
    closeAllTabs(pane);
  }
}

// ---------------------------------------------------------------------------
// Overlay buttons and theme

void SplitWidget::setOverlayIcon(QToolButton* button, bool isDarkTheme)
{
  const QString dark = button->property("darkIconPath").toString();
  const QString light = button->property("lightIconPath").toString();
  if (!dark.isEmpty()) {
    button->setIcon(QIcon(isDarkTheme || light.isEmpty() ? dark : light));
  }
}

// Inserts at the front, so the button added last stands leftmost: adding A and then B gives B, A,
// zoom, save. The icon path properties must be set before the call for the icon to match the
// theme. The overlay bar becomes the button's parent.
void SplitWidget::addButtonToOverlay(QToolButton* button)
{
  button->setStyleSheet(kOverlayButtonStyle);
  button->setFixedSize(32, 32);
  button->setIconSize(QSize(24, 24));
  setOverlayIcon(button, IsDarkTheme(ThemeSetting()));
  _view_overlay_widget_ui->horizontalLayout->insertWidget(0, button);
}

void SplitWidget::updateOverlayIconsForTheme(bool isDarkTheme)
{
  _view_overlay_widget_ui->buttonZoom->setIcon(QIcon(isDarkTheme ? ":/resources/icons_svg/magnifying-glass-green.svg"
                                                                 : ":/resources/icons_svg/magnifying-glass.svg"));
  QHBoxLayout* layout = _view_overlay_widget_ui->horizontalLayout;
  for (int i = 0; i < layout->count(); ++i) {
    if (auto* button = qobject_cast<QToolButton*>(layout->itemAt(i)->widget())) {
      setOverlayIcon(button, isDarkTheme);
    }
  }
}

// Affects later additions and lookups only; tabs already open stay as they are. Setting the same
// value again emits nothing.
void SplitWidget::setDuplicatesAllowed(bool allowed)
{
  if (_duplicates_allowed != allowed) {
    _duplicates_allowed = allowed;
    emit duplicatesAllowedChanged();
  }
}
