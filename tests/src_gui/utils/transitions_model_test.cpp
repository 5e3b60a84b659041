/*
 * Feeds node status transitions into a table model, one at a time or as a whole log, and reads the
 * cells back as a view would. Small helpers build microsecond values, wrap rows in a shared
 * read-only log and fetch a cell as text. Most tests keep their expected results in a local table
 * and compare it with the model row by row. Columns run in the order time, name, previous status,
 * status. Every test builds its own models, so no state passes from one test to the next.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include <QAbstractItemModelTester>
#include <QColor>
#include <QDateTime>
#include <QSignalSpy>
#include <QTableView>

#include "utils/transitions_model.h"

using BT::NodeStatus;

namespace {

Microseconds us(int64_t count)
{
  return Microseconds{count};
}

// The vector is const behind its shared pointer, so several models can read the same rows and a
// test can still look at them afterwards.
std::shared_ptr<const std::vector<virelle::LogTransition>> Log(std::vector<virelle::LogTransition> rows)
{
  return std::make_shared<const std::vector<virelle::LogTransition>>(std::move(rows));
}

// An invalid variant also turns into an empty string here, so tests that must tell "no value" from
// "empty text" call data() and check isValid() themselves.
QString Text(const TransitionsModel& model, int row, int column, int role = Qt::DisplayRole)
{
  return model.data(model.index(row, column), role).toString();
}

TEST(TransitionsModel, PassesTheItemModelChecksWhileRowsArrive)
{
  TransitionsModel model;
  // The tester listens to the model's signals and checks its consistency at each change; Fatal
  // stops the run at the first broken rule. It has to exist before the first row so that it sees
  // every insertion.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.addTransition(us(0), 1, "first", NodeStatus::RUNNING, NodeStatus::IDLE, true);
  for (int i = 1; i < 20; i++) {
    // The uids run through 0, 1 and 2, so new nodes and nodes already known both arrive while the
    // tester watches.
    model.addTransition(us(i * 1000), i % 3, "n", NodeStatus::SUCCESS, NodeStatus::RUNNING, true);
  }
  model.setShowFullname(true);
  EXPECT_EQ(model.rowCount(), 20);
  EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);  // a cell has no rows below it
  model.clear();
  EXPECT_EQ(model.rowCount(), 0);
  // A row after clear() checks that the model can be filled again from the emptied state.
  model.addTransition(us(5), 1, "again", NodeStatus::FAILURE, NodeStatus::RUNNING, true);
  EXPECT_EQ(model.rowCount(), 1);
}

TEST(TransitionsModel, HeadersAndStatusCells)
{
  TransitionsModel model;
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Time");
  EXPECT_EQ(model.headerData(0, Qt::Vertical, Qt::ToolTipRole).toString(),
            "Timestamp in seconds, relative to the first transition");
  EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), "Status");
  EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::ToolTipRole).toString(), "Previous Status");
  // Column 4 is one past the last, and below it a role without header content is asked for; both
  // must give an invalid variant, not an empty text.
  EXPECT_FALSE(model.headerData(4, Qt::Horizontal).isValid());
  EXPECT_FALSE(model.headerData(1, Qt::Horizontal, Qt::DecorationRole).isValid());

  const struct
  {
    NodeStatus status;
    const char* text;
    QColor color;  // invalid: none
  } table[] = {
      {NodeStatus::SUCCESS, "SUCCESS", QColor(46, 194, 126)}, {NodeStatus::FAILURE, "FAILURE", QColor(220, 50, 50)},
      {NodeStatus::RUNNING, "RUNNING", QColor(255, 140, 0)},  {NodeStatus::IDLE, "IDLE", QColor(222, 222, 222)},
      {NodeStatus::SKIPPED, "SKIPPED", QColor()},             {NodeStatus::IDLE_FROM_SUCCESS, "IDLE_FROM_SUCCESS", QColor()},
      {NodeStatus(7), "", QColor()},
  };
  // Each status goes in as previous and as current, so columns 2 and 3 must agree and model row n
  // belongs to table[n]. The value 7 has no name and must give an empty text and no colour.
  for (const auto& row : table) {
    model.addTransition(us(0), 1, "n", row.status, row.status, false);
  }
  for (int row = 0; row < model.rowCount(); row++) {
    SCOPED_TRACE(table[row].text);
    for (int column : {2, 3}) {
      EXPECT_EQ(Text(model, row, column), table[row].text);
      const QVariant color = model.data(model.index(row, column), Qt::ForegroundRole);
      // A missing colour is mapped to a default QColor, which is itself invalid and so equals the
      // table's QColor() entries.
      EXPECT_EQ(color.isValid() ? color.value<QColor>() : QColor(), table[row].color);
    }
    EXPECT_EQ(model.data(model.index(row, 3), TransitionsModel::ValueRole).value<NodeStatus>(), table[row].status);
    EXPECT_FALSE(model.data(model.index(row, 1), Qt::ForegroundRole).isValid());
  }
  // One row past the end, then one column past the end: neither may yield data.
  EXPECT_FALSE(model.data(model.index(model.rowCount(), 0)).isValid());
  EXPECT_FALSE(model.data(model.index(0, 4)).isValid());
}

TEST(TransitionsModel, TimeTextsAreOffsetsFromTheFirstRow)
{
  // The offsets sit on both sides of each change of format: 59'999'999 µs is still "59.999", one
  // microsecond more brings in the minutes. Fractions are cut, not rounded, or the first of these
  // would read as a full minute. The last entry is two days plus 3723.004 s, which is 1 h, 2 min
  // and 3.004 s.
  const struct
  {
    int64_t offset;
    const char* text;
  } table[] = {
      {0, "00.000"},
      {1'500'000, "01.500"},
      {59'999'999, "59.999"},
      {60'000'000, "01:00.000"},
      {3'599'999'999, "59:59.999"},
      {3'600'000'000, "01:00:00.000"},
      {86'399'999'999, "23:59:59.999"},
      {86'405'000'000, "1d, 00:00:05.000"},
      {2 * 86'400'000'000 + 3'723'004'000, "2d, 01:02:03.004"},
  };
  TransitionsModel model;
  // A first time other than zero tells offsets from absolute times: the row at 7 s must read
  // "00.000".
  const int64_t first = 7'000'000;
  for (const auto& row : table) {
    model.addTransition(us(first + row.offset), 1, "n", NodeStatus::RUNNING, NodeStatus::IDLE, false);
  }
  for (int row = 0; row < model.rowCount(); row++) {
    EXPECT_EQ(Text(model, row, 0), table[row].text) << table[row].offset;
    // The value role hands out the absolute timestamp, while the display text is the offset.
    EXPECT_EQ(model.data(model.index(row, 0), TransitionsModel::ValueRole).value<Microseconds>().count(),
              first + table[row].offset);
  }
  // Relative logs get seconds as tool tips.
  EXPECT_EQ(Text(model, 1, 0, Qt::ToolTipRole), "1.500000");
  EXPECT_EQ(Text(model, 0, 0, Qt::ToolTipRole), "0.000000");
  EXPECT_FALSE(model.data(model.index(1, 1), Qt::ToolTipRole).isValid());

  // A log of wall-clock times gets the date and local time.
  TransitionsModel wall;
  // Built from local date and time, so the expected text doesn't depend on the time zone of the
  // machine.
  const QDateTime when(QDate(2026, 12, 26), QTime(10, 5, 7, 123));
  // The extra 456 µs must vanish from the text, which ends at the millisecond.
  wall.addTransition(us(when.toMSecsSinceEpoch() * 1000 + 456), 1, "n", NodeStatus::RUNNING, NodeStatus::IDLE, false);
  EXPECT_EQ(Text(wall, 0, 0, Qt::ToolTipRole), "Sat Dec 26 10:05:07.123, 2026");
}

TEST(TransitionsModel, NamesAreCachedOncePerUid)
{
  // Logs each call of the name lookup, so the test can count how often the model asks.
  QList<uint16_t> asked;
  TransitionsModel model([&](uint16_t uid) {
    asked << uid;
    return uid == 1 ? QString("Main/seq") : QString();
  });
  QSignalSpy changed(&model, &TransitionsModel::dataChanged);
  model.addTransition(us(0), 1, "seq", NodeStatus::RUNNING, NodeStatus::IDLE, false);
  model.addTransition(us(1), 1, "renamed", NodeStatus::SUCCESS, NodeStatus::RUNNING, false);
  // Only the low 16 bits are the uid.
  model.addTransition(us(2), 0x10002, "go", NodeStatus::RUNNING, NodeStatus::IDLE, false);
  // Three rows cause two lookups: the second row finds uid 1 in the cache, and 0x10002 & 0xFFFF is
  // 2.
  EXPECT_EQ(asked, (QList<uint16_t>{1, 2}));
  EXPECT_EQ(model.uid(model.index(2, 0)), 2);

  EXPECT_EQ(Text(model, 1, 1), "seq");  // the first name stays
  model.setShowFullname(true);
  // Switching the names sends one signal for the whole change, and adding the rows before it sent
  // none.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(Text(model, 1, 1), "Main/seq");
  EXPECT_EQ(Text(model, 2, 1), "go");  // unknown to the trees: the short name
  EXPECT_EQ(*model.getFullRow(0).name, "Main/seq");
  EXPECT_EQ(Text(model, 0, 1, TransitionsModel::ValueRole), "seq");  // whatever is shown

  // Names survive clear(), and a pointer to one survives thousands of new uids.
  model.clear();
  model.addTransition(us(0), 1, "other", NodeStatus::RUNNING, NodeStatus::IDLE, false);
  EXPECT_EQ(Text(model, 0, 1), "Main/seq");
  // Kept across the next 4997 new uids; it would dangle if the name storage moved its strings
  // while growing.
  const QString* name = model.getFullRow(0).name;
  for (int uid = 3; uid < 5000; uid++) {
    model.addTransition(us(uid), uid, QString::number(uid), NodeStatus::RUNNING, NodeStatus::IDLE, false);
  }
  // Uids 1 to 4999 were asked for once each; clear() didn't make the model ask for uid 1 again.
  EXPECT_EQ(asked.size(), 4999);
  EXPECT_EQ(*name, "Main/seq");
  EXPECT_EQ(name, model.getFullRow(0).name);
}

// A name of megabytes would be shaped whole by every view that measures or
// paints its cell, and by the filter on every row.
TEST(TransitionsModel, LongNamesAreCutBeforeAnyViewMeasuresThem)
{
  const QString huge(50'000'000, QChar('n'));
  const QString longest(200, QChar('x'));
  // Uids 1 and 2 get a huge full name, while uids from 3 up get none and fall back to the short
  // one.
  TransitionsModel model([&](uint16_t uid) { return uid >= 3 ? QString() : "Main/" + huge; });
  // Row 0 comes in singly and rows 1 and 2 as a log with a name table, so the cut is checked on
  // both ways in.
  model.addTransition(us(0), 1, huge, NodeStatus::RUNNING, NodeStatus::IDLE, false);
  model.addTransitions(Log({{us(5), 2, NodeStatus::RUNNING}, {us(6), 3, NodeStatus::RUNNING}}),
                       {{2, huge}, {3, longest}});
  for (const bool full : {false, true}) {
    model.setShowFullname(full);
    for (int row : {0, 1}) {
      const QString shown = Text(model, row, 1);
      // 200 characters are kept and the ellipsis makes 201. In a full name "Main/" takes up 5 of
      // the 200.
      EXPECT_EQ(shown.size(), 201) << full << row;
      EXPECT_TRUE(shown.startsWith(full ? "Main/nnn" : "nnnnnnnn")) << full << row;
      EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << full << row;
      EXPECT_EQ(*model.getFullRow(row).name, shown);
    }
    EXPECT_EQ(Text(model, 2, 1), longest) << "a name of the longest length stays whole";
  }
  EXPECT_EQ(Text(model, 0, 1, TransitionsModel::ValueRole).size(), 201);
  // a cut never keeps half of a character outside the basic plane
  model.addTransition(us(7), 4, QString(199, QChar('x')) + QString::fromUtf8("\U0001F600 tail"), NodeStatus::RUNNING,
                      NodeStatus::IDLE, false);
  // The emoji is a surrogate pair in UTF-16, at units 200 and 201. A cut after 200 would split it,
  // so only the 199 letters stay before the ellipsis.
  EXPECT_EQ(Text(model, 3, 1), QString(199, QChar('x')) + QChar(0x2026));

  QTableView view;
  view.setModel(&model);
  view.resize(400, 200);
  // Measures the cells, and grab() then paints them, which are the two steps where an uncut name
  // would be costly.
  view.resizeColumnsToContents();
  EXPECT_FALSE(view.grab().isNull());
}

// A whole log at once: each row's previous status is its own node's last one,
// a uid the model knows keeps its name, and a new one is named from the table.
TEST(TransitionsModel, AWholeLogGetsEachNodesPreviousStatus)
{
  TransitionsModel model([](uint16_t uid) { return uid == 2 ? QString("Main/two") : QString(); });
  // This row is in the model before the log comes. The log's first row for uid 1 still has IDLE as
  // its previous status, not RUNNING, so a log starts its nodes afresh.
  model.addTransition(us(0), 1, "one", NodeStatus::RUNNING, NodeStatus::IDLE, false);
  const auto log = Log({
      {us(10), 1, NodeStatus::RUNNING}, {us(20), 2, NodeStatus::RUNNING}, {us(30), 2, NodeStatus::SUCCESS},
      {us(40), 1, NodeStatus::FAILURE}, {us(50), 2, NodeStatus::IDLE},
  });
  model.addTransitions(log, {{1, "renamed"}, {2, "two"}});
  // Rows of the two nodes are interleaved. The row at 40 µs has RUNNING as previous status, taken
  // from uid 1's row at 10 µs and not from uid 2's SUCCESS just before it.
  const struct
  {
    const char* name;
    const char* previous;
    const char* status;
  } rows[] = {{"one", "IDLE", "RUNNING"},    {"one", "IDLE", "RUNNING"},    {"two", "IDLE", "RUNNING"},
              {"two", "RUNNING", "SUCCESS"}, {"one", "RUNNING", "FAILURE"}, {"two", "SUCCESS", "IDLE"}};
  ASSERT_EQ(model.rowCount(), 6);
  for (int row = 0; row < 6; row++) {
    EXPECT_EQ(Text(model, row, 1), rows[row].name) << row;
    EXPECT_EQ(Text(model, row, 2), rows[row].previous) << row;
    EXPECT_EQ(Text(model, row, 3), rows[row].status) << row;
  }
  model.setShowFullname(true);
  // Only uid 2 has a full name in the lookup; uid 1 keeps showing its short one.
  EXPECT_EQ(Text(model, 5, 1), "Main/two");
  EXPECT_EQ(Text(model, 0, 1), "one");
}

// An empty model reads a log's rows in place; rows added or dropped later
// find every row as it was, the previous statuses included.
TEST(TransitionsModel, ALogReadInPlaceKeepsItsRowsThroughLaterChanges)
{
  // All three passes below share this log, so a model that altered it would spoil the next pass.
  const auto log = Log({{us(1'000'000), 1, NodeStatus::RUNNING},
                        {us(2'000'000), 2, NodeStatus::RUNNING},
                        {us(3'000'000), 1, NodeStatus::SUCCESS},
                        {us(4'000'000), 2, NodeStatus::FAILURE}});
  const char* const names[] = {"one", "two", "one", "two", "two"};
  const char* const previous[] = {"IDLE", "IDLE", "RUNNING", "RUNNING", "FAILURE"};
  const char* const status[] = {"RUNNING", "RUNNING", "SUCCESS", "FAILURE", "IDLE"};
  // Nothing, a single row and a batch: the two additions put the same fifth row behind the log's
  // four.
  const std::function<void(TransitionsModel&)> changes[] = {
      [](TransitionsModel&) {},
      [](TransitionsModel& model) {
        model.addTransition(us(5'000'000), 2, "two", NodeStatus::IDLE, NodeStatus::FAILURE, true);
      },
      [](TransitionsModel& model) {
        model.appendRows({{us(5'000'000), 2, NodeStatus::IDLE, NodeStatus::FAILURE}}, [](uint16_t) { return "two"; });
      },
  };
  for (size_t change = 0; change < std::size(changes); change++) {
    SCOPED_TRACE(change);
    TransitionsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.addTransitions(log, {{1, "one"}, {2, "two"}});
    EXPECT_TRUE(model.setTimeRange(us(2'000'000), us(1'000'000)));
    // The range from 2 s to 3 s covers rows 1 and 2; the pair holds the first row and the one
    // after the last.
    EXPECT_EQ(model.cutRange(), (std::pair{1, 3}));
    changes[change](model);
    const int rows = change == 0 ? 4 : 5;
    ASSERT_EQ(model.rowCount(), rows);
    for (int row = 0; row < rows; row++) {
      EXPECT_EQ(Text(model, row, 0), QString("0%1.000").arg(row)) << row;
      EXPECT_EQ(Text(model, row, 1), names[row]) << row;
      EXPECT_EQ(Text(model, row, 2), previous[row]) << row;
      EXPECT_EQ(Text(model, row, 3), status[row]) << row;
    }
    // The row at 2 s becomes row 0 but still shows "01.000", since the dropped row at 1 s stays
    // the origin of the times.
    model.dropOldest(1);
    EXPECT_EQ(model.rowCount(), rows - 1);
    EXPECT_EQ(Text(model, 0, 0), "01.000") << "times still count from the first row";
    EXPECT_EQ(Text(model, 0, 2), "IDLE");
    EXPECT_EQ(model.getFullRow(0).uid, 2);
  }
  EXPECT_EQ(log->size(), 4u) << "the log itself is left as it was";
}

TEST(TransitionsModel, CutRangeEndsWithTheLastWholeMillisecond)
{
  TransitionsModel model;
  // The return value tells whether the cut changed, not whether the range was accepted.
  EXPECT_FALSE(model.setTimeRange(us(0), us(0)));
  EXPECT_FALSE(model.setTimeRange(us(5), us(10)));  // no rows: the cut stays empty
  EXPECT_EQ(model.cutRange(), (std::pair{0, 0}));

  // Rows at first + 0, 1000, 2000 (twice), 3400, 4000 µs; first = 10'000'300.
  const int64_t first = 10'000'300;
  for (int64_t offset : {0, 1000, 2000, 2000, 3400, 4000}) {
    model.addTransition(us(first + offset), 1, "n", NodeStatus::RUNNING, NodeStatus::IDLE, false);
  }
  // Milliseconds are counted from the first row, not from the clock. Start 1000 plus 2000 ends at
  // offset 3000, in millisecond 3, which also holds the row at 3400. With 1999 the end is 2999, in
  // millisecond 2, and that row is left out, although 10'003'299 and 10'003'700 µs share a clock
  // millisecond.
  const struct
  {
    int64_t start, duration;  // offsets from first
    std::pair<int, int> cut;
  } table[] = {
      {0, 4000, {0, 6}},
      {1000, 1000, {1, 4}},  // both rows at 2000
      {1, 1000, {1, 2}},     // the start is matched to the microsecond
      {1000, 2000, {1, 5}},  // 3400 is 400 µs after the end, in the same millisecond
      {1000, 1999, {1, 4}},
      {4001, 10, {6, 6}},
  };
  for (const auto& row : table) {
    model.setTimeRange(us(first + row.start), us(row.duration));
    EXPECT_EQ(model.cutRange(), row.cut) << row.start << " + " << row.duration;
  }
  // The table's last entry left the empty cut {6, 6}, so selecting all rows counts as a change.
  EXPECT_TRUE(model.setTimeRange(us(first), us(4'000'000)));
  EXPECT_FALSE(model.setTimeRange(us(first), us(4'000'000)));  // the same range
  EXPECT_FALSE(model.setTimeRange(us(first), us(4500)));  // the same rows
}

}  // namespace
