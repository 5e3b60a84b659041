/*
 * Runs the main window in its log replay mode on logs written to a temporary folder, and checks
 * the trees, the transitions table, the labels, the queries, the dialogs and the saved settings.
 * Each test writes a flat or SQLite log, opens it through the window or the mode, and then acts as
 * a user would, by clicking widgets or emitting the signals they send. Expected statuses come from
 * StatusesAt, which replays the generated records on its own, or are written out by hand. The
 * application settings and the theme are shared by the whole process, so the tests reset or
 * restore them.
 */
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <bt_graphics/BtNodeItem.h>
#include <virelle/log_records.h>

#include "../cut_texts.h"
#include "../desktop_run.h"
#include "../message_capture.h"
#include "../modal_answers.h"
#include "behaviortreegraphmodel.h"
#include "data_controller.h"
#include "flat_log_generator.h"
#include "mainwindow.h"
#include "utils/plugins_registry.h"
#include "replay/log_player.h"
#include "replay/log_replay_mode.h"
#include "replay/widgets/replay_controls_widget.h"
#include "replay/widgets/timeline_widget.h"
#include "sql_log_builder.h"
#include "utils/stylesheet.h"
#include "utils/transitions_model.h"
#include "view_controller.h"
#include "widgets/graphicsview.h"
#include "widgets/split_widget.h"
#include "widgets/trees_widget.h"

namespace {

using namespace std::chrono_literals;
namespace gen = flat_log_generator;

constexpr int64_t kStart = 1'700'000'000'000'000;  // the generator's first second, in microseconds

// The status every node holds after the transitions up to `t`, as replay keeps them.
std::map<uint16_t, BT::NodeStatus> StatusesAt(const gen::Log& log, int64_t t)
{
  // A node enters the map with its first transition. Nodes that never ran are therefore absent,
  // and withoutIdle() and storedStatuses() drop plain IDLE on both sides to make the maps
  // comparable.
  std::map<uint16_t, BT::NodeStatus> statuses;
  for (const auto& record : log.records) {
    // Stopping at the first later record relies on the records being in time order. A record at
    // exactly `t` still counts, as do all others of the same time.
    if (int64_t(record.seconds) * 1'000'000 + record.microseconds > t) {
      break;
    }
    auto& status = statuses[record.uid];
    // The stored status depends on the one before: IDLE after SUCCESS is kept as
    // IDLE_FROM_SUCCESS, so the result is not lost. A new entry starts as IDLE, the zero value.
    status = virelle::StoredStatus(status, BT::NodeStatus(record.status));
  }
  return statuses;
}

// A small log made by hand: the tree Sequence1(Sequence2(Say3, Say4), Say5),
// where Say5 never runs; times in milliseconds from kStart.
gen::Log SmallLog()
{
  gen::Log log = gen::Tree(5, 2);
  // Splits a time into the seconds and microseconds of a flat record: 90 ms becomes
  // {1'700'000'000, 90'000}.
  const auto at = [](uint32_t ms) { return std::pair<uint32_t, uint32_t>{1'700'000'000 + ms / 1000, (ms % 1000) * 1000}; };
  // Ten transitions, with two at 10 ms and two at 90 ms, so seeks also meet runs of equal times.
  // Tests below rely on the count of ten and on these exact times.
  const struct
  {
    uint32_t ms;
    uint16_t uid;
    uint8_t previous, status;
  } steps[] = {
      {0, 1, gen::IDLE, gen::RUNNING},     {10, 2, gen::IDLE, gen::RUNNING},    {10, 3, gen::IDLE, gen::RUNNING},
      {30, 3, gen::RUNNING, gen::SUCCESS}, {40, 4, gen::IDLE, gen::RUNNING},    {70, 4, gen::RUNNING, gen::FAILURE},
      {80, 2, gen::RUNNING, gen::FAILURE}, {90, 3, gen::SUCCESS, gen::IDLE},    {90, 4, gen::FAILURE, gen::IDLE},
      {100, 1, gen::RUNNING, gen::FAILURE},
  };
  for (const auto& step : steps) {
    const auto [seconds, micros] = at(step.ms);
    log.records.push_back({seconds, micros, step.uid, step.previous, step.status});
  }
  return log;
}

class LogReplayModeTest : public ::testing::Test
{
protected:
  // Registering the plugins is needed once for the whole suite, before SetUp builds the first
  // window and looks for the mode in it.
  static void SetUpTestSuite() { RegisterPlugins(QDir(VIRELLE_PLUGIN_DIR)); }

  void SetUp() override
  {
    // The settings are emptied before the window is built, because it takes remembered values such
    // as panel widths from them.
    QSettings().clear();
    window = std::make_unique<MainWindow>(nullptr);
    mode = window->findChild<LogReplayMode*>();
    ASSERT_NE(mode, nullptr);
  }

  void TearDown() override
  {
    // The window goes first, so that whatever it may save while closing is wiped by the clear that
    // follows.
    window.reset();
    QSettings().clear();
  }

  QString writeFlatLog(const char* name, const gen::Log& log)
  {
    const QString path = dir.filePath(name);
    EXPECT_TRUE(gen::WriteFile(path.toStdString(), gen::File(log)));
    return path;
  }

  // As the program does for a log named with --file.
  void open(const QString& path)
  {
    // The mode is made the current one before the window is asked to open the file.
    window->switchMode("Log Replay");
    window->openFile(path);
  }

  template <typename T>
  T* part(const char* name)
  {
    // The left panel is searched before the footer, and the right panel not at all. This matters
    // for "tableView": part() gives the list of queries, while the transitions table has the same
    // object name and is fetched through rightPanel().
    auto* widget = mode->leftPanel()->findChild<T*>(name);
    if (!widget) {
      widget = mode->footerWidget()->findChild<T*>(name);
    }
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  QString label(const char* name) { return part<QLabel>(name)->text(); }

  DataController* data() { return window->findChild<DataController*>(); }

  // The replayed status of every node of the stored trees that has one.
  std::map<uint16_t, BT::NodeStatus> storedStatuses()
  {
    std::map<uint16_t, BT::NodeStatus> statuses;
    for (const auto& [id, tree] : data()->trees()) {
      for (const auto& node : tree->nodes) {
        // Only plain IDLE is skipped. IDLE_FROM_SUCCESS and its like are kept, since they carry
        // the result of the last run.
        if (node->state != BT::NodeStatus::IDLE) {
          // The uid is cut to 16 bits, the width of the uids in the log records, so that both maps
          // have the same keys.
          statuses[uint16_t(node->uid)] = node->state;
        }
      }
    }
    return statuses;
  }

  static std::map<uint16_t, BT::NodeStatus> withoutIdle(std::map<uint16_t, BT::NodeStatus> statuses)
  {
    std::erase_if(statuses, [](const auto& entry) { return entry.second == BT::NodeStatus::IDLE; });
    return statuses;
  }

  // A database log whose tree XML is nested deeper than the XML reader takes;
  // its parser hands the XML on as it is.
  // A SQL log of two transitions whose tree is `xml`.
  QString sqlLogWithTree(const QString& name, const QByteArray& xml)
  {
    const QString path = dir.filePath(name);
    SqlLogBuilder builder(path);
    EXPECT_TRUE(builder.createTables()) << builder.lastError();
    EXPECT_TRUE(builder.addSession(1, "2026-03-01T10:00:00", xml)) << builder.lastError();
    // Each triple is time, uid and status: node 1 is RUNNING at 100 and SUCCESS at 200.
    EXPECT_TRUE(builder.addTransitions(1, {{100, 1, 1}, {200, 1, 2}})) << builder.lastError();
    return path;
  }

  QString deepSqlLog()
  {
    QByteArray xml = R"(<root ARBRX_format="4"><BehaviorTree ID="Main">)";
    // The 120 opening tags followed by 120 closing ones form a single chain, with each Sequence
    // the only child of the one above.
    xml += QByteArray("<Sequence>").repeated(120) + QByteArray("</Sequence>").repeated(120);
    xml += "</BehaviorTree></root>";
    return sqlLogWithTree("deep.db3", xml);
  }

  // A database log whose times lie so far apart that their span overflows 64 bits.
  QString overflowingSqlLog()
  {
    const QString path = dir.filePath("overflow.db3");
    SqlLogBuilder builder(path);
    EXPECT_TRUE(builder.createTables()) << builder.lastError();
    EXPECT_TRUE(builder.addSession(1, "2026-03-01T10:00:00", QByteArray(R"(<root ARBRX_format="4"/>)")))
        << builder.lastError();
    // The span from INT64_MIN to INT64_MAX is 2^64 - 1, twice what a signed 64-bit duration can
    // hold.
    EXPECT_TRUE(builder.addTransitions(1, {{INT64_MIN, 1, 1}, {INT64_MAX, 1, 2}})) << builder.lastError();
    return path;
  }

  ReplayControlsWidget* controls() { return static_cast<ReplayControlsWidget*>(mode->footerWidget()); }

  // Declared before the window, so the folder with the log files is removed after the window is
  // gone.
  QTemporaryDir dir;
  std::unique_ptr<MainWindow> window;
  // Owned by the window and valid only as long as it: a test that builds another window has to
  // look the mode up again.
  LogReplayMode* mode = nullptr;
};

TEST_F(LogReplayModeTest, AFlatLogOpensWithItsTreeTableRangeAndLabels)
{
  gen::Log log = gen::Tree(15, 2);
  gen::AddTransitions(log, 400);
  const QString path = writeFlatLog("run.fbl", log);
  open(path);

  EXPECT_EQ(window->currentModeName(), "Log Replay");
  ASSERT_NE(mode->logInfo(), nullptr);
  EXPECT_EQ(mode->logInfo()->transitions.size(), 400u);
  EXPECT_FALSE(mode->logInfo()->snapshots.empty());
  EXPECT_EQ(label("labelCount"), "400");
  const auto& records = log.records;
  // The seconds are widened before the multiplication, since 1.7 billion seconds in microseconds
  // are far beyond 32 bits.
  const int64_t first = int64_t(records.front().seconds) * 1'000'000 + records.front().microseconds;
  const int64_t last = int64_t(records.back().seconds) * 1'000'000 + records.back().microseconds;
  // Only the year and month are compared, because the day and hour shown can depend on the local
  // time zone.
  EXPECT_TRUE(label("labelFirstTime").startsWith("[2023/11/")) << label("labelFirstTime").toStdString();
  // The duration is cut to whole milliseconds and formatted as a time of day, which suits a log
  // shorter than 24 hours.
  EXPECT_EQ(label("labelDuration").toStdString(),
            QTime::fromMSecsSinceStartOfDay(int((last - first) / 1000)).toString("hh:mm:ss.zzz").toStdString());
  EXPECT_TRUE(part<QPushButton>("buttonClose")->isEnabled());
  // The whole log is the range, and the replay stands at its start.
  EXPECT_EQ(mode->player()->currentTimestamp(), Microseconds(first));
  EXPECT_EQ(mode->player()->duration(), Microseconds(last - first));

  // The main tree is shown, locked, and the trees are stored under the log's path.
  ASSERT_EQ(data()->trees().size(), 1u);
  // The path part of the identifier is the log's path with the tree name appended, not the log's
  // path alone.
  EXPECT_EQ(data()->trees().begin()->first.filePath, path + "/MainTree");
  auto* table = mode->rightPanel()->findChild<QTableView*>();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->model()->rowCount(), 400);
  // The tree list: the log as the root, its tree below.
  auto* trees = mode->leftPanel()->findChild<QTreeView*>("treeView");
  ASSERT_NE(trees, nullptr);
  ASSERT_EQ(trees->model()->rowCount(), 1);
  EXPECT_EQ(trees->model()->index(0, 0).data(TreesWidget::FULLPATH).toString(), path);
  ASSERT_EQ(trees->model()->rowCount(trees->model()->index(0, 0)), 1);
  EXPECT_EQ(trees->model()->index(0, 0, trees->model()->index(0, 0)).data(TreesWidget::NAME).toString(), "MainTree");

  // The recent logs hold it, and the newest answers the shortcut.
  auto* menu = mode->leftPanel()->findChild<QMenu*>("menuRecentFiles");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->actions().value(0)->text(), path);
  EXPECT_EQ(menu->actions().value(0)->shortcut(), QKeySequence("Ctrl+Shift+R"));
  EXPECT_EQ(QSettings().value("Replay.recentlyLoadedDatafile").toStringList(), QStringList({path}));
}

// Every shape of log the generator makes, with subtree nodes of every kind
// of name, opens without a warning, and each subtree node reads back with its
// name, ports and values.
TEST_F(LogReplayModeTest, EveryGeneratedLogOpensWithItsSubtreeNodesPortsAndValues)
{
  using Names = gen::SubtreeNames;
  // The rows vary the tree from a single leaf to 300 nodes, and from a plain chain with fanout 1
  // to wide trees, together with the number, naming and remaps of the subtree nodes.
  const struct
  {
    size_t nodes, fanout;
    gen::SubtreeShape subtrees;
  } shapes[] = {
      {1, 1, {}},  // a lone leaf has no parent to put a subtree under
      {2, 1, {1, Names::Distinct, 2, false}},
      {15, 2, {1, Names::Distinct, 3, false}},
      {15, 2, {2, Names::WithSpaces, 2, false}},
      {15, 2, {1, Names::Repeated, 1, false}},
      {15, 2, {1, Names::Empty, 0, false}},
      {15, 2, {3, Names::ModelName, 2, true}},
      {40, 5, {1, Names::Repeated, 0, true}},
      {90, 1, {1, Names::WithSpaces, 4, false}},
      {300, 7, {2, Names::Distinct, 2, true}},
  };
  int count = 0;
  for (const auto& shape : shapes) {
    gen::Log log = gen::Tree(shape.nodes, shape.fanout);
    gen::AddSubtrees(log, shape.subtrees);
    gen::AddTransitions(log, 50);
    const std::string what = std::to_string(shape.nodes) + " nodes, fanout " + std::to_string(shape.fanout) +
                             ", names " + std::to_string(int(shape.subtrees.names)) + ", remaps " +
                             std::to_string(shape.subtrees.remaps);
    // A new capture for each shape, made before the open, so that a message is reported with the
    // shape that caused it.
    MessageCapture messages;
    open(writeFlatLog(("log" + std::to_string(count++) + ".fbl").c_str(), log));
    for (const auto& [type, text] : messages.messages()) {
      // A text with the mark [headless] counts as a complaint whatever its message type, as do
      // plain warnings and critical messages.
      EXPECT_TRUE(type != QtWarningMsg && type != QtCriticalMsg && !text.contains("[headless]"))
          << what << ": " << text.toStdString();
    }
    ASSERT_NE(mode->logInfo(), nullptr) << what;
    ASSERT_EQ(data()->trees().size(), 1u) << what;
    std::map<uint16_t, virelle::NodeInstance::Ptr> read;
    for (const auto& node : data()->trees().begin()->second->nodes) {
      read[uint16_t(node->uid)] = node;
    }
    // Nodes that shared a uid would collapse into one map entry, so equal sizes also show that the
    // uids stayed distinct.
    EXPECT_EQ(read.size(), log.nodes.size()) << what;
    for (const gen::Node& node : log.nodes) {
      if (node.registration_name.starts_with("SubTree")) {
        const auto found = read.find(node.uid);
        ASSERT_NE(found, read.end()) << what << ", uid " << node.uid;
        const virelle::NodeInstance& subtree = *found->second;
        // A subtree node logged without an instance name takes the name of its model.
        EXPECT_EQ(subtree.instance_name, node.instance_name.empty() ? subtree.model->name : node.instance_name)
            << what;
        // Ports and remaps are compared by position, so the sizes must agree before the loop may
        // index both.
        ASSERT_EQ(subtree.model->ports.size(), node.remaps.size()) << what << ", uid " << node.uid;
        for (size_t i = 0; i < node.remaps.size(); i++) {
          EXPECT_EQ(subtree.model->ports[i].name, node.remaps[i].port_name) << what;
          EXPECT_EQ(subtree.port_values[i], node.remaps[i].remap) << what;
        }
      }
    }
  }
}

TEST_F(LogReplayModeTest, SeekingAndSteppingPushTheReplayedStatusesToTheTrees)
{
  gen::Log log = gen::Tree(31, 2);
  gen::AddTransitions(log, 1500, 7);  // several snapshots
  open(writeFlatLog("run.fbl", log));
  ASSERT_NE(mode->logInfo(), nullptr);
  const auto time_of = [&](size_t index) {
    return int64_t(log.records[index].seconds) * 1'000'000 + log.records[index].microseconds;
  };

  auto* table = mode->rightPanel()->findChild<QTableView*>("tableView");
  ASSERT_NE(table, nullptr);
  // The targets jump back and forth, 700 to 3, on to the last one, back to 201 and then to the
  // first, so backward seeks are covered as well as forward ones.
  for (const size_t index : {size_t(700), size_t(3), size_t(1499), size_t(201), size_t(0)}) {
    const int64_t t = time_of(index);
    // Emitting the footer's signal takes the place of a user moving the slider.
    emit controls()->seekTime(Microseconds(t));
    EXPECT_EQ(storedStatuses(), withoutIdle(StatusesAt(log, t))) << index;
    EXPECT_EQ(mode->player()->currentTimestamp(), Microseconds(t)) << index;
    // The table's current row is the transition reached.
    const QModelIndex current = table->currentIndex();
    // ValueRole gives the raw value behind a cell, here the time in column 0 and the status in
    // column 3, instead of the text shown.
    EXPECT_EQ(current.siblingAtColumn(0).data(TransitionsModel::ValueRole).value<Microseconds>(), Microseconds(t))
        << index;
    // The record is looked up by the player's own index and not by `index`, because a seek goes on
    // to the last of several transitions with the same time.
    EXPECT_EQ(current.siblingAtColumn(3).data(TransitionsModel::ValueRole).value<BT::NodeStatus>(),
              BT::NodeStatus(log.records[size_t(mode->player()->transitionIndex())].status))
        << index;
  }

  // A double-clicked row seeks to its time.
  window->resize(1600, 800);
  // Row positions and mouse events need a window that is really on screen, so the test waits until
  // it is exposed.
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  // Row 4 has to lie inside the viewport for its rectangle to be a place that can be clicked.
  table->scrollToTop();
  const QModelIndex row = table->model()->index(4, 1);
  // A user's double click: the press that selects the row, then the double click.
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(row).center());
  QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(row).center());
  EXPECT_EQ(mode->player()->currentTimestamp(), Microseconds(time_of(4)));
  EXPECT_EQ(storedStatuses(), withoutIdle(StatusesAt(log, time_of(4))));

  // One step forward applies the next transition and pauses nothing else.
  emit controls()->seekTime(Microseconds(time_of(500)));
  // The index is read back from the player, since the seek may have ended on a later transition of
  // the same time than number 500.
  const int index = mode->player()->transitionIndex();
  part<QPushButton>("buttonForward")->click();
  EXPECT_EQ(mode->player()->transitionIndex(), index + 1);
  // StatusesAt applies a whole run of equal times while a step applies one transition, so this
  // comparison suits neighbouring transitions whose times differ.
  EXPECT_EQ(storedStatuses(), withoutIdle(StatusesAt(log, time_of(size_t(index + 1)))));
  // Two steps back from index + 1 end on index - 1, one before the place where the seek stopped.
  part<QPushButton>("buttonBackward")->click();
  part<QPushButton>("buttonBackward")->click();
  EXPECT_EQ(mode->player()->transitionIndex(), index - 1);
  EXPECT_EQ(storedStatuses(), withoutIdle(StatusesAt(log, time_of(size_t(index - 1)))));

  // With IDLE transitions hidden, a step goes on to the next other one.
  mode->rightPanel()->findChild<QCheckBox*>("checkBoxIdle")->setChecked(true);
  // Twenty steps in a row must each land on a transition that is not IDLE, however many hidden
  // ones lie between.
  for (int step = 0; step < 20; step++) {
    part<QPushButton>("buttonForward")->click();
    EXPECT_NE(log.records[size_t(mode->player()->transitionIndex())].status, gen::IDLE) << step;
  }
}

TEST_F(LogReplayModeTest, NodesIdleAfterAResultGetADashedBoundaryInTheResultsColour)
{
  open(writeFlatLog("small.fbl", SmallLog()));
  ASSERT_NE(mode->logInfo(), nullptr);
  // At 95 ms nodes 3 and 4 have gone idle, at 90 ms, after a SUCCESS and a FAILURE. Node 2 still
  // holds its FAILURE of 80 ms, and node 5 never ran.
  emit controls()->seekTime(Microseconds(kStart + 95'000));
  const auto style_of = [&](uint16_t uid) {
    BtGraphics::BtNodeStyle style;
    mode->updateNodeStyle(0, uid, style);
    return style.DashedBoundaryColor;
  };
  // The style object is shared by the process, so its two colours are saved here and loaded again
  // at the end. Other tests compare against them.
  TreeNodeStyle& theme = TreeNodeStyle::Global();
  const QString saved = QString(R"({"BehaviorTreeNodeStyle": {"SuccessColor": "%1", "FailureColor": "%2"}})")
                            .arg(theme.param("SuccessColor"), theme.param("FailureColor"));
  // Each form a theme saves its colours in, partly transparent ones as rgba().
  const struct
  {
    const char* success;
    const char* failure;
    // The alpha of an rgba() text is a fraction of 255: 0.5 gives 127.5, rounded to 128, and 1
    // gives 255.
    QColor success_color, failure_color;
  } themes[] = {
      {"#00aa00", "#cc0000", QColor(0, 170, 0), QColor(204, 0, 0)},
      {"green", "red", QColor("green"), QColor("red")},
      {"rgba(0, 170, 0, 0.5)", "rgba(204,0,0,1)", QColor(0, 170, 0, 128), QColor(204, 0, 0, 255)},
  };
  // The log stays open and is not sought again between themes, so the colours must be read from
  // the theme whenever a style is updated.
  for (const auto& t : themes) {
    theme.loadJSON(QString(R"({"BehaviorTreeNodeStyle": {"SuccessColor": "%1", "FailureColor": "%2"}})")
                       .arg(t.success, t.failure));
    EXPECT_EQ(style_of(3), t.success_color) << t.success;  // SUCCESS, then IDLE
    EXPECT_EQ(style_of(4), t.failure_color) << t.failure;  // FAILURE, then IDLE
    EXPECT_EQ(style_of(2), QColor(Qt::transparent));       // FAILURE, not idle
    EXPECT_EQ(style_of(5), QColor(Qt::transparent));       // never ran
  }
  theme.loadJSON(saved);
}

// A range cut whose start lies between two transitions stands before the
// first transition of the range: no row is current, a step applies that
// transition, and seeks and rewinds in the range show a replay from the start.
TEST_F(LogReplayModeTest, ACutRangeStartingBetweenTransitionsReplaysEveryOneOfThem)
{
  const gen::Log log = SmallLog();
  open(writeFlatLog("small.fbl", log));
  ASSERT_NE(mode->logInfo(), nullptr);
  auto* table = mode->rightPanel()->findChild<QTableView*>("tableView");
  ASSERT_NE(table, nullptr);
  const auto current_time = [&] {
    return table->currentIndex().siblingAtColumn(0).data(TransitionsModel::ValueRole).value<Microseconds>();
  };
  // The range runs from 35 to 100 ms, so its first transition is the one at 40 ms and its last is
  // the final one of the log.
  mode->setTimeRange(Microseconds(kStart + 35'000), 65'000us);  // between the transitions at 30 and 40 ms

  // Both ways of reaching the range start are tried: the first pass begins right after the cut,
  // the second after the reset at the end of the first.
  for (int pass = 0; pass < 2; pass++) {
    SCOPED_TRACE(pass == 0 ? "after the cut" : "after a rewind");
    // The transitions before the range still count for the statuses: at 35 ms nodes 1 and 2 are
    // RUNNING and node 3 is SUCCESS.
    EXPECT_EQ(storedStatuses(), withoutIdle(StatusesAt(log, kStart + 35'000)));
    EXPECT_FALSE(table->currentIndex().isValid());
    // The step must apply the transition at 40 ms, which starts node 4. Treating it as already
    // reached at the cut would skip it and go straight to 70 ms.
    part<QPushButton>("buttonForward")->click();
    EXPECT_EQ(storedStatuses(), withoutIdle(StatusesAt(log, kStart + 40'000)));
    EXPECT_EQ(current_time(), Microseconds(kStart + 40'000));
    part<QPushButton>("buttonForward")->click();
    EXPECT_EQ(storedStatuses(), withoutIdle(StatusesAt(log, kStart + 70'000)));
    // The seeks cover a run of equal times (90), points between transitions (36 and 41), the end
    // of the range (100) and its start (35), in both directions.
    for (const int64_t ms : {90, 36, 100, 41, 35}) {
      emit controls()->seekTime(Microseconds(kStart + ms * 1000));
      EXPECT_EQ(storedStatuses(), withoutIdle(StatusesAt(log, kStart + ms * 1000))) << ms;
    }
    // The replay is moved away from the start first, so that the reset has something to undo.
    emit controls()->seekTime(Microseconds(kStart + 90'000));
    mode->player()->reset();
  }
}

// The slider holds an int of milliseconds, about 24.8 days: a longer log
// plays on to its end and stops there.
TEST_F(LogReplayModeTest, ALogOfThirtyDaysPlaysToItsEnd)
{
  constexpr uint32_t kFirst = 1'700'000'000;
  constexpr uint32_t kDay = 86'400;
  gen::Log log = gen::Tree(3, 2);
  // 30 days are 2,592,000,000 ms, above the 2,147,483,647 an int can hold, and the transition on
  // day 29 lies beyond that limit too.
  log.records = {{kFirst, 0, 2, gen::IDLE, gen::RUNNING},
                 {kFirst + 29 * kDay, 0, 2, gen::RUNNING, gen::SUCCESS},
                 {kFirst + 30 * kDay, 0, 3, gen::IDLE, gen::RUNNING}};
  open(writeFlatLog("month.fbl", log));
  ASSERT_NE(mode->logInfo(), nullptr);
  const Microseconds end = Microseconds(int64_t(kFirst + 30 * kDay) * 1'000'000);
  ASSERT_EQ(mode->player()->duration(), end - Microseconds(int64_t(kFirst) * 1'000'000));

  // A player that reaches the end rewinds to the start of its range, so the final position would
  // say nothing. The furthest time announced on the way is kept instead.
  Microseconds furthest{0};
  QObject::connect(mode->player(), &LogPlayer::snapshotIsReady, mode,
                   [&] { furthest = std::max(furthest, mode->player()->currentTimestamp()); });
  QSignalSpy stopped(mode->player(), &LogPlayer::stopped);
  // Starting 60 ms before the end keeps the playback short, since the log itself would take a
  // month.
  emit controls()->seekTime(end - 60ms);
  // Node 2 finished on day 29, while node 3 starts only with the last transition and is still
  // absent.
  EXPECT_EQ(storedStatuses(), (std::map<uint16_t, BT::NodeStatus>{{2, BT::NodeStatus::SUCCESS}}));
  part<QPushButton>("buttonPlay")->click();
  ASSERT_TRUE(stopped.wait(20'000)) << "reached " << furthest.count();
  // Playback moves in ticks, so the last time announced before the stop may fall a few
  // milliseconds short of the end.
  EXPECT_GT(furthest, end - 12ms);
}

// The main tree closed at a time of the replay and opened again from the tree
// list shows the statuses and dashed boundaries of that time at once.
TEST_F(LogReplayModeTest, ATabOpenedAtATimeOfTheReplayShowsItsStatuses)
{
  const QString path = writeFlatLog("small.fbl", SmallLog());
  open(path);
  ASSERT_NE(mode->logInfo(), nullptr);
  emit controls()->seekTime(Microseconds(kStart + 95'000));
  auto* views = window->findChild<ViewController*>();
  ASSERT_NE(views, nullptr);
  // Reads the style from the drawn item of the current tab, so it shows what is on screen and not
  // what the mode would compute. Without a tab, or without an item for the uid, it gives a default
  // style.
  const auto style_of = [&](virelle::UID uid) -> BtGraphics::BtNodeStyle {
    GraphicsWidget* view = views->currentGraphicsWidget();
    if (!view) {
      return {};
    }
    for (auto id : view->graphModel()->allNodeIds()) {
      const auto* info = view->graphModel()->getNodeInfo(id);
      if (info->uid() == uid && info->item) {
        return info->item->style();
      }
    }
    return {};
  };
  const QColor success = QColor(TreeNodeStyle::Global().param("SuccessColor"));
  const QColor failure = QColor(TreeNodeStyle::Global().param("FailureColor"));
  // Checked before the tab is closed, to show that the seek had coloured the first view.
  ASSERT_EQ(style_of(3).DashedBoundaryColor, success);

  auto* split = qobject_cast<SplitWidget*>(views->graphicViews());
  ASSERT_NE(split, nullptr);
  // Closing the only tab leaves no current view, so the style read later must come from a newly
  // built one.
  split->closeTab(split->tabWidgets().first(), 0, true);
  ASSERT_EQ(views->currentGraphicsWidget(), nullptr);
  auto* trees = mode->leftPanel()->findChild<TreesWidget*>();
  ASSERT_NE(trees, nullptr);
  // Stands in for the user opening the tree from the list. No seek follows, so the new tab has to
  // get the statuses of 95 ms as part of being opened.
  emit trees->treeShowRequested(TreeID(path + "/MainTree", "MainTree"));
  ASSERT_NE(views->currentGraphicsWidget(), nullptr);
  // Node 2 has failed but has not gone idle, so the failure colour is on its connection points.
  EXPECT_EQ(style_of(2).ConnectionPointColor, ReadThemeColor(TreeNodeStyle::Global().param("FailureColor")));
  EXPECT_EQ(style_of(3).DashedBoundaryColor, success);
  EXPECT_EQ(style_of(4).DashedBoundaryColor, failure);
}

TEST_F(LogReplayModeTest, QueriesListWhatTheyFoundAndWarnWhenNothingIsThere)
{
  open(writeFlatLog("small.fbl", SmallLog()));
  ASSERT_NE(mode->logInfo(), nullptr);
  auto* filter = part<QLineEdit>("lineEditFilter");
  auto* add = part<QPushButton>("buttonAddFilter");
  auto* rows = part<QTableView>("tableView");
  // Enters one query and returns the complaints it caused, joined into one text that is empty when
  // the query was accepted. The capture starts just before the click, so earlier messages stay
  // out.
  const auto request = [&](const char* text, bool by_name) {
    part<QRadioButton>(by_name ? "rbName" : "rbType")->setChecked(true);
    filter->setText(text);
    MessageCapture log;
    add->click();
    return log.texts().filter("[headless]").join("\n");
  };

  // Every SaySomething node: Say3 and Say4 ran, Say5 never did.
  EXPECT_EQ(request("SaySomething", false), "");
  // A query takes one row however many nodes it matches, here three.
  ASSERT_EQ(rows->model()->rowCount(), 1);
  EXPECT_EQ(rows->model()->index(0, 0, {}).data(Qt::ToolTipRole).toString().isEmpty(), false);
  // Say3 runs from 10 to 30 ms and Say4 from 40 to 70 ms, which makes 20 + 30 = 50 ms, with one
  // success from Say3 and one failure from Say4.
  EXPECT_TRUE(rows->model()->index(0, 2).data(Qt::ToolTipRole).toString().contains(
      "Total Time in RUNNING state: 50 Milliseconds\n- Number of Successes: 1\n- Number of Failures: 1"));
  EXPECT_EQ(controls()->timeline()->minimumSizeHint().height(), 10);

  // An unknown model and a known node without transitions get different texts. Neither is listed,
  // so the next query that succeeds brings the list to only two rows.
  EXPECT_TRUE(request("NoSuchModel", false).contains("Nothing Found"));
  // Format 3 logs name a node by name and uid.
  EXPECT_TRUE(request("Say5::5", true).contains("Empty Query"));
  EXPECT_EQ(request("Say4::4", true), "");
  EXPECT_EQ(rows->model()->rowCount(), 2);
  // The timeline grows with the list: its minimum height goes from 10 with one query to 18 with
  // two.
  EXPECT_EQ(controls()->timeline()->minimumSizeHint().height(), 18);

  // A double-clicked node fills the filter: its model name, or its name and uid.
  virelle::NodeInstance::Ptr say4;
  for (const auto& [id, tree] : data()->trees()) {
    for (const auto& node : tree->nodes) {
      if (node->instance_name == "Say4") {
        say4 = node;
      }
    }
  }
  ASSERT_NE(say4, nullptr);
  auto* views = window->findChild<ViewController*>();
  // The same node gives a different filter text depending on which radio button is set at the time
  // of the signal.
  for (const auto& [by_name, text] : {std::pair{false, "SaySomething"}, std::pair{true, "Say4::4"}}) {
    part<QRadioButton>(by_name ? "rbName" : "rbType")->setChecked(true);
    emit views->nodeConfigRequested(data()->trees().begin()->first, 0, say4, BtGraphics::ClickedArea::kNone, -1);
    EXPECT_EQ(filter->text(), text);
  }
}

TEST_F(LogReplayModeTest, ALogThatCannotBeReadKeepsTheOpenOneAndSaysWhy)
{
  const QString good = writeFlatLog("good.fbl", SmallLog());
  open(good);
  ASSERT_NE(mode->logInfo(), nullptr);
  const auto opened = mode->logInfo();

  gen::Log deep = gen::Tree(120, 1);  // nested deeper than the XML reader takes
  gen::AddTransitions(deep, 10);
  struct Case
  {
    const char* what;
    QString path;
    QString message;
  };
  // A copy of the good log, so the upper-case suffix is the only thing to object to: suffixes are
  // compared with their case.
  QFile::copy(good, dir.filePath("upper.FBL"));
  gen::WriteFile(dir.filePath("broken.fbl").toStdString(), gen::BrokenFile(gen::Fault::CorruptRoot));
  gen::Log nodeless;  // a BehaviorTree without a child
  // This log has valid transitions but was never given nodes, so it is the tree that makes it
  // fail.
  nodeless.records = SmallLog().records;
  // Building the table writes the files it names, except absent.fbl, which is left missing on
  // purpose.
  const Case cases[] = {
      {"an unknown suffix", dir.filePath("upper.FBL"), "The file extension [FBL] is not recognized as a valid one"},
      {"a broken file", dir.filePath("broken.fbl"), "Error loading File"},
      {"a missing file", dir.filePath("absent.fbl"), "Error loading File"},
      {"a tree the parser finds nested too deeply", writeFlatLog("deep.fbl", deep), "nested too deeply"},
      {"a tree XML the reader refuses", deepSqlLog(), "Not a valid XML file:\\nThe elements are nested too deeply"},
      {"a tree XML without <root>", sqlLogWithTree("rootless.db3", R"(<BehaviorTree ID="Main"/>)"),
       "Missing tag <root>"},
      {"a tree without nodes", writeFlatLog("nodeless.fbl", nodeless),
       "The log's tree has no nodes"},
      {"times whose span overflows", overflowingSqlLog(), "Transition 1 has the time -9223372036854775808"},
  };
  for (const auto& c : cases) {
    MessageCapture log;
    open(c.path);
    const QString shown = log.texts().filter("[headless]").join("\n");
    EXPECT_TRUE(shown.contains(c.message)) << c.what << ": " << shown.toStdString();
    // The log opened first must survive each failure in turn, with its ten transitions still in
    // the label.
    EXPECT_EQ(mode->logInfo(), opened) << c.what;
    EXPECT_EQ(label("labelCount"), "10") << c.what;
  }
  // Paths that could not be opened do not enter the recent logs.
  EXPECT_EQ(QSettings().value("Replay.recentlyLoadedDatafile").toStringList(), QStringList({good}));

  // A log without transitions reads fine but leaves nothing open.
  gen::Log empty = gen::Tree(3, 2);
  MessageCapture log;
  open(writeFlatLog("empty.fbl", empty));
  EXPECT_TRUE(log.texts().filter("[headless]").join("\n").contains("Empty log"));
  // Unlike the failures above, this log was read, so the one that was open is closed and the panel
  // goes back to its empty state.
  EXPECT_EQ(mode->logInfo(), nullptr);
  EXPECT_EQ(label("labelCount"), "-");
  EXPECT_FALSE(part<QPushButton>("buttonClose")->isEnabled());
}

// A log of the other format asks whether to switch; a cancel keeps the log
// that was open, with its trees, tab and labels.
TEST_F(LogReplayModeTest, CancellingTheFormatSwitchKeepsTheOpenLog)
{
  // The test answers real message boxes, so it goes on only when RunsOnDesktop() allows it.
  if (!RunsOnDesktop()) {
    return;
  }
  // Makes an answer that presses the button with the given text. The text is captured by value,
  // because the answer is called later, from inside the box's own event loop.
  const auto click = [](const char* text) {
    return [text](QWidget* box) {
      QAbstractButton* button = BoxButton(box, text);
      ASSERT_NE(button, nullptr) << text;
      button->click();
    };
  };
  const QString v4 = dir.filePath("run.db3");
  {
    // The inner scope ends the builder's life before the log is opened.
    SqlLogBuilder builder(v4);
    ASSERT_TRUE(builder.createTables()) << builder.lastError();
    ASSERT_TRUE(builder.addSession(1, "2026-03-01T10:00:00",
                                   R"(<root ARBRX_format="4"><BehaviorTree ID="Main"><AlwaysSuccess _uid="1"/>)"
                                   R"(</BehaviorTree></root>)"))
        << builder.lastError();
    ASSERT_TRUE(builder.addTransitions(1, {{100, 1, 1}, {200, 1, 2}})) << builder.lastError();
  }
  window->switchMode("Log Replay");
  {
    // The answers must exist before the call, since openFile does not return until its box is
    // closed. The flat log is of format 3, so the first open already asks.
    ModalAnswers answers({click("Switch to V3")});
    ASSERT_TRUE(mode->openFile(writeFlatLog("small.fbl", SmallLog())));
  }
  const auto opened = mode->logInfo();
  ASSERT_NE(opened, nullptr);
  // Kept as a copy for the comparison after the cancel. It holds pointers to the trees, so trees
  // loaded anew would not compare equal.
  const auto trees = data()->trees();
  {
    ModalAnswers answers({click("Cancel")});
    EXPECT_FALSE(mode->openFile(v4));
    // Exactly one box may appear: the cancel ends the attempt without a further question or an
    // error.
    EXPECT_EQ(answers.answered(), 1u);
  }
  EXPECT_EQ(data()->format(), BT::ARBRX_3);
  EXPECT_EQ(mode->logInfo(), opened);
  EXPECT_EQ(data()->trees(), trees);
  EXPECT_EQ(label("labelCount"), "10");
  auto* views = window->findChild<ViewController*>();
  EXPECT_NE(views->currentGraphicsWidget(), nullptr);
}

TEST_F(LogReplayModeTest, ASqliteLogOpensAsWell)
{
  const QString path = dir.filePath("run.db3");
  {
    SqlLogBuilder builder(path);
    ASSERT_TRUE(builder.createTables()) << builder.lastError();
    const QByteArray xml = R"(<root ARBRX_format="4"><BehaviorTree ID="Main">
      <Sequence _uid="1"><AlwaysSuccess name="first" _uid="2"/><AlwaysFailure name="second" _uid="3"/></Sequence>
    </BehaviorTree></root>)";
    ASSERT_TRUE(builder.addSession(1, "2026-03-01T10:00:00", xml)) << builder.lastError();
    // The triples are time, uid and status, with 0 for IDLE, 1 for RUNNING, 2 for SUCCESS and 3
    // for FAILURE.
    ASSERT_TRUE(builder.addTransitions(1, {{100, 1, 1}, {150, 2, 1}, {200, 2, 2}, {250, 3, 1}, {300, 3, 3},
                                           {350, 1, 3}, {400, 2, 0}}))
        << builder.lastError();
  }
  open(path);
  ASSERT_NE(mode->logInfo(), nullptr);
  EXPECT_EQ(label("labelCount"), "7");
  // This log's times count from its own start and give no date, so the label shows a dash.
  EXPECT_EQ(label("labelFirstTime"), "-") << "times relative to the start";
  // 320 lies between the failure of node 3 at 300 and that of the root at 350, so the root is
  // still RUNNING.
  emit controls()->seekTime(320us);
  EXPECT_EQ(storedStatuses(), (std::map<uint16_t, BT::NodeStatus>{
                                  {1, BT::NodeStatus::RUNNING}, {2, BT::NodeStatus::SUCCESS}, {3, BT::NodeStatus::FAILURE}}));
  emit controls()->seekTime(400us);
  // The last transition sets node 2 to IDLE, and the tree keeps the SUCCESS it had before as part
  // of the status.
  EXPECT_EQ(storedStatuses()[2], BT::NodeStatus::IDLE_FROM_SUCCESS);
}

TEST_F(LogReplayModeTest, LeavingTheModeUnloadsTheLogAndKeepsItAmongTheRecentOnes)
{
  const QString path = writeFlatLog("small.fbl", SmallLog());
  open(path);
  ASSERT_NE(mode->logInfo(), nullptr);
  window->switchMode("Editor");
  EXPECT_EQ(mode->logInfo(), nullptr);
  EXPECT_TRUE(data()->trees().empty());
  // Coming back does not reopen the log by itself. It takes the entry in the recent menu to load
  // it again.
  window->switchMode("Log Replay");
  EXPECT_EQ(label("labelCount"), "-");
  auto* menu = mode->leftPanel()->findChild<QMenu*>("menuRecentFiles");
  ASSERT_EQ(menu->actions().value(0)->text(), path);
  menu->actions().value(0)->trigger();
  EXPECT_NE(mode->logInfo(), nullptr);
}

// The footer shows a time only while a log is open: not before the first,
// nor once it is closed, replaced by a log that clears it, or left with the mode.
TEST_F(LogReplayModeTest, WithoutALogTheFooterShowsNoTime)
{
  // The tooltip is checked along with the text, as it could keep an old time after the label was
  // emptied.
  const auto shows_no_time = [this] {
    return label("labelTime").isEmpty() && part<QLabel>("labelTime")->toolTip().isEmpty();
  };
  window->switchMode("Log Replay");
  EXPECT_TRUE(shows_no_time()) << label("labelTime").toStdString();

  const QString path = writeFlatLog("small.fbl", SmallLog());
  const struct
  {
    const char* what;
    std::function<void()> unload;
  } cases[] = {
      {"closed", [this] { part<QPushButton>("buttonClose")->click(); }},
      {"replaced by a log without transitions", [this] { open(writeFlatLog("empty.fbl", gen::Tree(3, 2))); }},
      {"left with the mode", [this] { window->switchMode("Editor"); }},
  };
  // The last way out leaves the window in the editor, which does no harm because open() switches
  // the mode each time.
  for (const auto& c : cases) {
    open(path);
    ASSERT_NE(mode->logInfo(), nullptr) << c.what;
    // The seek puts a time on the label, 70 ms after the first transition and shown as "00.070",
    // so there is something to clear.
    emit controls()->seekTime(Microseconds(kStart + 70'000));
    ASSERT_EQ(label("labelTime"), "00.070") << c.what;
    c.unload();
    ASSERT_EQ(mode->logInfo(), nullptr) << c.what;
    // Needed after the mode was left, so that the footer is checked in its own mode.
    window->switchMode("Log Replay");
    EXPECT_TRUE(shows_no_time()) << c.what << ": " << label("labelTime").toStdString();
  }
}

// In the program's window at its default size, the transitions table of a
// log of seconds to weeks reads whole: no horizontal scroll bar, the time and
// status columns and every title hold their texts, and only the name column
// gives way. The times of the footer and of the Duration label are not cut
// either.
TEST_F(LogReplayModeTest, AtTheDefaultWindowSizeTheTableAndTheTimesReadWhole)
{
  window->resize(1600, 800);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  const auto reads_whole = [](const QLabel* label) {
    return label->contentsRect().width() >= label->fontMetrics().horizontalAdvance(label->text());
  };
  // 42 seconds, just over an hour, three days and an hour, and thirty days: longer spans may need
  // longer time texts, and the log is opened anew for each.
  for (const uint32_t seconds : {42u, 3'661u, 3 * 86'400u + 3'661u, 30 * 86'400u}) {
    SCOPED_TRACE(seconds);
    gen::Log log = gen::Tree(15, 2);
    gen::AddTransitions(log, 200);
    // The added last transition sets the length of the log, and brings a SKIPPED status into the
    // column that must hold its text.
    log.records.push_back({log.records.front().seconds + seconds, 999'000, 2, gen::IDLE, 4 /* SKIPPED */});
    open(writeFlatLog("long.fbl", log));
    ASSERT_NE(mode->logInfo(), nullptr);
    // Layout and column widths settle only when pending events are handled, so measuring earlier
    // could see old sizes.
    QApplication::processEvents();

    auto* table = mode->rightPanel()->findChild<QTableView*>("tableView");
    ASSERT_NE(table, nullptr);
    QHeaderView* header = table->horizontalHeader();
    EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
    EXPECT_LE(header->length(), table->viewport()->width());
    const QFontMetrics metrics(table->font());
    // The name column may elide its names, not its title.
    EXPECT_GE(header->sectionSize(1), header->sectionSizeHint(1));
    // Each cell of the time, type and status columns is measured, since one long text anywhere
    // would be enough to be cut. The width must exceed the text, because a cell also has margins.
    for (int column : {0, 2, 3}) {
      EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << "title of " << column;
      for (int row = 0; row < table->model()->rowCount(); row++) {
        const QString text = table->model()->index(row, column).data().toString();
        ASSERT_GT(header->sectionSize(column), metrics.horizontalAdvance(text)) << text.toStdString();
      }
    }
    // The end of the log should give the footer its longest time text.
    emit controls()->seekTime(mode->logInfo()->transitions.back().timestamp);
    QApplication::processEvents();
    EXPECT_TRUE(reads_whole(part<QLabel>("labelTime"))) << label("labelTime").toStdString();
    EXPECT_TRUE(reads_whole(part<QLabel>("labelDuration"))) << label("labelDuration").toStdString();
  }

  // A width the user gave the panel before stays.
  QSettings().setValue("MainWindow::splitterSize::2", 250);
  // The saved width takes effect when a window is built, so a new one is needed. The old window
  // takes its mode with it, hence the new lookup on the next line.
  window = std::make_unique<MainWindow>(nullptr);
  mode = window->findChild<LogReplayMode*>();
  window->resize(1600, 800);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  open(writeFlatLog("short.fbl", SmallLog()));
  QApplication::processEvents();
  auto* panel = window->findChild<QWidget*>("rightPanel");
  ASSERT_NE(panel, nullptr);
  // 250 is less than the panel would like, so being narrower than its size hint shows that opening
  // a log did not widen it.
  EXPECT_LT(panel->width(), panel->sizeHint().width());
}

// At the default window size, with the transitions panel's frames open and a
// query listed, no label, button, box or title of the panels and the footer
// is cut, for a log of an hour and one of a month.
TEST_F(LogReplayModeTest, AtTheDefaultWindowSizeEveryTextOfThePanelsReadsWhole)
{
  window->resize(1600, 800);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  for (const uint32_t seconds : {3'600u, 30 * 86'400u}) {
    SCOPED_TRACE(seconds);
    gen::Log log = gen::Tree(15, 2);
    gen::AddTransitions(log, 200);
    log.records.push_back({log.records.front().seconds + seconds, 0, 2, gen::IDLE, 4 /* SKIPPED */});
    open(writeFlatLog("long.fbl", log));
    ASSERT_NE(mode->logInfo(), nullptr);
    // Checking these buttons unfolds the frames for the range and the options, whose texts have to
    // be measured too.
    for (const char* frame : {"toolButtonRange", "toolButtonOptions"}) {
      mode->rightPanel()->findChild<QToolButton*>(frame)->setChecked(true);
    }
    part<QRadioButton>("rbName")->setChecked(true);
    // The star is a wildcard, so the query finds nodes whatever their names are and puts a row in
    // the list.
    part<QLineEdit>("lineEditFilter")->setText("*");
    part<QPushButton>("buttonAddFilter")->click();
    ASSERT_EQ(part<QTableView>("tableView")->model()->rowCount(), 1);
    QApplication::processEvents();

    for (QWidget* panel : {mode->leftPanel(), mode->rightPanel(), mode->footerWidget()}) {
      // The cut texts are joined and compared with an empty text, so a failure prints which ones
      // they are.
      EXPECT_EQ(CutTexts(panel).join("; ").toStdString(), "") << panel->objectName().toStdString();
    }
  }
}

// After a range cut the table shows where the replay stands: the current row,
// or the first rows of the range when the replay stands before them.
TEST_F(LogReplayModeTest, AfterARangeCutTheTableShowsTheReplaysPosition)
{
  window->resize(1600, 800);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  // A transition every 2 ms for 6 s.
  gen::Log log = gen::Tree(15, 2);
  // Number 1000 falls on 2000 ms, that is second 2 and 0 microseconds, and the last one on 5998
  // ms. The uids go round through 2 to 15.
  for (uint32_t i = 0; i < 3000; i++) {
    const uint32_t ms = 2 * i;
    log.records.push_back({1'700'000'000 + ms / 1000, (ms % 1000) * 1000, uint16_t(2 + i % 14), gen::IDLE,
                           i % 2 ? gen::SUCCESS : gen::RUNNING});
  }
  open(writeFlatLog("steady.fbl", log));
  ASSERT_NE(mode->logInfo(), nullptr);
  auto* table = mode->rightPanel()->findChild<QTableView*>("tableView");
  auto* start = mode->rightPanel()->findChild<QDoubleSpinBox*>("spinStart");
  auto* end = mode->rightPanel()->findChild<QDoubleSpinBox*>("spinEnd");
  auto* cut = mode->rightPanel()->findChild<QPushButton*>("buttonApplyRange");
  auto* reset = mode->rightPanel()->findChild<QPushButton*>("buttonRemoveRange");
  ASSERT_TRUE(table && start && end && cut && reset);
  // A row counts as visible only when its cell lies wholly inside the viewport.
  const auto visible = [&](const QModelIndex& index) {
    return table->viewport()->rect().contains(table->visualRect(index));
  };
  const struct
  {
    // Transitions fall on even milliseconds, so a range from 2.0 s starts on one, while 2.001 s
    // lies between those at 2000 and 2002 ms and leaves no row current.
    const char* what;
    int64_t replay_ms;  // before the cut, from the first transition
    double start, end;  // the range, in seconds
    int64_t current_ms;  // -1: no current row
  } cases[] = {
      {"from after the range, onto a transition", 5'000, 2.0, 3.0, 2'000},
      {"from before the range, onto a transition", 100, 2.0, 3.0, 2'000},
      {"inside the range", 4'000, 2.0, 5.0, 4'000},
      {"from after the range, between transitions", 5'000, 2.001, 3.0, -1},
      {"from before the range, between transitions", 100, 2.001, 3.0, -1},
  };
  const int64_t first = mode->logInfo()->transitions.front().timestamp.count();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset->click();
    // Going to the last transition first scrolls the table far away, so that a right position
    // after the cut cannot be left over from the case before.
    emit controls()->seekTime(Microseconds(first + 6'000'000 - 2'000));
    emit controls()->seekTime(Microseconds(first + c.replay_ms * 1000));
    QApplication::processEvents();
    start->setValue(c.start);
    end->setValue(c.end);
    cut->click();
    QApplication::processEvents();
    const QModelIndex current = table->currentIndex();
    if (c.current_ms < 0) {
      EXPECT_FALSE(current.isValid());
      // With no current row, the top of the table has to be in view: row 0 is now the first
      // transition of the range.
      EXPECT_TRUE(visible(table->model()->index(0, 0)));
      continue;
    }
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(current.siblingAtColumn(0).data(TransitionsModel::ValueRole).value<Microseconds>().count(),
              first + c.current_ms * 1000);
    // The row must be selected as a whole, not just hold the current cell.
    EXPECT_TRUE(table->selectionModel()->isRowSelected(current.row(), {}));
    EXPECT_TRUE(visible(current));
  }
}

TEST_F(LogReplayModeTest, ARangeRequestIsClampedToTheLogAndAtLeastOneMillisecond)
{
  open(writeFlatLog("small.fbl", SmallLog()));
  ASSERT_NE(mode->logInfo(), nullptr);
  struct Case
  {
    int64_t start, duration;  // requested, from the log's first transition
    int64_t range_start, range_duration;
  };
  // The log is 100 ms long. A start before it loses the part outside, so 30 ms from -5 ms leave 25
  // ms. A start at 99.5 ms is moved back to 99 ms to make room for the minimum of 1 ms.
  const Case cases[] = {
      {20'000, 0, 20'000, 1'000},        // a zero-length request gives 1 ms
      {-5'000, 30'000, 0, 25'000},       // starts at the first transition
      {99'500, 10'000, 99'000, 1'000},   // in the last millisecond of the log
      {10'000, 50'000, 10'000, 50'000},
      {10'000, 500'000, 10'000, 90'000}, // ends at the last transition
  };
  // The cases run on one open log, and the fourth starts before the range set by the third, so
  // each request is measured against the whole log and not the current range.
  for (const auto& c : cases) {
    mode->setTimeRange(Microseconds(kStart + c.start), Microseconds(c.duration));
    EXPECT_EQ(mode->player()->firstTimestamp(), Microseconds(kStart + c.range_start)) << c.start;
    EXPECT_EQ(mode->player()->duration(), Microseconds(c.range_duration)) << c.start;
  }
}

TEST_F(LogReplayModeTest, AnOpenAskedForWhileALogIsOpeningIsRefusedAndTheFirstCompletes)
{
  const QString first = writeFlatLog("first.fbl", SmallLog());
  gen::Log other_log = gen::Tree(3, 2);
  // The second log has twenty transitions, so the count of ten at the end tells which of the two
  // was opened.
  gen::AddTransitions(other_log, 20);
  const QString other = writeFlatLog("other.fbl", other_log);
  // The tree is shown while the tasks run; an event handled then may ask for another log.
  std::vector<bool> nested;
  // The signal is sent in the middle of the first open, so the handler's own call to openFile is
  // nested inside it. Its result is kept to be checked afterwards.
  QObject::connect(window->findChild<ViewController*>(), &ViewController::treeIsShown, mode,
                   [&] { nested.push_back(mode->openFile(other)); });
  open(first);
  // One entry that is false: the tree was shown once, and the nested request was turned down.
  EXPECT_EQ(nested, std::vector<bool>({false}));
  ASSERT_NE(mode->logInfo(), nullptr);
  EXPECT_EQ(mode->logInfo()->transitions.size(), 10u);
  EXPECT_EQ(label("labelCount"), "10");
}

// Sees every progress dialog shown while it lives, and the values it showed.
class ProgressWatch : public QObject
{
public:
  // A filter on the application object sees the events of all widgets, so dialogs are noticed
  // without knowing who creates them.
  ProgressWatch() { qApp->installEventFilter(this); }
  ~ProgressWatch() override { qApp->removeEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (auto* dialog = qobject_cast<QProgressDialog*>(watched); dialog && event->type() == QEvent::Show) {
      titles << dialog->windowTitle();
      modal = dialog->isModal();
    }
    // The events are only watched and go on to their receivers.
    return false;
  }

  QStringList titles;
  // Belongs to the dialog shown last, and stays false if there was none.
  bool modal = false;
};

TEST_F(LogReplayModeTest, ALargeLogShowsItsProgressWhileItOpens)
{
  gen::Log small = gen::Tree(7, 2);
  gen::AddTransitions(small, 1000);
  {
    // The inner scope removes this watch before the large log is opened, so each watch sees the
    // dialogs of one log only.
    ProgressWatch watch;
    open(writeFlatLog("small.fbl", small));
    ASSERT_NE(mode->logInfo(), nullptr);
    EXPECT_TRUE(watch.titles.isEmpty());
  }

  gen::Log large = gen::Tree(7, 2);
  gen::AddTransitions(large, 1'100'000);
  const QString path = writeFlatLog("large.fbl", large);
  // Lets go of the generated records, which are in the file by now, before the log is loaded into
  // memory a second time.
  large.records = {};
  ProgressWatch watch;
  open(path);
  ASSERT_NE(mode->logInfo(), nullptr);
  EXPECT_EQ(mode->logInfo()->transitions.size(), 1'100'000u);
  // One title means one dialog shown once, not a new one for each stage of the opening.
  EXPECT_EQ(watch.titles, QStringList({"Opening log"}));
  EXPECT_TRUE(watch.modal);
  // gone once the log is open
  EXPECT_EQ(window->findChild<QProgressDialog*>(), nullptr);
}

TEST_F(LogReplayModeTest, TheRecentLogsKeepTenNewestFirstAndOnlyTheNewestHasTheShortcut)
{
  QStringList paths;
  // Eleven logs are one more than the list keeps, so log0 drops out. Opening log3 again then moves
  // its entry instead of adding a second.
  for (int i = 0; i < 11; i++) {
    paths << writeFlatLog(qPrintable(QString("log%1.fbl").arg(i)), SmallLog());
    open(paths.back());
  }
  open(paths[3]);  // again: moves to the top
  auto* menu = mode->leftPanel()->findChild<QMenu*>("menuRecentFiles");
  QStringList listed;
  int shortcuts = 0;
  // The recent logs come before the separator, and what follows it is not a log.
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) {
      break;
    }
    listed << action->text();
    shortcuts += !action->shortcut().isEmpty();
  }
  const QStringList expected = {paths[3], paths[10], paths[9], paths[8], paths[7],
                                paths[6], paths[5], paths[4], paths[2], paths[1]};
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(shortcuts, 1);
  EXPECT_EQ(menu->actions().value(0)->shortcut(), QKeySequence("Ctrl+Shift+R"));
  // The saved list must match the menu in order as well, so that the next start shows the same
  // one.
  EXPECT_EQ(QSettings().value("Replay.recentlyLoadedDatafile").toStringList(), expected);
  EXPECT_TRUE(part<QPushButton>("buttonRecent")->isEnabled());

  menu->findChild<QAction*>("actionClearRecentFiles")->trigger();
  QApplication::processEvents();
  EXPECT_EQ(menu->actions().size(), 2) << "the separator and Clear";
  EXPECT_TRUE(QSettings().value("Replay.recentlyLoadedDatafile").toStringList().isEmpty());
  EXPECT_FALSE(part<QPushButton>("buttonRecent")->isEnabled());
}

TEST_F(LogReplayModeTest, TheOpenDialogOffersTheKindOfLogOpenedWithItLastFirst)
{
  const QString flat = writeFlatLog("small.fbl", SmallLog());
  const QString v3 = "BehaviorTree 3.x Logs (*.fbl )";
  const QString v4 = "BehaviorTree 4.x Logs (*.sqll *.db3 )";
  window->switchMode("Log Replay");
  QStringList offered;
  // Makes an answer for the file dialog: it notes the filters offered, then picks the file, or
  // cancels when the name is empty. The file is captured by value because the answer runs after
  // this call has returned.
  const auto choose = [&](const QString& file) {
    return [&offered, file](QWidget* widget) {
      auto* dialog = qobject_cast<QFileDialog*>(widget);
      ASSERT_NE(dialog, nullptr);
      offered = dialog->nameFilters();
      if (file.isEmpty()) {
        dialog->reject();
      } else {
        SaveAs(file)(widget);
      }
    };
  };
  {
    ModalAnswers answers({choose(flat)});
    part<QPushButton>("buttonLoad")->click();
    EXPECT_EQ(answers.answered(), 1u);
  }
  EXPECT_EQ(offered, QStringList({v4, v3})) << "a SQLite log is the default";
  ASSERT_NE(mode->logInfo(), nullptr);
  // The suffix is remembered only as text, and it decides which filter is offered first the next
  // time.
  EXPECT_EQ(QSettings().value("LogReplayMode::lastExtension").toString(), "fbl");
  const auto opened = mode->logInfo();

  {
    ModalAnswers answers({choose(QString())});
    part<QPushButton>("buttonLoad")->click();
    EXPECT_EQ(answers.answered(), 1u);
  }
  // The order is turned round by the log chosen before, and cancelling does not turn it back.
  EXPECT_EQ(offered, QStringList({v3, v4}));
  EXPECT_EQ(mode->logInfo(), opened) << "a cancelled dialog changes nothing";

  // A log opened otherwise leaves the choice as it was.
  QSettings().setValue("LogReplayMode::lastExtension", "db3");
  // The flat log opens although the remembered suffix is db3, and without the dialog that suffix
  // is not updated.
  open(flat);
  EXPECT_EQ(QSettings().value("LogReplayMode::lastExtension").toString(), "db3");
}

}  // namespace
