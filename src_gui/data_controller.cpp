/*
 * Loads tree XML into a store of trees and node models, `_instances`, and tells listeners by
 * signals what changed. parseXMLData settles the format version, then the XML's models enter the
 * library, then its trees are verified, parsed and inserted; the later steps look models up in
 * that library, so the order matters. init reads the built-in models and comes before any load.
 * Several files can be wrapped in beginLoad and commitLoad or rollbackLoad: `_loads` remembers the
 * earlier library, and replaced models reach the stored nodes when the outermost load is
 * committed.
 */
#include "data_controller.h"

#include <map>

#include <QFile>
#include <QHash>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSet>
#include <QWidget>

#include <virelle/checks.h>
#include <virelle/xml_parsing.h>
#include <virelle/xml_verifier.h>

#include "headless_prompts.h"
#include "utils/read_file.h"
#include "utils/utils.h"

using tinyxml2::XMLElement;

namespace {

const char* kTreeParseErrorTitle = "Error parsing <BehaviorTree>";
// parseTree searches the reader's error for this text to tell a missing model, which the user can
// supply, from other errors. It has to match the reader's wording, or the user is no longer asked
// for the model.
const char* kMissingModelError = "Not found in NodeModelLibrary:";

// Guards values cast from plain integers, which can lie outside the enumerators.
bool IsKnownFormat(BT::BTFormat format)
{
  return format == BT::ARBRX_3 || format == BT::ARBRX_4;
}

QString ToQString(const std::string& text)
{
  return QString::fromStdString(text);
}

using XmlSource = DataController::XmlSource;

// The subject of the messages about a tree XML.
QString XmlSubject(XmlSource source)
{
  return source == XmlSource::File ? "The file" : "The tree sent by the monitored process";
}

// What the user can do about a tree XML that was refused: nothing for a file,
// whose message says it all.
QString XmlAdvice(XmlSource source)
{
  return source == XmlSource::File ? ""
                                   : "\n\nThe connection was closed: connect again once the process sends a tree "
                                     "that can be read.";
}

const char* kUnsupportedFormatTitle = "Unsupported format";

// `declared`: the value as the XML writes it.
QString UnsupportedFormatText(const QString& declared, XmlSource source)
{
  // The three texts go into one arg() call, which fills the places in a single pass: a declared
  // value that itself contains "%3" is shown as written.
  return QString("%1 declares an unsupported format in <root>: ARBRX_format=\"%2\"; it must be 3 or 4.%3")
      .arg(XmlSubject(source), declared, XmlAdvice(source));
}

}  // namespace

// A null `prompts` is replaced by HeadlessPrompts, so the methods below call `_prompts` without a
// check.
DataController::DataController(QWidget* parent, std::unique_ptr<DocumentPrompts> prompts)
  : QObject(parent), _prompts(prompts ? std::move(prompts) : std::make_unique<HeadlessPrompts>()), _parent_widget(parent)
{
  // Registered so that signals carrying a TreeID can also be delivered through queued connections.
  qRegisterMetaType<TreeID>();
}

void DataController::init()
{
  // Setting the format already in force has a purpose: setFormat reads the built-in models in.
  // Listeners that want the modelAdded signals must be connected before.
  setFormat(format());
}

// ---------------------------------------------------------------------------
// The format version

BT::BTFormat DataController::format() const
{
  return virelle::BTFormat;
}

// Empties the whole model library, custom models included, and refills it with the built-in models
// of `newFormat`. An unknown format is refused before anything changes.
void DataController::setFormat(BT::BTFormat newFormat)
{
  if (!IsKnownFormat(newFormat)) {
    qWarning() << "Refused to switch to the unknown format" << static_cast<uint32_t>(newFormat);
    return;
  }
  // The format is a global of the library and is set before the file is read: checkFormat compares
  // the file's declaration with it, and with the old value a file of the new format would bring up
  // the switch question.
  virelle::BTFormat = newFormat;
  removeModels(_instances.allModels());
  // Format 4 reads ":/resources/builtin_nodes_v4.xml". The flag marks the models as built in,
  // which later keeps an unforced load from overriding them.
  loadModelsOnlyFromFile(QString(":/resources/builtin_nodes_v%0.xml").arg(static_cast<uint32_t>(newFormat)),
                         true);
  // A switch at the start of a load cleared everything before it: a load
  // taken back returns to the library of the new format.
  for (LoadRecord& load : _loads) {
    // Each open load, nested ones too, gets the new library as its starting point. The list of
    // replaced models is emptied because those models have just been removed.
    load = {currentModels(), {}};
  }
}

bool DataController::checkDeclaredFormat(const char* declared, XmlSource source)
{
  // An XML without the attribute is not refused: checkFormat treats it like format 3.
  if (!declared) {
    return checkFormat(std::nullopt);
  }
  bool number = false;
  // "four" fails to parse, while "5" parses but is no known format. Both end in the same refusal,
  // which quotes the text as it stands in the XML.
  const int value = QString(declared).toInt(&number);
  if (!number || !IsKnownFormat(static_cast<BT::BTFormat>(value))) {
    showRefusal(source, kUnsupportedFormatTitle, UnsupportedFormatText(ToQString(declared), source));
    return false;
  }
  return checkFormat(static_cast<BT::BTFormat>(value), source);
}

// Returns true when loading may go on, either because the formats agree or because the user chose
// to continue regardless. False means a refusal, a cancel or a stopped load. nullopt stands for an
// XML that declares no format.
bool DataController::checkFormat(std::optional<BT::BTFormat> formatToCheck, XmlSource source)
{
  if (formatToCheck && !IsKnownFormat(*formatToCheck)) {
    showRefusal(source, kUnsupportedFormatTitle,
                UnsupportedFormatText(QString::number(static_cast<uint32_t>(*formatToCheck)), source));
    return false;
  }
  bool refused = false;
  while (true) {
    const BT::BTFormat current = format();
    // With no declared format, format 3 in force passes without a question and format 4 raises
    // one.
    if (formatToCheck == current || (!formatToCheck && current == BT::ARBRX_3)) {
      // Within a load the first accepted file settles the format for the files after it. Outside a
      // load the flag stays false.
      _load_format_settled = !_loads.empty();
      return true;
    }
    switch (_prompts->askSwitchFormat(current, formatToCheck, refused, source)) {
      case DocumentPrompts::FormatAnswer::Continue:
        _load_format_settled = !_loads.empty();
        return true;
      case DocumentPrompts::FormatAnswer::Cancel:
        return false;
      case DocumentPrompts::FormatAnswer::Switch:
        break;
    }
    // The files loaded so far are of the format in force: the load ends.
    if (!_loads.empty() && _load_format_settled) {
      // Switching now would clear the models of the files already accepted. The wish is recorded
      // instead, with the format the file declared, and endLoad resets these fields when the
      // outermost load ends.
      _load_stopped = true;
      _load_stopped_format = formatToCheck;
      return false;
    }
    // A refused switch brings the question back.
    const BT::BTFormat other = current == BT::ARBRX_4 ? BT::ARBRX_3 : BT::ARBRX_4;
    // The switch itself is left to whoever handles the signal. The handler has to act before emit
    // returns, because the next line reads the format to see whether it changed.
    emit formatChangeRequested(other);
    refused = format() != other;
  }
}

// ---------------------------------------------------------------------------
// XML entry

XMLElement* DataController::parseXMLData(const QByteArray& data, tinyxml2::XMLDocument& doc, XmlSource source)
{
  // The source decides how a failure is reported: a file gets a plain warning, while a monitored
  // process also triggers monitoredTreeRefused through showRefusal. The returned element belongs
  // to `doc` and is valid as long as `doc` is.
  const bool file = source == XmlSource::File;
  if (doc.Parse(data.constData()) != tinyxml2::XML_SUCCESS) {
    const QString error = ToQString(virelle::XMLErrorText(doc));
    if (file) {
      ShowWarning(_parent_widget, "Error parsing file", QString("Not a valid XML file:\n%0").arg(error));
    } else {
      showRefusal(source, "Error parsing the monitored tree",
                  QString("%1 is not valid XML:\n%2%3").arg(XmlSubject(source), error, XmlAdvice(source)));
    }
    return nullptr;
  }
  XMLElement* root = doc.FirstChildElement("root");
  if (!root) {
    if (file) {
      ShowWarning(_parent_widget, "Missing tag <root>",
                  "The file does not contain the header <root>.\nIs this a Behavior Tree file?",
                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    } else {
      showRefusal(source, "Missing tag <root>",
                  QString("%1 does not contain the header <root>.%2").arg(XmlSubject(source), XmlAdvice(source)));
    }
    return nullptr;
  }
  return checkDeclaredFormat(root->Attribute("ARBRX_format"), source) ? root : nullptr;
}

XMLElement* DataController::openXMLFile(QString filepath, tinyxml2::XMLDocument& doc)
{
  const auto data = ReadWholeFile(filepath);
  if (!data) {
    ShowWarning(_parent_widget, "Error opening the file", ToQString(data.error()));
    return nullptr;
  }
  XMLElement* root = parseXMLData(*data, doc);
  // The first file that stopped the load is kept: a later file read before the load ends does not
  // overwrite its path.
  if (_load_stopped && _load_stopped_by.isEmpty()) {
    _load_stopped_by = filepath;
  }
  return root;
}

// Takes the models of a file and ignores its trees. Conflicts with custom models are put to the
// user, as `force` is false, and a cancelled question makes the result false.
bool DataController::loadModelsOnlyFromFile(QString filepath, bool modelsAreBuiltin)
{
  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  XMLElement* root = openXMLFile(filepath, doc);
  if (!root) {
    return false;
  }
  XMLElement* models = root->FirstChildElement("TreeNodesModel");
  if (!models) {
    ShowWarning(_parent_widget, "Missing TreeNodesModel", "The given XML doesn't contain a <TreeNodesModel>");
    return false;
  }
  return loadModelFromXML(models, modelsAreBuiltin, false);
}

// With `promptForModels` the user may keep the custom models. Without it they go unasked, and
// setFormat rebuilds the library with the built-in models.
void DataController::clear(bool promptForModels)
{
  _instances.clear();
  clearModels(promptForModels);
  if (!promptForModels) {
    setFormat(format());
  }
  emit projectCleared();
}

// ---------------------------------------------------------------------------
// Loads that are taken back

void DataController::beginLoad(bool formatSettled)
{
  // A nested load keeps the outer load's state, so its files are held to the format already
  // settled there.
  if (_loads.empty()) {
    _load_format_settled = formatSettled;
  }
  _loads.push_back({currentModels(), {}});
}

// Resets the state shared by the files of a load. commitLoad and rollbackLoad call it after
// removing their own record, so it does nothing while an outer load is still open.
void DataController::endLoad()
{
  if (_loads.empty()) {
    _load_format_settled = false;
    _load_stopped = false;
    _load_stopped_by.clear();
    _load_stopped_format.reset();
  }
}

// Needs a load opened by beginLoad, since the last record is taken without a check for an empty
// list.
void DataController::commitLoad()
{
  LoadRecord inner = std::move(_loads.back());
  _loads.pop_back();
  if (!_loads.empty()) {
    // An inner commit is provisional: its replacements are handed to the outer load, which may
    // still be rolled back, and the stored nodes keep their old models until then.
    auto& outer = _loads.back().replaced;
    outer.insert(outer.end(), inner.replaced.begin(), inner.replaced.end());
    return;
  }
  // The load is closed before signals go out, so a handler of modelUpdated finds no open load and
  // can begin one of its own.
  endLoad();
  // A name replaced twice is listed twice. Both passes give the nodes the model now in the
  // library, and each signal carries the old type of its own replacement.
  for (const auto& [name, type] : inner.replaced) {
    applyReplacedModel(name, type);
  }
}

void DataController::applyReplacedModel(const QString& name, const QString& oldType)
{
  // The model is looked up again by name, as the list holds names and old types only. A name no
  // longer in the library is skipped.
  const auto model = _instances.findModel(name);
  if (!model) {
    return;
  }
  for (const auto& [treeId, nodes] : _instances.getNodesUsingModel(name)) {
    for (const auto& node : nodes) {
      // The nodes are updated before modelUpdated is sent, so its handlers see them with the new
      // model.
      node->updateModel(*model);
    }
  }
  emit modelUpdated(name, oldType);
}

// Puts the model library back to its state at the matching beginLoad, which must have been called.
// Trees are not touched here: removing those the load inserted is up to the caller.
void DataController::rollbackLoad()
{
  LoadRecord load = std::move(_loads.back());
  _loads.pop_back();
  endLoad();
  std::set<std::string> kept;
  for (const auto& [model, builtin] : load.models) {
    // The record shares the model objects rather than copying them, and a forced replacement
    // clears this flag on the old object. It has to be set back from the recorded value.
    model->setOption(virelle::NodeModel::Builtin, builtin);
    kept.insert(model->name);
  }
  for (const QString& name : _instances.allModels()) {
    QString type;
    // Names absent from the record were added by the load. Listeners heard modelAdded for them, so
    // they hear modelRemoved as well.
    if (!kept.contains(name.toStdString()) && _instances.removeModel(name, type, true)) {
      emit modelRemoved(name, type);
    }
  }
  // A model the load replaced goes back silently: the stored nodes and the
  // palette never took its replacement.
  for (const auto& [model, builtin] : load.models) {
    const QString name = ToQString(model->name);
    const auto current = _instances.findModel(model->name);
    // Pointers are compared, not contents: the same object means the model was never replaced.
    if (current && *current == model) {
      continue;
    }
    QString type;
    if (current) {
      _instances.removeModel(name, type, true);
    }
    _instances.addModel(model);
    // The signal is sent only if the name had vanished altogether. For a name that merely held a
    // replacement, listeners have nothing to undo.
    if (!current) {
      emit modelAdded(name);
    }
  }
}

// Pairs each shared model with its built-in flag. The flag is stored separately because it can
// change on the shared object while a load is open.
std::vector<std::pair<virelle::NodeModel::Ptr, bool>> DataController::currentModels() const
{
  std::vector<std::pair<virelle::NodeModel::Ptr, bool>> models;
  for (const auto& [name, model] : *_instances.model_library()) {
    models.emplace_back(model, model->hasOption(virelle::NodeModel::Builtin));
  }
  return models;
}

// ---------------------------------------------------------------------------
// Node models

bool DataController::loadModelFromXML(XMLElement* models_element, bool modelsAreBuiltin, bool force)
{
  using virelle::NodeModel;
  // Sorted by name: replacements are applied in that order.
  std::map<std::string, NodeModel::Ptr> modelsToBeAdded;
  // The changes are collected first and applied after the loop, so a cancelled question leaves the
  // library as it was.
  std::map<std::string, NodeModel::Ptr> modelsToBeUpdated;

  for (XMLElement* element = models_element->FirstChildElement(); element;
       element = element->NextSiblingElement()) {
    auto parsed = virelle::ParseNodeModel(*element);
    if (!parsed) {
      // A model that cannot be parsed is reported and skipped, and the others are still loaded.
      ShowWarning(_parent_widget, "Error parsing file", ToQString(parsed.error()));
      continue;
    }
    NodeModel::Ptr model = *parsed;
    // The first declaration of a name wins.
    if (modelsToBeAdded.contains(model->name) || modelsToBeUpdated.contains(model->name)) {
      continue;
    }
    if (modelsAreBuiltin) {
      model->setOption(NodeModel::Builtin, true);
    }
    const auto known = _instances.findModel(model->name);
    if (!known) {
      modelsToBeAdded.emplace(model->name, model);
      continue;
    }
    const NodeModel::Ptr& current = *known;
    // An equal model causes no question, no replacement and no signal, so loading the same file
    // again is quiet.
    if (current->isSame(*model)) {
      continue;
    }
    // A forced load, used for XML that brings its own trees, replaces differing models without
    // asking, even built-in ones.
    if (force) {
      if (current->hasOption(NodeModel::Builtin)) {
        // The replacement stays built in; the old one can then be removed.
        model->setOption(NodeModel::Builtin, true);
        current->setOption(NodeModel::Builtin, false);
      }
      modelsToBeUpdated.emplace(model->name, model);
      continue;
    }
    if (current->hasOption(NodeModel::Builtin)) {
      ShowWarning(_parent_widget, "Error loading  model",
                  QString("The model '%1' is builtin model and can not be overridden.").arg(ToQString(model->name)));
      continue;
    }
    // Three answers are possible: true keeps the current model, false takes the incoming one and
    // nullopt cancels the whole load.
    const std::optional<bool> keep = askKeepCurrent(*current, *model);
    if (!keep) {
      return false;
    }
    if (!*keep) {
      modelsToBeUpdated.emplace(model->name, model);
    }
  }

  for (const auto& [name, model] : modelsToBeUpdated) {
    const QString qname = ToQString(name);
    QString type;
    _instances.removeModel(qname, type, false);
    _instances.addModel(model);
    // Outside a load the stored nodes take the new model at once. Within one, the name and old
    // type are noted for commitLoad, so that a rollback has no nodes to repair.
    if (_loads.empty()) {
      applyReplacedModel(qname, type);
    } else {
      _loads.back().replaced.emplace_back(qname, type);
    }
  }
  for (const auto& [name, model] : modelsToBeAdded) {
    _instances.addModel(model);
    // Additions are announced even within an open load. rollbackLoad takes them back with
    // modelRemoved.
    emit modelAdded(ToQString(name));
  }
  return true;
}

std::optional<bool> DataController::askKeepCurrent(const virelle::NodeModel& current,
                                                   const virelle::NodeModel& incoming)
{
  // Names the trees that use the model, so the prompt can show what a replacement would affect. A
  // tree is listed once, however many of its nodes use it.
  QStringList users;
  for (const auto& [treeId, nodes] : _instances.getNodesUsingModel(ToQString(current.name))) {
    users << treeId.toShortName();
  }
  return _prompts->askKeepCurrent(current, incoming, users);
}

void DataController::onNodeModelNeeded(virelle::NodeModel model)
{
  // The library gets an object of its own, independent of the one passed in.
  auto copy = std::make_shared<virelle::NodeModel>();
  copy->copyFrom(model);
  _instances.addModel(copy);
  emit modelAdded(ToQString(model.name));
}

// Sends no modelAdded, unlike the loading methods: a caller whose listeners must know has to tell
// them.
bool DataController::addModel(virelle::NodeModel::Ptr model)
{
  return _instances.addModel(std::move(model));
}

// Sends no modelRemoved, unlike removeModels. `type` is an output that receives the type of the
// removed model.
bool DataController::removeModel(const QString& modelName, QString& type)
{
  return _instances.removeModel(modelName, type, false);
}

void DataController::removeModels(const QStringList& models)
{
  for (const QString& name : models) {
    QString type;
    if (_instances.removeModel(name, type, true)) {
      emit modelRemoved(name, type);
    }
  }
}

void DataController::clearModels(bool prompt)
{
  const QStringList custom = loadedModels();
  if (!custom.isEmpty() && prompt) {
    const qsizetype count = custom.size();
    // One model gives "1 custom Node Model in your editor. Do you want to remove it?", three give
    // "3 custom Node Models" and "them".
    const QString text = QString("You still have %0 custom Node Model%1 in your editor. Do you want to remove %2?")
                             .arg(count)
                             .arg(count == 1 ? "" : "s")
                             .arg(count == 1 ? "it" : "them");
    // Answering No keeps the models, and nothing is removed.
    if (ShowWarning(_parent_widget, "Remove Custom Node Models?", text, QMessageBox::Yes | QMessageBox::No,
                    QMessageBox::Yes) == QMessageBox::No) {
      return;
    }
  }
  removeModels(custom);
}

virelle::Expected<virelle::NodeModel::Ptr> DataController::findModel(const QString& modelName) const
{
  return _instances.findModel(modelName);
}

std::shared_ptr<virelle::NodeModelLibrary> DataController::modelLibrary() const
{
  return _instances.model_library();
}

ProjectData::NodesUsingModel DataController::getNodesUsingModel(const QString& modelName) const
{
  return _instances.getNodesUsingModel(modelName);
}

QStringList DataController::loadedModels() const
{
  return _instances.loadedModels();
}

BT::NodeType DataController::modelType(const QString& name) const
{
  return _instances.modelType(name);
}

// ---------------------------------------------------------------------------
// Trees from XML

std::optional<DataController::TreesByKey> DataController::insertTreesFromXml(const QByteArray& xml,
                                                                            const QString& pathPrefix,
                                                                            XmlSource source)
{
  // The elements belong to this local document, so the trees must be parsed before the function
  // returns.
  tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
  XMLElement* root = parseXMLData(xml, document, source);
  if (!root) {
    return std::nullopt;
  }
  return insertTreesFromXml(root, pathPrefix, source);
}

std::optional<DataController::TreesByKey> DataController::insertTreesFromXml(XMLElement* root,
                                                                            const QString& pathPrefix,
                                                                            XmlSource source)
{
  // Models come before trees because both the verifier and the tree parser look node models up in
  // the library.
  if (XMLElement* models = root->FirstChildElement("TreeNodesModel")) {
    if (!loadModelFromXML(models, false, true)) {
      return std::nullopt;
    }
  }
  TreesByKey trees;
  // All trees are parsed before the first is inserted, so one bad tree keeps the others out too.
  // Models loaded above stay unless the caller rolls the load back.
  if (!getTreesFromXml(root, trees, source)) {
    return std::nullopt;
  }
  for (auto tree = trees.cbegin(); tree != trees.cend(); ++tree) {
    insertTree(documentTreeId(pathPrefix, tree.key()), tree.value());
  }
  return trees;
}

TreeID DataController::documentTreeId(const QString& pathPrefix, const QString& key)
{
  // The key serves both as the end of the path and as the tree's name: prefix "dir" and key "Main"
  // give the path "dir/Main" and the name "Main".
  return TreeID(pathPrefix + "/" + key, key);
}

bool DataController::getTreesFromXml(const XMLElement* root_element, TreesByKey& loadedTrees, XmlSource source)
{
  // Verification runs over the whole XML first, so a structural error is reported before the user
  // is asked about missing models.
  if (auto valid = virelle::VerifyXML(root_element, _instances.model_library()); !valid) {
    showTreeError(source, ToQString(valid.error()));
    return false;
  }
  std::vector<virelle::TreeInstance> parsedTrees;
  for (const XMLElement* element = root_element->FirstChildElement("BehaviorTree"); element;
       element = element->NextSiblingElement("BehaviorTree")) {
    auto tree = parseTree(element, source);
    if (!tree) {
      return false;
    }
    parsedTrees.push_back(std::move(*tree));
  }

  // Trees without full path are keyed by their name alone, so two of one name
  // would overwrite each other.
  QSet<QString> names;
  for (const auto& tree : parsedTrees) {
    if (!tree.tree_fullpath.empty()) {
      continue;
    }
    const QString name = ToQString(tree.tree_name);
    if (names.contains(name)) {
      showTreeError(source, QString("The XML holds more than one <BehaviorTree> with the ID [%1].\n"
                                    "Every tree of a file needs a name of its own.")
                                .arg(name));
      return false;
    }
    names.insert(name);
  }

  QHash<QString, int> fullpathCounts;
  for (const auto& tree : parsedTrees) {
    // Trees sharing one full path are several uses of the same subtree and are told apart below.
    fullpathCounts[ToQString(tree.tree_fullpath.empty() ? tree.tree_name : tree.tree_fullpath)]++;
  }
  static const QRegularExpression numbered("::(\\d+)$");
  for (auto& tree : parsedTrees) {
    QString key;
    if (tree.tree_fullpath.empty()) {
      key = ToQString(tree.tree_name);
    }
    else {
      key = ToQString(tree.tree_fullpath);
      // Two trees with the path "Main/Arm" whose first nodes have the UIDs 5 and 9 get the keys
      // "Main/Arm::5" and "Main/Arm::9". A path that already ends in a number, such as
      // "Main/Arm::12", is left alone, and so is one that occurs once.
      if (!numbered.match(key).hasMatch() && fullpathCounts.value(key) > 1 && !tree.nodes.empty()) {
        key = QString("%1::%2").arg(key).arg(tree.nodes.front()->uid);
      }
    }
    // The tree is moved from here, so its key has to be worked out before this line.
    loadedTrees[key] = std::make_shared<virelle::TreeInstance>(std::move(tree));
  }
  return true;
}

std::optional<virelle::TreeInstance> DataController::parseTree(const XMLElement* element, XmlSource source)
{
  // Parsing starts afresh after each model the user supplies. A tree with three unknown nodes thus
  // leads to up to three questions, and the loop ends with success, another kind of error or a
  // cancel.
  while (true) {
    auto tree = virelle::ParseBehaviorTree(_instances.model_library(), element);
    if (tree) {
      return std::move(*tree);
    }
    const QString error = ToQString(tree.error());
    if (!error.contains(kMissingModelError)) {
      showTreeError(source, error);
      return std::nullopt;
    }
    // The reader puts the node's XML after the first colon.
    const auto model = _prompts->askForModel(error.split(':').mid(1).join(':'));
    // The user cancelled, so no further message is shown.
    if (!model) {
      return std::nullopt;
    }
    onNodeModelNeeded(*model);
  }
}

void DataController::showRefusal(XmlSource source, const QString& title, const QString& text)
{
  if (source == XmlSource::MonitoredProcess) {
    // Sent before the warning, which waits for an answer, so listeners can react while the message
    // is still open.
    emit monitoredTreeRefused();
  }
  ShowWarning(_parent_widget, title, text);
}

void DataController::showTreeError(XmlSource source, const QString& error)
{
  if (source == XmlSource::File) {
    ShowWarning(_parent_widget, kTreeParseErrorTitle, error);
    return;
  }
  showRefusal(source, "Error parsing the monitored tree",
              QString("%1 cannot be loaded:\n%2%3").arg(XmlSubject(source), error, XmlAdvice(source)));
}

// ---------------------------------------------------------------------------
// Tree operations

void DataController::insertTree(const TreeID& treeId, virelle::TreeInstance::Ptr tree)
{
  _instances.insertTree(treeId, std::move(tree));
  emit treeInserted(treeId);
}

// The ID is taken by value, so it stays valid for the signal even if the caller's own copy
// disappears with the tree.
void DataController::removeTree(TreeID treeId)
{
  _instances.removeTree(treeId);
  emit treeRemoved(treeId);
}

void DataController::removeTreesByFilename(const QString& path)
{
  // The names are read before the removal, as the store can no longer list them afterwards, and
  // the signals need them.
  const QStringList names = _instances.getTreenamesByFile(path);
  _instances.removeTreesByFilename(path);
  for (const QString& name : names) {
    emit treeRemoved(TreeID(path, name));
  }
}

virelle::TreeInstance::Ptr DataController::moveInstance(const TreeID& oldId, const TreeID& newId)
{
  auto tree = _instances.moveInstance(oldId, newId);
  // A null result means that nothing was moved, so no signal is sent.
  if (tree) {
    emit treeMoved(oldId, newId);
  }
  return tree;
}

virelle::TreeInstance::Ptr DataController::findTree(const TreeID& treeId, bool silent) const
{
  return _instances.findTree(treeId, silent);
}

// Checks whether a new tree may be added under this ID and explains a refusal in a warning. It
// adds nothing itself.
bool DataController::isAddingTreePossible(TreeID treeId)
{
  // A tree's name is the name of its SubTree model.
  if (const auto valid = virelle::CheckModelName(treeId.treeName.toStdString()); !valid) {
    ShowWarning(_parent_widget, "Invalid tree name", ToQString(valid.error()));
    return false;
  }
  // A SubTree node names its tree alone, whichever file it is in: a name that
  // another file of the project holds would make references ambiguous.
  const std::set<QString> files = _instances.filesHavingTree(treeId.treeName);
  // The tree's own file is tested first, so a duplicate there gets its own message instead of the
  // one about other files.
  if (files.contains(treeId.filePath)) {
    ShowWarning(_parent_widget, "Duplicated Behavior Tree",
                "The same file can not contain multiple trees with the same name");
    return false;
  }
  if (!files.empty()) {
    ShowWarning(_parent_widget, "Duplicated Behavior Tree",
                QString("The tree name '%1' is already used in %2.\nThe trees of a project must have different names.")
                    .arg(treeId.treeName, QStringList(files.begin(), files.end()).join(", ")));
    return false;
  }
  // The SubTree models of trees may be taken over; any other model, the
  // built-in SubTree node among them, may not.
  const auto model = findModel(treeId.treeName);
  const BT::NodeType type = model ? (*model)->type : BT::NodeType::UNDEFINED;
  // A custom SubTree model "Arm" does not block a tree called "Arm", but an action model "Arm"
  // does. An unknown name counts as UNDEFINED and passes.
  if (type != BT::NodeType::UNDEFINED &&
      (type != BT::NodeType::SUBTREE || (*model)->hasOption(virelle::NodeModel::Builtin))) {
    ShowWarning(_parent_widget, "A model with the same name exists.",
                "A SubTree can not have the same name of an existing model.");
    return false;
  }
  return true;
}

std::set<QString> DataController::filesHavingTree(const QString& treeName) const
{
  return _instances.filesHavingTree(treeName);
}

QStringList DataController::getTreenamesByFile(const QString& path) const
{
  return _instances.getTreenamesByFile(path);
}

std::set<QString> DataController::getAllPotentialSubtrees() const
{
  return _instances.getAllPotentialSubtrees();
}

// ---------------------------------------------------------------------------
// Node searches

ProjectData::NodesVector DataController::findNodes(
    const std::function<bool(const virelle::NodeInstance&)>& accept) const
{
  // The result shares the nodes with their trees, so a change made through it changes the stored
  // trees.
  ProjectData::NodesVector found;
  for (const auto& [treeId, tree] : _instances.trees()) {
    for (const auto& node : tree->nodes) {
      if (accept(*node)) {
        found.push_back(node);
      }
    }
  }
  return found;
}

ProjectData::NodesVector DataController::findInstanceByPortName(const QString& filter) const
{
  const auto matches = WildcardMatcher(filter);
  return findNodes([&](const virelle::NodeInstance& node) {
    // Nodes without a model are skipped. A node is found once, however many of its ports match.
    return node.model && std::any_of(node.model->ports.begin(), node.model->ports.end(),
                                     [&](const virelle::PortModel& port) { return matches(ToQString(port.name)); });
  });
}

ProjectData::NodesVector DataController::findInstanceByModel(const QString& filter) const
{
  const auto matches = WildcardMatcher(filter);
  return findNodes([&](const virelle::NodeInstance& node) { return node.model && matches(ToQString(node.model->name)); });
}

ProjectData::NodesVector DataController::findInstanceByName(const QString& path) const
{
  // The text after the last slash is the node pattern and the rest is the tree pattern:
  // "Main/Arm/Grasp*" looks for "Grasp*" in the tree "Main/Arm", while "Grasp*" alone searches
  // every tree.
  QStringList pieces = path.split('/');
  const auto nameMatches = WildcardMatcher(pieces.takeLast());
  QString treePattern = pieces.join('/');
  if (treePattern.isEmpty()) {
    treePattern = "*";
  }
  ProjectData::NodesVector found;
  for (const auto& [treeId, tree] : _instances.findTreeAllFiles(TreeID("*", treePattern), true)) {
    for (const auto& node : tree->nodes) {
      if (nameMatches(ToQString(node->instance_name))) {
        found.push_back(node);
      }
    }
  }
  return found;
}

// Accepts "Name::7", which names one node by its UID, or a text without "::", which is passed on
// to the name search. "A::B::7" and "Name::x" are format errors.
virelle::Expected<ProjectData::NodesVector> DataController::findInstanceByUID(const QString& name) const
{
  const QStringList pieces = name.split("::");
  if (pieces.size() == 1) {
    return findInstanceByName(name);
  }
  if (pieces.size() > 2) {
    return virelle::Unexpected("wrong format!");
  }
  bool isNumber = false;
  const int uid = pieces[1].toInt(&isNumber);
  if (!isNumber) {
    return virelle::Unexpected("wrong format!");
  }
  const auto node = _instances.getNodeWithUID(static_cast<unsigned>(uid));
  if (!node) {
    return virelle::Unexpected(node.error());
  }
  // The name has to equal the node's exactly, without wildcards. This catches a UID that now
  // belongs to a different node.
  if (node->second->instance_name != pieces[0].toStdString()) {
    return virelle::Unexpected("Name mismatch");
  }
  return ProjectData::NodesVector{node->second};
}

virelle::Expected<std::pair<TreeID, std::string>> DataController::getNodeWithUID(unsigned uid) const
{
  const auto node = _instances.getNodeWithUID(uid);
  if (!node) {
    return virelle::Unexpected(node.error());
  }
  return std::make_pair(node->first, node->second->instance_name);
}

QString DataController::getNodeNameWithUID(unsigned uid) const
{
  return _instances.getNodeNameWithUID(uid);
}

QString DataController::getNodeFullName(unsigned uid) const
{
  const auto node = getNodeWithUID(uid);
  if (!node) {
    return {};
  }
  const QString name = QString::fromStdString(node->second);
  // For the node "Grasp" with UID 7 in the tree "Arm", format 3 gives "Grasp::7" and otherwise the
  // result is "Arm/Grasp". An unknown UID gives an empty string.
  return format() == BT::ARBRX_3 ? QString("%0::%1").arg(name).arg(uid)
                                 : QString("%0/%1").arg(node->first.treeName, name);
}

// ---------------------------------------------------------------------------
// Tree hierarchy

TreeHierarchyResult DataController::buildTreeHierarchy(const TreesByKey& trees)
{
  // Lists the trees with the key of their parent, which is empty for a top-level tree. The first
  // top-level tree found becomes the main tree. No trees give an empty result.
  TreeHierarchyResult result;
  if (trees.isEmpty()) {
    return result;
  }
  const auto identifier = [](const virelle::TreeInstance& tree) {
    return ToQString(tree.tree_fullpath.empty() ? tree.tree_name : tree.tree_fullpath);
  };

  QHash<QString, QString> fullpathToKey;
  QMap<QString, QString> parentFullnames;  // subtree full path -> identifier of the tree holding it
  for (auto it = trees.begin(); it != trees.end(); ++it) {
    // Nodes refer to subtrees by full path, while `trees` may use a key with a UID appended; this
    // map leads from one to the other. If several trees share a path, the last one wins.
    fullpathToKey.insert(identifier(*it.value()), it.key());
  }
  for (auto it = trees.begin(); it != trees.end(); ++it) {
    for (const auto& node : it.value()->nodes) {
      // Parents are found from the holder's side: a SubTree node records the full path of the tree
      // it stands for. One without that path sets no parent.
      if (!node->model || node->model->type != BT::NodeType::SUBTREE) {
        continue;
      }
      const auto fullpath = node->attributes.find(virelle::NodeAttribute::sub_fullpath);
      if (fullpath != node->attributes.end() && !fullpath->second.empty()) {
        parentFullnames.insert(ToQString(fullpath->second), identifier(*it.value()));
      }
    }
  }

  QSet<QString> addedTrees;
  const auto addTree = [&](const QString& treeKey, const QString& parentKey) {
    if (addedTrees.contains(treeKey)) {
      return;
    }
    addedTrees.insert(treeKey);
    result.trees.append({ToQString(trees.value(treeKey)->tree_name), treeKey, parentKey});
  };

  // A single tree is the main tree whatever its nodes refer to, so no chain is followed.
  if (trees.size() == 1) {
    result.mainTreeKey = trees.firstKey();
    addTree(result.mainTreeKey, {});
    return result;
  }

  // Full names on the current chain: a chain that comes back to one of them
  // is cut there, and the tree becomes top-level.
  QSet<QString> onChain;
  std::function<void(const QString&)> addTreeRecursive = [&](const QString& fullname) {
    const QString treeKey = fullpathToKey.value(fullname, fullname);
    if (!trees.contains(treeKey) || addedTrees.contains(treeKey)) {
      return;
    }
    onChain.insert(fullname);
    const QString parentFullname = parentFullnames.value(fullname);
    QString parentKey = fullpathToKey.value(parentFullname, parentFullname);
    // If A holds B and B holds A, starting at A climbs to B, whose parent A is already on the
    // chain. B becomes top-level and A its child; without this test the recursion would not end.
    if (!parentFullname.isEmpty() && trees.contains(parentKey) && !onChain.contains(parentFullname)) {
      addTreeRecursive(parentFullname);
    }
    else {
      if (result.mainTreeKey.isEmpty()) {
        result.mainTreeKey = treeKey;
      }
      parentKey.clear();
    }
    onChain.remove(fullname);
    // Added after the recursion, so a parent stands before its children in the result.
    addTree(treeKey, parentKey);
  };
  for (auto it = parentFullnames.begin(); it != parentFullnames.end(); ++it) {
    addTreeRecursive(it.key());
  }

  // Picks up what the chains did not reach: trees that neither hold nor belong to another, and
  // trees whose shared full path led to a different key. A parent that is not among `trees` counts
  // as none.
  for (auto it = trees.begin(); it != trees.end(); ++it) {
    if (addedTrees.contains(it.key())) {
      continue;
    }
    const QString parentFullname = parentFullnames.value(identifier(*it.value()));
    QString parentKey = fullpathToKey.value(parentFullname, parentFullname);
    if (parentFullname.isEmpty() || !trees.contains(parentKey)) {
      parentKey.clear();
      if (result.mainTreeKey.isEmpty()) {
        result.mainTreeKey = it.key();
      }
    }
    addTree(it.key(), parentKey);
  }
  return result;
}
