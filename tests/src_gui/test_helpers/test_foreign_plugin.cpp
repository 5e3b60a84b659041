// A Qt plug-in of some other interface: the registry must not even load it.
#include <QObject>

class ForeignPlugin : public QObject
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "com.example.Unrelated")
};

#include "test_foreign_plugin.moc"
