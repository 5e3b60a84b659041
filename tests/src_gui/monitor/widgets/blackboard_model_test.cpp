// The blackboard model on its own: replies merged row by row, checked by Qt's
// model tester at every signal.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "../../shown_text.h"
#include "monitor/widgets/blackboard_model.h"

using Json = nlohmann::json;
using virelle::BlackboardParser;

namespace {

// The rows below `parent` as indented "key = value" lines, in the model's order.
std::string Render(const QAbstractItemModel& model, const QModelIndex& parent, int depth = 0)
{
  std::string out;
  for(int row = 0; row < model.rowCount(parent); row++)
  {
    const QModelIndex key = model.index(row, 0, parent);
    out += std::string(size_t(depth) * 2, ' ') + key.data().toString().toStdString() + " = " +
           key.siblingAtColumn(1).data().toString().toStdString() + "\n" + Render(model, key, depth + 1);
  }
  return out;
}

// What a reply of objects, arrays and texts must show, siblings by key.
std::string Expected(const Json& json, int depth = 0)
{
  std::map<std::string, std::string> lines;
  for(const auto& [key, value] : json.items())
  {
    const std::string name = json.is_array() ? "[" + key + "]" : key;
    lines[name] = std::string(size_t(depth) * 2, ' ') + name + " = " +
                  (value.is_string() ? value.get<std::string>() : "") + "\n" +
                  (value.is_structured() ? Expected(value, depth + 1) : "");
  }
  std::string out;
  for(const auto& [name, text] : lines)
  {
    out += text;
  }
  return out;
}

// Every row below `parent` by its path of keys.
void Rows(const QAbstractItemModel& model, const QModelIndex& parent, const std::string& path,
          std::map<std::string, QPersistentModelIndex>& rows)
{
  for(int row = 0; row < model.rowCount(parent); row++)
  {
    const QModelIndex index = model.index(row, 0, parent);
    const std::string below = path + "/" + index.data().toString().toStdString();
    rows[below] = index;
    Rows(model, index, below, rows);
  }
}

}  // namespace

// Keys that come, go and come back, before, between and after the others, at
// every depth, with runs of several at once: after each reply the rows show
// it in key order, and a row whose key stayed is still the same row.
TEST(BlackboardModel, MergesRepliesRowByRowAtEveryDepth)
{
  const auto items = [](int count) {
    Json list = Json::array();
    for(int i = 0; i < count; i++)
    {
      list.push_back(std::to_string(i));
    }
    return list;
  };
  const std::vector<Json> replies{
      {{"B", {{"c", "1"}, {"e", "2"}}}},
      // before, between and after, in one parent
      {{"B", {{"a", "1"}, {"b", "1"}, {"c", "1"}, {"d", "3"}, {"e", "2"}, {"f", "4"}, {"g", "5"}}}},
      // runs removed at both ends and in the middle
      {{"B", {{"c", "1"}, {"e", "2"}}}},
      // removed and added in the same parent, and a blackboard before
      {{"A", {{"k", "1"}}}, {"B", {{"b", "1"}, {"c", "6"}, {"d", "3"}, {"z", "7"}}}},
      // a leaf that becomes a map, and a map below a map
      {{"A", {{"k", {{"x", "1"}, {"y", {{"q", "2"}}}}}}}, {"B", {{"b", "1"}, {"c", "6"}}}},
      // deeper keys change while the upper ones stay
      {{"A", {{"k", {{"w", "0"}, {"y", {{"p", "3"}, {"q", "2"}, {"r", "4"}}}}}}}, {"B", {{"b", "1"}, {"c", "6"}}}},
      // an array grows past ten items, whose keys then sort as text
      {{"A", {{"k", items(3)}}}, {"B", {{"c", "6"}}}},
      {{"A", {{"k", items(12)}}}, {"B", {{"c", "6"}}}},
      {{"A", {{"k", items(2)}}}, {"B", {{"c", "6"}}}},
      // a map that becomes a leaf, a blackboard that goes
      {{"A", {{"k", "8"}}}},
      Json::object(),
      {{"B", {{"c", "1"}}}},
  };

  BlackboardModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  Json shown = Json::object();
  for(size_t i = 0; i < replies.size(); i++)
  {
    std::map<std::string, QPersistentModelIndex> before;
    Rows(model, model.rootIndex(), "", before);

    model.updateFromEntry(BlackboardParser::parse(replies[i]));
    ASSERT_EQ(Render(model, model.rootIndex()), Expected(replies[i])) << "reply " << i;

    std::map<std::string, QPersistentModelIndex> after;
    Rows(model, model.rootIndex(), "", after);
    for(const auto& [path, row] : before)
    {
      // A row whose key is gone is gone; one that stayed is the same row. A
      // value that became a map is the same row too: it is matched by key.
      const auto now = after.find(path);
      EXPECT_EQ(row.isValid(), now != after.end()) << "reply " << i << ": " << path;
      if(now != after.end())
      {
        EXPECT_EQ(QModelIndex(row), QModelIndex(now->second)) << "reply " << i << ": " << path;
      }
    }
  }
}

TEST(BlackboardModel, AnnouncesOnlyTheValuesThatChangedInRunsOfNeighbours)
{
  BlackboardModel model;
  const auto reply = [](const char* b, const char* c, const char* e) {
    // "Pose" sorts first, "e" last.
    return Json{{"B", {{"Pose", {{"__type", "T"}, {"x", 1}}}, {"a", "1"}, {"b", b}, {"c", c}, {"d", "1"}, {"e", e}}}};
  };
  model.updateFromEntry(BlackboardParser::parse(reply("1", "1", "1")));
  const QModelIndex board = model.index(0, 0, model.rootIndex());

  QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  model.updateFromEntry(BlackboardParser::parse(reply("1", "1", "1")));
  EXPECT_EQ(changes.count() + inserted.count() + removed.count(), 0) << "the same reply changes nothing";

  model.updateFromEntry(BlackboardParser::parse(reply("2", "2", "2")));
  ASSERT_EQ(changes.count(), 2);
  EXPECT_EQ(changes[0][0].value<QModelIndex>(), model.index(2, 1, board));
  EXPECT_EQ(changes[0][1].value<QModelIndex>(), model.index(3, 1, board));
  EXPECT_EQ(changes[1][0].value<QModelIndex>(), model.index(5, 1, board));
  EXPECT_EQ(changes[1][1].value<QModelIndex>(), model.index(5, 1, board));
  EXPECT_EQ(inserted.count() + removed.count(), 0);

  // A typed value's type in italics, its key upright.
  EXPECT_EQ(model.index(0, 1, board).data().toString(), "T");
  EXPECT_TRUE(model.index(0, 1, board).data(Qt::FontRole).value<QFont>().italic());
  EXPECT_FALSE(model.index(0, 0, board).data(Qt::FontRole).value<QFont>().italic());
}

TEST(BlackboardModel, LongTextsAreShownCutButMatchedWhole)
{
  const std::string stem(100000, 'k');
  BlackboardModel model;
  model.updateFromEntry(BlackboardParser::parse({{"B", {{stem + "1", std::string(1 << 20, 'v')}, {stem + "2", "x"}}}}));
  const QModelIndex board = model.index(0, 0, model.rootIndex());
  ASSERT_EQ(model.rowCount(board), 2) << "keys that differ only past the shown length are two rows";
  for(int role : {Qt::DisplayRole, Qt::ToolTipRole})
  {
    EXPECT_LT(model.index(0, 0, board).data(role).toString().size(), 1000);
    EXPECT_LT(model.index(0, 1, board).data(role).toString().size(), 1000);
  }
}

// Keys and values come from the monitored process: their tool tips show any
// markup as written.
TEST(BlackboardModel, ToolTipsShowTheTextAsWritten)
{
  const std::string key = "<b>pose</b>";
  const std::string value = "<img src='pic.png'><a href='https://example.invalid'>LINK</a>";
  BlackboardModel model;
  model.updateFromEntry(BlackboardParser::parse({{"B", {{key, value}}}}));
  const QModelIndex board = model.index(0, 0, model.rootIndex());
  ASSERT_EQ(model.rowCount(board), 1);
  EXPECT_EQ(ShownToolTip(model.index(0, 0, board).data(Qt::ToolTipRole).toString()).toStdString(), key);
  EXPECT_EQ(ShownToolTip(model.index(0, 1, board).data(Qt::ToolTipRole).toString()).toStdString(), value);
}
