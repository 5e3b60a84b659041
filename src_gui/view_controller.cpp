/*
 * Opens, connects and restyles the tabs that show behaviour trees, and carries signals between
 * them, the data controller and the modes. A new tab is built in a fixed order: createView gives
 * its model the layout and the current search, the split widget loads the tree, treeIsShown goes
 * out, and wireView makes the remaining connections. Later requests name a tree, ask the split
 * widget for the views showing it and act on those. Search results, layout, mode flags and styling
 * pointers are kept here and shared by the tabs. A theme is read and checked before the shared
 * style records are written, and styleUpdated goes last, so that views restyle from the new
 * values.
 */
#include "view_controller.h"

#include <algorithm>
#include <exception>
#include <span>
#include <unordered_set>

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSettings>

#include <bt_graphics/BtConnectionStyle.h>
#include <bt_graphics/BtViewStyle.h>

#include "behaviortreegraphmodel.h"
#include "data_controller.h"
#include "utils/read_file.h"
#include "utils/stylesheet.h"
#include "utils/utils.h"
#include "widgets/graphic_node_widget.h"
#include "widgets/node_face.h"
#include "widgets/graphicsview.h"
#include "widgets/nodemodelcompare_dialog.h"
#include "widgets/split_widget.h"

namespace {

const char* const kResourcePrefix = ":/resources";
const char* const kPortLayoutKey = "Virelle2::PortLayout";

// The style files of the source tree, so that a developer sees edits to them
// without rebuilding; a program away from its sources has none.
QString SourceStylePrefix()
{
  // The macro is joined to the relative path with nothing between them, so it has to be a string
  // literal that ends in a slash. The existence check is made at run time, at each call.
  const QString folder = QStringLiteral(VIRELLE_SOURCE_DIR) + "src_gui/resources/resources";
  return QDir(folder).exists() ? folder : QString();
}

// One row of a table that ties a JSON key to a colour member of a style record. The pointer to
// member lets LoadSection fill records of different types with the same loop.
template <typename Record>
struct ColourKey
{
  const char* key;
  QColor Record::*field;
};

template <typename Record>
struct NumberKey
{
  const char* key;
  double Record::*field;
};

// A member missing from the theme, or one that is not an object, reads as empty.
template <typename Record>
void LoadSection(const QJsonObject& root, const char* section, Record& record,
                 std::span<const ColourKey<Record>> colours, std::span<const NumberKey<Record>> numbers)
{
  // A missing key and a bad value are treated differently below. An absent key leaves the field as
  // it was, while a key that is present always overwrites it.
  const QJsonObject object = root.value(section).toObject();
  for (const auto& [key, field] : colours) {
    if (object.contains(key)) {
      record.*field = ReadThemeColor(object.value(key));
    }
  }
  for (const auto& [key, field] : numbers) {
    if (object.contains(key)) {
      // A value that is present but not a JSON number becomes 0, not the earlier value:
      // "LineWidth": 3 gives 3.0, whereas "LineWidth": "3", a string, gives 0.
      record.*field = object.value(key).toDouble(0);
    }
  }
}

// The canvas records of the theme; keys the theme lacks keep their values.
void LoadBtGraphicsStylesFromJson(const QString& jsonText)
{
  using BtGraphics::BtConnectionStyle;
  using BtGraphics::BtNodeStyle;
  using BtGraphics::BtViewStyle;

  // Text that does not parse yields an empty object, so every section reads as empty and no record
  // changes. updateStyle runs CheckThemeJson on the same text before it comes here.
  const QJsonObject root = QJsonDocument::fromJson(jsonText.toUtf8()).object();
  static const ColourKey<BtViewStyle> viewColours[] = {
      {"BackgroundColor", &BtViewStyle::BackgroundColor},
      {"FineGridColor", &BtViewStyle::FineGridColor},
      {"CoarseGridColor", &BtViewStyle::CoarseGridColor},
  };
  // The record type is spelled out because the compiler cannot deduce it from a plain array passed
  // as a span. The record is taken by reference and written in place, so the new values become the
  // defaults for everything that reads it afterwards.
  LoadSection<BtViewStyle>(root, "GraphicsViewStyle", BtGraphics::defaultViewStyle(), viewColours, {});

  static const ColourKey<BtNodeStyle> nodeColours[] = {
      {"NormalBoundaryColor", &BtNodeStyle::NormalBoundaryColor},
      {"SelectedBoundaryColor", &BtNodeStyle::SelectedBoundaryColor},
      {"GradientColor0", &BtNodeStyle::GradientColor0},
      {"GradientColor1", &BtNodeStyle::GradientColor1},
      {"GradientColor2", &BtNodeStyle::GradientColor2},
      {"GradientColor3", &BtNodeStyle::GradientColor3},
      {"ShadowColor", &BtNodeStyle::ShadowColor},
      {"FontColor", &BtNodeStyle::FontColor},
      {"FontColorFaded", &BtNodeStyle::FontColorFaded},
      {"ConnectionPointColor", &BtNodeStyle::ConnectionPointColor},
      {"FilledConnectionPointColor", &BtNodeStyle::FilledConnectionPointColor},
      {"ErrorColor", &BtNodeStyle::ErrorColor},
      {"WarningColor", &BtNodeStyle::WarningColor},
  };
  static const NumberKey<BtNodeStyle> nodeNumbers[] = {
      {"PenWidth", &BtNodeStyle::PenWidth},
      {"HoveredPenWidth", &BtNodeStyle::HoveredPenWidth},
      {"ConnectionPointDiameter", &BtNodeStyle::ConnectionPointDiameter},
      {"Opacity", &BtNodeStyle::Opacity},
  };
  LoadSection<BtNodeStyle>(root, "NodeStyle", BtGraphics::defaultNodeStyle(), nodeColours, nodeNumbers);

  static const ColourKey<BtConnectionStyle> connectionColours[] = {
      {"ConstructionColor", &BtConnectionStyle::ConstructionColor},
      {"NormalColor", &BtConnectionStyle::NormalColor},
      {"SelectedColor", &BtConnectionStyle::SelectedColor},
      {"SelectedHaloColor", &BtConnectionStyle::SelectedHaloColor},
      {"HoveredColor", &BtConnectionStyle::HoveredColor},
  };
  static const NumberKey<BtConnectionStyle> connectionNumbers[] = {
      {"LineWidth", &BtConnectionStyle::LineWidth},
      {"ConstructionLineWidth", &BtConnectionStyle::ConstructionLineWidth},
      {"PointDiameter", &BtConnectionStyle::PointDiameter},
  };
  LoadSection<BtConnectionStyle>(root, "ConnectionStyle", BtGraphics::defaultConnectionStyle(), connectionColours,
                                 connectionNumbers);
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and set-up

ViewController::ViewController(DataController* dataController, QWidget* parent)
  : QObject(parent), _parent_widget(parent), _data_controller(dataController),
    _graphic_views(new SplitWidget(parent))
{
  // a tree dragged in from outside names a tree that may not exist
  connect(_graphic_views, &SplitWidget::treeShowRequested, this, [this](const TreeID& treeId) {
    // Only this request is checked against the data controller first. onTreeShowRequested itself
    // creates a tab for whatever id it is given, so an unknown id must be stopped here.
    if (_data_controller->findTree(treeId, true)) {
      onTreeShowRequested(treeId);
    } else {
      qWarning() << "Dropped tree not found:" << treeId.toFullName();
    }
  });
  // Relayed signal to signal, so a listener hears of a closed tab also when clear() closes them
  // all. The destructor has to cut this relay before it closes the tabs.
  connect(_graphic_views, &SplitWidget::treeClosed, this, &ViewController::treeClosed);
  connect(_graphic_views, &SplitWidget::resetZoomRequested, this, &ViewController::zoomHomeCurrentView);
  connect(_data_controller, &DataController::treeRemoved, this, &ViewController::onTreeRemoved);
  connect(_data_controller, &DataController::treeMoved, this, &ViewController::onTreeMoved);
  connect(_data_controller, &DataController::projectCleared, this, &ViewController::clear);
  connect(_data_controller, &DataController::modelUpdated, this, &ViewController::onModelUpdated);
}

ViewController::~ViewController()
{
  // The views read this object as long as they live: close them now, while
  // it is whole, and without relaying their treeClosed to half-gone modes.
  if (_graphic_views) {
    // Cuts every connection from the split widget to this object, and has to come before clear(),
    // which would otherwise send treeClosed through the relay. The enclosing test is needed
    // because the QPointer is null once the widget tree has deleted the split widget.
    disconnect(_graphic_views, nullptr, this, nullptr);
    _graphic_views->clear();
  }
  _search_results.reset();
  _tree_business_logics.clear();
}

void ViewController::init()
{
  // Any stored number other than that of Vertical, including a missing or non-numeric setting read
  // as 0, selects Horizontal unless it equals Vertical's own value. changeLayout then writes the
  // chosen value back, so an unknown number does not stay in the settings.
  const int stored = QSettings().value(kPortLayoutKey, 0).toInt();
  changeLayout(stored == static_cast<int>(BtGraphics::PortLayout::Vertical) ? BtGraphics::PortLayout::Vertical
                                                                            : BtGraphics::PortLayout::Horizontal);
}

QWidget* ViewController::graphicViews() const
{
  return _graphic_views;
}

void ViewController::addButtonToOverlay(QToolButton* button)
{
  _graphic_views->addButtonToOverlay(button);
}

void ViewController::setModeFlags(ModeFlags flags)
{
  // Nothing is announced and no view is touched. Code that calls modeFlags() sees the new flags at
  // its next read, also through a reference it already holds, since that refers to this member.
  _mode_flags = flags;
}

const ModeFlags& ViewController::modeFlags() const
{
  return _mode_flags;
}

// ---------------------------------------------------------------------------
// Port layout

void ViewController::changeLayout(BtGraphics::PortLayout new_layout)
{
  if (new_layout != layout_) {
    // Assigned before the signal, so a slot that calls layout() already gets the new value. The
    // views are switched only after the signal, so during it their graphs still have the previous
    // layout.
    layout_ = new_layout;
    emit layoutChanged(new_layout);
  }
  QSettings().setValue(kPortLayoutKey, static_cast<int>(layout_));
  forEachGraphicsWidget([this](GraphicsWidget* view) { view->setPortsLayout(layout_); });
}

void ViewController::switchLayout()
{
  changeLayout(layout_ == BtGraphics::PortLayout::Horizontal ? BtGraphics::PortLayout::Vertical
                                                             : BtGraphics::PortLayout::Horizontal);
}

// ---------------------------------------------------------------------------
// Views

GraphicsWidget* ViewController::currentGraphicsWidget() const
{
  return _graphic_views->currentView();
}

TreeID ViewController::currentTreeId() const
{
  const GraphicsWidget* view = currentGraphicsWidget();
  // A default TreeID stands for "no tab". Callers that must tell the two apart test
  // currentGraphicsWidget(), as searchNodes does.
  return view ? view->loadedTree() : TreeID();
}

void ViewController::forEachGraphicsWidget(std::function<void(GraphicsWidget*)> functor) const
{
  _graphic_views->forEachGraphicWidget(functor);
}

QStringList ViewController::writeBackTabsOfFile(const QString& filePath)
{
  QStringList invalid;
  // Each return below leaves only the lambda, so one invalid tree does not keep the others from
  // being written. A tree open in two panes is visited once for each, and its name can therefore
  // occur twice in the result.
  forEachGraphicsWidget([&](GraphicsWidget* view) {
    BehaviorTreeInstanceGraphModel* model = view->graphModel();
    if (!model || view->loadedTree().filePath != filePath) {
      return;
    }
    // Validity is computed again before it is asked for, so the decision rests on the graph as it
    // is now and not on an earlier check. updateTree is reached only for a valid graph, which
    // keeps a broken one out of the stored tree.
    model->checkValidity();
    if (!model->isTreeStateValid()) {
      invalid << view->loadedTree().treeName;
      return;
    }
    model->updateTree();
  });
  return invalid;
}

bool ViewController::isTreeLoaded(const TreeID& treeId) const
{
  return !viewsOf(treeId).isEmpty();
}

QList<GraphicsWidget*> ViewController::viewsOf(const TreeID& treeId) const
{
  return _graphic_views->widgetsWithTreeId(treeId);
}

void ViewController::zoomHomeCurrentView()
{
  if (GraphicsWidget* view = currentGraphicsWidget()) {
    view->zoomHome();
  }
}

void ViewController::reorderCurrentView()
{
  if (GraphicsWidget* view = currentGraphicsWidget()) {
    view->reorder(true);
  }
}

void ViewController::reorderViews()
{
  forEachGraphicsWidget([](GraphicsWidget* view) { view->reorder(true); });
}

void ViewController::clear()
{
  _graphic_views->clear();
}

virelle::Expected<TreeID> ViewController::findTreeContainingNode(unsigned uid) const
{
  // Open graphs are asked before the stored trees, so a uid present in a tab is found there even
  // where the stored tree differs. When neither has it, the data controller's error is passed on
  // unchanged, and onFocusOnNodeRequested turns that into a warning.
  const QList<GraphicsWidget*> views = _graphic_views->widgetsWithUID(uid);
  if (!views.isEmpty()) {
    return views.first()->loadedTree();
  }
  auto found = _data_controller->getNodeWithUID(uid);
  if (!found) {
    return virelle::Unexpected(found.error());
  }
  return found->first;
}

virelle::TreeNameSet ViewController::getSubtreeReferencesFromGraphModel(const TreeID& treeId) const
{
  virelle::TreeNameSet names;
  for (GraphicsWidget* view : viewsOf(treeId)) {
    names.merge(view->graphModel()->getSubtreeReferences());
  }
  return names;
}

// ---------------------------------------------------------------------------
// Showing trees

GraphicsWidget* ViewController::createView()
{
  auto* view = new GraphicsWidget(&_data_controller->instance(), this, _parent_widget);
  // The connections made in this method exist before the tree is loaded into the view, unlike
  // those of wireView. Move one between the two methods only after checking whether its receiver
  // should hear what happens during the load.
  BehaviorTreeInstanceGraphModel* model = view->graphModel();

  connect(view, &GraphicsWidget::insertNodePopupRequested, this, &ViewController::insertNodePopupRequested);
  connect(this, &ViewController::insertNodeRequested, view, &GraphicsWidget::insertNodeRequested);
  // Set before the split widget loads the tree, so the model already has the common layout when
  // its nodes arrive. Later changes reach it through changeLayout.
  model->setPortLayout(layout_);
  connect(model, &BehaviorTreeInstanceGraphModel::nodeCreated, this, [this, model](NodeId nodeId) {
    // The node information can be missing, in which case no signal goes out. Listeners of
    // nodeAdded can thus rely on the id having been known to the model when it was sent.
    if (const auto* info = model->getNodeInfo(nodeId)) {
      emit nodeAdded(model->loadedTree(), nodeId, info->instance);
    }
  });
  connect(this, &ViewController::nodeDecorationUpdated, model, &BehaviorTreeInstanceGraphModel::setNodeDecorationUID);
  // Hands over the search in force, or null if none has run, so a tab opened between two searches
  // has the same results as those already open. It is the same shared object, so the index that
  // nextResults moves is common to them.
  model->setSearchResults(_search_results);
  return view;
}

// Made after the load, so that what the graph model emits while it loads
// stays inside; a mode learns of the tab from treeIsShown.
void ViewController::wireView(GraphicsWidget* view)
{
  BehaviorTreeInstanceGraphModel* model = view->graphModel();
  connect(this, &ViewController::statusReady, view, &GraphicsWidget::onStatusChange);
  // The lambda captures the view by pointer. That is sound because the view is also the sender:
  // the connection ends when the view is destroyed, so the lambda cannot run later.
  connect(view, &GraphicsWidget::createSubtreeRequested, this,
          [this, view](NodeId rootNode, const std::vector<virelle::NodeInstance::Ptr>& nodes) {
            emit createSubtreeRequested(view->loadedTree(), rootNode, nodes);
          });
  connect(view, &GraphicsWidget::openSubtreeRequested, this, &ViewController::onTreeShowRequested);
  connect(this, &ViewController::styleUpdated, view, &GraphicsWidget::onStyleUpdated);
  // the graph model announces a valid tree while it is destroyed: use only it
  connect(model, &BehaviorTreeInstanceGraphModel::treeValidityChanged, this,
          [this, model](bool valid) { emit validityChanged(model->loadedTree(), valid); });
  connect(model, &BehaviorTreeInstanceGraphModel::treeUpdated, this, &ViewController::treeUpdated);
  connect(model, &BehaviorTreeInstanceGraphModel::nodeModelNeeded, _data_controller,
          &DataController::onNodeModelNeeded);
  connect(model, &BehaviorTreeInstanceGraphModel::nodeConfigRequested, this, &ViewController::nodeConfigRequested);
  // The model is given as context object, not this, because here the sender is the longer-lived
  // side: the connection goes away with the model that the lambda captures. The signal reaches the
  // model of every tab, and the tree id picks out those concerned, which may be two when the tree
  // is open in two panes.
  connect(this, &ViewController::nodeInstanceUpdated, model, [model](const TreeID& treeId, NodeId nodeId) {
    if (treeId == model->loadedTree()) {
      model->onNodeInstanceUpdated(nodeId);
    }
  });
  connect(model, &BehaviorTreeInstanceGraphModel::nodePositionUpdated, this, [this, model](NodeId nodeId) {
    if (const auto* info = model->getNodeInfo(nodeId)) {
      emit nodePositionUpdatedInTree(model->loadedTree(), nodeId, info->instance);
    }
  });
  connect(model, &BehaviorTreeInstanceGraphModel::nodeDeletedWithUID, this,
          [this, model](virelle::UID uid, BT::NodeType type) {
            emit nodeDeletedInTree(model->loadedTree(), uid, type);
          });
}

void ViewController::onTreeShowRequested(const TreeID& treeId)
{
  // A tree that already has a tab is only brought forward: no second view is made, no zoom is
  // changed and treeIsShown is not sent again.
  if (_graphic_views->showTree(treeId)) {
    return;
  }
  GraphicsWidget* view = createView();
  _graphic_views->addTreeToMain(view, treeId);
  // Works on whichever view is current, so it has to follow addTreeToMain, which brings the new
  // tab in.
  zoomHomeCurrentView();
  // Goes out while the view is loaded but not yet wired. A slot may therefore call
  // setTreeBusinessLogics, whose restyling works on the view directly, but a statusReady emitted
  // from such a slot would not reach this tab.
  emit treeIsShown(treeId);
  wireView(view);
}

void ViewController::onFocusOnNodeRequested(unsigned uid)
{
  const auto treeId = findTreeContainingNode(uid);
  if (!treeId) {
    ShowWarning(_parent_widget, "Unexpected behavior",
                QString("A breakpoint with uid: %1 reached!\nNo node with this specific uid found.").arg(uid),
                QMessageBox::Ok, QMessageBox::Ok);
    return;
  }
  onTreeShowRequested(*treeId);
  // Read after the tree has been shown, because showing it may have created the tab or changed
  // which one is current. A pointer taken earlier could belong to another tree.
  if (GraphicsWidget* view = currentGraphicsWidget()) {
    view->focusOnUID(uid);
  }
}

// ---------------------------------------------------------------------------
// Tree events

void ViewController::onTreeRemoved(const TreeID& treeId)
{
  _graphic_views->onTreeRemoved(treeId);
}

void ViewController::onProjectLoaded(const QStringList& loadedFiles)
{
  _graphic_views->onProjectLoaded(loadedFiles);
}

void ViewController::onTabsChanged()
{
  _graphic_views->onTabsChanged();
}

void ViewController::onTreeLoaded(const TreeID& treeId)
{
  _graphic_views->onTreeLoaded(treeId);
}

void ViewController::onFileLoaded(const QString& filepath, const QStringList& treeNames)
{
  _graphic_views->onFileLoaded(filepath, treeNames);
}

void ViewController::onTreeMoved(const TreeID& oldId, const TreeID& newId)
{
  _graphic_views->onTreeMoved(oldId, newId);
}

void ViewController::onTreeRenamed(const QString& oldName, const QString& newName, std::set<QString> filesHavingTree)
{
  _graphic_views->onTreeRenamed(oldName, newName, filesHavingTree);
}

void ViewController::onTreeUpdated(TreeID treeId)
{
  forEachGraphicsWidget([&](GraphicsWidget* view) {
    // The tree's own tabs are left out, since only views that contain it as an expanded subtree
    // have a copy to refresh.
    if (view->loadedTree() == treeId || !view->graphModel()->hasSubTreeExpanded(treeId)) {
      return;
    }
    // The id is noted for hidden views as well, but only a visible one does the work at once.
    // Several changes to a subtree thus cost a hidden tab no rebuilding at the time they happen.
    view->addSubtreeToUpdate(treeId);
    if (view->isVisible()) {
      view->updateSubtrees();
    }
  });
}

void ViewController::onSubtreeCreated(TreeID treeId, unsigned rootNode, TreeID subtreeId)
{
  const QList<GraphicsWidget*> views = viewsOf(treeId);
  // Without a tab for the tree there is no graph to edit and the replacement is skipped, but both
  // trees are still shown. The replacement comes first, while the view found for the tree is
  // certain to be there.
  if (!views.isEmpty()) {
    views.first()->graphModel()->replaceNodeWithSubtree(rootNode, subtreeId.treeName);
  }
  onTreeShowRequested(subtreeId);
  onTreeShowRequested(treeId);
}

// ---------------------------------------------------------------------------
// Errors, nodes and models

void ViewController::addTreeError(const TreeID& treeId, TreeError error)
{
  for (GraphicsWidget* view : viewsOf(treeId)) {
    view->addError(error);
  }
}

void ViewController::removeTreeError(const TreeID& treeId, TreeError error)
{
  for (GraphicsWidget* view : viewsOf(treeId)) {
    view->removeError(error);
  }
}

virelle::Expected<QRectF> ViewController::nodeGeometry(const TreeID& treeId, unsigned uid) const
{
  // Both panes may show the tree, and the first view whose model knows the uid answers. A view
  // without the node is passed over, so the error means that no open view of this tree has it.
  for (GraphicsWidget* view : viewsOf(treeId)) {
    const BehaviorTreeInstanceGraphModel* model = view->graphModel();
    const auto nodeId = model->nodeIdWithUID(uid);
    const auto* info = nodeId ? model->getNodeInfo(*nodeId) : nullptr;
    if (info) {
      return QRectF(info->geometry_data.pos, QSizeF(info->geometry_data.size));
    }
  }
  return virelle::Unexpected("not found.");
}

QGraphicsProxyWidget* ViewController::addWidgetToScene(const TreeID& treeId, QWidget* widget)
{
  const QList<GraphicsWidget*> views = viewsOf(treeId);
  return views.isEmpty() ? nullptr : views.first()->addWidgetToScene(widget);
}

QList<TreeID> ViewController::widgetsWithModel(const QString& modelName, QList<QString>* invalidWidgets) const
{
  return _graphic_views->widgetsWithModel(modelName, invalidWidgets);
}

void ViewController::editNodesWithModel(const TreeID& treeId, const QString& editedModelName,
                                        virelle::NodeModel::Ptr model)
{
  for (GraphicsWidget* view : viewsOf(treeId)) {
    view->graphModel()->editNodesWithModel(editedModelName, model);
  }
}

void ViewController::renameNodeModel(const QString& oldName, virelle::NodeModel::Ptr model)
{
  forEachGraphicsWidget([&](GraphicsWidget* view) { view->graphModel()->editNodesWithModel(oldName, model); });
}

void ViewController::onModelUpdated(const QString& name)
{
  const auto model = _data_controller->findModel(name);
  // A model that is no longer known leaves the nodes as they are. Otherwise the new definition
  // goes to every tab, while the public editNodesWithModel reaches only the tabs of one tree.
  if (!model) {
    return;
  }
  forEachGraphicsWidget([&](GraphicsWidget* view) { view->graphModel()->editNodesWithModel(name, *model); });
}

virelle::Valid ViewController::overrideNodeModel(const QString& editedModelName, virelle::NodeModel& model,
                                                 const QString& warningMessage)
{
  const auto stored = _data_controller->findModel(editedModelName);
  // Two cases are caught: no entry under that name, and an entry that holds a null pointer. Both
  // must be ruled out before the comparison dereferences it.
  if (!stored || !*stored) {
    return virelle::Unexpected(editedModelName.toStdString() + " not found.");
  }
  // Equal models also come back as an error, though nothing is wrong, so a caller has to read a
  // failure as "do not replace" and not as a fault. It is tested before the dialog, so the user is
  // not asked about a change that does nothing.
  if ((*stored)->isSame(model)) {
    return virelle::Unexpected("models are the same.");
  }
  // An empty warning means consent without a question: the method then succeeds at once, and the
  // caller carries out the replacement.
  if (!warningMessage.isEmpty()) {
    NodeModelCompareDialog dialog(**stored, model, _parent_widget);
    dialog.setWarning(warningMessage);
    dialog.setRadioEnabled(false);
    if (dialog.exec() != QDialog::Accepted) {
      return virelle::Unexpected("Rejected by the user.");
    }
  }
  return {};
}

QString ViewController::browseFile(const QString& title, const QString& settingsName, const QString& filters,
                                   QString* selected_filter)
{
  return LoadFileDialog(_parent_widget, title, filters, settingsName, selected_filter);
}

// ---------------------------------------------------------------------------
// Styling objects and the hook

void ViewController::applyStatuses(const BT::NodeStatusMap& statusMap)
{
  // The stored instance takes the statuses before the signal goes out, so a slot that reads the
  // instance finds the new values. Emitting first would let it read those of the previous step.
  _data_controller->instance().onStatusChange(statusMap);
  emit statusReady(statusMap);
}

void ViewController::setTreeBusinessLogics(TreeID treeId, TreeModelBusiness* logics)
{
  if (logics) {
    // Stored before the restyling below, because model->updateNodeStyle comes back through the
    // hook of this class and looks up this entry. The map keeps a bare pointer, so the entry must
    // be removed with null before the object is destroyed.
    _tree_business_logics[treeId] = logics;
    // A tab styles its nodes as it opens, before its mode hands over the
    // styling object: restyled now, a tab opened mid-run shows what one open
    // all along shows, without waiting for the next change of each node.
    for (GraphicsWidget* view : viewsOf(treeId)) {
      BehaviorTreeInstanceGraphModel* model = view->graphModel();
      for (NodeId id : model->allNodeIds()) {
        model->updateNodeStyle(id);
      }
    }
  } else {
    // Nothing is restyled here: nodes keep the look they last took until something else asks for
    // their style again.
    _tree_business_logics.erase(treeId);
  }
}

DocumentPrompts& ViewController::prompts()
{
  return _data_controller->prompts();
}

void ViewController::updateNodeStyle(const TreeID& treeId, NodeId nodeId, virelle::UID uid,
                                     BtGraphics::BtNodeStyle& style)
{
  // Uses find and not the index operator, which would add a null pointer for a tree without a
  // styling object and then call through it. Such a tree simply keeps the style as it was passed
  // in.
  const auto found = _tree_business_logics.find(treeId);
  if (found != _tree_business_logics.end()) {
    found->second->updateNodeStyle(nodeId, uid, style);
  }
}

// ---------------------------------------------------------------------------
// Search

SearchResults::Ptr ViewController::searchNodes(const SearchData& data)
{
  auto results = std::make_shared<SearchResults>();
  results->data = data;
  // Empty text finds nothing, but the empty result still replaces the old one and goes to every
  // view below, which is how a search is cleared.
  if (!data.text.isEmpty()) {
    // The text may match anywhere in the name: "log" becomes "*log*".
    const QString pattern = "*" + QString::fromUtf8(data.text) + "*";
    ProjectData::NodesVector found;
    switch (data.type) {
      case SearchData::InstanceName:
        found = _data_controller->findInstanceByName(pattern);
        break;
      case SearchData::NodeType:
        found = _data_controller->findInstanceByModel(pattern);
        break;
      case SearchData::PortName:
        found = _data_controller->findInstanceByPortName(pattern);
        break;
    }
    for (const auto& instance : found) {
      results->nodes.push_back(instance->uid);
    }
  }
  // Ascending uid order is required by the lower_bound below, and it also fixes the order in which
  // nextResults steps through the nodes.
  std::ranges::stable_sort(results->nodes);

  std::vector<uint32_t>& nodes = results->nodes;
  // A reference to the member, not a copy, so it means the old search only until _search_results
  // is assigned further down. Everything that needs the old focus must stay above that assignment.
  const SearchResults::Ptr& previous = _search_results;
  if (previous && previous->currentIndex >= 0 && previous->currentIndex < std::ssize(previous->nodes)) {
    // keep the focus on the node focused before, or the next one by uid
    const auto next = std::ranges::lower_bound(nodes, previous->nodes[previous->currentIndex]);
    if (next != nodes.end()) {
      results->currentIndex = next - nodes.begin();
    }
  }
  const TreeID current = currentTreeId();
  if (results->currentIndex < 0 && currentGraphicsWidget()) {
    // the first result in the current tree
    std::unordered_set<virelle::UID> in_current;
    if (const auto tree = _data_controller->findTree(current, true)) {
      for (const auto& node : tree->nodes) {
        in_current.insert(node->uid);
      }
    }
    // Picks the lowest matching uid of the current tree: with results 4, 9, 15 and a tree holding
    // 15 and 30, the index becomes 2. If the tree has no match the index stays negative, and
    // nextResults starts from an end of the list.
    const auto first = std::ranges::find_if(nodes, [&](uint32_t uid) { return in_current.contains(uid); });
    if (first != nodes.end()) {
      results->currentIndex = first - nodes.begin();
    }
  }

  _search_results = results;
  forEachGraphicsWidget([&](GraphicsWidget* view) {
    // Every model gets the new results, but only visible views update their display now, so a
    // hidden tab already holds the right search when it is shown.
    view->graphModel()->setSearchResults(results);
    if (view->isVisible()) {
      view->graphModel()->updateSearch();
    }
  });
  return results;
}

int64_t ViewController::nextResults(bool inverse)
{
  if (!_search_results || _search_results->nodes.empty()) {
    return -1;
  }
  const auto count = static_cast<int64_t>(_search_results->nodes.size());
  // A reference, so the step is stored in the shared results and seen by all who hold them.
  int64_t& index = _search_results->currentIndex;
  if (inverse) {
    // Wraps at the start: with three results, 0 goes to 2, and so does -1, the state in which no
    // result has focus.
    index = index - 1 < 0 ? count - 1 : index - 1;
  } else {
    // Wraps at the end: with three results, 2 goes to 0. From -1 it also gives 0, so the first
    // step forward lands on the first result.
    index = (index + 1) % count;
  }
  onFocusOnNodeRequested(_search_results->nodes[index]);
  // Read again through the member, so the answer belongs to whichever search is held after the
  // node has been shown.
  return _search_results->currentIndex;
}

// ---------------------------------------------------------------------------
// Themes

void ViewController::updateStyle(bool useResource)
{
  QString prefix = kResourcePrefix;
  if (!useResource) {
    const QString source = SourceStylePrefix();
    if (source.isEmpty()) {
      qWarning() << "No style files beside the program; the built-in ones are used.";
    } else {
      prefix = source;
    }
  }
  const QString theme = ThemeSetting();
  const QString json = ThemeJsonText(theme, prefix);

  // Everything that can fail goes first, so that a bad theme leaves the
  // previous one wholly in place.
  QString styleSheet;
  // A working copy, so that loadJSON can fail halfway without touching the global style. It is
  // assigned back only once every check has passed.
  TreeNodeStyle nodeStyle = TreeNodeStyle::Global();
  try {
    if (const auto read = ReadWholeFile(prefix + "/stylesheet_light.qss")) {
      styleSheet = ApplyPaletteToStyleSheet(QString::fromUtf8(*read));
    }
    // The text is checked before loadJSON reads it. Errors that come as return values are rethrown
    // as exceptions here, so that they and real exceptions share one exit with one warning.
    if (auto valid = CheckThemeJson(json); !valid) {
      throw std::runtime_error(valid.error());
    }
    nodeStyle.loadJSON(json);
    if (auto valid = NodeWidget::SetThemeStylesheet(theme, json); !valid) {
      throw std::runtime_error(valid.error());
    }
    if (auto valid = NodeFace::SetThemePalette(theme, json); !valid) {
      throw std::runtime_error(valid.error());
    }
  } catch (const std::exception& error) {
    qWarning() << "The theme" << theme << "cannot be applied, the previous one stays:" << error.what();
    return;
  }

  qApp->setStyleSheet(styleSheet);
  LoadBtGraphicsStylesFromJson(json);
  TreeNodeStyle::Global() = nodeStyle;
  _graphic_views->updateOverlayIconsForTheme(IsDarkTheme(theme));
  // Sent last, because each wired view reacts by restyling and must find the style records, the
  // global node style and the application style sheet already replaced.
  emit styleUpdated();
}
