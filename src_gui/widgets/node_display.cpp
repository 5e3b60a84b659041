/*
 * Holds the rules for showing, checking, editing and storing a node's data, as free functions
 * without state of their own. ShownPortText() and EditedPortText() work as a pair: the first maps
 * shown characters to positions in the value, the second uses that map to put an edit back.
 * SaveNodeState() and LoadNodeState() likewise mirror each other through JSON.
 */
#include "widgets/node_display.h"

#include <algorithm>
#include <vector>

#include <QFile>
#include <QJsonValue>
#include <QStringList>

#include <virelle/checks.h>

#include "utils/utils.h"

namespace {

const QString kModelIconsFolder = ":/resources/model_icons/";

// One character of the shown text and how many characters of the value it stands for.
struct ShownChar
{
  QChar shown;
  qsizetype length = 1;
};

ShownChar ShownAt(const QString& value, qsizetype i)
{
  const QChar c = value[i];
  if (c == u'\r') {
    // A CR+LF pair counts as one shown character of length 2: "a\r\nb" is shown as three
    // characters, and ShownPortText() reports the starts 0, 1, 3 and the end 4.
    return {u'\n', i + 1 < value.size() && value[i + 1] == u'\n' ? 2 : 1};
  }
  if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
    return {u'\n'};
  }
  if (c == QChar::Nbsp) {
    return {u' '};
  }
  return {c};
}

}  // namespace

QString PortDirectionText(BT::PortDirection direction)
{
  switch (direction) {
    case BT::PortDirection::INPUT:
      return "IN";
    case BT::PortDirection::OUTPUT:
      return "OUT";
    case BT::PortDirection::INOUT:
      return "IN/OUT";
    default:
      return {};
  }
}

QString ModelIconFile(const virelle::NodeModel& model)
{
  QStringList candidates;
  if (!model.icon_name.empty()) {
    candidates << kModelIconsFolder + QString::fromStdString(model.icon_name);
  }
  candidates << kModelIconsFolder + QString::fromStdString(model.name) + ".svg";
  // The type's icon is a candidate only when toStr() has a name for the type; a null pointer must
  // not reach the string concatenation.
  if (const char* type = BT::toStr(model.type)) {
    candidates << kModelIconsFolder + type + ".svg";
  }
  for (const QString& candidate : candidates) {
    if (QFile::exists(candidate)) {
      return candidate;
    }
  }
  return {};
}

QString AutoremapText(const virelle::NodeModel& model)
{
  if (virelle::BTFormat != BT::ARBRX_3) {
    return "_autoremap";
  }
  return model.hasOption(virelle::NodeModel::SubtreePlus) ? "__autoremap" : "__shared_blackboard";
}

bool IsBlackboardText(const QString& text)
{
  // The text is not trimmed here, so "{goal} " with a trailing blank does not count, while "{}"
  // does.
  return text.startsWith('{') && text.endsWith('}');
}

virelle::Valid CheckPortText(const QString& text, BT::PortDirection direction, const QString& type, bool locked,
                             bool validate)
{
  if (locked || !validate) {
    return {};
  }
  const bool blackboard = IsBlackboardText(text);
  // Later checks run only while the result is still good, so the first failure is the one
  // reported. Blackboard texts skip the type conversion, as their value is not known here.
  virelle::Valid result = virelle::CheckPortValue(text.toStdString());
  if (result && direction == BT::PortDirection::OUTPUT && !blackboard) {
    result = virelle::Unexpected("Output ports must use blackboard variables");
  }
  if (result && !blackboard && !type.isEmpty() && !CanConvert(text.trimmed(), type)) {
    result = virelle::Unexpected(QString("Value cannot be converted to %1").arg(type).toStdString());
  }
  return result;
}

QString ShownPortText(const QString& value, std::vector<qsizetype>* starts)
{
  QString shown;
  shown.reserve(value.size());
  for (qsizetype i = 0; i < value.size();) {
    const ShownChar c = ShownAt(value, i);
    if (starts) {
      starts->push_back(i);
    }
    shown += c.shown;
    i += c.length;
  }
  if (starts) {
    starts->push_back(value.size());
  }
  return shown;
}

QString EditedPortText(const QString& value, const QString& edited)
{
  std::vector<qsizetype> starts;
  const QString shown = ShownPortText(value, &starts);
  const qsizetype common = std::min(shown.size(), edited.size());
  qsizetype prefix = 0;
  while (prefix < common && shown[prefix] == edited[prefix]) {
    ++prefix;
  }
  qsizetype suffix = 0;
  // The suffix may use only what the prefix left over, or the two would overlap in repeated text:
  // for "aa" edited to "aaa" the prefix takes 2 and the suffix 0.
  while (suffix < common - prefix && shown[shown.size() - 1 - suffix] == edited[edited.size() - 1 - suffix]) {
    ++suffix;
  }
  // For the value "a\r\nb" edited to "a\nbc", the prefix is 3 and starts[3] is 4, so the result is
  // "a\r\nbc" and the CR survives.
  return value.left(starts[static_cast<size_t>(prefix)]) + edited.mid(prefix, edited.size() - prefix - suffix) +
         value.mid(starts[static_cast<size_t>(shown.size() - suffix)]);
}

QJsonObject SaveNodeState(const virelle::NodeInstance& instance)
{
  QJsonObject state;
  state["_name"] = QString::fromStdString(instance.instance_name);
  for (const auto& [attribute, text] : instance.attributes) {
    if (const char* key = virelle::toStr(attribute)) {
      state[key] = QString::fromStdString(text);
    }
  }
  QJsonObject ports;
  const auto& models = instance.model->ports;
  for (size_t i = 0; i < models.size(); i++) {
    // A model may have more ports than the instance has values; the surplus ports are saved as
    // empty text.
    const std::string& value = i < instance.port_values.size() ? instance.port_values[i] : std::string();
    ports[QString::fromStdString(models[i].name)] = QString::fromStdString(value);
  }
  state["_ports"] = ports;
  return state;
}

void LoadNodeState(virelle::NodeInstance& instance, const QJsonObject& state)
{
  instance.instance_name = state["_name"].toString().toStdString();
  const auto& models = instance.model->ports;
  const QJsonObject ports = state["_ports"].toObject();
  instance.port_values.resize(models.size());
  for (size_t i = 0; i < models.size(); i++) {
    instance.port_values[i] = ports[QString::fromStdString(models[i].name)].toString().toStdString();
  }
  // Attributes missing from the state must disappear, so the old ones are dropped before the held
  // keys are read.
  instance.attributes.clear();
  for (const virelle::NodeAttribute attribute : virelle::AllNodeAttributes()) {
    const QString key = virelle::toStr(attribute);
    if (state.contains(key)) {
      instance.attributes[attribute] = state[key].toString().toStdString();
    }
  }
}
