#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QSettings>
#include <QString>
#include <QVariant>

#include <virelle/node_instance.h>
#include <virelle/node_model.h>

// Node models and instances for the tests of the node widget and its port
// editors, and a settings override that is undone at the end of its scope.

inline virelle::PortModel Port(const std::string& name, BT::PortDirection direction,
                               const std::string& type = "", const std::string& default_value = "",
                               const std::string& description = "")
{
  return {name, direction, default_value, type, description};
}

inline virelle::NodeModel::Ptr NodeModelOf(const std::string& name, BT::NodeType type,
                                           std::vector<virelle::PortModel> ports = {},
                                           const std::string& icon_name = "")
{
  auto model = std::make_shared<virelle::NodeModel>();
  model->name = name;
  model->type = type;
  model->icon_name = icon_name;
  model->ports = std::move(ports);
  return model;
}

// An action with one port of each direction and a typed input.
inline virelle::NodeModel::Ptr MoveModel()
{
  using BT::PortDirection;
  return NodeModelOf("MoveTo", BT::NodeType::ACTION,
                     {Port("goal", PortDirection::INPUT, "", "0;0", "Where to go"),
                      Port("speed", PortDirection::INPUT, "int", "1"),
                      Port("result", PortDirection::OUTPUT),
                      Port("state", PortDirection::INOUT)});
}

inline virelle::NodeModel::Ptr SubTreeModel(virelle::NodeModel::ModelOption options = virelle::NodeModel::NoOption)
{
  auto model = NodeModelOf("Patrol", BT::NodeType::SUBTREE,
                           {Port("target", BT::PortDirection::REMAP)});
  model->options = options;
  return model;
}

inline virelle::NodeInstance::Ptr InstanceOf(virelle::NodeModel::Ptr model,
                                             std::vector<std::pair<virelle::NodeAttribute, std::string>> attributes = {})
{
  auto instance = std::make_shared<virelle::NodeInstance>(std::move(model));
  for (auto& [attribute, text] : attributes) {
    instance->attributes[attribute] = text;
  }
  return instance;
}

// Sets a setting for the life of the object, then restores what was there.
class ScopedSetting
{
public:
  ScopedSetting(QString key, const QVariant& value) : _key(std::move(key))
  {
    QSettings settings;
    if (settings.contains(_key)) {
      _previous = settings.value(_key);
    }
    settings.setValue(_key, value);
  }
  ~ScopedSetting()
  {
    QSettings settings;
    if (_previous) {
      settings.setValue(_key, *_previous);
    } else {
      settings.remove(_key);
    }
  }
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
  QString _key;
  std::optional<QVariant> _previous;
};

// Puts a format in force for the life of the object, then the one before.
class ScopedFormat
{
public:
  explicit ScopedFormat(BT::BTFormat format) : _previous(virelle::BTFormat) { virelle::BTFormat = format; }
  ~ScopedFormat() { virelle::BTFormat = _previous; }
  ScopedFormat(const ScopedFormat&) = delete;
  ScopedFormat& operator=(const ScopedFormat&) = delete;

private:
  BT::BTFormat _previous;
};
