#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QSqlDatabase>
#include <QStringList>

#include "log_parser_plugin.h"

// Reads log databases. The table Definitions holds one row per recorded
// session (session_id, date, xml_tree), the table Transitions one row per
// status change (session_id, uid, state, timestamp); other columns are
// ignored. When a database holds several sessions, the session chooser picks
// one by its start time.
class SqlLogParser : public QObject, public LogParser
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "com.vedevirazidadera.LogParser")
  Q_INTERFACES(LogParser)

public:
  // Gets the sessions' start times as texts, in row order, and returns the
  // chosen one, or nothing when the user cancelled.
  using SessionChooser = std::function<std::optional<QString>(const QStringList& labels)>;

  SqlLogParser();
  ~SqlLogParser() override;

  QStringList acceptingFileSuffix() const override { return {"sqll", "db3"}; }
  QString name() const override { return "SqlLogParser"; }

  // A cancelled session choice fails with an empty error text.
  virelle::Valid parse(const QString& path) override;

  // The default chooser asks with a modal list dialog; without a person at
  // the screen it takes the first session.
  void setSessionChooser(SessionChooser chooser);
  static std::optional<QString> askSession(const QStringList& labels);

private:
  virelle::Valid open(const QString& path);
  virelle::Valid getLogInfoImpl(qint64 session_id);

  QSqlDatabase _db;
  SessionChooser _choose_session = askSession;
};
