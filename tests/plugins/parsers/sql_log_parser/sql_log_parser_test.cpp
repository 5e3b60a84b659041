/*
 * Runs the SQL log parser on databases that SqlLogBuilder makes in a temporary folder, and checks
 * the tree XML, the transitions and the uids it yields. One test loads the plug-in from its file;
 * the rest use a parser object of the fixture. That parser's session choice is answered by a
 * callback, which notes the labels it was offered and returns a preset answer, so no dialog opens.
 * Builders stand in inner blocks because the database must be complete and its connection gone
 * before the parser opens the file.
 */
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include <QDir>
#include <QFile>
#include <QPluginLoader>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "sql_log_builder.h"
#include "sql_log_parser.h"

using virelle::LogTransition;

namespace {

using Step = std::tuple<int64_t, int, int>;
using Steps = std::vector<Step>;
using Rows = std::vector<SqlLogBuilder::Row>;

// Session start times and their labels in the session choice.
const char* const MarchFirst = "2026-03-01T10:00:00";
const char* const MarchFirstLabel = "Sun Mar 1 10:00:00 2026";
const char* const MarchSecond = "2026-03-02T11:30:05";
const char* const MarchSecondLabel = "Mon Mar 2 11:30:05 2026";

class SqlLogParserTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The answer is read when the question comes, so a test can set it after SetUp.
    _parser.setSessionChooser([this](const QStringList& labels) {
      _asked.append(labels);
      return _answer;
    });
  }

  QString path(const QString& name) const { return _dir.filePath(name); }

  // The parsed transitions as {time, uid, status}.
  std::vector<Step> steps()
  {
    // Needs a log in the parser, if only the empty one that a failed parse leaves.
    std::vector<Step> out;
    for (const LogTransition& t : _parser.getLogInfo()->transitions) {
      out.emplace_back(t.timestamp.count(), t.node_uid, int(t.status));
    }
    return out;
  }

  QTemporaryDir _dir;
  SqlLogParser _parser;
  QList<QStringList> _asked;  // the labels of every session choice
  // Empty unless a test sets it, and an empty answer cancels the choice.
  std::optional<QString> _answer;
};

TEST(SqlLogParserPlugin, LoadsAsTheProgramLoadsIt)
{
  QPluginLoader loader(SQL_LOG_PARSER_PLUGIN);
  // The IID is written out here, so a change of the interface's identifier shows up as a failure.
  // The qobject_cast to the interface below compares this text.
  EXPECT_EQ(loader.metaData().value("IID").toString(), "com.vedevirazidadera.LogParser");
  EXPECT_EQ(loader.metaData().value("className").toString(), "SqlLogParser");
  QObject* instance = loader.instance();
  ASSERT_NE(instance, nullptr) << loader.errorString().toStdString();
  EXPECT_TRUE(instance->inherits("SqlLogParser"));
  EXPECT_NE(instance->qt_metacast("LogParser"), nullptr);
  auto* parser = qobject_cast<LogParser*>(instance);
  ASSERT_NE(parser, nullptr);
  EXPECT_EQ(parser->name(), "SqlLogParser");
  EXPECT_EQ(parser->acceptingFileSuffix(), QStringList({"sqll", "db3"}));
  EXPECT_FALSE(parser->isVersion3());
  // Nothing has been parsed yet, so there is no log, not even an empty one.
  EXPECT_EQ(parser->getLogInfo(), nullptr);
  EXPECT_EQ(QPluginLoader(SQL_LOG_PARSER_PLUGIN).instance(), instance);
}

// Columns are found by name, in any order and among others; rows of other
// sessions stay out; uids keep their low 16 bits.
TEST_F(SqlLogParserTest, OneSessionLoadsWithoutAsking)
{
  // The literal is split because a hex escape takes every hex digit that follows: without the
  // break, the e would become part of the escape. The bytes beyond ASCII show that the blob comes
  // back unchanged.
  const QByteArray xml = "<root><BehaviorTree ID=\"Gr\xc3\xb6\xc3\x9f" "e\"/></root>";
  {
    SqlLogBuilder log(path("one.db3"));
    ASSERT_TRUE(log.exec("CREATE TABLE Definitions (note TEXT, xml_tree BLOB, date TEXT, session_id INTEGER)"))
        << log.lastError();
    ASSERT_TRUE(log.exec("CREATE TABLE Transitions (timestamp INTEGER, extra TEXT, state INTEGER, uid INTEGER, "
                         "session_id INTEGER)"))
        << log.lastError();
    ASSERT_TRUE(log.addSession(4, MarchFirst, xml)) << log.lastError();
    // The uid 65537 is 65536 + 1, so its low 16 bits give 1. The last time doesn't fit in 32 bits
    // and must come through whole.
    ASSERT_TRUE(log.addTransitions(4, {{100, 7, 1}, {150, 3, 1}, {200, 7, 2}, {300, 5, 3}, {5'000'000'000'000, 65537, 4}}))
        << log.lastError();
    // Session 9 has no row in Definitions. Its time of 120 lies between two rows of session 4, so
    // it would stand out in the middle of the list.
    ASSERT_TRUE(log.addTransitions(9, {{120, 8, 1}})) << log.lastError();
  }

  ASSERT_TRUE(_parser.parse(path("one.db3")));
  EXPECT_TRUE(_asked.isEmpty());
  EXPECT_EQ(_parser.getTreeXML(), xml);
  EXPECT_EQ(steps(), (Steps{{100, 7, 1}, {150, 3, 1}, {200, 7, 2}, {300, 5, 3}, {5'000'000'000'000, 1, 4}}));
  const auto info = _parser.getLogInfo();
  // Each uid is listed once, in the order of first appearance: 7 occurs twice in the rows but only
  // at the front here.
  EXPECT_EQ(*info->node_uids, (std::vector<uint16_t>{7, 3, 5, 1}));
  EXPECT_TRUE(info->snapshots.empty());
}

// The choice lists the start times in row order; sessions that started at
// the same second resolve to the first of them.
TEST_F(SqlLogParserTest, SeveralSessionsLoadTheChosenOne)
{
  {
    SqlLogBuilder log(path("three.sqll"));
    ASSERT_TRUE(log.createTables()) << log.lastError();
    ASSERT_TRUE(log.addSession(1, MarchFirst, QByteArray("<first/>"))) << log.lastError();
    // This tree is stored as text and the other two as blobs; both kinds must give the same sort
    // of bytes.
    ASSERT_TRUE(log.addSession(2, MarchSecond, QString("<second/>"))) << log.lastError();
    ASSERT_TRUE(log.addSession(3, MarchFirst, QByteArray("<third/>"))) << log.lastError();
    ASSERT_TRUE(log.addTransitions(1, {{10, 1, 1}})) << log.lastError();
    ASSERT_TRUE(log.addTransitions(2, {{20, 2, 2}, {21, 2, 0}})) << log.lastError();
    ASSERT_TRUE(log.addTransitions(3, {{30, 3, 3}})) << log.lastError();
  }

  const struct
  {
    const char* answer;
    QByteArray xml;
    Steps steps;
  } cases[] = {
      {MarchSecondLabel, "<second/>", {{20, 2, 2}, {21, 2, 0}}},
      {MarchFirstLabel, "<first/>", {{10, 1, 1}}},
      {MarchFirstLabel, "<first/>", {{10, 1, 1}}},  // the third session's label is the first's
  };
  std::shared_ptr<virelle::LogInfo> first;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    _asked.clear();
    _answer = c.answer;
    ASSERT_TRUE(_parser.parse(path("three.sqll")));
    // One question for each parse, with the equal labels of the first and third sessions both in
    // the list.
    EXPECT_EQ(_asked, QList<QStringList>({{MarchFirstLabel, MarchSecondLabel, MarchFirstLabel}}));
    EXPECT_EQ(_parser.getTreeXML(), c.xml);
    EXPECT_EQ(steps(), c.steps);
    // Whoever holds the log of an earlier parse keeps it.
    if (!first) {
      // The first case loads the session with two transitions and the later ones load one. If the
      // parser refilled its log, the held one would shrink to one.
      first = _parser.getLogInfo();
    }
    EXPECT_EQ(first->transitions.size(), cases[0].steps.size());
  }
}

// Cancelling is no error to show: the caller gets an empty text.
TEST_F(SqlLogParserTest, CancelledChoiceFailsWithoutText)
{
  {
    SqlLogBuilder log(path("two.db3"));
    ASSERT_TRUE(log.createTables()) << log.lastError();
    ASSERT_TRUE(log.addSession(1, MarchFirst, QByteArray("<first/>"))) << log.lastError();
    ASSERT_TRUE(log.addSession(2, MarchSecond, QByteArray("<second/>"))) << log.lastError();
  }
  // The fixture starts without an answer; the reset makes the cancelling explicit.
  _answer.reset();
  const auto result = _parser.parse(path("two.db3"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "");
  // The question was asked, so the failure comes from the cancelled choice and not from an earlier
  // step.
  EXPECT_EQ(_asked.size(), 1);
}

// Without a person at the screen the first session is taken, and no dialog waits.
TEST_F(SqlLogParserTest, HeadlessDefaultChoiceIsTheFirstSession)
{
  {
    SqlLogBuilder log(path("two.db3"));
    ASSERT_TRUE(log.createTables()) << log.lastError();
    // The first row has the later start time, so choosing the earliest session instead of the
    // first row would give the other tree.
    ASSERT_TRUE(log.addSession(1, MarchSecond, QByteArray("<first/>"))) << log.lastError();
    ASSERT_TRUE(log.addSession(2, MarchFirst, QByteArray("<second/>"))) << log.lastError();
  }
  // Puts the parser's own choice in place of the fixture's callback.
  _parser.setSessionChooser(SqlLogParser::askSession);
  ASSERT_TRUE(_parser.parse(path("two.db3")));
  EXPECT_EQ(_parser.getTreeXML(), "<first/>");
}

TEST_F(SqlLogParserTest, SessionWithoutTransitionsIsAnEmptyLog)
{
  {
    SqlLogBuilder log(path("quiet.db3"));
    ASSERT_TRUE(log.createTables()) << log.lastError();
    ASSERT_TRUE(log.addSession(1, MarchFirst, QByteArray("<root/>"))) << log.lastError();
    // These rows belong to a session that isn't in Definitions, so the table has content but none
    // for session 1.
    ASSERT_TRUE(log.addTransitions(2, {{10, 1, 1}})) << log.lastError();
  }
  ASSERT_TRUE(_parser.parse(path("quiet.db3")));
  const auto info = _parser.getLogInfo();
  EXPECT_TRUE(info->transitions.empty());
  // An empty log still has a uid list, so whoever reads it needs no check for null.
  ASSERT_NE(info->node_uids, nullptr);
  EXPECT_TRUE(info->node_uids->empty());
}

// Rows come in table order; the log is in time order, equal times keeping
// their row order. The uids are listed in row order of first appearance.
TEST_F(SqlLogParserTest, TransitionsAreSortedStablyByTime)
{
  {
    SqlLogBuilder log(path("unsorted.db3"));
    ASSERT_TRUE(log.createTables()) << log.lastError();
    ASSERT_TRUE(log.addSession(1, MarchFirst, QByteArray("<root/>"))) << log.lastError();
    // At time 100 uid 2 comes before uid 4, and at 300 uid 1 before uid 3; both pairs must keep
    // that order when sorted. The uids follow the rows, 1 to 5; taken from the sorted log they
    // would be 2, 4, 5, 1, 3.
    ASSERT_TRUE(log.addTransitions(1, {{300, 1, 1}, {100, 2, 1}, {300, 3, 2}, {100, 4, 2}, {200, 5, 3}}))
        << log.lastError();
  }
  ASSERT_TRUE(_parser.parse(path("unsorted.db3")));
  EXPECT_EQ(steps(), (Steps{{100, 2, 1}, {100, 4, 2}, {200, 5, 3}, {300, 1, 1}, {300, 3, 2}}));
  EXPECT_EQ(*_parser.getLogInfo()->node_uids, (std::vector<uint16_t>{1, 2, 3, 4, 5}));
}

// Opening a log neither creates a file nor can write to one; its database
// is open while the log is read and closed, with its connection, once it is.
TEST_F(SqlLogParserTest, DatabaseIsOpenedReadOnlyAndOnlyWhileParsing)
{
  {
    SqlLogBuilder log(path("log.db3"));
    ASSERT_TRUE(log.createTables()) << log.lastError();
    ASSERT_TRUE(log.addSession(1, MarchFirst, QByteArray("<root/>"))) << log.lastError();
    ASSERT_TRUE(log.addSession(2, MarchSecond, QByteArray("<root/>"))) << log.lastError();
  }
  QFile file(path("log.db3"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The bytes before the parse, compared with those after it, show that reading left the file
  // untouched.
  const QByteArray before = file.readAll();
  file.close();

  // The session choice comes while the database is open.
  bool asked = false;
  // The log has two sessions because the parser asks only when there is a choice, and this
  // callback is how the test looks at the open database.
  _parser.setSessionChooser([&asked](const QStringList& labels) {
    asked = true;
    // The false keeps this lookup from opening the connection; otherwise the check of isOpen()
    // would prove nothing.
    QSqlDatabase db = QSqlDatabase::database("log_parser", false);
    EXPECT_TRUE(db.isOpen());
    // The query and the handle are local to the callback, so they are gone when the parser removes
    // its connection.
    QSqlQuery write(db);
    EXPECT_FALSE(write.exec("CREATE TABLE Extra (a INTEGER)"));
    EXPECT_NE(write.lastError().text().indexOf("readonly"), -1) << write.lastError().text().toStdString();
    return std::optional<QString>(labels.value(1));
  });
  ASSERT_TRUE(_parser.parse(path("log.db3")));
  // Without this check the test would pass even if the callback, with the expectations inside it,
  // never ran.
  EXPECT_TRUE(asked);
  // The builder's connection is gone as well, so the list must be empty.
  EXPECT_EQ(QSqlDatabase::connectionNames(), QStringList());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), before);

  EXPECT_FALSE(_parser.parse(path("missing.db3")));
  // SQLite creates a missing database when it is opened for writing, so a file here would show
  // that the parser opened it that way.
  EXPECT_FALSE(QFile::exists(path("missing.db3")));
  EXPECT_EQ(QSqlDatabase::connectionNames(), QStringList());
}

TEST_F(SqlLogParserTest, BrokenLogsGiveTheirErrors)
{
  const std::string definitions_failed = "Error: Definitions query with database failed: \n";
  const std::string transitions_failed = "Error: Transitions query with database failed";
  // Returns a step that runs the statements and then adds one session. The captured initializer
  // list only points to its elements, which live until the end of the full expression, so the step
  // has to be called in the same statement that makes it.
  const auto tables = [](std::initializer_list<const char*> statements) {
    return [statements](SqlLogBuilder& log) {
      for (const char* sql : statements) {
        ASSERT_TRUE(log.exec(sql)) << log.lastError();
      }
      ASSERT_TRUE(log.addSession(1, MarchFirst, QByteArray("<root/>"))) << log.lastError();
    };
  };
  const struct
  {
    const char* name;
    std::function<void(const QString& path)> make;
    std::string error;        // the whole text, or its start when `driver` is given
    const char* driver = "";  // a part of the driver's text that must follow
  } cases[] = {
      {"missing file", [](const QString&) {},
       "Error: connection with database failed: " + QDir::toNativeSeparators(path("log.db3")).toStdString() +
           ": no such file"},
      {"folder", [](const QString& p) { QDir().mkdir(p); },
       "Error: connection with database failed: " + QDir::toNativeSeparators(path("log.db3")).toStdString() +
           ": not a file"},
      {"empty file",
       [](const QString& p) {
         // Opening for writing creates a file of zero bytes. SQLite takes that for an empty
         // database, so the failure comes with the first query.
         QFile file(p);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
       },
       definitions_failed, "no such table: Definitions"},
      {"not a database",
       [](const QString& p) {
         QFile file(p);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         // SQLite reads the header of a file only when it needs it, so opening succeeds here too
         // and the query reports the error.
         file.write(QByteArray(600, 'x'));
       },
       definitions_failed, "file is not a database"},
      {"no table Definitions",
       [](const QString& p) {
         SqlLogBuilder log(p);
         ASSERT_TRUE(log.exec(SqlLogBuilder::TransitionsTable)) << log.lastError();
       },
       definitions_failed, "no such table: Definitions"},
      {"no column xml_tree",
       [](const QString& p) {
         SqlLogBuilder log(p);
         ASSERT_TRUE(log.exec("CREATE TABLE Definitions (session_id INTEGER, date TEXT)")) << log.lastError();
       },
       definitions_failed, "no such column: xml_tree"},
      {"no sessions",
       [](const QString& p) {
         SqlLogBuilder log(p);
         ASSERT_TRUE(log.createTables()) << log.lastError();
       },
       "Error: No Definitions in database"},
      {"no table Transitions",
       [&](const QString& p) {
         SqlLogBuilder log(p);
         // The session is added so that the Definitions query succeeds and the parser gets as far
         // as the missing table.
         tables({SqlLogBuilder::DefinitionsTable})(log);
       },
       transitions_failed},
      {"no column state",
       [&](const QString& p) {
         SqlLogBuilder log(p);
         tables({SqlLogBuilder::DefinitionsTable,
                 "CREATE TABLE Transitions (session_id INTEGER, uid INTEGER, timestamp INTEGER)"})(log);
       },
       transitions_failed},
      // Times whose spans would overflow 64 bits are refused, named as stored.
      {"a REAL time of 1e300",
       [&](const QString& p) {
         // The bounds of 10^18 on either side keep the span between two times at 2 * 10^18 at
         // most, below the 64-bit limit of about 9.2 * 10^18. Rows are counted from 1, so the
         // second one is named.
         SqlLogBuilder log(p);
         tables({SqlLogBuilder::DefinitionsTable, SqlLogBuilder::TransitionsTable,
                 "INSERT INTO Transitions VALUES (1, 1, 1, 100), (1, 1, 2, 1e300)"})(log);
       },
       "Transition 2 has the time 1e+300 µs, outside the times from -1000000000000000000 to "
       "1000000000000000000 µs that a log can replay."},
      {"times of INT64_MAX and INT64_MIN",
       [&](const QString& p) {
         // Both times are out of range and the first is the one reported. The difference between
         // them would not fit in 64 bits.
         SqlLogBuilder log(p);
         tables({SqlLogBuilder::DefinitionsTable, SqlLogBuilder::TransitionsTable,
                 "INSERT INTO Transitions VALUES (1, 1, 1, 9223372036854775807), (1, 1, 2, -9223372036854775808)"})(
             log);
       },
       "Transition 1 has the time 9223372036854775807 µs, outside the times from -1000000000000000000 to "
       "1000000000000000000 µs that a log can replay."},
      // Rows up to the damage read well: a log cut short there is no success.
      {"damaged page among the transitions",
       [&](const QString& p) {
         {
           // The inner block closes the database before its file is damaged.
           SqlLogBuilder log(p);
           tables({SqlLogBuilder::DefinitionsTable, SqlLogBuilder::TransitionsTable})(log);
           ASSERT_TRUE(log.addTransitions(1, Rows(5000, {1, 2, 1}))) << log.lastError();
         }
         QFile file(p);
         ASSERT_TRUE(file.open(QIODevice::ReadWrite));
         const qint64 page = 4096;
         // With this many pages the transitions fill nearly the whole file, so the page in the
         // middle is one of theirs.
         ASSERT_GT(file.size(), 10 * page);
         // The integer divisions round down to the start of a page: a file of 15 pages gives 15 /
         // 2 = 7, so the damage starts at byte 28,672.
         ASSERT_TRUE(file.seek(file.size() / page / 2 * page));
         file.write(QByteArray(page, '\xff'));
       },
       transitions_failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one path because the expected texts contain it.
    const QString log_path = path("log.db3");
    // The last case left either a file or a folder under this name. Each of the two calls removes
    // one kind and does nothing for the other.
    QFile::remove(log_path);
    QDir(log_path).removeRecursively();
    c.make(log_path);
    const auto result = _parser.parse(log_path);
    ASSERT_FALSE(result);
    if (*c.driver) {
      // A search backwards from position 0 can match only at the start, so this tests for a
      // prefix. The driver's part is then looked for behind that prefix.
      EXPECT_EQ(result.error().rfind(c.error, 0), 0u) << result.error();
      EXPECT_NE(result.error().find(c.driver, c.error.size()), std::string::npos) << result.error();
    } else {
      EXPECT_EQ(result.error(), c.error);
    }
    // A failed parse leaves an empty log, even for the damaged page, where rows before the damage
    // could be read.
    EXPECT_TRUE(steps().empty());
  }
}

}  // namespace
