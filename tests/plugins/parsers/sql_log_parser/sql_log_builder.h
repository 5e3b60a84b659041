#pragma once

#include <string>
#include <vector>

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

// Writes SQLite log databases for tests. A new builder replaces any file at
// its path with an empty database; createTables() adds the two tables that a
// log holds, exec() any other schema (a missing table or column, more
// columns, another column order). Each call returns false on failure and
// leaves the driver's text in lastError(). The file is complete once the
// builder is gone or close() was called.
//
//   SqlLogBuilder log(path);
//   ASSERT_TRUE(log.createTables()) << log.lastError();
//   ASSERT_TRUE(log.addSession(1, "2026-03-01T10:00:00", xml)) << log.lastError();
//   ASSERT_TRUE(log.addTransitions(1, {{100, 7, 1}, {250, 7, 2}})) << log.lastError();
class SqlLogBuilder
{
public:
  // One row of the table Transitions. `uid` is as stored, so it may exceed 16 bits.
  struct Row
  {
    qint64 timestamp = 0;
    qint64 uid = 0;
    int state = 0;
  };

  // Definitions (session_id, date, xml_tree) and Transitions (session_id, uid, state, timestamp).
  static const char* const DefinitionsTable;
  static const char* const TransitionsTable;

  explicit SqlLogBuilder(const QString& path);
  ~SqlLogBuilder();
  SqlLogBuilder(const SqlLogBuilder&) = delete;
  SqlLogBuilder& operator=(const SqlLogBuilder&) = delete;

  bool createTables();
  bool exec(const QString& sql);
  // `date` as stored (text such as "2026-03-01T10:00:00", or a QDateTime);
  // `xml` as a QByteArray is stored as a blob, as a QString as text.
  bool addSession(qint64 session_id, const QVariant& date, const QVariant& xml);
  // All rows in one transaction, in the order given.
  bool addTransitions(qint64 session_id, const std::vector<Row>& rows);
  void close();

  std::string lastError() const { return _error; }

private:
  bool failed(const QString& error);

  QString _connection;
  QSqlDatabase _db;
  std::string _error;
};
