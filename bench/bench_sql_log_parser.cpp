// The SQLite log parser on logs of 100,000 and 1,000,000 transitions over
// 5,000 node uids, against a bare SELECT of the same rows through the same
// driver. Targets: 1M / 100k <= 11 (linear), Parse / BareSelect <= 3. The
// rows come in time order, as a recorder writes them; "shuffled" has its
// rows out of order, so that the parser sorts them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <tuple>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "bench_support.h"
#include "sql_log_parser.h"

namespace {

constexpr int Uids = 5000;

// One session of `count` transitions 10 us apart, uids spread over 1..Uids,
// written by SQLite itself from a counting query.
bool MakeLog(const QString& path, int count, bool shuffled)
{
  // 7919 is prime, so row i takes every time once
  const QString time = shuffled ? QString("(i * 7919) % %1 * 10").arg(count) : QString("i * 10");
  bool ok = false;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench_writer");
    db.setDatabaseName(path);
    QSqlQuery query(db);
    ok = db.open() &&
         query.exec("CREATE TABLE Definitions (session_id INTEGER PRIMARY KEY, date TEXT, xml_tree BLOB)") &&
         query.exec("CREATE TABLE Transitions (session_id INTEGER, uid INTEGER, state INTEGER, timestamp INTEGER)") &&
         query.exec("INSERT INTO Definitions VALUES (1, '2026-03-01T10:00:00', '<root/>')") &&
         query.exec(QString("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < %1) "
                            "INSERT INTO Transitions SELECT 1, (i * 7919) % %2 + 1, i % 4, %3 FROM n")
                        .arg(count)
                        .arg(Uids)
                        .arg(time));
    if (!ok) {
      std::fprintf(stderr, "cannot build %s: %s\n", qPrintable(path), qPrintable(query.lastError().text()));
    }
  }
  QSqlDatabase::removeDatabase("bench_writer");
  return ok;
}

void Parse(benchmark::State& state, const QString& path)
{
  SqlLogParser parser;
  size_t transitions = 0;
  for (auto _ : state) {
    if (!parser.parse(path)) {
      state.SkipWithError("parse failed");
      break;
    }
    transitions = parser.getLogInfo()->transitions.size();
  }
  state.counters["transitions"] = double(transitions);
}

// The parser's query alone, each value read once.
void BareSelect(benchmark::State& state, const QString& path)
{
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench_reader");
    db.setDatabaseName(path);
    db.setConnectOptions("QSQLITE_OPEN_READONLY");
    if (!db.open()) {
      state.SkipWithError("cannot open");
    }
    for (auto _ : state) {
      QSqlQuery query(db);
      query.setForwardOnly(true);
      query.prepare("SELECT uid, state, timestamp FROM Transitions WHERE session_id = :session_id");
      query.bindValue(":session_id", 1);
      query.exec();
      int64_t sum = 0;
      while (query.next()) {
        sum += query.value(0).toLongLong() + query.value(1).toInt() + query.value(2).toLongLong();
      }
      benchmark::DoNotOptimize(sum);
    }
  }
  QSqlDatabase::removeDatabase("bench_reader");
}

}  // namespace

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  std::map<std::string, QString> logs;
  for (const auto& [name, count, shuffled] :
       {std::tuple{"100000", 100'000, false}, {"1000000", 1'000'000, false}, {"shuffled_1000000", 1'000'000, true}}) {
    const QString path = dir.filePath(QString(name) + ".db3");
    if (!MakeLog(path, count, shuffled)) {
      return 1;
    }
    logs.emplace(name, path);
  }
  for (const auto& [count, path] : logs) {
    benchmark::RegisterBenchmark(("Parse/" + count).c_str(), Parse, path)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BareSelect/" + count).c_str(), BareSelect, path)->Unit(benchmark::kMillisecond);
  }
  return RunBenchmarks(argc, argv, [&logs](const TimesReporter& reporter) {
    reporter.printRatio("Parse: 1000000 / 100000", "Parse/1000000", "Parse/100000", "target <= 11");
    reporter.printRatio("BareSelect: 1000000 / 100000", "BareSelect/1000000", "BareSelect/100000", "for comparison");
    for (const auto& [count, path] : logs) {
      reporter.printRatio(count + ": Parse / BareSelect", "Parse/" + count, "BareSelect/" + count, "target <= 3");
    }
  });
}
