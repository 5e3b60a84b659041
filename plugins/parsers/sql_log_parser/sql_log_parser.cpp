#include "sql_log_parser.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <optional>
#include <vector>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

const QString ConnectionName = "log_parser";

std::unexpected<std::string> Failed(const QString& text)
{
  return virelle::Unexpected(text.toStdString());
}

// Without a person at the screen no dialog may wait for one.
bool Headless()
{
  return !qobject_cast<QApplication*>(QCoreApplication::instance()) ||
         QGuiApplication::platformName() == QLatin1String("offscreen") ||
         qEnvironmentVariableIsSet("VIRELLE2_INTEGRATION_TESTS");
}

// A stored time in microseconds, or nothing when it is out of the range a log
// can replay: a REAL such as 1e300 would not even convert to 64 bits.
std::optional<Microseconds> ReadTime(const QVariant& value)
{
  if (value.typeId() == QMetaType::Double) {
    const double time = value.toDouble();
    // false for NaN too
    if (!(std::abs(time) <= double(virelle::MaxLogTime))) {
      return std::nullopt;
    }
    return Microseconds(std::llround(time));
  }
  const qlonglong time = value.toLongLong();
  if (time > virelle::MaxLogTime || time < -virelle::MaxLogTime) {
    return std::nullopt;
  }
  return Microseconds(time);
}

// Rows of the chosen session read between two progress reports.
constexpr uint64_t kProgressStep = 65536;

struct Session
{
  qint64 id = 0;
  QByteArray xml;
};

// The log's database for one parse. Queries on it must end before it does.
class Connection
{
public:
  Connection() : _db(QSqlDatabase::addDatabase("QSQLITE", ConnectionName)) {}
  ~Connection()
  {
    _db.close();
    _db = QSqlDatabase();
    QSqlDatabase::removeDatabase(ConnectionName);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  QSqlDatabase& db() { return _db; }

private:
  QSqlDatabase _db;
};

// Read-only, and only an existing file: opening a log must neither create
// nor change a database.
virelle::Valid Open(QSqlDatabase& db, const QString& path)
{
  const QString failed = QString("Error: connection with database failed: %1").arg(QDir::toNativeSeparators(path));
  const QFileInfo file(path);
  if (!file.exists()) {
    return Failed(failed + ": no such file");
  }
  if (!file.isFile()) {
    return Failed(failed + ": not a file");
  }
  db.setDatabaseName(path);
  db.setConnectOptions("QSQLITE_OPEN_READONLY");
  if (!db.open()) {
    return Failed(failed + "\n" + db.lastError().text());
  }
  return {};
}

}  // namespace

void SqlLogParser::setSessionChooser(SessionChooser chooser)
{
  _choose_session = std::move(chooser);
}

std::optional<QString> SqlLogParser::askSession(const QStringList& labels)
{
  if (Headless()) {
    return labels.value(0);
  }
  bool ok = false;
  const QString choice = QInputDialog::getItem(nullptr, "Choose session", "Select the time which the session started",
                                               labels, 0, false, &ok);
  if (!ok) {
    return std::nullopt;
  }
  return choice;
}

virelle::Valid SqlLogParser::parse(const QString& path)
{
  clear();
  Connection connection;
  if (auto opened = Open(connection.db(), path); !opened) {
    return opened;
  }

  QSqlQuery definitions(connection.db());
  definitions.setForwardOnly(true);
  std::vector<Session> sessions;
  QStringList labels;
  // Columns named, so that a missing one fails the query instead of reading as 0.
  if (definitions.exec("SELECT session_id, date, xml_tree FROM Definitions")) {
    while (definitions.next()) {
      sessions.push_back({definitions.value(0).toLongLong(), definitions.value(2).toByteArray()});
      labels.append(definitions.value(1).toDateTime().toString(Qt::TextDate));
    }
  }
  if (definitions.lastError().isValid()) {
    return Failed("Error: Definitions query with database failed: \n" + definitions.lastError().text());
  }
  if (sessions.empty()) {
    return Failed("Error: No Definitions in database");
  }

  QString choice = labels.first();
  if (sessions.size() > 1) {
    const std::optional<QString> chosen = _choose_session(labels);
    if (!chosen) {
      return virelle::Unexpected("");
    }
    choice = *chosen;
  }
  // Sessions with the same start time resolve to the first of them.
  const qsizetype index = labels.indexOf(choice);
  if (index < 0) {
    return Failed("Error: No session started at " + choice);
  }
  _tree_xml = sessions[size_t(index)].xml;
  return getLogInfoImpl(connection.db(), sessions[size_t(index)].id);
}

virelle::Valid SqlLogParser::getLogInfoImpl(QSqlDatabase& db, qint64 session_id)
{
  _log_info = std::make_shared<virelle::LogInfo>();
  _log_info->node_uids = std::make_shared<std::vector<uint16_t>>();
  auto& transitions = _log_info->transitions;
  auto& node_uids = *_log_info->node_uids;

  // Counted first, so that a session too long to open is refused before its
  // rows are read, and so that the rows fit the room reserved for them.
  QSqlQuery count(db);
  count.setForwardOnly(true);
  uint64_t rows = 0;
  if (count.prepare("SELECT COUNT(*) FROM Transitions WHERE session_id = :session_id")) {
    count.bindValue(":session_id", session_id);
    if (count.exec() && count.next()) {
      rows = count.value(0).toULongLong();
    }
  }
  if (count.lastError().isValid()) {
    return Failed("Error: Transitions query with database failed");
  }
  if (auto limited = virelle::CheckLogTransitionCount(rows); !limited) {
    return limited;
  }
  transitions.reserve(rows);

  QSqlQuery query(db);
  query.setForwardOnly(true);
  if (query.prepare("SELECT uid, state, timestamp FROM Transitions WHERE session_id = :session_id")) {
    query.bindValue(":session_id", session_id);
    if (query.exec()) {
      std::bitset<65536> seen;
      while (query.next()) {
        const QVariant stored_time = query.value(2);
        const std::optional<Microseconds> time = ReadTime(stored_time);
        if (!time) {
          const uint64_t number = transitions.size() + 1;
          transitions.clear();
          node_uids.clear();
          return Failed(QString("Transition %1 has the time %2 µs, outside the times from -%3 to %3 µs that a log "
                                "can replay.")
                            .arg(number)
                            .arg(stored_time.toString())
                            .arg(virelle::MaxLogTime));
        }
        const auto uid = uint16_t(query.value(0).toLongLong());
        transitions.push_back({*time, uid, BT::NodeStatus(query.value(1).toInt())});
        if (!seen.test(uid)) {
          seen.set(uid);
          node_uids.push_back(uid);
        }
        if (transitions.size() % kProgressStep == 0) {
          reportProgress(transitions.size(), rows);
        }
      }
    }
  }
  if (query.lastError().isValid()) {
    transitions.clear();
    node_uids.clear();
    return Failed("Error: Transitions query with database failed");
  }

  // The player and the tables search the transitions by time.
  const auto by_time = [](const virelle::LogTransition& a, const virelle::LogTransition& b) {
    return a.timestamp < b.timestamp;
  };
  if (!std::ranges::is_sorted(transitions, by_time)) {
    std::ranges::stable_sort(transitions, by_time);
  }
  return {};
}
