#include "utils/plugins_registry.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>
#include <QSettings>

namespace {

template <typename PluginType>
void Register(PluginType* plugin, const char* kind, const QString& path)
{
  if (!plugin) {
    return;
  }
  // The loader owns the object.
  std::shared_ptr<PluginType> shared(plugin, [](PluginType*) {});
  PluginRegistry<PluginType>::instance().registerPlugin(plugin->name(), shared);
  qInfo().nospace() << "loaded " << kind << " plugin: " << path;
}

// Outside code runs only from a shared library that declares one of our
// interfaces; the declaration is read without loading the library.
bool IsLogPlugin(const QFileInfo& file)
{
  if (!file.isFile() || !QLibrary::isLibrary(file.fileName())) {
    return false;
  }
  const QString iid = QPluginLoader(file.absoluteFilePath()).metaData().value("IID").toString();
  return iid == QLatin1String(LogParser_iid) || iid == QLatin1String(LogWriter_iid);
}

}  // namespace

void RegisterPlugins(QDir directory)
{
  QSettings settings;
  for (const QString& name : directory.entryList(QDir::Files)) {
    const QFileInfo file(directory.absoluteFilePath(name));
    if (IsLogPlugin(file)) {
      QPluginLoader loader(file.absoluteFilePath());
      QObject* plugin = loader.instance();
      Register(qobject_cast<LogParser*>(plugin), "Parser", file.absoluteFilePath());
      Register(qobject_cast<LogWriter*>(plugin), "Writer", file.absoluteFilePath());
    }

    const auto& writers = PluginRegistry<LogWriter>::instance().registered();
    if (!settings.contains("Settings::monitor_current_logger") && !writers.empty()) {
      settings.setValue("Settings::monitor_current_logger", writers.begin()->first);
    }
  }
}
