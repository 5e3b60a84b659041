// A plug-in that declares the log parser interface without implementing it.
// Built twice: as it is (it loads and is no parser), and needing a symbol
// that no library provides (it cannot be loaded at all).
#include <QObject>
#include <QVariant>

#ifdef NEEDS_MISSING_SYMBOL
extern "C" int virelle_symbol_no_library_has;
#endif

class BrokenPlugin : public QObject
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "com.vedevirazidadera.LogParser")

public:
  BrokenPlugin()
  {
#ifdef NEEDS_MISSING_SYMBOL
    setProperty("value", QVariant(virelle_symbol_no_library_has));
#endif
  }
};

#include "test_broken_plugin.moc"
