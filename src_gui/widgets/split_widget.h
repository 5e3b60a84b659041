#pragma once

#include <functional>
#include <memory>
#include <set>

#include <QList>
#include <QMap>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <virelle/node_instance.h>

#include "utils/definitions.h"

class GraphicsWidget;
class QHBoxLayout;
class QMenu;
class QSplitter;
class QToolButton;
class QVBoxLayout;
class SplitTabWidget;

// The area of every open tree tab: one pane of tabs, or two side by side.
// The current ("main") pane carries the tools bar (Undo, Redo, Split/Merge)
// in its tab-bar corner and the overlay bar (zoom, Save Image and mode buttons) over its
// page. Tree events are routed to the tabs they concern; a tab is closed,
// and its view destroyed, only here.
class SplitWidget : public QWidget
{
  Q_OBJECT
  Q_PROPERTY(bool duplicatesAllowed READ duplicatesAllowed WRITE setDuplicatesAllowed NOTIFY
                 duplicatesAllowedChanged)

public:
  explicit SplitWidget(QWidget* parent = nullptr);
  // Closes every tab without asking; each tree tab still announces treeClosed.
  ~SplitWidget() override;

  SplitTabWidget* mainTabWidget() const { return _tab_widget_current; }
  const QList<SplitTabWidget*>& tabWidgets() const { return _tab_widgets; }
  // The main pane's current page when it is a tree tab, else null.
  GraphicsWidget* currentView() const;
  QList<QWidget*> allWidgets() const;
  // Every tree tab, panes in order, tabs in index order.
  void forEachGraphicWidget(const std::function<void(GraphicsWidget*)>& functor) const;
  // At most one tab per pane (its first of that tree), main pane first.
  QList<GraphicsWidget*> widgetsWithTreeId(const TreeID& treeId) const;
  // Main pane first; within a pane its current tab first.
  QList<GraphicsWidget*> widgetsWithUID(virelle::UID uid) const;
  // The trees of the tabs using the model; the short names of those whose
  // tree is not valid go to `invalidWidgets` when given.
  QList<TreeID> widgetsWithModel(const QString& editedModelName, QStringList* invalidWidgets) const;

  // Selects an open tab of the tree; false when there is none to select.
  bool showTree(const TreeID& treeId);
  // Loads the tree into the new tab and appends it to the main pane.
  void addTreeToMain(GraphicsWidget* graphicsWidget, const TreeID& treeId);

  // Tree events
  void onTreeRemoved(const TreeID& treeId);
  void onTreeMoved(const TreeID& oldId, const TreeID& newId);
  void onTreeRenamed(const QString& oldName, const QString& newName, const std::set<QString>& exceptionFiles);
  void onTreeLoaded(const TreeID& treeId);
  void onFileLoaded(const QString& filepath, const QStringList& treeNames);
  void onProjectLoaded(const QStringList& fileNames);
  // Closes every tab of every pane without asking.
  void clear();
  // Tree names as titles, "file/tree" where two tabs show trees of one name.
  void onTabsChanged();

  void addButtonToOverlay(QToolButton* button);
  void updateOverlayIconsForTheme(bool isDarkTheme);

  bool duplicatesAllowed() const { return _duplicates_allowed; }
  void setDuplicatesAllowed(bool allowed);

  // The tab-bar menu of a pane for a click at `pos` (tab-bar coordinates),
  // without showing it.
  std::unique_ptr<QMenu> buildTabMenu(SplitTabWidget* tabWidget, const QPoint& pos);
  // Closes the tab as its close button does (asking for an invalid tree
  // unless forced).
  void closeTab(SplitTabWidget* tabWidget, int tabIndex, bool forceCloseTabs);

  QToolButton* undoButton() const;
  QToolButton* redoButton() const;
  QToolButton* splitButton() const;
  QToolButton* zoomButton() const;
  QToolButton* saveImageButton() const;
  QWidget* toolsBar() const { return _tools_widget; }
  QWidget* overlayBar() const { return _view_overlay_widget; }

public slots:
  void onCurrentChanged();
  void onCustomMenu(SplitTabWidget* tabWidget, const QPoint& pos);
  void onMergeRequested(SplitTabWidget* tabWidget);
  void onSplitRequested(SplitTabWidget* tabWidget, int mode, int tabIndex);

signals:
  void duplicatesAllowedChanged();
  void treeShowRequested(TreeID treeID);
  // Before the tab goes; carries its loaded tree.
  void treeClosed(TreeID treeID);
  void resetZoomRequested();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  struct ToolsForm;
  struct OverlayForm;

  SplitTabWidget* createTabWidget();
  void setMainTabWidget(SplitTabWidget* tabWidget);
  QMap<SplitTabWidget*, int> findTabIndex(const TreeID& treeId) const;
  static int findTabIndex(SplitTabWidget* tabWidget, const TreeID& treeId);
  static GraphicsWidget* widgetWithTreeId(SplitTabWidget* tabWidget, const TreeID& treeId);
  // The panes, the main pane first.
  QList<SplitTabWidget*> panesMainFirst() const;
  int addTab(SplitTabWidget* tab, int index, QWidget* widget, const QString& text, bool overwriteDupliate);
  void onTabClosed(SplitTabWidget* tab, int tabIndex, bool forceCloseTabs);
  // Every tab of the pane, last first, without asking.
  void closeAllTabs(SplitTabWidget* tabWidget);
  void updateToolTip(SplitTabWidget* tabWidget, int index, const TreeID& treeId);
  void setOverlayIcon(QToolButton* button, bool isDarkTheme);
  // A tab that came up catches up on the subtree changes and search it missed.
  static void refreshView(GraphicsWidget* view);
  // Loads once the view's graph model is not in the middle of a load.
  static void reloadView(GraphicsWidget* view, const TreeID& treeId);

  std::unique_ptr<ToolsForm> _tools_widget_ui;
  std::unique_ptr<OverlayForm> _view_overlay_widget_ui;
  QWidget* _tools_widget = nullptr;
  QWidget* _view_overlay_widget = nullptr;
  SplitTabWidget* _tab_widget_current = nullptr;
  QList<SplitTabWidget*> _tab_widgets;
  bool _duplicates_allowed = false;
  QVBoxLayout* _main_layout = nullptr;
  QSplitter* _splitter = nullptr;
};
