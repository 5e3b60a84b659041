#pragma once

#include <cstdint>

#include <QString>
#include <QtPlugin>

#include <virelle/bt_types.h>
#include <virelle/expected.h>

// A plug-in that records status transitions to a log file. Callers make one
// startLogging(), any number of appendTransition() in arrival order, then one
// stopLogging(). The plug-in object belongs to Qt's plug-in loader and is
// never deleted through this interface.
class LogWriter
{
public:
  // Creates the file and writes its header with the tree XML and the first
  // timestamp (decimal text as received from the monitored process).
  virtual virelle::Valid startLogging(QString filepath, QString xml_tree_definition,
                                      QString first_timestamp) = 0;
  // Finishes and closes the file; fails when any write of the recording
  // failed, so that a short file is never reported as a good one.
  virtual virelle::Valid stopLogging() { return {}; }
  // Proposed by the save dialog, without the dot.
  virtual QString suggestedFileSuffix() const = 0;
  // Unique name; the key in the writer registry and the value of the setting
  // "Settings::monitor_current_logger".
  virtual QString name() const = 0;
  virtual bool isVersion3() const { return false; }
  // Fails with the system's reason at the first write that does not reach
  // the file; the file then ends on its last whole record and the caller
  // stops the recording.
  virtual virelle::Valid appendTransition(Microseconds timestamp, BT::NodeStatus status,
                                          uint16_t node_uid) = 0;

protected:
  ~LogWriter() = default;
};

#define LogWriter_iid "com.vedevirazidadera.LogWriter"
Q_DECLARE_INTERFACE(LogWriter, LogWriter_iid)
