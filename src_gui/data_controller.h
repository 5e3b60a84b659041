#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <tinyxml2.h>

#include <virelle/bt_types.h>
#include <virelle/expected.h>
#include <virelle/node_model.h>
#include <virelle/tree_instance.h>

#include "document_prompts.h"
#include "project_data.h"
#include "utils/definitions.h"

class QWidget;

// One row of the nested tree list of the Monitor and Log Replay modes.
struct TreeWidgetInfo
{
  QString displayName;
  QString treeKey;
  QString parentKey;  // empty for a top-level tree
};

struct TreeHierarchyResult
{
  QString mainTreeKey;
  QList<TreeWidgetInfo> trees;  // parents before their subtrees
};

// The one object through which the modes load, check and store the trees and
// node models of all open files. Its questions go to its prompts; message
// boxes have the widget given to the constructor as parent.
class DataController : public QObject
{
  Q_OBJECT

public:
  using TreesByKey = QMap<QString, virelle::TreeInstance::Ptr>;

  using XmlSource = TreeXmlSource;

  // Without `prompts`, the headless answers; the program hands in its dialogs
  // (DialogPrompts::create).
  explicit DataController(QWidget* parent, std::unique_ptr<DocumentPrompts> prompts = nullptr);

  // Where the document layer's questions go; the Monitor and Log Replay modes
  // ask theirs there too.
  DocumentPrompts& prompts() const { return *_prompts; }

  // Loads the built-in models of the format in force.
  void init();

  // The format version, process-wide

  BT::BTFormat format() const;
  // Only 3 and 4 are accepted. Replaces every model by the built-in models of
  // that version, also when it is the version in force.
  void setFormat(BT::BTFormat newFormat);
  // Whether a file that declares `formatToCheck` (or nothing) may be loaded,
  // possibly after a switch. Relies on formatChangeRequested reaching its
  // receiver directly: the switch has happened (or been refused) when the
  // emit returns.
  bool checkFormat(std::optional<BT::BTFormat> formatToCheck, XmlSource source = XmlSource::File);
  // The same for the text of a file's ARBRX_format attribute (null: none); a
  // text that is no format is refused with a message that quotes it.
  bool checkDeclaredFormat(const char* declared, XmlSource source = XmlSource::File);

  // XML entry: the <root> element, or null after telling the user why

  tinyxml2::XMLElement* parseXMLData(const QByteArray& data, tinyxml2::XMLDocument& doc,
                                     XmlSource source = XmlSource::File);
  tinyxml2::XMLElement* openXMLFile(QString filepath, tinyxml2::XMLDocument& doc);
  // Merges the <TreeNodesModel> of the file; its trees are ignored.
  bool loadModelsOnlyFromFile(QString filepath, bool modelsAreBuiltin);

  // A load of files: while one runs, the models it merges can be taken back,
  // and once its first file's format is settled (a project's is settled
  // before its files load), a switch of the format asked for ends the load
  // instead of clearing the project from inside it. Loads nest; an inner one
  // is taken back alone or kept into the outer one.
  class LoadScope
  {
  public:
    LoadScope(DataController& data, bool formatSettled) : _data(data) { _data.beginLoad(formatSettled); }
    ~LoadScope()
    {
      if (!_kept) {
        _data.rollbackLoad();
      }
    }
    // What the load merged stays.
    void keep()
    {
      _kept = true;
      _data.commitLoad();
    }
    LoadScope(const LoadScope&) = delete;
    LoadScope& operator=(const LoadScope&) = delete;

  private:
    DataController& _data;
    bool _kept = false;
  };
  // The file whose format ended the current load: empty while none did.
  QString loadStoppedBy() const { return _load_stopped_by; }
  // What that file declared (nothing: no format).
  std::optional<BT::BTFormat> loadStoppedFormat() const { return _load_stopped_format; }
  bool isLoadStopped() const { return _load_stopped; }

  // Empties the store and drops the custom models (asking first when
  // `promptForModels`); without prompting the built-in models are reloaded.
  void clear(bool promptForModels);

  ProjectData& instance() { return _instances; }

  // Node models

  // False only when the user cancelled a comparison; then nothing is merged.
  bool loadModelFromXML(tinyxml2::XMLElement* models_element, bool modelsAreBuiltin, bool force);
  bool addModel(virelle::NodeModel::Ptr model);
  bool removeModel(const QString& modelName, QString& type);
  // Built-in models too; one modelRemoved per removed model.
  void removeModels(const QStringList& models);
  void clearModels(bool prompt);
  virelle::Expected<virelle::NodeModel::Ptr> findModel(const QString& modelName) const;
  std::shared_ptr<virelle::NodeModelLibrary> modelLibrary() const;
  ProjectData::NodesUsingModel getNodesUsingModel(const QString& modelName) const;

  // Trees

  // One tree per <BehaviorTree> element into `loadedTrees`, keyed by name or
  // full path; missing models are asked for with the model importer.
  bool getTreesFromXml(const tinyxml2::XMLElement* root_element, TreesByKey& loadedTrees,
                       XmlSource source = XmlSource::File);
  // The trees of a document that is no file of the user's (a log, a monitored
  // process): its node models merged over the custom ones, its trees stored
  // under TreeID(`pathPrefix` + "/" + key, key). Nothing after telling the
  // user why.
  std::optional<TreesByKey> insertTreesFromXml(const QByteArray& xml, const QString& pathPrefix,
                                               XmlSource source = XmlSource::File);
  // The same for a document parsed already (by parseXMLData), so that it is not parsed twice.
  std::optional<TreesByKey> insertTreesFromXml(tinyxml2::XMLElement* root, const QString& pathPrefix,
                                               XmlSource source = XmlSource::File);
  // The id of the tree `key` that insertTreesFromXml stored for `pathPrefix`.
  static TreeID documentTreeId(const QString& pathPrefix, const QString& key);
  void insertTree(const TreeID& treeId, virelle::TreeInstance::Ptr tree);
  void removeTree(TreeID treeId);
  void removeTreesByFilename(const QString& path);
  // Throws std::runtime_error when `oldId` holds nothing.
  virelle::TreeInstance::Ptr moveInstance(const TreeID& oldId, const TreeID& newId);
  virelle::TreeInstance::Ptr findTree(const TreeID& treeId, bool silent) const;
  const ProjectData::TreeInstanceMap& trees() const { return _instances.trees(); }
  // Asked before a tree is created, copied or renamed: the name must pass the
  // model-name check, be new in every loaded file and name no model but the
  // SubTree model of a tree.
  bool isAddingTreePossible(TreeID treeId);
  std::set<QString> filesHavingTree(const QString& treeName) const;
  QStringList getTreenamesByFile(const QString& path) const;
  std::set<QString> getAllPotentialSubtrees() const;

  // Node searches (wildcards, whole text, any case), in tree and node order

  ProjectData::NodesVector findInstanceByPortName(const QString& filter) const;
  ProjectData::NodesVector findInstanceByModel(const QString& filter) const;
  // "tree pattern/node pattern"; without a slash every tree is searched.
  ProjectData::NodesVector findInstanceByName(const QString& path) const;
  // "name::uid", or a path as for findInstanceByName.
  virelle::Expected<ProjectData::NodesVector> findInstanceByUID(const QString& name) const;
  virelle::Expected<std::pair<TreeID, std::string>> getNodeWithUID(unsigned uid) const;
  // "-" for a uid that no node carries. Safe from a worker thread while the
  // GUI thread does not change the trees.
  QString getNodeNameWithUID(unsigned uid) const;
  // The name of a node in the transitions table with full names on: "name::uid"
  // in format 3, "tree name/name" otherwise; empty when no tree holds the uid.
  // Reads the trees, so call it on the GUI thread.
  QString getNodeFullName(unsigned uid) const;

  // The nested list of flattened trees (a main tree and its subtree instances
  // linked by full paths), parents first.
  static TreeHierarchyResult buildTreeHierarchy(const TreesByKey& trees);

public slots:
  // Adds a copy of the model unless its name is taken; announces it either way.
  void onNodeModelNeeded(virelle::NodeModel model);

signals:
  void modelAdded(const QString& name);
  void modelUpdated(const QString& name, const QString& type);
  void modelRemoved(const QString& name, const QString& type);
  void formatChangeRequested(BT::BTFormat format);
  void treeInserted(const TreeID& treeId);
  void treeRemoved(const TreeID& treeId);
  void treeMoved(const TreeID& oldId, const TreeID& newId);
  void projectCleared();
  // A tree of a monitored process is refused: emitted before the message
  // that says its connection was closed, for the connection to be closed.
  void monitoredTreeRefused();

protected:
  QStringList loadedModels() const;
  BT::NodeType modelType(const QString& name) const;

private:
  // One <BehaviorTree>, asking for missing models until it parses; nothing
  // after telling the user why, or when the user cancelled.
  std::optional<virelle::TreeInstance> parseTree(const tinyxml2::XMLElement* element, XmlSource source);
  // A message about a tree XML from `source` that is refused.
  void showRefusal(XmlSource source, const QString& title, const QString& text);
  // The same for an error found in its trees.
  void showTreeError(XmlSource source, const QString& error);
  // Whether the user chose to keep `current`; nothing when cancelled.
  std::optional<bool> askKeepCurrent(const virelle::NodeModel& current, const virelle::NodeModel& incoming);
  ProjectData::NodesVector findNodes(const std::function<bool(const virelle::NodeInstance&)>& accept) const;

  // A running load: the library as the load found it (with each model's
  // built-in mark), and the models it replaced (name, type text of the old
  // one). The trees loaded before take a replacing model only once the
  // outermost load is kept, so that a load taken back leaves their nodes and
  // tabs untouched.
  struct LoadRecord
  {
    std::vector<std::pair<virelle::NodeModel::Ptr, bool>> models;
    std::vector<std::pair<QString, QString>> replaced;
  };
  void beginLoad(bool formatSettled);
  // Forgets the state of the outermost load once it ended.
  void endLoad();
  void commitLoad();
  void rollbackLoad();
  std::vector<std::pair<virelle::NodeModel::Ptr, bool>> currentModels() const;
  // The stored nodes of the model take the library's model of that name.
  void applyReplacedModel(const QString& name, const QString& oldType);

  ProjectData _instances;
  std::vector<LoadRecord> _loads;  // innermost last
  bool _load_format_settled = false;
  bool _load_stopped = false;
  QString _load_stopped_by;
  std::optional<BT::BTFormat> _load_stopped_format;
  std::unique_ptr<DocumentPrompts> _prompts;
  QWidget* _parent_widget;
};
