/*
 * Drives the query builder widget as a user and its owner would, and checks what it lists,
 * announces, saves, loads and exports. The fixture stands in for the owner: it records the
 * widget's signals and answers a requested query by handing it back through onQueryAdded(), which
 * puts it in the table. Child widgets are found by object name, and the outcome is read from the
 * table's model, from files in a temporary folder and from captured messages. One test leaves the
 * widget out and checks that statistics text produced in pieces equals the text produced at once.
 */
#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QColorDialog>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "../../message_capture.h"
#include "../../widgets/modal_dialog_driver.h"
#include "replay/widgets/query_builder_widget.h"
#include "replay/widgets/query_file.h"

namespace {

using virelle::LogQuery;
using virelle::QueryInfo;

// The colours given in turn to queries that bring none. The tests don't fix which one comes first,
// just that the turn goes round in this order.
const QStringList kPalette = {"#ef2929", "#8ae234", "#729fcf", "#ad7fa8", "#fcaf3e"};

// The builder as the workspace drives it: every requested query with a
// filter other than "nothing" is run and listed.
class QueryBuilderTest : public ::testing::Test
{
protected:
  QueryBuilderTest()
  {
    // The slot runs inside the emit, so by the time a click or loadQueries() returns, the query is
    // already recorded and listed.
    QObject::connect(&builder, &QueryBuilderWidget::queryRequested, [this](std::shared_ptr<LogQuery> query) {
      requested.push_back(query);
      // The filter "nothing" plays a query without results: it is requested but never handed back.
      if (query->info.filter != "nothing") {
        builder.onQueryAdded(query);
      }
    });
    QObject::connect(&builder, &QueryBuilderWidget::queryRemoved, [this](int uid) { removed.push_back(uid); });
    QObject::connect(&builder, &QueryBuilderWidget::changed, [this] { changes++; });
    QObject::connect(&builder, &QueryBuilderWidget::queryStatisticsExportRequested,
                     [this](const QString& path) { exports << path; });
  }

  // Finds a child of the builder by type and object name. A missing one is reported by name before
  // the caller uses the pointer.
  template <typename T>
  T* part(const char* name)
  {
    auto* widget = builder.findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  QTableView* table() { return part<QTableView>("tableView"); }
  QAbstractItemModel* model() { return table()->model(); }

  // Types the filter and presses the add button, as a user does.
  void add(const char* filter, bool by_name = false)
  {
    part<QRadioButton>(by_name ? "rbName" : "rbType")->setChecked(true);
    // Key clicks append to what the field holds, so it has to be empty beforehand. Listing a query
    // empties it; after "nothing" the test has to do so itself.
    QTest::keyClicks(part<QLineEdit>("lineEditFilter"), filter);
    part<QPushButton>("buttonAddFilter")->click();
  }

  // Finds the query behind a row among the requested ones. The filter alone is not enough, since a
  // loaded file can list the same filter twice, so the order has to match the row too. The result
  // is null for a query that was passed to onQueryAdded() directly, or when order and row differ.
  std::shared_ptr<LogQuery> listed(int row)
  {
    const QString filter = model()->index(row, 2).data().toString();
    for (const auto& query : requested) {
      if (query->info.filter == filter.toStdString() && query->order == row) {
        return query;
      }
    }
    return nullptr;
  }

  QStringList filters()
  {
    QStringList texts;
    for (int row = 0; row < model()->rowCount(); row++) {
      texts << model()->index(row, 2).data().toString();
    }
    return texts;
  }

  // The button sits inside a cell widget in column 3. Fetch it again after a move, because it is
  // looked up by row.
  QPushButton* colorButton(int row)
  {
    QWidget* cell = table()->indexWidget(model()->index(row, 3));
    return cell ? cell->findChild<QPushButton*>() : nullptr;
  }

  void select(int row) { table()->selectRow(row); }

  // Replaces the content if the name is already in use. The file is closed on return, so its bytes
  // are written out before the caller opens the path.
  QString writeFile(const char* name, const QByteArray& text)
  {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return file.fileName();
  }

  // The marker text tells a file that can't be opened from an empty one.
  static QString read(const QString& path)
  {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString("<unreadable>");
  }

  // Keeps the captured messages that carry the "[headless]" mark, so that other log output doesn't
  // disturb the counts.
  static QStringList warnings(const MessageCapture& log)
  {
    return log.texts().filter("[headless]");
  }

  QTemporaryDir dir;
  QueryBuilderWidget builder;
  std::vector<std::shared_ptr<LogQuery>> requested;
  std::vector<int> removed;
  // Adding rows may raise this as well, so tests set it to 0 right before the step they check.
  int changes = 0;
  QStringList exports;
};

TEST_F(QueryBuilderTest, TheAddButtonAsksForAQueryOfTheChosenTypeAndListsItOnlyOnceItFoundResults)
{
  auto* add_button = part<QPushButton>("buttonAddFilter");
  EXPECT_FALSE(add_button->isEnabled());
  QTest::keyClicks(part<QLineEdit>("lineEditFilter"), "Fetch");
  EXPECT_TRUE(add_button->isEnabled());
  QTest::keyClick(part<QLineEdit>("lineEditFilter"), Qt::Key_Return);
  EXPECT_TRUE(requested.empty()) << "Enter does not add";
  part<QLineEdit>("lineEditFilter")->clear();

  add("nothing");
  ASSERT_EQ(requested.size(), 1u);
  EXPECT_EQ(model()->rowCount(), 0);
  EXPECT_EQ(part<QLineEdit>("lineEditFilter")->text(), "nothing") << "kept until listed";
  part<QLineEdit>("lineEditFilter")->clear();

  add("Main/Fetch*", true);
  add("Move");
  ASSERT_EQ(requested.size(), 3u);
  EXPECT_EQ(requested[1]->info.type, QueryInfo::InstanceName);
  EXPECT_EQ(requested[2]->info.type, QueryInfo::NodeType);
  // The uids run on from one request to the next, in the order of the clicks.
  EXPECT_EQ(requested[2]->info.uid, requested[1]->info.uid + 1);
  EXPECT_EQ(filters(), QStringList({"Main/Fetch*", "Move"}));
  EXPECT_EQ(model()->index(0, 1).data(), "N");
  EXPECT_TRUE(part<QLineEdit>("lineEditFilter")->text().isEmpty());
  EXPECT_FALSE(add_button->isEnabled());

  // A double-clicked node fills the field by the chosen type.
  builder.setNodeFilter("Main/Fetch", "Move");
  // The type radio button is still checked from add("Move"), so the second argument is taken. With
  // the name button checked it is the first. Filling the field requests nothing by itself.
  EXPECT_EQ(part<QLineEdit>("lineEditFilter")->text(), "Move");
  part<QRadioButton>("rbName")->setChecked(true);
  builder.setNodeFilter("Main/Fetch", "Move");
  EXPECT_EQ(part<QLineEdit>("lineEditFilter")->text(), "Main/Fetch");
  EXPECT_EQ(requested.size(), 3u);
}

TEST_F(QueryBuilderTest, ListedQueriesWithoutAColourTakeThePaletteInTurnAndTheButtonRecolours)
{
  auto coloured = std::make_shared<LogQuery>();
  coloured->info.filter = "own";
  coloured->color = "#123456";
  add("q0");
  // Handed over without a request, so it becomes row 1 between q0 and q1 and is not found by
  // listed().
  builder.onQueryAdded(coloured);
  for (const char* filter : {"q1", "q2", "q3", "q4", "q5"}) {
    add(filter);
  }
  const qsizetype first = kPalette.indexOf(QString::fromStdString(listed(0)->color));
  ASSERT_GE(first, 0);
  EXPECT_EQ(coloured->color, "#123456");
  const std::vector<int> uncoloured_rows = {0, 2, 3, 4, 5, 6};
  for (size_t i = 0; i < uncoloured_rows.size(); i++) {
    // A query with its own colour uses up no turn. The six others share five colours, so the last
    // one, with i = 5, is back at the colour of row 0: (first + 5) % 5 = first.
    EXPECT_EQ(listed(uncoloured_rows[i])->color, kPalette[(first + qsizetype(i)) % 5].toStdString()) << i;
  }
  EXPECT_EQ(colorButton(1)->styleSheet(), "QPushButton{background-color:#123456}");

  // The button belongs to its query, wherever its row goes.
  auto query = listed(0);
  select(0);
  part<QPushButton>("buttonMoveDown")->click();
  EXPECT_EQ(filters().mid(0, 2), QStringList({"own", "q0"}));
  changes = 0;
  // Set up before the click, because the dialog is modal and the click returns after it has been
  // closed.
  WhenModalShown<QColorDialog>([](QColorDialog* dialog) {
    dialog->setCurrentColor(QColor("#abcdef"));
    dialog->accept();
  });
  colorButton(1)->click();
  EXPECT_EQ(query->color, "#abcdef");
  EXPECT_EQ(colorButton(1)->styleSheet(), "QPushButton{background-color:#abcdef}");
  EXPECT_EQ(changes, 1);

  // Rejecting the dialog has to leave the colour alone and announce no change.
  WhenModalShown<QColorDialog>([](QColorDialog* dialog) { dialog->reject(); });
  colorButton(1)->click();
  EXPECT_EQ(query->color, "#abcdef");
  EXPECT_EQ(changes, 1);
}

TEST_F(QueryBuilderTest, TheButtonsRemoveAndMoveTheSelectedRowAndAnnounceIt)
{
  for (const char* filter : {"a", "b", "c"}) {
    add(filter);
  }
  // No row is selected yet, so none of the three has anything to act on.
  for (const char* name : {"buttonRemoveFilter", "buttonMoveDown", "buttonMoveUp"}) {
    EXPECT_FALSE(part<QPushButton>(name)->isEnabled()) << name;
  }
  struct Step
  {
    int row;
    const char* button;
    QStringList filters;
    bool changed;
  };
  // Each step starts from the rows the one before left: row 0 down turns abc into bac, then row 2
  // up turns that into bca. The first two steps run into an end of the table and must neither
  // change nor announce anything, although the button is enabled.
  const Step steps[] = {
      {2, "buttonMoveDown", {"a", "b", "c"}, false},  // the last row down
      {0, "buttonMoveUp", {"a", "b", "c"}, false},    // the first row up
      {0, "buttonMoveDown", {"b", "a", "c"}, true},
      {2, "buttonMoveUp", {"b", "c", "a"}, true},
  };
  for (const auto& step : steps) {
    select(step.row);
    EXPECT_TRUE(part<QPushButton>(step.button)->isEnabled());
    changes = 0;
    part<QPushButton>(step.button)->click();
    EXPECT_EQ(filters(), step.filters) << step.button << " " << step.row;
    // Whether a change was announced matters here, not how many times.
    EXPECT_EQ(changes > 0, step.changed) << step.button << " " << step.row;
  }
  EXPECT_EQ(table()->selectionModel()->selectedRows().value(0).row(), 1) << "the selection follows";

  // Read before the click, since the row is gone afterwards. Row 1 holds c, which the last step
  // moved there with the selection.
  const int uid = listed(1)->info.uid;
  part<QPushButton>("buttonRemoveFilter")->click();
  EXPECT_EQ(removed, std::vector<int>({uid}));
  EXPECT_EQ(filters(), QStringList({"b", "a"}));

  // Unticking a row's check box hides it and says so.
  changes = 0;
  model()->setData(model()->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
  EXPECT_FALSE(listed(0)->visible);
  EXPECT_EQ(changes, 1);

  builder.clear();
  EXPECT_EQ(model()->rowCount(), 0);
  EXPECT_TRUE(removed.size() == 1u) << "clearing announces no removal";
}

TEST_F(QueryBuilderTest, AQueryFileKeepsTheRowsInOrderAndLoadsBackThroughTheOwner)
{
  add("Main/Fetch*", true);
  add("Move");
  // Written straight into the shared query, so saving has to read the queries themselves and not a
  // copy made when they were listed.
  listed(1)->visible = false;
  listed(1)->color = "#00ff00";
  const QString path = dir.filePath("list.btquery");
  builder.saveQueries(path);
  // The raw string is interrupted for the first colour because that one comes from the palette.
  // The type is stored as a number, 1 for an instance name and 0 for a node type, and neither uid
  // nor results are stored.
  EXPECT_EQ(read(path), R"({
  "Queries": [
    {
      "color": ")" + QString::fromStdString(listed(0)->color) + R"(",
      "filter": "Main/Fetch*",
      "type": 1,
      "visible": true
    },
    {
      "color": "#00ff00",
      "filter": "Move",
      "type": 0,
      "visible": false
    }
  ]
})");

  // Copied before `requested` is cleared, because listed() searches that list.
  const std::string first_color = listed(0)->color;
  requested.clear();
  builder.loadQueries(path);
  ASSERT_EQ(requested.size(), 2u);
  EXPECT_EQ(requested[0]->info.filter, "Main/Fetch*");
  EXPECT_EQ(requested[0]->info.type, QueryInfo::InstanceName);
  EXPECT_EQ(requested[0]->color, first_color);
  EXPECT_EQ(requested[1]->color, "#00ff00");
  EXPECT_FALSE(requested[1]->visible);
  EXPECT_EQ(filters(), QStringList({"Main/Fetch*", "Move", "Main/Fetch*", "Move"})) << "loading adds";

  // An empty table is saved as null, which holds no queries.
  builder.clear();
  builder.saveQueries(path);
  EXPECT_EQ(read(path), "null");
  MessageCapture log;
  builder.loadQueries(path);
  // "null" is valid JSON, so the complaint is about missing queries and not about parsing.
  EXPECT_EQ(warnings(log).size(), 1);
  EXPECT_TRUE(warnings(log).value(0).contains("does not contain any queries"));
}

TEST_F(QueryBuilderTest, AQueryFileIsCheckedWholeAndItsBadEntriesAreSkippedWithOneWarning)
{
  struct Case
  {
    const char* what;
    QByteArray text;
    QList<QStringList> warnings;  // each warning shown, as parts of its text in order
    QStringList requested;
  };
  const QString no_queries = "The file does not contain any queries.";
  const QString invalid = "The filter is not valid, can't create a query.";
  const QString empty = "The filter is empty, can't create a query.";
  // Entries 1 to 100,000 with every third filter empty and the others not text.
  QByteArray many = R"({"Queries": [)";
  for (int i = 0; i < 100'000; i++) {
    // Entry numbers start at 1, so i = 2 is entry 3, the first with an empty filter. Each entry
    // ends in a comma, which the valid last one needs before it.
    many += i % 3 == 2 ? R"({"type": 0, "filter": ""},)" : R"({"type": 0, "filter": 1},)";
  }
  many += R"({"type": 0, "filter": "last"}]})";
  // Up to five bad entries are spelled out and the rest counted: 8 give "and 3 more", 100,000 give
  // "and 99995 more". Valid entries are still requested, wherever they stand. The doubled
  // backslashes match a literal backslash and n, as line breaks appear in the captured text.
  const Case cases[] = {
      {"not JSON", "{\"Queries\": [", {{"Error parsing file", "Not a valid file:", "parse error"}}, {}},
      {"no queries", R"({"Other": 1})", {{no_queries}}, {}},
      {"an empty list", R"({"Queries": []})", {{no_queries}}, {}},
      {"queries not a list", R"({"Queries": {"type": 0, "filter": "a"}})", {{no_queries}}, {}},
      {"a list at the root", R"([{"type": 0, "filter": "a"}])", {{no_queries}}, {}},
      {"a number at the root", "7", {{no_queries}}, {}},
      {"an empty filter between two",
       R"({"Queries": [{"type": 1, "filter": "a"}, {"type": 0, "filter": ""}, {"type": 0, "filter": "c"}]})",
       {{"Error in filtering...", empty}},
       {"a", "c"}},
      {"entries of the wrong shape",
       R"({"Queries": [5, {"filter": "a"}, {"type": 0}, {"type": 0, "filter": 3},
                       {"type": "0", "filter": "b"}, {"type": 0, "filter": "c", "color": 7},
                       {"type": 0, "filter": "d", "visible": "yes"}, {"type": -1, "filter": "e"},
                       {"type": 0, "filter": "f"}]})",
       {{"Error in filtering...", "8 entries of the file were left out:", "\\nEntry 1: " + invalid,
         "\\nEntry 5: " + invalid, "\\nand 3 more."}},
       {"f"}},
      {"100,000 bad entries", many,
       {{"100000 entries of the file were left out:", "\\nEntry 1: " + invalid, "\\nEntry 2: " + invalid,
         "\\nEntry 3: " + empty, "\\nEntry 4: " + invalid, "\\nEntry 5: " + invalid, "\\nand 99995 more."}},
       {"last"}},
  };
  for (const auto& c : cases) {
    // The table is not cleared between cases and keeps growing, so the check goes by what this
    // load requested.
    requested.clear();
    MessageCapture log;
    builder.loadQueries(writeFile("case.btquery", c.text));
    const QStringList shown = warnings(log);
    QStringList got;
    for (const auto& query : requested) {
      got << QString::fromStdString(query->info.filter);
    }
    EXPECT_EQ(got, c.requested) << c.what;
    // Has to stop the test on a mismatch, because the loop below uses the same index for both
    // lists.
    ASSERT_EQ(shown.size(), c.warnings.size()) << c.what;
    for (qsizetype i = 0; i < c.warnings.size(); i++) {
      qsizetype at = 0;
      for (const QString& part : c.warnings[i]) {
        // Searching on from the part found before makes the order of the parts count, not just
        // their presence.
        at = shown[i].indexOf(part, at);
        EXPECT_GE(at, 0) << c.what << ": " << part.toStdString() << " in " << shown[i].toStdString();
      }
    }
  }

  MessageCapture log;
  // A file that can't be read is reported differently from one that can't be parsed.
  builder.loadQueries(dir.filePath("absent.btquery"));
  ASSERT_EQ(warnings(log).size(), 1);
  EXPECT_TRUE(warnings(log)[0].contains("Error reading file"));
}

TEST_F(QueryBuilderTest, LoadedValuesAreTakenAsTheyStandAndOnlyRealColourNames)
{
  requested.clear();
  // The literal needs its own delimiter, as the text contains a bracket followed by a quote, which
  // would end a plain raw string.
  builder.loadQueries(writeFile("values.btquery", R"json({"Queries": [
      {"type": 1, "filter": "plain"},
      {"type": 2.7, "filter": "fraction", "visible": false},
      {"type": true, "filter": "boolean", "color": "Red"},
      {"type": 0, "filter": "sheet", "color": "red} QWidget{background:url(/tmp/x.png)"},
      {"type": 0, "filter": "empty colour", "color": ""}]})json"));
  ASSERT_EQ(requested.size(), 5u);
  EXPECT_EQ(requested[0]->info.type, QueryInfo::InstanceName);
  EXPECT_TRUE(requested[0]->visible);
  // 2.7 loses its fraction and becomes 2. It is compared as a number, being neither 0 for a node
  // type nor 1 for an instance name. In the same way true counts as 1.
  EXPECT_EQ(uint32_t(requested[1]->info.type), 2u);
  EXPECT_FALSE(requested[1]->visible);
  EXPECT_EQ(requested[2]->info.type, QueryInfo::InstanceName);
  EXPECT_EQ(requested[2]->color, "#ff0000") << "kept in its normal form";
  // Not a colour: the row gets a palette colour, and its button a plain one.
  for (const int row : {0, 3, 4}) {
    EXPECT_TRUE(kPalette.contains(QString::fromStdString(requested[size_t(row)]->color))) << row;
  }
  // The sheet holds the palette colour the row was given and none of the file's text.
  EXPECT_EQ(colorButton(3)->styleSheet(),
            QString("QPushButton{background-color:%1}").arg(QString::fromStdString(requested[3]->color)));
}

TEST_F(QueryBuilderTest, TheStatisticsFileHoldsEveryRowsResultsAndAskForThePicture)
{
  auto query = std::make_shared<LogQuery>();
  query->info.filter = "Move";
  query->color = "#ef2929";
  // The times are in microseconds and exported as whole milliseconds, cut and not rounded:
  // 1,700,000,123,456 becomes 1700000123 and 2,999 becomes 2.
  query->results.transitions = {{{Microseconds(1'700'000'123'456), 12, BT::NodeStatus::RUNNING}, Microseconds(2'999)},
                                {{Microseconds(1'700'000'126'455), 12, BT::NodeStatus::SUCCESS}, Microseconds(0)}};
  query->results.running_duration = Microseconds(2'999);
  query->results.success_count = 1;
  // A query without transitions still gets its entry, but with a count of 0 and no "transitions"
  // list. Being hidden doesn't leave it out either.
  auto empty = std::make_shared<LogQuery>();
  empty->info.filter = "Main/*";
  empty->info.type = QueryInfo::InstanceName;
  empty->color = "#8ae234";
  empty->visible = false;
  builder.onQueryAdded(query);
  builder.onQueryAdded(empty);

  const QString path = dir.filePath("run.btstats");
  builder.exportStatistics(path);
  EXPECT_EQ(exports, QStringList({path}));
  // Unlike the query file, this one spells the type out as a name.
  EXPECT_EQ(read(path), R"({
  "Queries": [
    {
      "info": {
        "color": "#ef2929",
        "filter": "Move",
        "type": "NodeType",
        "visible": true
      },
      "statistics": {
        "failure_count": 0,
        "running_duration_ms": 2,
        "success_count": 1,
        "transitions": [
          {
            "duration_ms": 2,
            "transition": {
              "node_uid": 12,
              "status": "RUNNING",
              "timestamp_ms_epoch": 1700000123
            }
          },
          {
            "duration_ms": 0,
            "transition": {
              "node_uid": 12,
              "status": "SUCCESS",
              "timestamp_ms_epoch": 1700000126
            }
          }
        ],
        "transitions_count": 2
      }
    },
    {
      "info": {
        "color": "#8ae234",
        "filter": "Main/*",
        "type": "InstanceName",
        "visible": false
      },
      "statistics": {
        "failure_count": 0,
        "running_duration_ms": 0,
        "success_count": 0,
        "transitions_count": 0
      }
    }
  ]
})");

  builder.clear();
  builder.exportStatistics(path);
  EXPECT_EQ(read(path), "null");
}

// Written a piece at a time, the statistics text is the whole text, whatever
// the size of the pieces. Every piece but the last holds as many transitions
// as asked for, across the ends of the queries' lists, so that a progress
// counted in pieces moves evenly.
TEST(StatisticsText, InPiecesOfAnySizeIsTheWholeText)
{
  const auto query = [](size_t transitions) {
    auto made = std::make_shared<LogQuery>();
    // The filter contains the very text of an empty transitions list, so a writer that finds its
    // place by searching for that text would split in the wrong spot.
    made->info.filter = "a \"transitions\": [] filter";
    for (size_t i = 0; i < transitions; i++) {
      made->results.transitions.push_back(
          {{Microseconds(int64_t(i) * 1000), uint16_t(i), BT::NodeStatus::SUCCESS}, Microseconds(0)});
    }
    return made;
  };
  // The empty query and the null pointer between the filled ones must neither add to the total of
  // 5 nor end a piece early.
  const std::vector<std::shared_ptr<LogQuery>> queries = {query(3), query(0), nullptr, query(2)};
  const QByteArray whole = StatisticsFileText(queries);
  ASSERT_TRUE(whole.contains(R"("filter": "a \"transitions\": [] filter")"));
  struct Case
  {
    size_t piece;   // transitions asked for at a time
    size_t pieces;  // calls until the end: 5 transitions in lists of 3 and 2
  };
  // Asking for 2 gives 2, 2 and 1 transitions, the second piece taking the last of the first list
  // and the first of the final one. SIZE_MAX asks for everything at once and would wrap round if
  // it were added to a position.
  for (const Case& c : {Case{1, 5}, Case{2, 3}, Case{3, 2}, Case{4, 2}, Case{SIZE_MAX, 1}}) {
    StatisticsText text(queries);
    EXPECT_EQ(text.total(), 5u);
    QByteArray joined;
    size_t pieces = 0;
    // The limit turns a text that never reaches its end into a failed check instead of an endless
    // loop.
    while (!text.atEnd() && pieces < 10) {
      const size_t before = text.written();
      joined += text.next(c.piece);
      // With pieces of 4 the first call writes 4 and the second min(4, 5 - 4) = 1.
      EXPECT_EQ(text.written() - before, std::min(c.piece, 5 - before)) << c.piece << " after " << before;
      pieces++;
    }
    EXPECT_EQ(joined, whole) << c.piece;
    EXPECT_EQ(text.written(), 5u);
    EXPECT_EQ(pieces, c.pieces) << c.piece;
  }
}

// A large export shows its progress while the window goes on; a cancel
// leaves the older file whole and asks for no picture.
TEST_F(QueryBuilderTest, ALargeExportShowsItsProgressAndACancelWritesNothing)
{
  auto query = std::make_shared<LogQuery>();
  query->info.filter = "Move";
  // Enough transitions for the export to take several steps, so that the progress can be seen
  // moving.
  for (int64_t i = 0; i < 150'000; i++) {
    query->results.transitions.push_back(
        {{Microseconds(1'700'000'000'000'000 + i * 1000), 12, BT::NodeStatus::RUNNING}, Microseconds(500)});
  }
  builder.onQueryAdded(query);
  const QString path = writeFile("run.btstats", "older");

  // Cancelling comes first because it expects the older content, which the full run then replaces.
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled" : "to its end");
    exports.clear();
    std::vector<int> progress;
    QTimer watch;
    // With interval 0 the timer fires whenever events are processed, so it sees the dialog just
    // when the export lets the event loop run.
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      auto* dialog = builder.findChild<QProgressDialog*>();
      // At its end, or cancelled, the dialog resets to -1.
      if (!dialog || dialog->value() < 0) {
        return;
      }
      progress.push_back(dialog->value());
      // Waits for the value to rise above the first one seen, so the cancel falls in the middle of
      // the work and two values are recorded by then.
      if (cancel && progress.back() > progress.front()) {
        dialog->cancel();
      }
    });
    watch.start();
    builder.exportStatistics(path);
    watch.stop();
    // Stops here if too little was recorded, since front() and back() need a filled list.
    ASSERT_GE(progress.size(), 2u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_LT(progress.front(), progress.back());
    // No partly written file may remain beside the target, whether cancelled or finished.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"run.btstats"}));
    if (cancel) {
      EXPECT_EQ(read(path), "older");
      EXPECT_TRUE(exports.isEmpty());
    } else {
      // Compared inside EXPECT_TRUE so that a mismatch doesn't print both of the very long texts.
      EXPECT_TRUE(read(path) == QString::fromUtf8(StatisticsFileText({query})));
      EXPECT_EQ(exports, QStringList({path}));
    }
    // The dialog has to be gone on return, or the next round could find the old one.
    EXPECT_EQ(builder.findChild<QProgressDialog*>(), nullptr);
  }
}

TEST_F(QueryBuilderTest, AFailedSaveOrExportIsReportedWithTheFileName)
{
  add("Move");
  // A folder stands where the file should go.
  const QString taken = dir.filePath("taken.btquery");
  // Opening a path for writing fails when a folder has that name, which gives a write error
  // without touching permissions.
  ASSERT_TRUE(QDir().mkpath(taken));
  for (const bool statistics : {false, true}) {
    MessageCapture log;
    exports.clear();
    if (statistics) {
      builder.exportStatistics(taken);
    } else {
      builder.saveQueries(taken);
    }
    ASSERT_EQ(warnings(log).size(), 1) << statistics;
    EXPECT_TRUE(warnings(log)[0].contains("Error writing file")) << warnings(log)[0].toStdString();
    EXPECT_TRUE(warnings(log)[0].contains("taken.btquery")) << warnings(log)[0].toStdString();
    // A failed write still asks for the picture, unlike a cancelled export, which asks for
    // nothing.
    EXPECT_EQ(exports.size(), statistics ? 1 : 0) << "the picture is still asked for";
  }
  // The failed attempts must not have replaced the folder by a file.
  EXPECT_TRUE(QFileInfo(taken).isDir());
}

}  // namespace
