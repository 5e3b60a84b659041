#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <bt_graphics/BtNodeStyle.h>
#include <bt_graphics/BtTypes.h>
#include <virelle/bt_types.h>
#include <virelle/expected.h>
#include <virelle/node_instance.h>
#include <virelle/node_model.h>
#include <virelle/tree_hierarchy.h>

#include "utils/definitions.h"
#include "view_context.h"
#include "widgets/tree_error.h"

class DataController;
class GraphicsWidget;
class QGraphicsProxyWidget;
class QToolButton;
class QWidget;
class SplitWidget;

// A mode's per-tree adjustment of node styles, called just before a node
// item of that tree takes its style. Never deleted through this interface.
class TreeModelBusiness
{
public:
  virtual void updateNodeStyle(BtGraphics::NodeId nodeId, virelle::UID uid, BtGraphics::BtNodeStyle& style) = 0;

protected:
  ~TreeModelBusiness() = default;
};

// The hub between the modes, the data controller and the tree views. Owns
// the split view of tree tabs (through the widget tree) and keeps no list of
// views: every question about views goes to the split view. Also holds what
// every view reads: the port layout, the mode flags, the current search and
// the per-tree styling objects (not owned).
class ViewController : public QObject, public ViewContext
{
  Q_OBJECT

public:
  using NodeId = BtGraphics::NodeId;

  // `parent` is the main window: parent of the split view, of new tabs
  // until the split view takes them, and of dialogs.
  ViewController(DataController* dataController, QWidget* parent);
  ~ViewController() override;

  // Applies the stored port layout ("Virelle2::PortLayout").
  void init();
  // The split view, for the main window's central area.
  QWidget* graphicViews() const;
  void addButtonToOverlay(QToolButton* button);
  // What the main window shows: the mode's welcome page, or the tree tabs.
  void showWelcomePage() { emit welcomePageVisibilityChanged(true); }
  void showTreeTabs() { emit welcomePageVisibilityChanged(false); }

  void setModeFlags(ModeFlags flags);
  const ModeFlags& modeFlags() const override;

  // Port layout of every view

  BtGraphics::PortLayout layout() const { return layout_; }
  // Stores the layout (announcing a change) and has every view lay its
  // graph out again in it, also when it did not change.
  void changeLayout(BtGraphics::PortLayout new_layout);
  void switchLayout();

  // Views

  // The view of the main pane's current tab, or null.
  GraphicsWidget* currentGraphicsWidget() const;
  // Empty when the main pane has no current tree tab.
  TreeID currentTreeId() const;
  // Pane by pane, tab by tab.
  void forEachGraphicsWidget(std::function<void(GraphicsWidget*)> functor) const;
  bool isTreeLoaded(const TreeID& treeId) const;
  // Every tab of the file writes its graph back into the stored tree; the
  // names of the trees whose graph is not valid, and so was not written.
  QStringList writeBackTabsOfFile(const QString& filePath);
  void zoomHomeCurrentView();
  void reorderCurrentView();
  void reorderViews();
  // Closes every tab.
  void clear();

  // The tree of the first view holding that uid (main pane first), else the
  // stored tree that holds it.
  virelle::Expected<TreeID> findTreeContainingNode(unsigned uid) const;
  // The subtree names the open views of that tree reference; empty without one.
  virelle::TreeNameSet getSubtreeReferencesFromGraphModel(const TreeID& treeId) const;

  // Errors, nodes and models

  void addTreeError(const TreeID& treeId, TreeError error);
  void removeTreeError(const TreeID& treeId, TreeError error);
  // Scene position and size of the node; "not found." without one.
  virelle::Expected<QRectF> nodeGeometry(const TreeID& treeId, unsigned uid) const;
  // Embeds the widget, hidden, in the scene of the first view of the tree;
  // null when no view shows it.
  QGraphicsProxyWidget* addWidgetToScene(const TreeID& treeId, QWidget* widget);
  // The trees of the views using the model; the short names of those whose
  // tree is not valid are appended to `invalidWidgets` when given.
  QList<TreeID> widgetsWithModel(const QString& modelName, QList<QString>* invalidWidgets) const;
  void editNodesWithModel(const TreeID& treeId, const QString& editedModelName, virelle::NodeModel::Ptr model);
  // The nodes of every tab named `oldName` take the renamed model, and the
  // history of every tab ends here, as on a tree rename: an older step of a
  // tree that no longer uses the model may still name it.
  void renameNodeModel(const QString& oldName, virelle::NodeModel::Ptr model);
  // Whether the edited model may replace the stored one; with a warning the
  // user confirms in the comparison dialog. Replaces nothing itself.
  virelle::Valid overrideNodeModel(const QString& editedModelName, virelle::NodeModel& model,
                                   const QString& warningMessage);
  // The chosen path, empty when cancelled.
  QString browseFile(const QString& title, const QString& settingsName, const QString& filters,
                     QString* selected_filter);

  // Styling objects and styles

  // The statuses of the running tree: the stored trees take them, then every
  // view restyles the nodes whose status changed.
  void applyStatuses(const BT::NodeStatusMap& statusMap);
  // Replaces the tree's object; null removes it.
  void setTreeBusinessLogics(TreeID treeId, TreeModelBusiness* logics);
  // The hook of the graph models: the tree's styling object, if any, adjusts
  // the style of the node.
  void updateNodeStyle(const TreeID& treeId, NodeId nodeId, virelle::UID uid, BtGraphics::BtNodeStyle& style) override;
  // The data controller's.
  DocumentPrompts& prompts() override;

  SearchResults::Ptr searchResults() const { return _search_results; }

public slots:
  // Selects the tree's tab, or creates one and announces it with treeIsShown.
  void onTreeShowRequested(const TreeID& treeId);
  void onTreeRemoved(const TreeID& treeId);
  void onProjectLoaded(const QStringList& loadedFiles);
  void onTabsChanged();
  void onTreeLoaded(const TreeID& treeId);
  void onFileLoaded(const QString& filepath, const QStringList& treeNames);
  // Views that show `treeId` expanded as a subtree refresh it when visible.
  void onTreeUpdated(TreeID treeId);
  void onTreeMoved(const TreeID& oldId, const TreeID& newId);
  void onTreeRenamed(const QString& oldName, const QString& newName, std::set<QString> filesHavingTree);
  // The node `rootNode` of `treeId`'s first view becomes a SubTree node of
  // `subtreeId`; then both trees are shown, `treeId` in front.
  void onSubtreeCreated(TreeID treeId, unsigned rootNode, TreeID subtreeId);
  // Shows the tree holding the node and centres on it; warns when none does.
  void onFocusOnNodeRequested(unsigned uid);
  // Applies the theme of "Settings::node_editor_theme", from the compiled-in
  // resources or (false, developer builds) from the source folder. A theme
  // that cannot be applied is reported and the previous one stays.
  void updateStyle(bool useResource);
  // A search over every open tree, handed to every view.
  SearchResults::Ptr searchNodes(const SearchData& data);
  // Steps to the next (or previous) result and shows it; -1 without results.
  int64_t nextResults(bool inverse);

signals:
  void settingsUpdated();
  void styleUpdated();
  void statusReady(BT::NodeStatusMap statusMap);
  void treeUpdated(TreeID treeId);
  void treeIsShown(TreeID treeId);
  void treeClosed(TreeID treeId);
  // From showWelcomePage and showTreeTabs.
  void welcomePageVisibilityChanged(bool visible);
  void rightPanelVisiblityChanged(bool visible);
  void layoutChanged(BtGraphics::PortLayout layout);
  void validityChanged(TreeID treeId, bool valid);
  void openFileRequested(QString path);
  void nodeDecorationUpdated(virelle::UID uid, QString iconPath, QString tooltip);
  void nodeInstanceUpdated(TreeID treeId, BtGraphics::NodeId nodeId);
  void nodeConfigRequested(TreeID treeId, BtGraphics::NodeId nodeId, virelle::NodeInstance::Ptr instance,
                           BtGraphics::ClickedArea section, int index);
  void nodeAdded(TreeID treeId, BtGraphics::NodeId nodeId, virelle::NodeInstance::Ptr instance);
  void createSubtreeRequested(TreeID requester, BtGraphics::NodeId rootNode,
                              std::vector<virelle::NodeInstance::Ptr> subtreeNodes);
  void nodePositionUpdatedInTree(TreeID treeId, BtGraphics::NodeId nodeId, virelle::NodeInstance::Ptr instance);
  void nodeDeletedInTree(TreeID treeId, virelle::UID uid, BT::NodeType nodeType);
  void insertNodePopupRequested(TreeID treeId, QPoint pos, BtGraphics::NodeId outNodeId = BtGraphics::InvalidNodeId);
  void insertNodeRequested(TreeID treeId, QString modelName, QPoint pos,
                           BtGraphics::NodeId outNodeId = BtGraphics::InvalidNodeId);

private:
  GraphicsWidget* createView();
  void wireView(GraphicsWidget* view);
  // The views of the tree, at most one per pane, main pane first.
  QList<GraphicsWidget*> viewsOf(const TreeID& treeId) const;
  void onModelUpdated(const QString& name);

  QWidget* _parent_widget;
  DataController* _data_controller;
  QPointer<SplitWidget> _graphic_views;  // may go first with the widget tree
  BtGraphics::PortLayout layout_ = BtGraphics::PortLayout::Horizontal;
  std::map<TreeID, TreeModelBusiness*> _tree_business_logics;
  SearchResults::Ptr _search_results;
  ModeFlags _mode_flags = NoFlags;
};
