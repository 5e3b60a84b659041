// The blackboard panel: replies merged into the rows in place, the view's
// order, expansion and filter.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QTreeView>

#include "../../shown_text.h"
#include "monitor/widgets/blackboard_model.h"
#include "monitor/widgets/blackboard_widget.h"

using Json = nlohmann::json;

namespace {

Json Poses(int count)
{
  Json list = Json::array();
  for(int i = 0; i < count; i++)
  {
    list.push_back({{"__type", "Pose"}, {"x", i}});
  }
  return list;
}

// A tree view shows that it animates an expansion only through its protected
// state().
struct ViewState : QTreeView
{
  static bool animating(const QTreeView* view) { return (view->*(&ViewState::state))() == AnimatingState; }
};

class BlackboardWidgetTest : public ::testing::Test
{
protected:
  BlackboardWidgetTest()
  {
    widget.resize(400, 600);
    widget.show();
    widget.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&widget));
    view = widget.findChild<QTreeView*>("treeView");
    model = widget.findChild<BlackboardModel*>();
  }

  // The view's row of a path of key texts, from the blackboard down.
  QModelIndex indexOf(const QStringList& path) const
  {
    QModelIndex index = view->rootIndex();
    for(const QString& key : path)
    {
      QModelIndex found;
      for(int row = 0; row < view->model()->rowCount(index); row++)
      {
        if(view->model()->index(row, 0, index).data().toString() == key)
        {
          found = view->model()->index(row, 0, index);
        }
      }
      if(!found.isValid())
      {
        return {};
      }
      index = found;
    }
    return index;
  }

  QModelIndex sourceOf(const QStringList& path) const
  {
    return static_cast<QSortFilterProxyModel*>(view->model())->mapToSource(indexOf(path));
  }

  QString valueOf(const QStringList& path) const { return indexOf(path).siblingAtColumn(1).data().toString(); }
  QFont fontOf(const QStringList& path, int column) const
  {
    return indexOf(path).siblingAtColumn(column).data(Qt::FontRole).value<QFont>();
  }

  QStringList keysBelow(const QStringList& path) const
  {
    const QModelIndex parent = path.isEmpty() ? view->rootIndex() : indexOf(path);
    QStringList keys;
    for(int row = 0; row < view->model()->rowCount(parent); row++)
    {
      keys << view->model()->index(row, 0, parent).data().toString();
    }
    return keys;
  }

  BlackboardWidget widget;
  QTreeView* view = nullptr;
  BlackboardModel* model = nullptr;
};

}  // namespace

TEST_F(BlackboardWidgetTest, ShowsBlackboardsSortedWithTypedValuesInItalics)
{
  ASSERT_TRUE(view && model);
  widget.onBlackboardReady({{"Main", {{"pose", {{"__type", "Pose"}, {"x", 1.5}}}, {"poses", Poses(12)}, {"name", "robot"}}},
                            {"Arm", {{"count", 3}}}});
  EXPECT_EQ(keysBelow({}), QStringList({"Arm", "Main"}));
  EXPECT_EQ(keysBelow({"Main"}), QStringList({"name", "pose", "poses"}));
  // As text: "[10]" before "[1]" (']' sorts after the digits) and before "[2]".
  EXPECT_EQ(keysBelow({"Main", "poses"}).mid(0, 5), QStringList({"[0]", "[10]", "[11]", "[1]", "[2]"}));

  EXPECT_EQ(valueOf({"Main", "pose"}), "Pose");
  EXPECT_TRUE(fontOf({"Main", "pose"}, 1).italic());
  EXPECT_EQ(valueOf({"Main", "poses"}), "Pose[12]");
  EXPECT_EQ(keysBelow({"Main", "pose"}), QStringList({"x"}));
  EXPECT_EQ(valueOf({"Main", "name"}), "robot");
  EXPECT_FALSE(fontOf({"Main", "name"}, 1).italic());
  EXPECT_EQ(ShownToolTip(indexOf({"Main", "name"}).siblingAtColumn(1).data(Qt::ToolTipRole).toString()), "robot");

  // Blackboards in bold, entries not; all 10 point; nothing editable.
  EXPECT_TRUE(fontOf({"Main"}, 0).bold());
  EXPECT_FALSE(fontOf({"Main", "name"}, 0).bold());
  EXPECT_EQ(fontOf({"Main", "name"}, 0).pointSize(), 10);
  EXPECT_FALSE(indexOf({"Main", "name"}).flags() & Qt::ItemIsEditable);
  EXPECT_FALSE(indexOf({"Main", "name"}).flags() & Qt::ItemIsDragEnabled);
  EXPECT_EQ(view->model()->headerData(0, Qt::Horizontal).toString(), "Key");
  EXPECT_EQ(view->model()->headerData(1, Qt::Horizontal).toString(), "value");

  // New rows show expanded.
  for(const QStringList& path : {QStringList{"Main"}, QStringList{"Main", "pose"}, QStringList{"Main", "poses", "[3]"}})
  {
    EXPECT_TRUE(view->isExpanded(indexOf(path))) << path.join("/").toStdString();
  }
}

TEST_F(BlackboardWidgetTest, RepliesAreMergedInPlace)
{
  const Json first = {{"Main",
                       {{"pose", {{"__type", "Pose"}, {"x", 1}}},
                        {"typed", {{"__type", "T"}, {"f", 1}}},
                        {"label", "on"},
                        {"gone", 1}}},
                      {"Old", {{"k", 1}}}};
  widget.onBlackboardReady(first);
  const QPersistentModelIndex pose_row = sourceOf({"Main", "pose"});
  view->collapse(indexOf({"Main", "pose"}));

  // The same reply again writes nothing.
  QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
  QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
  widget.onBlackboardReady(first);
  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(inserted.count(), 0);
  EXPECT_EQ(removed.count(), 0);

  widget.onBlackboardReady({{"Main",
                             {{"pose", {{"__type", "Pose"}, {"x", 2}}},
                              {"typed", 5},
                              {"label", ""},
                              {"added", true}}},
                            {"New", {{"k", 1}}}});
  EXPECT_EQ(keysBelow({}), QStringList({"Main", "New"}));
  EXPECT_EQ(keysBelow({"Main"}), QStringList({"added", "label", "pose", "typed"}));
  EXPECT_EQ(QModelIndex(pose_row), sourceOf({"Main", "pose"})) << "a row that stays is the same row";
  EXPECT_FALSE(view->isExpanded(indexOf({"Main", "pose"}))) << "and keeps its state";
  EXPECT_EQ(valueOf({"Main", "pose", "x"}), "2");
  // A typed value that became a number turns upright and loses its fields.
  EXPECT_EQ(valueOf({"Main", "typed"}), "5");
  EXPECT_FALSE(fontOf({"Main", "typed"}, 1).italic());
  EXPECT_TRUE(keysBelow({"Main", "typed"}).isEmpty());
  // A text that became empty keeps its font.
  EXPECT_EQ(valueOf({"Main", "label"}), "");
  EXPECT_TRUE(fontOf({"New"}, 0).bold());
  EXPECT_TRUE(view->isExpanded(indexOf({"New"})));

  // A value that turns typed, then empty, stays italic.
  widget.onBlackboardReady({{"Main", {{"label", {{"__type", "L"}}}}}});
  EXPECT_TRUE(fontOf({"Main", "label"}, 1).italic());
  widget.onBlackboardReady({{"Main", {{"label", ""}}}});
  EXPECT_EQ(valueOf({"Main", "label"}), "");
  EXPECT_TRUE(fontOf({"Main", "label"}, 1).italic());

  widget.onBlackboardReady(Json::object());
  EXPECT_TRUE(keysBelow({}).isEmpty());
}

namespace {

// The rows below `parent` as indented "key = value" lines, siblings in key
// order, read from the model itself.
std::string RenderRows(const QAbstractItemModel& model, const QModelIndex& parent, int depth = 0)
{
  std::map<std::string, std::string> lines;
  for(int row = 0; row < model.rowCount(parent); row++)
  {
    const QModelIndex key_index = model.index(row, 0, parent);
    const std::string key = key_index.data().toString().toStdString();
    lines[key] = std::string(size_t(depth) * 2, ' ') + key + " = " +
                 key_index.siblingAtColumn(1).data().toString().toStdString() + "\n" +
                 RenderRows(model, key_index, depth + 1);
  }
  std::string out;
  for(const auto& [key, text] : lines)
  {
    out += text;
  }
  return out;
}

// What the rows must show for a reply of objects and texts: the same lines.
std::string RenderReply(const Json& json, int depth = 0)
{
  std::string out;
  for(const auto& [key, value] : json.items())
  {
    out += std::string(size_t(depth) * 2, ' ') + key + " = " + (value.is_string() ? value.get<std::string>() : "") +
           "\n" + (value.is_object() ? RenderReply(value, depth + 1) : "");
  }
  return out;
}

}  // namespace

// Keys that come before, between or after the shown ones, keys that go and
// come back, at the top and deeper: each reply is followed by one with the
// same keys and other values, which must land in their own rows.
TEST_F(BlackboardWidgetTest, ValuesLandInTheRowsOfTheirKeysWhateverCameBefore)
{
  struct Case
  {
    const char* name;
    std::vector<Json> replies;
  };
  const std::vector<Case> cases{
      {"a key between", {{{"BB", {{"a", "1"}, {"c", "2"}}}}, {{"BB", {{"a", "1"}, {"b", "3"}, {"c", "2"}}}}}},
      {"a key before", {{{"BB", {{"b", "1"}, {"c", "2"}}}}, {{"BB", {{"a", "3"}, {"b", "1"}, {"c", "2"}}}}}},
      {"a key after", {{{"BB", {{"a", "1"}}}}, {{"BB", {{"a", "1"}, {"b", "2"}}}}}},
      {"a key removed", {{{"BB", {{"a", "1"}, {"b", "2"}, {"c", "3"}}}}, {{"BB", {{"a", "1"}, {"c", "3"}}}}}},
      {"a key that goes and comes back",
       {{{"BB", {{"a", "1"}, {"b", "2"}}}}, {{"BB", {{"b", "2"}}}}, {{"BB", {{"a", "1"}, {"b", "2"}}}}}},
      {"a blackboard before, with more keys",
       {{{"Main", {{"k", "1"}}}}, {{"Arm", {{"a", "1"}, {"b", "2"}, {"c", "3"}}}, {"Main", {{"k", "1"}}}}}},
      {"a key between, in a nested map",
       {{{"BB", {{"m", {{"x", "1"}, {"z", "2"}}}}}}, {{"BB", {{"m", {{"x", "1"}, {"y", "3"}, {"z", "2"}}}}}}}},
      {"a map before, with more keys",
       {{{"BB", {{"n", {{"k", "1"}}}}}}, {{"BB", {{"m", {{"a", "1"}, {"b", "2"}}}, {"n", {{"k", "1"}}}}}}}},
  };
  // The same keys with new values: every text gets a "0" more.
  const std::function<Json(const Json&)> changed = [&](const Json& json) {
    Json out = Json::object();
    for(const auto& [key, value] : json.items())
    {
      out[key] = value.is_object() ? changed(value) : Json(value.get<std::string>() + "0");
    }
    return out;
  };
  for(const auto& [name, replies] : cases)
  {
    BlackboardWidget fresh;
    auto* rows = fresh.findChild<BlackboardModel*>();
    for(size_t i = 0; i < replies.size(); i++)
    {
      for(const Json& reply : {replies[i], changed(replies[i]), changed(changed(replies[i]))})
      {
        fresh.onBlackboardReady(reply);
        ASSERT_EQ(RenderRows(*rows, rows->rootIndex()), RenderReply(reply)) << name << ", reply " << i;
      }
    }
  }
}

TEST_F(BlackboardWidgetTest, RowsThatArriveShowExpanded)
{
  widget.onBlackboardReady({{"Main", {{"leaf", 1}, {"map", {{"a", 1}}}}}});
  view->collapse(indexOf({"Main", "map"}));

  // A leaf whose first rows arrive opens; a collapsed map that gains a key
  // stays collapsed; a new map opens with all below it.
  widget.onBlackboardReady(
      {{"Main", {{"leaf", {{"x", {{"y", 1}}}}}, {"map", {{"a", 1}, {"b", 2}}}, {"new", {{"m", {{"n", 1}}}}}}}});
  EXPECT_TRUE(view->isExpanded(indexOf({"Main", "leaf"})));
  EXPECT_TRUE(view->isExpanded(indexOf({"Main", "leaf", "x"})));
  EXPECT_FALSE(view->isExpanded(indexOf({"Main", "map"})));
  EXPECT_TRUE(view->isExpanded(indexOf({"Main", "new"})));
  EXPECT_TRUE(view->isExpanded(indexOf({"Main", "new", "m"})));

  // Rows that the filter brings back show expanded too.
  auto* filter = widget.findChild<QLineEdit*>("leFilter");
  QTest::keyClicks(filter, "leaf");
  filter->clear();
  EXPECT_TRUE(view->isExpanded(indexOf({"Main", "new", "m"})));
}

TEST_F(BlackboardWidgetTest, AReplyPastTheLimitShowsItsFirstEntriesAndSaysSo)
{
  auto* title = widget.findChild<QLabel*>("label");
  ASSERT_TRUE(title);
  Json board = Json::object();
  for(size_t i = 0; i <= virelle::BlackboardParser::kMaxEntries; i++)
  {
    board["k" + std::to_string(i)] = int(i);
  }
  widget.onBlackboardReady({{"Main", board}});
  EXPECT_EQ(size_t(view->model()->rowCount(indexOf({"Main"}))), virelle::BlackboardParser::kMaxEntries - 1);
  EXPECT_TRUE(title->text().contains(QString::number(virelle::BlackboardParser::kMaxEntries))) << title->text().toStdString();
  EXPECT_FALSE(title->toolTip().isEmpty());

  widget.onBlackboardReady({{"Main", {{"k", 1}}}});
  EXPECT_EQ(title->text(), "Blackboards");
  EXPECT_TRUE(title->toolTip().isEmpty());
}

TEST_F(BlackboardWidgetTest, FilterKeepsBlackboardsAndMatchingRows)
{
  widget.onBlackboardReady({{"PoseBoard", {{"a", 1}, {"b", 2}}},
                            {"Other", {{"target_pose", {{"x", 1}}}, {"speed", 3}, {"nested", {{"pose", 1}, {"q", 2}}}}}});
  auto* filter = widget.findChild<QLineEdit*>("leFilter");
  ASSERT_TRUE(filter);
  QTest::keyClicks(filter, "pose");
  EXPECT_EQ(keysBelow({}), QStringList({"Other", "PoseBoard"}));
  EXPECT_EQ(keysBelow({"PoseBoard"}), QStringList({"a", "b"}));
  EXPECT_EQ(keysBelow({"Other"}), QStringList({"nested", "target_pose"}));
  EXPECT_EQ(keysBelow({"Other", "nested"}), QStringList({"pose"}));
  EXPECT_EQ(keysBelow({"Other", "target_pose"}), QStringList({"x"}));

  filter->clear();
  EXPECT_EQ(keysBelow({"Other"}), QStringList({"nested", "speed", "target_pose"}));
}

TEST_F(BlackboardWidgetTest, CollapseAllExpandAllAndDoubleClick)
{
  widget.onBlackboardReady({{"A", {{"x", {{"y", {{"z", 1}}}}}}}, {"B", {{"k", {{"v", 1}}}}}});
  widget.findChild<QPushButton*>("btnCollapseAll")->click();
  EXPECT_TRUE(view->isExpanded(indexOf({"A"})));
  EXPECT_TRUE(view->isExpanded(indexOf({"B"})));
  EXPECT_FALSE(view->isExpanded(indexOf({"A", "x"})));
  EXPECT_FALSE(view->isExpanded(indexOf({"B", "k"})));

  // A double click opens a collapsed row with all below it...
  const auto doubleClick = [&](const QStringList& path) {
    // The view takes no clicks while it animates an expansion, and rows move meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ViewState::animating(view); }, 15000));
    const QRect rect = view->visualRect(indexOf(path));
    ASSERT_FALSE(rect.isEmpty());
    // A double click is a click, then a press that arrives as a double click.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
  };
  doubleClick({"A", "x"});
  EXPECT_TRUE(view->isExpanded(indexOf({"A", "x"})));
  EXPECT_TRUE(view->isExpanded(indexOf({"A", "x", "y"})));
  // ...and closes an open one, whose rows below keep their state.
  doubleClick({"A", "x"});
  EXPECT_FALSE(view->isExpanded(indexOf({"A", "x"})));
  EXPECT_TRUE(view->isExpanded(indexOf({"A", "x", "y"})));

  widget.findChild<QPushButton*>("btnExpandAll")->click();
  EXPECT_TRUE(view->isExpanded(indexOf({"A", "x"})));
  EXPECT_TRUE(view->isExpanded(indexOf({"B", "k"})));
}
