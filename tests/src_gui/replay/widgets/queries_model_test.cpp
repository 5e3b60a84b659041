/*
 * Checks a Qt item model that lists log queries, working through the calls a view would make. A
 * fixture fills one model with four queries whose one-letter filters make the row order readable
 * as a word, and the tests compare such words after moves, removals and drops. Each query also
 * carries an `order`, and the tests follow when it agrees with its row. The queries are shared
 * pointers, so a test can change a listed query directly and read the result back from the cells.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QMimeData>
#include <QSignalSpy>

#include "replay/widgets/queries_model.h"

namespace {

using virelle::LogQuery;

class QueriesModelTest : public ::testing::Test
{
protected:
  QueriesModelTest()
  {
    for (const char* filter : {"a", "b", "c", "d"}) {
      auto query = std::make_shared<LogQuery>();
      query->info.filter = filter;
      model.addQuery(query);
    }
  }

  // The filters in row order, each followed by its `order` when it differs
  // from the row.
  std::string rows() const
  {
    std::string text;
    for (int row = 0; row < model.rowCount(); row++) {
      const auto query = model.query(model.index(row, 2));
      text += query->info.filter;
      if (query->order != row) {
        text += "(" + std::to_string(query->order) + ")";
      }
    }
    return text;
  }

  QueriesModel model;
};

TEST_F(QueriesModelTest, AMoveShiftsTheRowsBetweenAndOutOfRangeMovesChangeNothing)
{
  struct Case
  {
    int from, to;
    const char* rows;
  };
  const Case cases[] = {
      {0, 3, "bcda"}, {3, 0, "dabc"}, {1, 2, "acbd"}, {2, 1, "acbd"}, {1, 1, "abcd"},
      {-1, 0, "abcd"}, {0, 4, "abcd"}, {4, 0, "abcd"},
  };
  for (const auto& c : cases) {
    QueriesModel fresh;
    for (int row = 0; row < model.rowCount(); row++) {
      // Copying the query and not just its pointer keeps the orders written by this case's move
      // out of the queries in `model`, from which the next case starts.
      auto copy = std::make_shared<LogQuery>(*model.query(model.index(row, 0)));
      fresh.addQuery(copy);
    }
    QSignalSpy moved(&fresh, &QAbstractItemModel::rowsMoved);
    // The second argument is the row the query ends up in: 0 to 3 takes a out and puts it last,
    // giving bcda. Qt's own row moves name the row to insert before, which would be 4 here.
    fresh.move(c.from, c.to);
    std::string text;
    for (int row = 0; row < fresh.rowCount(); row++) {
      const auto query = fresh.query(fresh.index(row, 0));
      text += query->info.filter;
      EXPECT_EQ(query->order, row) << c.from << "->" << c.to;
    }
    EXPECT_EQ(text, c.rows) << c.from << "->" << c.to;
    EXPECT_EQ(moved.count(), std::string(c.rows) == "abcd" ? 0 : 1) << c.from << "->" << c.to;
  }
}

TEST_F(QueriesModelTest, ARemovalLeavesAGapInTheOrdersThatTheNextAppendCloses)
{
  const int uid = model.query(model.index(1, 0))->info.uid;
  EXPECT_EQ(model.remove(model.index(1, 0)), uid);
  EXPECT_EQ(model.remove(QModelIndex()), -1);
  EXPECT_EQ(rows(), "ac(2)d(3)");
  // The orders 0, 2 and 3 stay with the rows while the queries change places, so d takes 0, a
  // takes 2 and c takes 3.
  model.move(2, 0);
  EXPECT_EQ(rows(), "da(2)c(3)");
  auto added = std::make_shared<LogQuery>();
  added->info.filter = "e";
  model.addQuery(added);
  EXPECT_EQ(rows(), "dace");
}

TEST_F(QueriesModelTest, DraggingARowMovesItWhereItIsDroppedBetweenRows)
{
  struct Case
  {
    int source;
    int target;  // the row it is dropped before; -1 below the last row
    bool moved;
    const char* rows;
  };
  // Taking the row out shifts the ones below it up: b dropped before row 3 ends in row 2. Row 1 is
  // just below a, so dropping a before it moves nothing.
  const Case cases[] = {
      {0, -1, true, "bcda"}, {0, 4, true, "bcda"}, {3, 0, true, "dabc"}, {1, 3, true, "acbd"},
      {0, 0, false, "abcd"}, {0, 1, false, "abcd"},  // onto its own place
  };
  for (const auto& c : cases) {
    QueriesModel fresh;
    for (const char* filter : {"a", "b", "c", "d"}) {
      auto query = std::make_shared<LogQuery>();
      query->info.filter = filter;
      fresh.addQuery(query);
    }
    // mimeData() hands ownership to the caller. Two cells of one row are passed, as a row
    // selection would, and count as a single row.
    std::unique_ptr<QMimeData> data(fresh.mimeData({fresh.index(c.source, 1), fresh.index(c.source, 2)}));
    ASSERT_TRUE(data->hasFormat("source_row"));
    EXPECT_TRUE(fresh.canDropMimeData(data.get(), Qt::MoveAction, c.target, 0, QModelIndex()));
    // Qt reports a drop on an item with row and column -1 and the item as parent.
    EXPECT_FALSE(fresh.canDropMimeData(data.get(), Qt::MoveAction, -1, -1, fresh.index(1, 1)))
        << "not onto an item";
    EXPECT_EQ(fresh.dropMimeData(data.get(), Qt::MoveAction, c.target, 0, QModelIndex()), c.moved);
    std::string text;
    for (int row = 0; row < fresh.rowCount(); row++) {
      text += fresh.query(fresh.index(row, 0))->info.filter;
    }
    EXPECT_EQ(text, c.rows) << c.source << " before " << c.target;
  }

  // Data from elsewhere: without the row, or with a row that is not one.
  QMimeData foreign;
  foreign.setText("x");
  EXPECT_FALSE(model.canDropMimeData(&foreign, Qt::MoveAction, 0, 0, QModelIndex()));
  // The length is given because the zero bytes would otherwise end the string early.
  foreign.setData("source_row", QByteArray("\x00\x00\x00\x09", 4));
  EXPECT_FALSE(model.dropMimeData(&foreign, Qt::MoveAction, 0, 0, QModelIndex()));
  foreign.setData("source_row", QByteArray("\x00", 1));
  EXPECT_FALSE(model.dropMimeData(&foreign, Qt::MoveAction, 0, 0, QModelIndex()));
  EXPECT_EQ(rows(), "abcd");
}

TEST_F(QueriesModelTest, TheCellsShowTheQueryAndOnlyTheCheckBoxIsEditable)
{
  auto query = model.query(model.index(0, 0));
  query->info.type = virelle::QueryInfo::InstanceName;
  // Cut to whole milliseconds: 2,500,999 microseconds show as 2500, not 2501.
  query->results.running_duration = Microseconds(2'500'999);
  query->results.success_count = 5;
  query->results.failure_count = 6;
  const QString summary =
      "- Type: Instance Name\n- Total Time in RUNNING state: 2500 Milliseconds\n"
      "- Number of Successes: 5\n- Number of Failures: 6";
  EXPECT_EQ(model.data(model.index(0, 1)), "N");
  EXPECT_EQ(model.data(model.index(1, 1)), "T");
  EXPECT_EQ(model.data(model.index(0, 2)), "a");
  for (const int column : {1, 2, 3}) {
    EXPECT_EQ(model.data(model.index(0, column), Qt::ToolTipRole), summary) << column;
  }
  EXPECT_EQ(model.data(model.index(0, 0), Qt::CheckStateRole), Qt::Checked);
  EXPECT_EQ(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable, Qt::ItemIsUserCheckable);
  EXPECT_EQ(model.flags(model.index(0, 3)) & Qt::ItemIsDragEnabled, Qt::NoItemFlags);

  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  EXPECT_TRUE(model.setData(model.index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_FALSE(query->visible);
  ASSERT_EQ(changed.count(), 1);
  // The third argument of dataChanged lists the roles, here the check state alone.
  EXPECT_EQ(changed[0][2].value<QList<int>>(), QList<int>({Qt::CheckStateRole}));
  EXPECT_EQ(model.data(model.index(0, 0), Qt::ToolTipRole),
            "Toggle the checkbox to show the results in the timeline");
  EXPECT_TRUE(model.setData(model.index(0, 0), Qt::Checked, Qt::CheckStateRole));
  EXPECT_TRUE(query->visible);
  EXPECT_FALSE(model.setData(model.index(0, 2), "z", Qt::EditRole));
  EXPECT_EQ(query->info.filter, "a");
}

}  // namespace
