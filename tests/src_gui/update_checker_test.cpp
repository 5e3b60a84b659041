/*
 * Runs UpdateChecker against a test HTTP server and checks which feed replies lead to a question
 * about a new version. The fixture stores the server's address in QSettings, a test sets the
 * reply, and check() starts a request and waits for checkFinished. FakeUserChecker replaces the
 * question, so no box opens and the test reads what was asked from a list. The address and the
 * silenced version are read from shared settings, so they must be stored before a check starts.
 * The box test alone opens the real message box.
 */
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QWidget>

#include "../common/run_queued_events.h"
#include "http_test_server.h"
#include "message_capture.h"
#include "network_endpoints.h"
#include "update_checker.h"

namespace {

const char* const DONT_SHOW = "Virelle2::dont_show_version";

// The version goes in unescaped, so a caller can also pass markup, or an empty text that leaves
// the element empty.
QByteArray Feed(const QByteArray& version)
{
  return "<?xml version=\"1.0\"?>\n<Virelle2Updates>\n  <Version>" + version + "</Version>\n</Virelle2Updates>\n";
}

// A checker whose user is simulated: it records what it was asked and
// answers the "Do not show again" box as told.
class FakeUserChecker : public UpdateChecker
{
public:
  using UpdateChecker::UpdateChecker;

  // The real message box.
  bool showBox(const QString& latest) { return UpdateChecker::askAboutNewVersion(latest); }

  bool headless = false;
  bool tick = false;
  std::vector<QString> asked;

protected:
  bool isHeadless() const override { return headless; }
  bool askAboutNewVersion(const QString& latest) override
  {
    asked.push_back(latest);
    return tick;
  }
};

class UpdateCheck : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // A silenced version left in the settings by an earlier run could suppress a question that a
    // test expects.
    QSettings().remove(DONT_SHOW);
    QSettings().setValue(UPDATE_FEED_URL_KEY, server.url());
  }
  void TearDown() override
  {
    QSettings().remove(DONT_SHOW);
    QSettings().remove(UPDATE_FEED_URL_KEY);
  }

  // Runs one check against the server and waits until its reply is handled.
  void check(FakeUserChecker& checker)
  {
    // The spy records only what is emitted after it connects, so it must exist before the request
    // starts. If the wait below times out, the assertion leaves only this helper and the calling
    // test goes on.
    QSignalSpy finished(&checker, &UpdateChecker::checkFinished);
    checker.checkUpdatesOnline();
    ASSERT_TRUE(finished.wait(20000));
  }

  HttpTestServer server;
  QWidget window;
};

}  // namespace

TEST(VersionNumber, WeighsThreeDecimalParts)
{
  struct Case
  {
    const char* text;
    qint64 number;
  };
  // Each part weighs a hundred times the next: 1.10.2 gives 1 * 10000 + 10 * 100 + 2 = 11002. An
  // empty, non-numeric or too large part counts as 0 but keeps its place, so 1..3 gives 10003. A
  // fourth part is ignored, and the last case needs a 64-bit result.
  for (const Case& c : {Case{"1.9.0", 10900}, Case{"1.10.2", 11002}, Case{"0.0.1", 1}, Case{"2", 20000},
                        Case{"1..3", 10003}, Case{"a.b.c", 0}, Case{"1.2.3.4", 10203},
                        Case{"99999999999.1.1", 101}, Case{"2147483647.0.0", 21474836470000}}) {
    EXPECT_EQ(VersionNumber(c.text), c.number) << c.text;
  }
}

TEST_F(UpdateCheck, AsksOncePerNewerVersionUnlessSilencedOrHeadless)
{
  struct Case
  {
    const char* feed;
    const char* silenced;  // stored before the check
    bool headless;
    bool tick;
    bool asked;
    const char* stored;  // afterwards
  };
  // The running version is 1.9.0, so an equal or older feed asks nothing. Silencing holds back the
  // stored version but not a newer one: with 2.0.0 stored, 2.0.1 asks again. A tick is stored only
  // if the question was asked, so the headless row stores nothing.
  const std::vector<Case> cases = {
      {"1.9.1", "", false, false, true, ""},
      {"1.10.0", "", false, false, true, ""},  // compared as numbers, not as text
      {"1.9.0", "", false, false, false, ""},
      {"1.8.9", "", false, false, false, ""},
      {"2.0.0", "2.0.0", false, false, false, "2.0.0"},
      {"2.0.1", "2.0.0", false, false, true, "2.0.0"},
      {"2.0.0", "", false, true, true, "2.0.0"},
      {"2.0.1", "2.0.0", false, true, true, "2.0.1"},
      {"2.0.0", "", true, true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QString("feed %1, silenced '%2', headless %3").arg(c.feed, c.silenced).arg(c.headless).toStdString());
    QSettings().setValue(DONT_SHOW, c.silenced);
    server.setReply("/Update.xml", {200, Feed(c.feed)});
    FakeUserChecker checker(&window);
    checker.headless = c.headless;
    checker.tick = c.tick;
    check(checker);
    EXPECT_EQ(checker.asked, c.asked ? std::vector<QString>{c.feed} : std::vector<QString>{});
    EXPECT_EQ(QSettings().value(DONT_SHOW).toString(), c.stored);
  }
  ASSERT_FALSE(server.requests().empty());
  EXPECT_EQ(server.requests().back().method, "GET");
  EXPECT_EQ(server.requests().back().path, "/Update.xml");
}

TEST_F(UpdateCheck, FailedAndForeignRepliesShowNothing)
{
  struct Case
  {
    int status;
    QByteArray body;
  };
  // Nothing is silenced here and 9.9.9 is newer than 1.9.0, so a row carrying it would ask if its
  // status, elements or version format were accepted.
  const std::vector<Case> cases = {
      {500, Feed("9.9.9")},
      {404, Feed("9.9.9")},
      {200, "\x01\xff garbage \x00 <"},
      {200, ""},
      {200, "<Other><Version>9.9.9</Version></Other>"},
      {200, "<Virelle2Updates><Release>9.9.9</Release></Virelle2Updates>"},
      {200, Feed("")},
      {200, Feed("9.9")},
      {200, Feed("9.9.9.9")},
      {200, Feed("v9.9.9")},
      {200, Feed("9.9.9 &lt;img src=x&gt;")},
      {200, Feed("<b>9.9.9</b>")},
      {200, Feed("9.-1.9")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.toStdString());
    server.setReply("/Update.xml", {c.status, c.body});
    FakeUserChecker checker(&window);
    check(checker);
    EXPECT_TRUE(checker.asked.empty());
  }

  // Nobody listening.
  QSettings().setValue(UPDATE_FEED_URL_KEY, HttpTestServer::deadUrl());
  FakeUserChecker checker(&window);
  check(checker);
  EXPECT_TRUE(checker.asked.empty());
}

TEST_F(UpdateCheck, AnEndlessOrOversizedFeedIsAbortedWhileItDownloads)
{
  const QString aborted = "Aborting the reply of " + server.url() + "/Update.xml: it is larger than 65536 bytes";
  // The second reply passes the limit by the length of its feed text, as the padding alone is
  // 65536 bytes. Both begin with a valid newer version, so an empty list shows that the part
  // already received is not used.
  for (const HttpTestServer::Reply& reply :
       {HttpTestServer::Reply{200, Feed("9.9.9"), true}, HttpTestServer::Reply{200, Feed("9.9.9") + QByteArray(65536, ' ')}}) {
    SCOPED_TRACE(reply.endless ? "endless" : "oversized");
    server.setReply("/Update.xml", reply);
    MessageCapture capture;
    FakeUserChecker checker(&window);
    check(checker);
    EXPECT_TRUE(checker.asked.empty());
    EXPECT_TRUE(capture.texts().contains(aborted)) << capture.texts().join('\n').toStdString();
  }
}

TEST_F(UpdateCheck, FeedVersionWithSurroundingWhitespaceIsAccepted)
{
  server.setReply("/Update.xml", {200, "<Virelle2Updates><Version>\n  1.9.1\n</Version></Virelle2Updates>"});
  FakeUserChecker checker(&window);
  check(checker);
  EXPECT_EQ(checker.asked, std::vector<QString>{"1.9.1"});
}

TEST_F(UpdateCheck, WithoutFeedAddressNothingIsRequested)
{
  for (const char* address : {"", "  ", "ftp://127.0.0.1/feed", "no address at all"}) {
    QSettings().setValue(UPDATE_FEED_URL_KEY, address);
    FakeUserChecker checker(&window);
    // check() would fail here, because it waits for a checkFinished that must not come. Queued
    // events run instead, so that a late request or signal would still be seen.
    QSignalSpy finished(&checker, &UpdateChecker::checkFinished);
    checker.checkUpdatesOnline();
    RunQueuedEvents();
    EXPECT_TRUE(checker.findChildren<QNetworkReply*>().isEmpty()) << address;
    EXPECT_EQ(finished.count(), 0) << address;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdateCheck, TheBoxShowsBothVersionsEscapedAndReportsTheTick)
{
  for (const bool tick : {true, false}) {
    QString text;
    QString check_text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // showBox() blocks until the box closes, so the timer is set first and fires in the box's own
    // event loop. The captured locals are still alive then, and the click on Ok lets showBox()
    // return.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      text = box->text();
      icon = box->icon();
      ASSERT_NE(box->checkBox(), nullptr);
      check_text = box->checkBox()->text();
      EXPECT_FALSE(box->checkBox()->isChecked());
      box->checkBox()->setChecked(tick);
      box->button(QMessageBox::Ok)->click();
    });
    FakeUserChecker checker(&window);
    EXPECT_EQ(checker.showBox("2.0.0<i>&"), tick);
    EXPECT_TRUE(text.contains("<b>Current</b> : 1.9.0<br><b>Latest</b> : 2.0.0&lt;i&gt;&amp;</p>")) << text.toStdString();
    EXPECT_TRUE(text.startsWith("<p>A new version of Virelle2 is available for download.</p>"));
    EXPECT_EQ(icon, QMessageBox::Question);
    EXPECT_EQ(check_text, "Do not show again for this version.");
  }
}
