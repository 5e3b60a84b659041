// Recording the monitored process's transitions through a log-writer plug-in:
// the file read back whole, every way a start can fail, a failing stop, and a
// connection lost while recording.
#include <algorithm>

#include "monitor_mode_fixture.h"

#include "btlog_reader.h"
#include "../../common/full_disk.h"

using BT::NodeStatus;
using Fault = MonitorPeer::Fault;

namespace {

// Starts like a writer that works, then finds its last write lost.
class LosingWriter : public LogWriter
{
public:
  virelle::Valid startLogging(QString, QString, QString) override { return {}; }
  virelle::Valid stopLogging() override { return virelle::Unexpected("No space left on device"); }
  QString suggestedFileSuffix() const override { return "lost"; }
  QString name() const override { return "LosingWriter"; }
  virelle::Valid appendTransition(Microseconds, BT::NodeStatus, uint16_t) override { return {}; }
};

void RegisterWriters()
{
  RegisterLogWriters();
  static LosingWriter losing;
  PluginRegistry<LogWriter>::instance().registerPlugin("LosingWriter",
                                                       std::shared_ptr<LogWriter>(&losing, [](LogWriter*) {}));
}

QStringList Warnings(const MessageCapture& log)
{
  return log.texts().filter("[headless]");
}

}  // namespace

// Runs before any writer is registered in this process (each case runs in a
// process of its own under ctest).
TEST_F(MonitorModeTest, RecordWithoutAnyWriterSaysSoEachTime)
{
  if (!PluginRegistry<LogWriter>::instance().registered().empty()) {
    GTEST_SKIP() << "a writer was registered earlier in this process";
  }
  connectToPeer();
  MessageCapture log;
  button("buttonRecord")->click();
  button("buttonRecord")->click();

  EXPECT_EQ(Warnings(log).filter("No plugins available to write logs").size(), 2);
  EXPECT_FALSE(button("buttonRecord")->isChecked());
  EXPECT_EQ(peer->requestCount('r'), 0u);
}

class MonitorRecordingTest : public MonitorModeTest
{
protected:
  void SetUp() override
  {
    RegisterWriters();
    MonitorModeTest::SetUp();
    QSettings().setValue("Settings::monitor_current_logger", "FileLogger2");
    ASSERT_TRUE(folder.isValid());
  }

  QString file(const char* name) const { return folder.filePath(name); }

  // Waits until the mode has handled `count` more recorded transitions.
  void waitForTransitions(size_t count)
  {
    QueuedSignalSpy recorded(mode->client(), &ZMQCommunicationManager::transitionsRecorded);
    const auto received = [&] {
      size_t total = 0;
      for (const auto& batch : recorded) {
        total += batch[0].value<ZMQCommunicationManager::LogTransitions>().size();
      }
      return total;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return received() >= count; }, kWait));
  }

  QTemporaryDir folder;
};

TEST_F(MonitorRecordingTest, RecordingWritesTheTreeAndEveryTransitionOfTheProcess)
{
  peer->setTree(kTwoTrees);
  peer->setReferenceTime("1000000");
  connectToPeer();
  save_path = file("run.btlog");

  button("buttonRecord")->click();
  ASSERT_TRUE(button("buttonRecord")->isChecked());
  EXPECT_EQ(save_filters, QStringList{"FileLogger2 Log file (*.btlog)"});
  EXPECT_TRUE(peer->recording());
  peer->addTransition(1500, 2, NodeStatus::SUCCESS);
  peer->addTransition(2500, 4, NodeStatus::FAILURE);
  waitForTransitions(2);
  button("buttonRecord")->click();

  EXPECT_FALSE(peer->recording());
  const auto log = ReadBtlog(save_path);
  ASSERT_TRUE(log) << log.error();
  EXPECT_EQ(log->xml, QByteArray(kTwoTrees));
  EXPECT_EQ(log->first_time, 1000000);
  EXPECT_EQ(log->records, (std::vector<BtlogRecord>{{1500, 2, 2}, {2500, 4, 3}}));
}

// Each failed start leaves the switch off and no writer, says why (unless the
// user cancelled), and leaves the process not recording.
TEST_F(MonitorRecordingTest, AFailedStartSaysWhyAndTurnsTheSwitchOff)
{
  struct Case
  {
    const char* what;
    const char* writer;
    const char* path;  // relative to the test folder; empty: cancelled
    Fault::Kind fault;
    const char* message;  // empty: none
  };
  const Case cases[] = {
      {"unknown writer", "NoSuchWriter", "a.btlog", Fault::None,
       "Failed to start recording: No compatible plugin available for logging"},
      {"dialog cancelled", "FileLogger2", "", Fault::None, ""},
      {"process refuses", "FileLogger2", "b.btlog", Fault::Error, "Failed to start recording: "},
      {"file cannot be made", "FileLogger2", "no/such/folder/c.btlog", Fault::None,
       "Failed to start recording: Can't open file in write mode"},
  };
  connectToPeer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QSettings().setValue("Settings::monitor_current_logger", c.writer);
    save_path = *c.path ? file(c.path) : QString();
    if (c.fault != Fault::None) {
      peer->setFault('r', {c.fault}, 1);
    }
    MessageCapture log;
    button("buttonRecord")->click();

    EXPECT_FALSE(button("buttonRecord")->isChecked());
    const QStringList warnings = Warnings(log);
    if (*c.message) {
      ASSERT_EQ(warnings.size(), 1) << warnings.join("\n").toStdString();
      EXPECT_TRUE(warnings.first().contains(c.message)) << warnings.first().toStdString();
    } else {
      EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
    }
    EXPECT_FALSE(peer->recording());
    peer->clearFaults();
  }
  // And a recording starts normally afterwards.
  QSettings().setValue("Settings::monitor_current_logger", "FileLogger2");
  save_path = file("good.btlog");
  button("buttonRecord")->click();
  EXPECT_TRUE(button("buttonRecord")->isChecked());
  EXPECT_TRUE(peer->recording());
}

// A writer whose file came out short says so when the recording stops.
TEST_F(MonitorRecordingTest, AWriterThatFailsToFinishIsReported)
{
  QSettings().setValue("Settings::monitor_current_logger", "LosingWriter");
  connectToPeer();
  save_path = file("lost.lost");
  button("buttonRecord")->click();
  ASSERT_TRUE(button("buttonRecord")->isChecked());

  MessageCapture log;
  button("buttonRecord")->click();
  const QStringList warnings = Warnings(log);
  ASSERT_EQ(warnings.size(), 1) << warnings.join("\n").toStdString();
  EXPECT_TRUE(warnings.first().contains("Failed to stop recording: No space left on device"))
      << warnings.first().toStdString();
  EXPECT_FALSE(peer->recording());
}

// The process goes away while recording: the file is complete with what
// arrived, both switches go off and disabled, and nothing is shown.
TEST_F(MonitorRecordingTest, LosingTheConnectionEndsTheRecordingWithACompleteFile)
{
  connectToPeer();
  save_path = file("lost-connection.btlog");
  button("buttonRecord")->click();
  ASSERT_TRUE(button("buttonRecord")->isChecked());
  peer->addTransition(10, 1, NodeStatus::RUNNING);
  waitForTransitions(1);

  MessageCapture log;
  QueuedSignalSpy disconnected(mode->client(), &ZMQCommunicationManager::disconnected);
  peer.reset();
  ASSERT_TRUE(disconnected.wait(kWait));
  QTest::qWait(0);

  EXPECT_FALSE(button("buttonRecord")->isChecked());
  EXPECT_FALSE(button("buttonRecord")->isEnabled());
  EXPECT_FALSE(button("buttonLog")->isEnabled());
  EXPECT_TRUE(Warnings(log).isEmpty()) << Warnings(log).join("\n").toStdString();
  const auto recorded = ReadBtlog(save_path);
  ASSERT_TRUE(recorded) << recorded.error();
  EXPECT_EQ(recorded->records, (std::vector<BtlogRecord>{{10, 1, 1}}));
}

// The user disconnects while recording, with the live log open as well: the
// process is told to stop before the connection ends, and the file holds
// what arrived.
TEST_F(MonitorRecordingTest, DisconnectingWhileRecordingStopsTheProcessRecordingFirst)
{
  connectToPeer();
  save_path = file("disconnected.btlog");
  button("buttonRecord")->click();
  button("buttonLog")->click();
  ASSERT_TRUE(button("buttonRecord")->isChecked());
  ASSERT_TRUE(peer->recording());
  peer->addTransition(10, 1, NodeStatus::RUNNING);
  waitForTransitions(1);

  QueuedSignalSpy disconnected(mode->client(), &ZMQCommunicationManager::disconnected);
  button("buttonConnect")->click();
  ASSERT_TRUE(disconnected.count() > 0 || disconnected.wait(kWait));
  QTest::qWait(0);

  EXPECT_FALSE(peer->recording());
  const auto requests = peer->requests();
  const auto last_r = std::find_if(requests.rbegin(), requests.rend(), [](const auto& r) { return r.type == 'r'; });
  ASSERT_NE(last_r, requests.rend());
  EXPECT_EQ(last_r->frames.at(1), "stop");
  EXPECT_FALSE(button("buttonRecord")->isChecked());
  const auto recorded = ReadBtlog(save_path);
  ASSERT_TRUE(recorded) << recorded.error();
  EXPECT_EQ(recorded->records, (std::vector<BtlogRecord>{{10, 1, 1}}));
}

// The connection drops and comes back while the save dialog is open: the
// start is abandoned with a word, nothing uses the writer that the drop let
// go, and the next Record works on the new connection.
TEST_F(MonitorRecordingTest, AConnectionLostWhileTheFileIsChosenAbandonsTheStart)
{
  connectToPeer();
  save_path = file("during-reconnection.btlog");
  while_saving = [this] {
    QueuedSignalSpy connected(mode->client(), &ZMQCommunicationManager::connected);
    peer->setFault('S', {Fault::Error}, 1);
    ASSERT_TRUE(connected.wait(kWait)) << "no reconnection";
    // The mode takes the new connection up before the dialog returns.
    QTest::qWait(0);
  };
  MessageCapture log;  // locked: the client logs from its tasks meanwhile
  button("buttonRecord")->click();
  while_saving = nullptr;

  EXPECT_FALSE(button("buttonRecord")->isChecked());
  EXPECT_TRUE(button("buttonRecord")->isEnabled());
  const QStringList warnings = log.texts(QtWarningMsg).filter("[headless]");
  ASSERT_EQ(warnings.size(), 1) << warnings.join("\n").toStdString();
  EXPECT_TRUE(warnings.first().contains(
      "Failed to start recording: The connection to the process was lost while the file was chosen."))
      << warnings.first().toStdString();
  EXPECT_FALSE(peer->recording());
  EXPECT_FALSE(QFile::exists(save_path));

  button("buttonRecord")->click();
  ASSERT_TRUE(button("buttonRecord")->isChecked());
  peer->addTransition(5, 2, NodeStatus::SUCCESS);
  waitForTransitions(1);
  button("buttonRecord")->click();
  const auto recorded = ReadBtlog(save_path);
  ASSERT_TRUE(recorded) << recorded.error();
  EXPECT_EQ(recorded->records, (std::vector<BtlogRecord>{{5, 2, 2}}));
}

// A disk that fills up mid-recording stops the recording at the failed write,
// with the system's reason, and the file ends on a whole record.
TEST_F(MonitorRecordingTest, AFullDiskStopsTheRecordingAtOnceWithTheReason)
{
  FullDisk disk;
  if (!disk.mounted()) {
    GTEST_SKIP() << disk.why().toStdString();
  }
  connectToPeer();
  save_path = disk.filePath("full.btlog");
  button("buttonRecord")->click();
  ASSERT_TRUE(button("buttonRecord")->isChecked());
  disk.fill();

  MessageCapture log;  // locked: the client logs from its tasks meanwhile
  // More than the writer buffers before it writes.
  constexpr int kSent = 5000;
  for (int i = 0; i < kSent; i++) {
    peer->addTransition(uint64_t(i), uint16_t(i % 3 + 1), NodeStatus::RUNNING);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return !log.texts(QtWarningMsg).filter("[headless]").isEmpty(); }, kWait)) << "nothing was said";

  const QStringList warnings = log.texts(QtWarningMsg).filter("[headless]");
  ASSERT_EQ(warnings.size(), 1) << warnings.join("\n").toStdString();
  EXPECT_TRUE(warnings.first().contains("Recording stopped: Can't write file: " + save_path + ": No space left on device"))
      << warnings.first().toStdString();
  EXPECT_FALSE(button("buttonRecord")->isChecked());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !peer->recording(); }, kWait));
  const auto recorded = ReadBtlog(save_path);
  ASSERT_TRUE(recorded) << recorded.error();
  ASSERT_LT(recorded->records.size(), size_t(kSent));
  for (size_t i = 0; i < recorded->records.size(); i++) {
    ASSERT_EQ(recorded->records[i].timestamp, uint64_t(i)) << "the transitions before the failure, in order";
  }
}

// Writes into a file whose folder is gone still succeed: the loss shows at the stop.
TEST_F(MonitorRecordingTest, AFileWhoseFolderWasRemovedIsReportedAtTheStop)
{
  connectToPeer();
  ASSERT_TRUE(QDir(folder.path()).mkdir("runs"));
  save_path = file("runs/gone.btlog");
  button("buttonRecord")->click();
  ASSERT_TRUE(button("buttonRecord")->isChecked());
  peer->addTransition(1, 1, NodeStatus::RUNNING);
  waitForTransitions(1);
  ASSERT_TRUE(QDir(file("runs")).removeRecursively());

  MessageCapture log;  // locked: the client logs from its tasks meanwhile
  button("buttonRecord")->click();
  const QStringList warnings = log.texts(QtWarningMsg).filter("[headless]");
  ASSERT_EQ(warnings.size(), 1) << warnings.join("\n").toStdString();
  EXPECT_TRUE(warnings.first().contains("Failed to stop recording: the file " + save_path + " is gone"))
      << warnings.first().toStdString();
  EXPECT_FALSE(peer->recording());
}
