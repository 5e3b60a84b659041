#pragma once

#include <map>
#include <memory>

#include <QDir>
#include <QString>

#include "log_parser_plugin.h"
#include "log_writer_plugin.h"

// The process-wide registry of the loaded plug-ins of one interface, by name.
// The objects belong to Qt's plug-in loader: the pointers never delete them.
template <typename PluginType>
class PluginRegistry
{
public:
  static PluginRegistry& instance()
  {
    static PluginRegistry registry;
    return registry;
  }

  const std::map<QString, std::shared_ptr<PluginType>>& registered() const { return _plugins; }

  // The first plug-in of a name stays; false when the name is taken.
  bool registerPlugin(QString name, std::shared_ptr<PluginType> plugin)
  {
    return _plugins.emplace(std::move(name), std::move(plugin)).second;
  }

private:
  PluginRegistry() = default;

  std::map<QString, std::shared_ptr<PluginType>> _plugins;
};

// Loads every log parser and log writer plug-in found in `directory` and
// registers it. Only shared libraries whose plug-in metadata names one of the
// two interfaces are loaded; every other file is passed over. Stores the
// first writer's name under "Settings::monitor_current_logger" when that
// setting is absent.
void RegisterPlugins(QDir directory);
