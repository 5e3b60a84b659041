/*
 * Runs SQL on a SQLite file through a Qt connection of its own, which the constructor opens and
 * the destructor takes down. A step that fails hands the driver's text to failed(), which stores
 * it and returns false, so a call can end in "|| failed(...)". Sessions are inserted one at a
 * time, transition rows together in a transaction. The queries are local, so none is left when the
 * connection is removed.
 */
#include "sql_log_builder.h"

#include <atomic>

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

const char* const SqlLogBuilder::DefinitionsTable =
    "CREATE TABLE Definitions (session_id INTEGER PRIMARY KEY, date TEXT, xml_tree BLOB)";
const char* const SqlLogBuilder::TransitionsTable =
    "CREATE TABLE Transitions (session_id INTEGER, uid INTEGER, state INTEGER, timestamp INTEGER)";

SqlLogBuilder::SqlLogBuilder(const QString& path)
{
  static std::atomic<int> count{0};
  // The name must be unique in the process: addDatabase() replaces a connection whose name is
  // already in use.
  _connection = QString("sql_log_builder_%1").arg(count++);
  QFile::remove(path);
  _db = QSqlDatabase::addDatabase("QSQLITE", _connection);
  _db.setDatabaseName(path);
  if (!_db.open()) {
    failed(_db.lastError().text());
  }
}

SqlLogBuilder::~SqlLogBuilder()
{
  close();
  // The member has to let go of the connection first; removeDatabase() expects that nothing uses
  // it any more.
  _db = QSqlDatabase();
  QSqlDatabase::removeDatabase(_connection);
}

void SqlLogBuilder::close()
{
  _db.close();
}

bool SqlLogBuilder::failed(const QString& error)
{
  _error = error.toStdString();
  return false;
}

bool SqlLogBuilder::createTables()
{
  return exec(DefinitionsTable) && exec(TransitionsTable);
}

bool SqlLogBuilder::exec(const QString& sql)
{
  QSqlQuery query(_db);
  return query.exec(sql) || failed(query.lastError().text() + " in: " + sql);
}

bool SqlLogBuilder::addSession(qint64 session_id, const QVariant& date, const QVariant& xml)
{
  QSqlQuery query(_db);
  query.prepare("INSERT INTO Definitions (session_id, date, xml_tree) VALUES (?, ?, ?)");
  query.addBindValue(session_id);
  query.addBindValue(date);
  query.addBindValue(xml);
  return query.exec() || failed(query.lastError().text());
}

bool SqlLogBuilder::addTransitions(qint64 session_id, const std::vector<Row>& rows)
{
  if (!_db.transaction()) {
    return failed(_db.lastError().text());
  }
  QSqlQuery query(_db);
  if (!query.prepare("INSERT INTO Transitions (session_id, uid, state, timestamp) VALUES (?, ?, ?, ?)")) {
    _db.rollback();
    return failed(query.lastError().text());
  }
  for (const Row& row : rows) {
    query.bindValue(0, session_id);
    query.bindValue(1, row.uid);
    query.bindValue(2, row.state);
    query.bindValue(3, row.timestamp);
    if (!query.exec()) {
      // Takes the text before the rollback, which also drops the rows inserted so far.
      const QString error = query.lastError().text();
      _db.rollback();
      return failed(error);
    }
  }
  return _db.commit() || failed(_db.lastError().text());
}
