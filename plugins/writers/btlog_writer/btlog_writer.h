#pragma once

#include <QFile>
#include <QObject>

#include "log_writer_plugin.h"

// Records status transitions as a .btlog file, all integers little-endian:
//   "ARBRX4-FileLogger2" (18 bytes), protocol byte 1, XML size (u32),
//   the tree XML in UTF-8, first time (i64), then one 9-byte record per
//   transition: low 48 bits of the time, node uid (u16), status byte.
class BtlogWriter : public QObject, public LogWriter
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "com.vedevirazidadera.LogWriter")
  Q_INTERFACES(LogWriter)

public:
  // Closes a recording that is still open, then writes the new file's header.
  virelle::Valid startLogging(QString filepath, QString xml_tree_definition, QString first_timestamp) override;
  // Fails when a write of the recording, or the close, failed.
  virelle::Valid stopLogging() override;
  QString suggestedFileSuffix() const override { return "btlog"; }
  QString name() const override { return "FileLogger2"; }
  // Buffered; fails with the system's reason when the buffer does not reach
  // the file, which then ends on its last whole record. Nothing is written
  // after a failure.
  virelle::Valid appendTransition(Microseconds timestamp, BT::NodeStatus status, uint16_t node_uid) override;

private:
  // Writes the buffered records; on a short write the file is cut back to its
  // last whole record.
  virelle::Valid writeBuffer();

  QFile _log_file;
  QByteArray _buffer;    // whole records not written yet
  QString _write_error;  // the first failed write of the open recording
};
