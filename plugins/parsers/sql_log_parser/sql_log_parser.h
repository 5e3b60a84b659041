#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QStringList>

#include "log_parser_plugin.h"

class QSqlDatabase;

// Reads log databases. The table Definitions holds one row per recorded
// session (session_id, date, xml_tree), the table Transitions one row per
// status change (session_id, uid, state, timestamp); other columns are
// ignored. When a database holds several sessions, the session chooser picks
// one by its start time. The database is open only while parse() runs: the
// plug-in holds nothing of Qt's SQL module between logs, so there is nothing
// to give back when the process ends, however it ends.
class SqlLogParser : public QObject, public LogParser
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "com.vedevirazidadera.LogParser")
  Q_INTERFACES(LogParser)

public:
  // Gets the sessions' start times as texts, in row order, and returns the
  // chosen one, or nothing when the user cancelled.
  using SessionChooser = std::function<std::optional<QString>(const QStringList& labels)>;

  QStringList acceptingFileSuffix() const override { return {"sqll", "db3"}; }
  QString name() const override { return "SqlLogParser"; }

  // A cancelled session choice fails with an empty error text.
  virelle::Valid parse(const QString& path) override;

  // The default chooser asks with a modal list dialog; without a person at
  // the screen it takes the first session.
  void setSessionChooser(SessionChooser chooser);
  static std::optional<QString> askSession(const QStringList& labels);

private:
  virelle::Valid getLogInfoImpl(QSqlDatabase& db, qint64 session_id);

  SessionChooser _choose_session = askSession;
};
