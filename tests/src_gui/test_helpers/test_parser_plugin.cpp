// A log parser for the registry tests: reads any non-empty file as tree XML.
#include <QFile>
#include <QObject>

#include "log_parser_plugin.h"

class TestParserPlugin : public QObject, public LogParser
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "com.vedevirazidadera.LogParser")
  Q_INTERFACES(LogParser)

public:
  QStringList acceptingFileSuffix() const override { return {"tst"}; }
  QString name() const override { return "TestParser"; }

  virelle::Valid parse(const QString& path) override
  {
    clear();
    QFile file(path);
    if (!file.open(QFile::ReadOnly)) {
      return virelle::Unexpected("cannot open " + path.toStdString());
    }
    // Any content is taken as it is, without checking that it is XML. readAll() also returns
    // nothing after a read error, so that is reported as an empty log too.
    _tree_xml = file.readAll();
    if (_tree_xml.isEmpty()) {
      return virelle::Unexpected("empty log");
    }
    // One fixed transition, whatever the file holds: node 1 is running at 5 microseconds.
    _log_info->transitions.push_back({Microseconds(5), 1, BT::NodeStatus::RUNNING});
    return {};
  }
};

#include "test_parser_plugin.moc"
