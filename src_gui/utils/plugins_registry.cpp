/*
 * Loads log plug-ins from a folder and enters them in the registries for parsers and writers. Each
 * file is first vetted by its name and declared interface; only then is the library loaded, its
 * object cast to both interfaces and registered under its own name. Along the way a default logger
 * is stored in the settings if none is set.
 */
#include "utils/plugins_registry.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>
#include <QSettings>

namespace {

template <typename PluginType>
bool Register(PluginType* plugin, const char* kind, const QString& path)
{
  // Null when the library failed to load or its object lacks this interface; the caller tells the
  // two apart.
  if (!plugin) {
    return false;
  }
  // The loader owns the object.
  std::shared_ptr<PluginType> shared(plugin, [](PluginType*) {});
  PluginRegistry<PluginType>::instance().registerPlugin(plugin->name(), shared);
  qInfo().nospace() << "loaded " << kind << " plugin: " << path;
  return true;
}

void Skipped(const QString& path, const QString& reason)
{
  qWarning().noquote() << QString("Skipped the plug-in %1: %2").arg(path, reason);
}

// Outside code runs only from a shared library that declares one of our
// interfaces; the declaration is read without loading the library. What is
// a library but not one of ours is skipped with the reason.
bool IsLogPlugin(const QFileInfo& file)
{
  // isLibrary() goes by the file name's suffix alone. Other files are passed over without a
  // warning, as a folder may well hold some.
  if (!file.isFile() || !QLibrary::isLibrary(file.fileName())) {
    return false;
  }
  QPluginLoader loader(file.absoluteFilePath());
  const QJsonObject metaData = loader.metaData();
  // Empty for a library that is not a Qt plug-in.
  if (metaData.isEmpty()) {
    Skipped(file.absoluteFilePath(), loader.errorString());
    return false;
  }
  const QString iid = metaData.value("IID").toString();
  if (iid != QLatin1String(LogParser_iid) && iid != QLatin1String(LogWriter_iid)) {
    Skipped(file.absoluteFilePath(), QString("its interface %1 is neither a log parser nor a log writer").arg(iid));
    return false;
  }
  return true;
}

}  // namespace

void RegisterPlugins(QDir directory)
{
  QSettings settings;
  for (const QString& name : directory.entryList(QDir::Files)) {
    const QFileInfo file(directory.absoluteFilePath(name));
    if (IsLogPlugin(file)) {
      QPluginLoader loader(file.absoluteFilePath());
      // This loads the library and runs its code. The loader's destructor does not unload it, so
      // the registered object stays valid after this block.
      QObject* plugin = loader.instance();
      // Both casts are tried whatever the declared interface, so one object can serve as parser
      // and writer.
      const bool parser = Register(qobject_cast<LogParser*>(plugin), "Parser", file.absoluteFilePath());
      const bool writer = Register(qobject_cast<LogWriter*>(plugin), "Writer", file.absoluteFilePath());
      if (!plugin) {
        Skipped(file.absoluteFilePath(), loader.errorString());
      }
      else if (!parser && !writer) {
        Skipped(file.absoluteFilePath(), "it implements neither the log parser nor the log writer it declares");
      }
    }

    const auto& writers = PluginRegistry<LogWriter>::instance().registered();
    // A stored choice is kept, even if that writer is not registered now. As this runs after every
    // file, the default is taken as soon as a writer is registered, and writers found later do not
    // change it.
    if (!settings.contains("Settings::monitor_current_logger") && !writers.empty()) {
      settings.setValue("Settings::monitor_current_logger", writers.begin()->first);
    }
  }
}
