/*
 * Checks which rows of a small tree FilterModel leaves visible for a given text and level. The
 * fixture builds the source tree and puts the filter on top, and shown() walks the filtered rows
 * into a list of paths. Each test sets a filter and compares that list, so both the rows and their
 * order count.
 */
#include <gtest/gtest.h>

#include <QStandardItemModel>

#include "utils/filter_model.h"

namespace {

// root
// ├── Actions
// │   ├── MoveBase
// │   │   └── Deep
// │   │       └── TargetLeaf
// │   └── Sleep
// └── Conditions
//     ├── IsBatteryOk
//     └── Lazy (reports children, holds none)
class LazyItemModel : public QStandardItemModel
{
public:
  // Imitates a row that claims children while its row count is zero, so the two answers disagree
  // for Lazy.
  bool hasChildren(const QModelIndex& parent) const override
  {
    return parent.data().toString() == "Lazy" || QStandardItemModel::hasChildren(parent);
  }
};

class FilterModelTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    auto* actions = new QStandardItem("Actions");
    auto* move = new QStandardItem("MoveBase");
    auto* deep = new QStandardItem("Deep");
    deep->appendRow(new QStandardItem("TargetLeaf"));
    move->appendRow(deep);
    actions->appendRow(move);
    actions->appendRow(new QStandardItem("Sleep"));
    auto* conditions = new QStandardItem("Conditions");
    conditions->appendRow(new QStandardItem("IsBatteryOk"));
    conditions->appendRow(new QStandardItem("Lazy"));
    _source.appendRow(actions);
    _source.appendRow(conditions);
    _filter.setSourceModel(&_source);
  }

  // Every shown row as its path, depth first.
  QStringList shown(const QModelIndex& parent = {}, const QString& prefix = {}) const
  {
    QStringList rows;
    for (int row = 0; row < _filter.rowCount(parent); row++) {
      const QModelIndex index = _filter.index(row, 0, parent);
      const QString path = prefix + index.data().toString();
      // A child's path extends its parent's, so Sleep is listed as Actions/Sleep right after the
      // rows below MoveBase.
      rows << path << shown(index, path + "/");
    }
    return rows;
  }

  // Declared before the filter, so the source is destroyed after the proxy that refers to it.
  LazyItemModel _source;
  FilterModel _filter;
};

}  // namespace

TEST_F(FilterModelTest, EmptyFilterShowsEverything)
{
  EXPECT_EQ(shown().size(), 8);
}

TEST_F(FilterModelTest, ADeepMatchShowsItsAncestorsAndHidesOtherRowsBelowTheLevel)
{
  _filter.setFilter("targetleaf");
  // Matching ignores case. Sleep goes because neither it nor its ancestors match, while Conditions
  // stays without a match because it is on the top level.
  EXPECT_EQ(shown(), QStringList({"Actions", "Actions/MoveBase", "Actions/MoveBase/Deep",
                                  "Actions/MoveBase/Deep/TargetLeaf", "Conditions"}));
}

TEST_F(FilterModelTest, AMatchingRowShowsItsWholeSubtree)
{
  _filter.setFilter("MOVE");
  EXPECT_EQ(shown(), QStringList({"Actions", "Actions/MoveBase", "Actions/MoveBase/Deep",
                                  "Actions/MoveBase/Deep/TargetLeaf", "Conditions"}));
}

TEST_F(FilterModelTest, LevelTwoAlwaysShowsTheFirstTwoLevels)
{
  // Deep is on the third level, so it is the first row that the text can hide.
  _filter.setFilterLevel(2);
  _filter.setFilter("no such text");
  EXPECT_EQ(shown(), QStringList({"Actions", "Actions/MoveBase", "Actions/Sleep", "Conditions",
                                  "Conditions/IsBatteryOk", "Conditions/Lazy"}));
}

TEST_F(FilterModelTest, AMatchingRowThatReportsChildrenButHoldsNoneIsShown)
{
  // Lazy has no child rows that could match, so its own text must be enough to keep it.
  _filter.setFilter("lazy");
  EXPECT_EQ(shown(), QStringList({"Actions", "Conditions", "Conditions/Lazy"}));
}
