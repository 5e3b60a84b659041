// The "Monitor Log" window: live transitions with absolute times and each
// node's previous status, its life with the Log switch, and the live log
// beside a recording.
#include "monitor_mode_fixture.h"

#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>

#include "btlog_reader.h"

#include "utils/transitions_model.h"

using BT::NodeStatus;

namespace {

QDialog* LogWindow()
{
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->windowTitle() == "Monitor Log") {
      return dialog;
    }
  }
  return nullptr;
}

struct Row
{
  int64_t time;
  QString name;
  NodeStatus previous;
  NodeStatus status;
  bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& row)
{
  return out << row.time << " " << row.name.toStdString() << " " << int(row.previous) << "->" << int(row.status);
}

std::vector<Row> Rows(QDialog* window)
{
  std::vector<Row> rows;
  auto* model = window ? window->findChild<TransitionsModel*>() : nullptr;
  for (int row = 0; model && row < model->rowCount(); row++) {
    const auto value = [&](int column) { return model->index(row, column).data(TransitionsModel::ValueRole); };
    rows.push_back({value(0).value<Microseconds>().count(), value(1).toString(), value(2).value<NodeStatus>(),
                    value(3).value<NodeStatus>()});
  }
  return rows;
}

}  // namespace

class MonitorLiveLogTest : public MonitorModeTest
{
protected:
  void SetUp() override
  {
    RegisterLogWriters();
    MonitorModeTest::SetUp();
    QSettings().setValue("Settings::monitor_current_logger", "FileLogger2");
    peer->setTree(kTwoTrees);
    connectToPeer();
  }

  void waitForRows(size_t count)
  {
    ASSERT_TRUE(QTest::qWaitFor([&] { return Rows(LogWindow()).size() >= count; }, kWait))
        << Rows(LogWindow()).size() << " rows";
  }
};

TEST_F(MonitorLiveLogTest, RowsShowAbsoluteTimesAndThePreviousStatusOfEachNode)
{
  peer->setReferenceTime("1000000");
  button("buttonLog")->click();
  ASSERT_NE(LogWindow(), nullptr);
  EXPECT_TRUE(peer->recording());
  peer->addTransition(1500, 2, NodeStatus::RUNNING);
  peer->addTransition(2500, 2, NodeStatus::SUCCESS);
  peer->addTransition(2600, 4, NodeStatus::FAILURE);
  waitForRows(3);
  EXPECT_EQ(Rows(LogWindow()), (std::vector<Row>{{1001500, "AlwaysSuccess", NodeStatus::IDLE, NodeStatus::RUNNING},
                                                {1002500, "AlwaysSuccess", NodeStatus::RUNNING, NodeStatus::SUCCESS},
                                                {1002600, "AlwaysFailure", NodeStatus::IDLE, NodeStatus::FAILURE}}));

  // Off keeps the window and its rows; on again starts empty with the new
  // reference time, and the previous statuses seen before still apply.
  button("buttonLog")->click();
  EXPECT_FALSE(peer->recording());
  ASSERT_NE(LogWindow(), nullptr);
  EXPECT_EQ(Rows(LogWindow()).size(), 3u);
  peer->setReferenceTime("5000000");
  button("buttonLog")->click();
  EXPECT_TRUE(Rows(LogWindow()).empty());
  peer->addTransition(10, 2, NodeStatus::IDLE);
  waitForRows(1);
  EXPECT_EQ(Rows(LogWindow()), (std::vector<Row>{{5000010, "AlwaysSuccess", NodeStatus::SUCCESS, NodeStatus::IDLE}}));
}

// As the run goes on past minutes and hours, the time column widens with its
// texts: at the window's first size every column reads whole without a
// horizontal scroll bar, and a wider window widens the name column alone.
TEST_F(MonitorLiveLogTest, TheColumnsReadWholeAsTheRunGoesOn)
{
  peer->setReferenceTime("1000000");
  button("buttonLog")->click();
  QDialog* window = LogWindow();
  ASSERT_NE(window, nullptr);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  auto* table = window->findChild<QTableView*>("tableView");
  ASSERT_NE(table, nullptr);
  QHeaderView* header = table->horizontalHeader();
  const int64_t times[] = {0, 1'500'000, 125'000'000, 3'725'000'000, 2 * 86'400'000'000LL};
  size_t rows = 0;
  for (const int64_t time : times) {
    peer->addTransition(time, 2, rows % 2 ? NodeStatus::SUCCESS : NodeStatus::RUNNING);
    waitForRows(++rows);
    QApplication::processEvents();
    const QModelIndex last = table->model()->index(table->model()->rowCount() - 1, 0);
    const QString text = last.data().toString();
    EXPECT_GT(header->sectionSize(0), table->fontMetrics().horizontalAdvance(text)) << text.toStdString();
    EXPECT_FALSE(table->horizontalScrollBar()->isVisible()) << text.toStdString();
    EXPECT_LE(header->length(), table->viewport()->width()) << text.toStdString();
    for (int column = 0; column < 4; column++) {
      EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << column;
    }
  }
  const QList<int> before = {header->sectionSize(0), header->sectionSize(1), header->sectionSize(2),
                             header->sectionSize(3)};
  window->resize(window->width() + 200, window->height());
  QApplication::processEvents();
  EXPECT_EQ(header->sectionSize(1), before[1] + 200);
  for (int column : {0, 2, 3}) {
    EXPECT_EQ(header->sectionSize(column), before[column]) << column;
  }
}

TEST_F(MonitorLiveLogTest, ClosingTheWindowStopsTheLiveLog)
{
  button("buttonLog")->click();
  QDialog* window = LogWindow();
  ASSERT_NE(window, nullptr);
  window->move(120, 140);
  QSignalSpy gone(window, &QObject::destroyed);
  window->close();
  // The deletion the close asked for, as the program's event loop does it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(gone.count(), 1);
  EXPECT_FALSE(button("buttonLog")->isChecked());
  EXPECT_FALSE(peer->recording());

  button("buttonLog")->click();
  ASSERT_NE(LogWindow(), nullptr);
  EXPECT_EQ(LogWindow()->pos(), QPoint(120, 140)) << "the saved geometry";
}

// Both at once: each transition reaches the file and the window, and turning
// one off leaves the other running.
TEST_F(MonitorLiveLogTest, LiveLogAndRecordingRunSideBySide)
{
  QTemporaryDir folder;
  save_path = folder.filePath("both.btlog");
  button("buttonLog")->click();
  button("buttonRecord")->click();
  ASSERT_TRUE(button("buttonRecord")->isChecked()) << "no writer";

  button("buttonLog")->click();
  EXPECT_TRUE(peer->recording()) << "the recording still needs it";
  peer->addTransition(7, 1, NodeStatus::RUNNING);
  QueuedSignalSpy recorded(mode->client(), &ZMQCommunicationManager::transitionsRecorded);
  ASSERT_TRUE(recorded.wait(kWait));
  EXPECT_TRUE(Rows(LogWindow()).empty()) << "the live log is off";
  button("buttonRecord")->click();
  EXPECT_FALSE(peer->recording());
}

// Hiding the mode closes the window and turns both switches off.
TEST_F(MonitorLiveLogTest, HidingTheModeClosesTheWindow)
{
  button("buttonLog")->click();
  ASSERT_NE(LogWindow(), nullptr);
  mode->prepareToHide();
  EXPECT_EQ(LogWindow(), nullptr);
  EXPECT_FALSE(button("buttonLog")->isChecked());
  EXPECT_FALSE(button("buttonLog")->isEnabled());
}

// A flood of transitions: the window keeps the newest rows up to its limit
// and says that older ones went; a recording beside it keeps every one.
TEST_F(MonitorLiveLogTest, TheWindowKeepsTheNewestRowsUpToItsLimitAndTheRecordingKeepsAll)
{
  QTemporaryDir folder;
  save_path = folder.filePath("all.btlog");
  peer->setReferenceTime("1000000");
  button("buttonLog")->click();
  button("buttonRecord")->click();
  ASSERT_TRUE(button("buttonRecord")->isChecked()) << "no writer";
  auto* dropped = LogWindow()->findChild<QLabel*>("droppedRowsLabel");
  ASSERT_NE(dropped, nullptr);

  constexpr int kLimit = MonitorMode::kLiveLogRowLimit;
  constexpr int kSent = kLimit + 10;
  ZMQCommunicationManager::LogTransitions flood(kSent);
  for (int i = 0; i < kSent; i++) {
    // Two nodes, each changing its status at every other row.
    const NodeStatus statuses[] = {NodeStatus::FAILURE, NodeStatus::RUNNING, NodeStatus::SUCCESS, NodeStatus::SUCCESS};
    flood[size_t(i)] = {Microseconds(i), uint16_t(i % 2 ? 2 : 4), statuses[i % 4]};
  }
  // As the client delivers them, a poll's worth each.
  const int kBatches = 4;
  for (int b = 0; b < kBatches; b++) {
    const auto from = flood.begin() + b * kSent / kBatches;
    const auto to = b + 1 < kBatches ? flood.begin() + (b + 1) * kSent / kBatches : flood.end();
    emit mode->client()->transitionsRecorded({from, to});
  }

  // The table's first, empty model, replaced at once, goes as the program's event loop lets it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  auto* model = LogWindow()->findChild<TransitionsModel*>();
  ASSERT_NE(model, nullptr);
  EXPECT_LE(model->rowCount(), kLimit);
  EXPECT_GT(model->rowCount(), kLimit / 2);
  const int kept = model->rowCount();
  const auto value = [&](int row, int column) { return model->index(row, column).data(TransitionsModel::ValueRole); };
  EXPECT_EQ(value(kept - 1, 0).value<Microseconds>().count(), 1000000 + kSent - 1) << "the newest is kept";
  EXPECT_EQ(value(0, 0).value<Microseconds>().count(), 1000000 + kSent - kept) << "the oldest go";
  EXPECT_EQ(value(2, 2).value<NodeStatus>(), value(0, 3).value<NodeStatus>()) << "previous statuses still chain";
  EXPECT_NE(value(0, 2).value<NodeStatus>(), value(0, 3).value<NodeStatus>());
  // Times still count from the first transition shown, not the first one kept.
  EXPECT_EQ(model->index(kept - 1, 0).data().toString(), QTime::fromMSecsSinceStartOfDay((kSent - 1) / 1000).toString("ss.zzz"));
  EXPECT_FALSE(dropped->isHidden());
  EXPECT_TRUE(dropped->text().contains(QString("%1 older rows were dropped").arg(QLocale(QLocale::English).toString(kSent - kept))))
      << dropped->text().toStdString();

  button("buttonRecord")->click();
  const auto recorded = ReadBtlog(save_path);
  ASSERT_TRUE(recorded) << recorded.error();
  ASSERT_EQ(recorded->records.size(), size_t(kSent));
  EXPECT_EQ(recorded->records.back().timestamp, uint64_t(kSent - 1));

  // On again: a fresh window content without the note.
  button("buttonLog")->click();
  button("buttonLog")->click();
  EXPECT_EQ(model->rowCount(), 0);
  EXPECT_TRUE(dropped->isHidden());
}
