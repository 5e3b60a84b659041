// A log writer for the registry tests: one text line per call.
#include <QFile>
#include <QObject>
#include <QTextStream>

#include "log_writer_plugin.h"

class TestWriterPlugin : public QObject, public LogWriter
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "com.vedevirazidadera.LogWriter")
  Q_INTERFACES(LogWriter)

public:
  virelle::Valid startLogging(QString filepath, QString xml_tree_definition,
                              QString first_timestamp) override
  {
    _file.setFileName(filepath);
    if (!_file.open(QFile::WriteOnly)) {
      return virelle::Unexpected("cannot write " + filepath.toStdString());
    }
    // The temporary stream flushes into the file at the end of the statement, while the file
    // itself stays open for appendTransition().
    QTextStream(&_file) << first_timestamp << "\n" << xml_tree_definition << "\n";
    return {};
  }

  QString suggestedFileSuffix() const override { return "tstlog"; }
  QString name() const override { return WRITER_NAME; }

  virelle::Valid appendTransition(Microseconds timestamp, BT::NodeStatus status, uint16_t node_uid) override
  {
    // 5 microseconds, node 1 and a status of value 2 give the line "5 1 2".
    QTextStream(&_file) << timestamp.count() << " " << node_uid << " " << int(status) << "\n";
    return {};
  }

private:
  // Opened by startLogging(), which has to succeed before appendTransition() is called, and closed
  // with the writer.
  QFile _file;
};

#include "test_writer_plugin.moc"
