// The connection form: input checks, status line, remembered settings and
// warnings, driving the protocol client against the loopback peer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "../../../common/gui_rescue.h"
#include "../../../common/queued_signal_spy.h"
#include "../../message_capture.h"
#include "../../shown_text.h"
#include "monitor/widgets/zmq_connection_widget.h"
#include "monitor/zmq_communication_manager.h"
#include "monitor_peer.h"

using Fault = MonitorPeer::Fault;

namespace {

constexpr int kWait = 15000;
const char* const kBadHost = "Invalid host: use a host name, an IPv4 address or an IPv6 address in brackets";

class ConnectionWidgetTest : public ::testing::Test
{
protected:
  ConnectionWidgetTest()
  {
    QSettings().clear();
    form = std::make_unique<ZMQConnectionWidget>();
    button = form->findChild<QPushButton*>("buttonConnect");
    host = form->findChild<QLineEdit*>("lineEditHost");
    port = form->findChild<QLineEdit*>("lineEditPort");
    status = form->findChild<QLabel*>("labelConnectionStatus");
    form->show();
  }
  ~ConnectionWidgetTest() override
  {
    client.disconnectFromServer();
    QSettings().clear();
  }

  void useClient()
  {
    client.setTimeout(200);
    form->setManager(&client);
  }
  void enter(const QString& host_text, const QString& port_text)
  {
    host->setText(host_text);
    port->setText(port_text);
  }
  // Pressing Connect towards a peer that never answers the tree request.
  void connectToSilentPeer(MonitorPeer& peer)
  {
    peer.setFault('T', {Fault::Silence});
    useClient();
    client.setTimeout(20000);
    enter("127.0.0.1", QString::number(peer.port()));
    QTest::mouseClick(button, Qt::LeftButton);
  }
  bool waitForStatus(const QString& text)
  {
    return QTest::qWaitFor([&] { return status->text() == text; }, kWait);
  }
  // What the status line's tool tip shows.
  QString tip() const { return ShownToolTip(status->toolTip()); }

  ZMQCommunicationManager client;
  std::unique_ptr<ZMQConnectionWidget> form;
  QPushButton* button = nullptr;
  QLineEdit* host = nullptr;
  QLineEdit* port = nullptr;
  QLabel* status = nullptr;
};

}  // namespace

TEST_F(ConnectionWidgetTest, StartsFromTheDefaults)
{
  ASSERT_TRUE(button && host && port && status);
  EXPECT_EQ(host->text(), "localhost");
  EXPECT_EQ(port->text(), "5555");
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(button->text(), "Connect");
  EXPECT_EQ(status->text(), "Disconnected.");
}

TEST_F(ConnectionWidgetTest, ConnectNeedsAValidHostAndPort)
{
  struct Case
  {
    const char* host;
    const char* port;
    bool enabled;
  };
  for(const auto& [host_text, port_text, enabled] : std::vector<Case>{
          {"localhost", "50", true},
          {"localhost", "65534", true},
          {"localhost", "49", false},
          {"localhost", "65535", false},
          {"localhost", "99999", false},
          {"localhost", "100000", false},
          {"localhost", "", false},
          {"", "5555", false},
          {"127.0.0.1", "5555", true},
          {"robot-1.lab.example", "5555", true},
          {"[::1]", "5555", true},
          {"[fe80::1:2]", "5555", true},
          {"host:6000", "5555", false},
          {"tcp://host", "5555", false},
          {"a/b", "5555", false},
          {"a;b", "5555", false},
          {"a b", "5555", false},
          {"*", "5555", false},
          {"-host", "5555", false},
          {"::1", "5555", false},
          {"[::1", "5555", false},
          {"[host]", "5555", false},
          {"[::1%eth0]", "5555", false},
      })
  {
    enter(host_text, port_text);
    EXPECT_EQ(button->isEnabled(), enabled) << host_text << " " << port_text;
    const bool bad_host = !QString(host_text).isEmpty() && QString(port_text) == "5555" && !enabled;
    EXPECT_EQ(status->text(), bad_host ? kBadHost : "Disconnected.") << host_text;
  }
}

TEST_F(ConnectionWidgetTest, ConnectsRemembersAndDisconnects)
{
  MonitorPeer peer;
  useClient();
  enter("127.0.0.1", QString::number(peer.port()));
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_TRUE(button->isChecked());
  EXPECT_EQ(button->text(), "Disconnect");
  EXPECT_EQ(button->toolTip(), "Disconnect");
  EXPECT_TRUE(host->isReadOnly() && port->isReadOnly());
  ASSERT_TRUE(waitForStatus("Connected."));
  EXPECT_EQ(QSettings().value("ZMQConnectionWidget::host").toString(), "127.0.0.1");
  EXPECT_EQ(QSettings().value("ZMQConnectionWidget::port").toString(), QString::number(peer.port()));

  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_FALSE(client.isConnected());
  EXPECT_FALSE(button->isChecked());
  EXPECT_EQ(button->text(), "Connect");
  EXPECT_FALSE(host->isReadOnly() || port->isReadOnly());
  ASSERT_TRUE(waitForStatus("Disconnected."));

  // The next form starts from what was stored.
  ZMQConnectionWidget next;
  EXPECT_EQ(next.findChild<QLineEdit*>("lineEditHost")->text(), "127.0.0.1");
}

TEST_F(ConnectionWidgetTest, RetriesAreLoggedOnceAndStoreNothing)
{
  MessageCapture log;
  useClient();
  enter("127.0.0.1", QString::number(MonitorPeer::unusedPort()));
  QTest::mouseClick(button, Qt::LeftButton);
  // Animation, then "Disconnected." at each failed attempt, and again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return status->text().startsWith("Connecting"); }, kWait));
  ASSERT_TRUE(waitForStatus("Disconnected."));
  ASSERT_TRUE(QTest::qWaitFor([&] { return status->text().startsWith("Connecting"); }, kWait));
  ASSERT_TRUE(waitForStatus("Disconnected."));
  EXPECT_TRUE(button->isChecked()) << "the form waits for the client's next attempt";
  EXPECT_TRUE(host->isReadOnly());

  EXPECT_EQ(log.texts(QtWarningMsg).count("Disconnected with error: Reply timeout,\n Reconnecting..."), 1);
  EXPECT_FALSE(log.texts(QtWarningMsg).join("\n").contains("[headless]")) << "no warning box";
  EXPECT_FALSE(QSettings().contains("ZMQConnectionWidget::host"));

  // Pressing the button ends the attempts and returns the form to idle.
  QSignalSpy restarted(&client, &ZMQCommunicationManager::connectionStarted);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_FALSE(button->isChecked());
  EXPECT_FALSE(host->isReadOnly());
  ASSERT_TRUE(waitForStatus("Disconnected."));
  // Longer than the client's delay before its next attempt: none comes.
  QTest::qWait(200);
  EXPECT_EQ(restarted.count(), 0);
  EXPECT_EQ(status->text(), "Disconnected.");
}

// The user's Disconnect, while the first attempt waits for the process or
// while a failed one is tried again, is no failure: the form goes back to
// idle without a box, although the client reports the attempt "Aborted".
TEST_F(ConnectionWidgetTest, TheUsersDisconnectIsNoFailure)
{
  useClient();
  client.setTimeout(300);
  for(const int attempts : {1, 2})
  {
    SCOPED_TRACE(attempts);
    MessageCapture log;
    QSignalSpy started(&client, &ZMQCommunicationManager::connectionStarted);
    QueuedSignalSpy failed(&client, &ZMQCommunicationManager::connectionFailed);
    enter("127.0.0.1", QString::number(MonitorPeer::unusedPort()));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() == attempts; }, kWait));
    QTest::mouseClick(button, Qt::LeftButton);  // Disconnect, while the attempt waits for its reply
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failed.isEmpty() && failed.last().first().toString() == "Aborted"; }, kWait));
    QCoreApplication::processEvents();

    EXPECT_EQ(failed.last(), (QVariantList{"Aborted", false}));
    EXPECT_TRUE(log.texts(QtWarningMsg).filter("[headless]").isEmpty()) << log.texts().join("\n").toStdString();
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(button->text(), "Connect");
    EXPECT_FALSE(host->isReadOnly() || port->isReadOnly());
    EXPECT_EQ(status->text(), "Disconnected.");
    EXPECT_EQ(status->toolTip(), "");
  }
}

// A double click on Disconnect: the second click, queued while the first
// one ends the connection, connects again; so do two such cycles queued at
// once, the second Disconnect coming while the ended connection still winds
// down. The window is not held, no box comes (not even for the request the
// Disconnect cut short), and the form ends connected.
TEST_F(ConnectionWidgetTest, DisconnectAndConnectAtOnceConnectOnceWithoutABox)
{
  MonitorPeer peer;
  useClient();
  client.setTimeout(20000);
  enter("127.0.0.1", QString::number(peer.port()));
  struct Row
  {
    bool request_held;
    int cycles;
  };
  for(const auto [request_held, cycles] : {Row{false, 1}, Row{true, 1}, Row{false, 2}, Row{true, 2}})
  {
    SCOPED_TRACE(testing::Message() << "request held " << request_held << ", cycles " << cycles);
    if(!button->isChecked())
    {
      QTest::mouseClick(button, Qt::LeftButton);
    }
    // the form has had the connected() of this connection: the spy counts only the next one
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.isConnected() && status->text() == "Connected."; }, kWait));
    QueuedSignalSpy connected(&client, &ZMQCommunicationManager::connected);
    if(request_held)
    {
      const size_t before = peer.requestCount('S');
      peer.setFault('S', {Fault::Delay, 300}, 1);
      ASSERT_TRUE(QTest::qWaitFor([&] { return peer.requestCount('S') > before; }, kWait));
    }
    MessageCapture log;
    const QPoint centre = button->rect().center();
    for(int click = 0; click < 2 * cycles; click++)
    {
      for(const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
      {
        QCoreApplication::postEvent(button, new QMouseEvent(type, centre, button->mapToGlobal(centre), Qt::LeftButton,
                                                            type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                                             : Qt::NoButton,
                                                            Qt::NoModifier));
      }
    }
    {
      // Ends the connection from outside should the GUI thread be held in it.
      GuiRescue rescue(std::chrono::seconds(10), [this] { client.disconnectFromServer(); });
      ASSERT_TRUE(QTest::qWaitFor([&] { return !connected.isEmpty(); }, kWait));
      ASSERT_FALSE(rescue.release()) << "the window was held";
    }
    ASSERT_TRUE(waitForStatus("Connected."));
    QTest::qWait(300);
    EXPECT_TRUE(log.texts(QtWarningMsg).filter("[headless]").isEmpty()) << log.texts().join("\n").toStdString();
    EXPECT_EQ(connected.count(), 1);
    EXPECT_TRUE(client.isConnected());
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(status->text(), "Connected.");
    peer.clearFaults();
  }
}

// When the client gives up by itself, the form says why in a box.
TEST_F(ConnectionWidgetTest, AFailureWithoutReconnectionShowsAWarning)
{
  MessageCapture log;
  useClient();
  QTest::mouseClick(button, Qt::LeftButton);
  emit client.connectionFailed("Invalid argument", false);
  const QStringList boxes = log.texts(QtWarningMsg).filter("[headless]");
  ASSERT_EQ(boxes.size(), 1) << log.texts().join("\n").toStdString();
  EXPECT_TRUE(boxes[0].contains("Disconnected") && boxes[0].contains("Invalid argument")) << boxes[0].toStdString();
  EXPECT_TRUE(button->isChecked()) << "the form stays checked until the user presses the button";
}

// While the attempts keep failing, the status line's tool tip says why the
// last one did, also while the next one is on its way; a connection that is
// made clears it.
TEST_F(ConnectionWidgetTest, TheStatusLineTellsWhyTheAttemptsFail)
{
  MonitorPeer peer;
  useClient();
  client.setTimeout(200);
  struct Case
  {
    const char* name;
    char type;
    Fault fault;
    const char* reason;
    bool animates;  // the attempts last longer than a step of the animation
  };
  for(const auto& [name, type, fault, reason, animates] : std::vector<Case>{
          {"protocol 3", 'T', {Fault::Protocol, 0, 3}, "Not compatible with server protocol 3", false},
          {"slow replies", 'T', {Fault::Delay, 1000}, "Reply timeout", true},
          {"undecodable blackboard", 'B', {Fault::BadMsgPack}, "parse_error", false},
      })
  {
    SCOPED_TRACE(name);
    peer.setFault(type, fault);
    enter("127.0.0.1", QString::number(peer.port()));
    QTest::mouseClick(button, Qt::LeftButton);
    if(type == 'B')
    {
      ASSERT_TRUE(waitForStatus("Connected."));
      client.setMonitoredBlackboards({"MainTree"});
    }
    const auto shows = [&](const QString& text) {
      return status->text().startsWith(text) && tip().contains(reason);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows("Disconnected."); }, kWait)) << tip().toStdString();
    EXPECT_TRUE(tip().startsWith("The last attempt failed: ")) << tip().toStdString();
    if(animates)
    {
      EXPECT_TRUE(QTest::qWaitFor([&] { return shows("Connecting"); }, kWait)) << tip().toStdString();
    }
    peer.clearFaults();
    ASSERT_TRUE(waitForStatus("Connected."));
    EXPECT_EQ(status->toolTip(), "");
    QTest::mouseClick(button, Qt::LeftButton);  // Disconnect
  }
}

// The reason comes from the client, which may quote the monitored process:
// the tool tip shows its markup as written.
TEST_F(ConnectionWidgetTest, TheStatusLineShowsTheReasonAsWritten)
{
  useClient();
  QTest::mouseClick(button, Qt::LeftButton);
  const QString reason = "<img src='pic.png'><a href='https://example.invalid'>LINK</a> & more";
  emit client.connectionFailed(reason, true);
  emit client.disconnected();
  EXPECT_EQ(tip().toStdString(),
            ("The last attempt failed: " + reason + "\nTrying again until you press Disconnect.").toStdString());
}

// The line about a host that cannot be used reads whole at the form's
// narrowest.
TEST_F(ConnectionWidgetTest, TheInvalidHostMessageReadsWhole)
{
  QWidget panel;
  auto* layout = new QVBoxLayout(&panel);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* narrow = new ZMQConnectionWidget(&panel);
  layout->addWidget(narrow);
  layout->addStretch();
  // As narrow as the side panel may make it.
  panel.setFixedSize(narrow->minimumWidth(), 400);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  narrow->findChild<QLineEdit*>("lineEditHost")->setText("a b");
  auto* line = narrow->findChild<QLabel*>("labelConnectionStatus");
  ASSERT_EQ(line->text(), kBadHost);
  const auto fits = [&] {
    const QRect room = line->contentsRect();
    const QRect needed = line->fontMetrics().boundingRect(room, Qt::TextWordWrap, line->text());
    return needed.width() <= room.width() && needed.height() <= room.height();
  };
  // Once the layout has followed the longer text.
  EXPECT_TRUE(QTest::qWaitFor(fits, kWait)) << line->width() << " x " << line->height();
}

TEST_F(ConnectionWidgetTest, ConnectingAnimationCountsDots)
{
  MonitorPeer peer;
  connectToSilentPeer(peer);
  QStringList seen;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        if(seen.isEmpty() || seen.last() != status->text())
        {
          seen << status->text();
        }
        return seen.size() >= 7;
      },
      kWait));
  // Each tick shows one dot more, after three none.
  for(qsizetype i = 2; i < seen.size(); i++)
  {
    ASSERT_TRUE(seen[i].startsWith("Connecting")) << seen[i].toStdString();
    const auto dots = [](const QString& text) { return text.size() - QString("Connecting").size(); };
    EXPECT_EQ(dots(seen[i]), (dots(seen[i - 1]) + 1) % 4) << seen.join(" | ").toStdString();
  }
  form->stop();
  EXPECT_FALSE(button->isChecked());
  EXPECT_EQ(button->text(), "Connect");
  EXPECT_EQ(button->toolTip(), "Connect");
  peer.clearFaults();
}

TEST_F(ConnectionWidgetTest, WithoutAClientTheFormDoesNothing)
{
  QTest::mouseClick(button, Qt::LeftButton);
  form->stop();
  EXPECT_EQ(status->text(), "Disconnected.");
  EXPECT_FALSE(host->isReadOnly());
}
