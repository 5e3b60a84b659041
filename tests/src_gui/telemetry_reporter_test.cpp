/*
 * Runs TelemetryReporter against a test HTTP server and checks what it sends, stores and logs. The
 * fixture points the reporter's addresses and key at that server through QSettings, so a test
 * first prepares settings, replies and the crash log, then constructs a reporter, starts it or
 * asks for one report, and looks at the recorded requests. Where a reply is expected, a signal spy
 * runs the event loop until the reporter has handled it. Settings, the key's environment variable
 * and the crash log outlive a test, so they are cleared before and after each one. The address
 * helpers are tested without the fixture.
 */
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QSysInfo>
#include <QUuid>

#include "../common/run_queued_events.h"
#include "http_test_server.h"
#include "message_capture.h"
#include "network_endpoints.h"
#include "telemetry_reporter.h"

namespace {

// 208 characters, shaped like the service's keys.
const QByteArray API_KEY = "eyJ" + QByteArray(97, 'a') + "." + QByteArray(60, 'b') + "." + QByteArray(46, 'c');

const char* const USAGE_PATH = "/rest/v1/virelle2_events";
const char* const CRASH_PATH = "/rest/v1/backtrace";
// The query belongs to this constant because the path that the server records for a request
// includes it.
const char* const GEO_PATH = "/line/?fields=country";

// What clear() removes. A setting newly written by the reporter or by a test of this fixture has
// to be added here, or its value carries over into later tests.
const QStringList SETTINGS_KEYS = {TELEMETRY_URL_KEY, GEO_LOOKUP_URL_KEY,      TELEMETRY_API_KEY_KEY,
                                   "Telemetry::country", "latest_userID",      "date_userID",
                                   "Settings::allow_telemetry"};

class Telemetry : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Clearing comes first because a run that ended early may have left settings or a crash log
    // behind.
    clear();
    configure();
    // QFile::open() creates no missing folders, so without this writeCrashLog() would fail where
    // the folder does not exist yet.
    QDir().mkpath(QFileInfo(TelemetryReporter::crashLogPath()).path());
  }
  void TearDown() override { clear(); }

  // Every service on the test server, with a key.
  void configure()
  {
    // A test may call this again between its cases to undo what the previous case changed.
    // GEO_PATH gets no reply here, so a test that needs an answer from the lookup sets its own.
    QSettings settings;
    settings.setValue(TELEMETRY_URL_KEY, server.url());
    settings.setValue(GEO_LOOKUP_URL_KEY, server.url());
    settings.setValue(TELEMETRY_API_KEY_KEY, QString::fromLatin1(API_KEY));
    server.setReply(USAGE_PATH, {201, ""});
    server.setReply(CRASH_PATH, {201, ""});
  }

  static void clear()
  {
    for (const QString& key : SETTINGS_KEYS) {
      QSettings().remove(key);
    }
    // The environment's key takes precedence over the setting, so one left behind would replace
    // API_KEY in the tests that follow.
    qunsetenv(TELEMETRY_API_KEY_ENV);
    QFile::remove(TelemetryReporter::crashLogPath());
  }

  static void writeCrashLog(const QByteArray& text)
  {
    QFile file(TelemetryReporter::crashLogPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The text is flushed when the file object goes out of scope, which is before a reporter reads
    // it.
    file.write(text);
  }

  // Sends one usage report and waits until its reply is handled.
  void reportUsage(TelemetryReporter& reporter)
  {
    // The spy has to be connected before the report starts, and its wait() runs the event loop in
    // which the reply arrives.
    QSignalSpy finished(&reporter, &TelemetryReporter::usageReportFinished);
    reporter.reportUsageOnline();
    // A fatal failure here leaves only this helper and not the calling test, so the tests that
    // index the requests by number assert their count first.
    ASSERT_TRUE(finished.wait(20000));
  }

  void reportCrash(TelemetryReporter& reporter)
  {
    QSignalSpy finished(&reporter, &TelemetryReporter::crashReportFinished);
    reporter.reportCrashOnline();
    ASSERT_TRUE(finished.wait(20000));
  }

  // The single request the server got: a report POST to `path` with the service's headers.
  const HttpTestServer::Request& onlyReport(const char* path)
  {
    // This check does not stop the function, and at(0) throws on an empty list, so callers assert
    // the count before they come here.
    EXPECT_EQ(server.requests().size(), 1u);
    const HttpTestServer::Request& request = server.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, path);
    const std::map<QByteArray, QByteArray> headers = {{"apikey", API_KEY},
                                                      {"authorization", "Bearer " + API_KEY},
                                                      {"content-type", "application/json"},
                                                      {"prefer", "return=minimal"}};
    for (const auto& [name, value] : headers) {
      // Names are looked up in lower case. An absent header is compared as "(missing)", so the
      // test reports it by name instead of ending in an exception from at().
      EXPECT_EQ(request.headers.count(name) ? request.headers.at(name) : "(missing)", value) << name.data();
    }
    return request;
  }

  // A body that is not a JSON object gives an empty object, so the caller's comparisons fail
  // without a crash.
  static QJsonObject Body(const HttpTestServer::Request& request)
  {
    return QJsonDocument::fromJson(request.body).object();
  }

  // Each test runs on a new fixture object and so on a new server, whose list of requests starts
  // empty.
  HttpTestServer server;
};

}  // namespace

TEST(NetworkEndpoints, BaseAddressesFromTheSettings)
{
  struct Case
  {
    const char* base;
    const char* url;  // empty: the service is off
  };
  // A usable base is http or https with a host. Spaces around it, its query and its fragment are
  // dropped, and slashes at its end are merged with the one that starts the path:
  // "/base//?old=1#f" with "/x/y" and "q=1" ends in "/base/x/y?q=1".
  for (const Case& c : {Case{"", ""}, Case{"   ", ""}, Case{"ftp://host", ""}, Case{"not an address", ""},
                        Case{"https:///path", ""}, Case{"https://host", "https://host/x/y?q=1"},
                        Case{" https://host:8443/api/ ", "https://host:8443/api/x/y?q=1"},
                        Case{"http://127.0.0.1:9/base//?old=1#f", "http://127.0.0.1:9/base/x/y?q=1"}}) {
    QSettings().setValue("Network::test_url", c.base);
    EXPECT_EQ(EndpointUrl("Network::test_url", "/x/y", "q=1").toString(), c.url) << c.base;
  }
  // There is no fixture here to clean up, so the test removes its own key.
  QSettings().remove("Network::test_url");

  struct Secure
  {
    const char* url;
    bool secure;
  };
  // Plain http is accepted only for loopback: the whole 127 range, ::1, and localhost whatever its
  // letter case. The last address merely begins like a loopback one and is a name under
  // example.org, so comparing the start of the text would not do.
  for (const Secure& c : {Secure{"https://example.org/", true}, Secure{"http://127.0.0.1:80/", true},
                          Secure{"http://127.8.0.1/", true}, Secure{"http://[::1]:8080/", true},
                          Secure{"http://LocalHost/", true}, Secure{"http://example.org/", false},
                          Secure{"http://192.168.1.10/", false}, Secure{"http://127.0.0.1.example.org/", false}}) {
    EXPECT_EQ(IsSecureOrLoopback(QUrl(c.url)), c.secure) << c.url;
  }
}

TEST_F(Telemetry, UsageReportCarriesItsJsonAndHeaders)
{
  TelemetryReporter reporter;
  reportUsage(reporter);
  ASSERT_EQ(server.requests().size(), 1u);
  const HttpTestServer::Request& request = onlyReport(USAGE_PATH);
  const QJsonObject body = Body(request);
  // Parsing the body and writing it out again must give the same bytes, which pins the indented
  // format. This works because QJsonObject keeps its keys sorted.
  EXPECT_EQ(request.body, QJsonDocument(body).toJson(QJsonDocument::Indented));
  EXPECT_EQ(body.keys(), (QStringList{"country", "platform", "user_daily_id", "version"}));
  EXPECT_EQ(body["version"].toString(), "1.9.0");
  EXPECT_EQ(body["platform"].toString(), QSysInfo::prettyProductName());
  EXPECT_EQ(body["country"].toString(), "");
  EXPECT_EQ(body["user_daily_id"].toString(), QSettings().value("latest_userID").toUuid().toString(QUuid::WithoutBraces));
  // The comparison above would also hold for a null id, since a missing setting reads as one, so
  // that is ruled out separately.
  EXPECT_FALSE(QUuid::fromString(body["user_daily_id"].toString()).isNull());
}

TEST_F(Telemetry, TheKeyFromTheEnvironmentWinsOverTheSetting)
{
  // API_KEY is still in the settings, so both sources hold a key. The line end must be stripped,
  // as it cannot be part of a header value.
  qputenv(TELEMETRY_API_KEY_ENV, "env-key\n");
  TelemetryReporter reporter;
  reportUsage(reporter);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].headers.at("apikey"), "env-key");
  EXPECT_EQ(server.requests()[0].headers.at("authorization"), "Bearer env-key");
}

TEST_F(Telemetry, NoReportWithoutKeyOrAddressOrOverPlainHttpElsewhere)
{
  writeCrashLog("version: 1.9.0\ntrace\n");
  struct Case
  {
    const char* setting;
    const char* value;  // empty: removed
  };
  // Each case spoils one setting of a setup that otherwise works, and configure() repairs it for
  // the next. The last address is plain http to a host that is not loopback.
  for (const Case& c : {Case{TELEMETRY_API_KEY_KEY, ""}, Case{TELEMETRY_API_KEY_KEY, "   "}, Case{TELEMETRY_URL_KEY, ""},
                        Case{TELEMETRY_URL_KEY, "http://192.0.2.1:1/"}}) {
    SCOPED_TRACE(QString("%1 = '%2'").arg(c.setting, c.value).toStdString());
    configure();
    QSettings().setValue(c.setting, c.value);
    MessageCapture capture;
    TelemetryReporter reporter;
    QSignalSpy usage(&reporter, &TelemetryReporter::usageReportFinished);
    QSignalSpy crash(&reporter, &TelemetryReporter::crashReportFinished);
    reporter.reportUsageOnline();
    reporter.reportCrashOnline();
    RunQueuedEvents();
    // A request that was just started would not have emitted its finished signal yet, so the spies
    // alone could miss it. findChildren() searches recursively and finds the pending reply.
    EXPECT_TRUE(reporter.findChildren<QNetworkReply*>().isEmpty()) << "a request was started";
    EXPECT_EQ(usage.count() + crash.count(), 0);
    for (const QString& text : capture.texts()) {
      EXPECT_FALSE(text.contains(API_KEY)) << "the key reached the log";
    }
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(QFile::exists(TelemetryReporter::crashLogPath()));
}

TEST_F(Telemetry, DailyUserIdIsKeptForOneDay)
{
  const QUuid stored = QUuid::createUuid();
  struct Case
  {
    int hours_ago;  // -1: nothing stored yet
    bool same_id;
  };
  // 23 hours are 82800 seconds, within the 86400 of a day, so the id stays; 25 hours are 90000
  // seconds, so a new one is made.
  for (const Case& c : {Case{-1, false}, Case{23, true}, Case{25, false}}) {
    SCOPED_TRACE(c.hours_ago);
    // The previous case left an id and a date in the settings, which would spoil the case that
    // starts with none.
    QSettings().remove("latest_userID");
    QSettings().remove("date_userID");
    // For -1 this lies an hour ahead, but it is then neither stored nor compared.
    const QDateTime since = QDateTime::currentDateTime().addSecs(-3600 * c.hours_ago);
    if (c.hours_ago >= 0) {
      QSettings().setValue("latest_userID", stored.toString(QUuid::WithoutBraces));
      QSettings().setValue("date_userID", since);
    }
    // Taken before the reporter exists, so a date it writes for a new id cannot be earlier.
    const QDateTime before = QDateTime::currentDateTime();
    TelemetryReporter reporter;
    reportUsage(reporter);
    const QString sent = Body(server.requests().back())["user_daily_id"].toString();
    EXPECT_EQ(sent == stored.toString(QUuid::WithoutBraces), c.same_id);
    EXPECT_EQ(QSettings().value("latest_userID").toUuid(), QUuid::fromString(sent));
    // A new id starts its day now; a kept one keeps its day.
    const QDateTime date = QSettings().value("date_userID").toDateTime();
    if (c.same_id) {
      EXPECT_EQ(date, since);
    } else {
      EXPECT_GE(date, before);
    }
  }

  // The next report of the same day sends the same id again.
  const QString first = Body(server.requests().back())["user_daily_id"].toString();
  // The last case has just stored a new id, so this second reporter must take it from the settings
  // instead of making another.
  TelemetryReporter reporter;
  reportUsage(reporter);
  EXPECT_EQ(Body(server.requests().back())["user_daily_id"].toString(), first);
}

TEST_F(Telemetry, CountryLookupKeepsOnlyAUsableAnswer)
{
  struct Case
  {
    int status;
    QByteArray body;
    QString country;
  };
  // Control characters and bytes that are not UTF-8 are dropped, then the text is trimmed and cut
  // to 64 characters. Those are code points, not QString units: one four-byte character and 70 y
  // keep that character and 63 y, which is 65 units. The stored country stays if nothing is left,
  // if the body exceeds the 4096-byte cap, or if the status is an error.
  const std::vector<Case> cases = {
      {200, "France\n", "France"},
      {200, " C\xc3\xb4te d\xe2\x80\x99Ivoire \r\n", QString::fromUtf8("C\xc3\xb4te d\xe2\x80\x99Ivoire")},
      {200, "Ne\x01pal\x1b[0m\t", "Nepal[0m"},
      {200, "\xff\xfeIceland\x00", "Iceland"},
      {200, QByteArray(100, 'x'), QString(64, 'x')},
      {200, "\xf0\x9f\x87\xab" + QByteArray(70, 'y'), QString::fromUtf8("\xf0\x9f\x87\xab") + QString(63, 'y')},
      {200, "", "Stored"},
      {200, "\r\n\t ", "Stored"},
      {200, QByteArray(5000, 'z'), "Stored"},
      {500, "France", "Stored"},
      {404, "France", "Stored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.left(40).toStdString());
    // Set again for each case, because a usable answer overwrites it.
    QSettings().setValue("Telemetry::country", "Stored");
    server.setReply(GEO_PATH, {c.status, c.body});
    TelemetryReporter reporter;
    QSignalSpy looked_up(&reporter, &TelemetryReporter::countryLookupFinished);
    // The long delay keeps the usage and crash reports out of this test, so the last request is
    // the lookup's GET.
    reporter.start(std::chrono::hours(1));
    // The event loop has not run since start(), so no answer can have arrived and this is still
    // the stored value.
    EXPECT_EQ(reporter.country(), "Stored");
    ASSERT_TRUE(looked_up.wait(20000));
    EXPECT_EQ(reporter.country(), c.country);
    EXPECT_EQ(QSettings().value("Telemetry::country").toString(), c.country);
    EXPECT_EQ(server.requests().back().method, "GET");
  }

  // An endless answer is cut off at its cap and keeps the stored country.
  {
    server.setReply(GEO_PATH, {200, "France", true});
    MessageCapture capture;
    // The last case above left "Stored" in the settings, and the checks from here on rely on it.
    TelemetryReporter reporter;
    QSignalSpy looked_up(&reporter, &TelemetryReporter::countryLookupFinished);
    reporter.start(std::chrono::hours(1));
    ASSERT_TRUE(looked_up.wait(20000));
    EXPECT_EQ(reporter.country(), "Stored");
    // The logged address stops before the query of GEO_PATH.
    EXPECT_TRUE(capture.texts().contains("Aborting the reply of " + server.url() + "/line/" +
                                         ": it is larger than 4096 bytes"))
        << capture.texts().join('\n').toStdString();
  }

  // Nobody listening keeps the stored country too.
  QSettings().setValue(GEO_LOOKUP_URL_KEY, HttpTestServer::deadUrl());
  TelemetryReporter reporter;
  QSignalSpy looked_up(&reporter, &TelemetryReporter::countryLookupFinished);
  reporter.start(std::chrono::hours(1));
  ASSERT_TRUE(looked_up.wait(20000));
  EXPECT_EQ(reporter.country(), "Stored");

  // The usage report carries the country held.
  reportUsage(reporter);
  // Only the lookup's address was made unreachable, so the usage report still gets through to the
  // server.
  EXPECT_EQ(Body(server.requests().back())["country"].toString(), "Stored");
}

TEST_F(Telemetry, StartLooksUpTheCountryAndSendsBothReports)
{
  writeCrashLog("version: 1.9.0\n");
  server.setReply(GEO_PATH, {200, "Peru\n"});
  TelemetryReporter reporter;
  reporter.start(std::chrono::milliseconds(0));
  // One request for the country, one for the usage report and one for the crash log.
  ASSERT_TRUE(server.waitForRequests(3));
  // Each request has a connection of its own, so they may arrive in any order.
  QStringList paths;
  for (const HttpTestServer::Request& request : server.requests()) {
    paths << request.path;
  }
  paths.sort();
  // Written in sorted order to match: "/line" comes before "/rest", and "backtrace" before
  // "virelle2_events".
  EXPECT_EQ(paths, (QStringList{GEO_PATH, CRASH_PATH, USAGE_PATH}));
}

TEST_F(Telemetry, NothingAtAllWhenTelemetryIsOff)
{
  // Addresses, key and crash log are all in place, so the switch alone accounts for the silence.
  writeCrashLog("version: 1.9.0\n");
  QSettings().setValue("Settings::allow_telemetry", false);
  QSettings().setValue("Telemetry::country", "Stored");
  TelemetryReporter reporter;
  reporter.start(std::chrono::milliseconds(0));
  RunQueuedEvents();
  EXPECT_TRUE(reporter.findChildren<QNetworkReply*>().isEmpty()) << "a request was started";
  EXPECT_TRUE(server.requests().empty());
  // With telemetry off, not even the country already stored is handed out.
  EXPECT_EQ(reporter.country(), "");
  EXPECT_TRUE(QFile::exists(TelemetryReporter::crashLogPath()));
}

TEST_F(Telemetry, CrashLogIsSentWithoutTheSourcePrefixAndThenRemoved)
{
  // The prefix is cut wherever it occurs, not just at the start of a line, but only in its exact
  // letter case: the copy in capitals stays, and so does the path under /usr/include.
  const QByteArray log = QByteArray("version: 1.9.0\n#0 Source \"") + VIRELLE_SOURCE_DIR +
                         "src_gui/main.cpp\", line 7\n#1 Source \"/usr/include/x.h\", line 3\n" +
                         VIRELLE_SOURCE_DIR + "src_base/a.cpp " + QByteArray(VIRELLE_SOURCE_DIR).toUpper() +
                         "\n-----------------------------\n";
  writeCrashLog(log);
  MessageCapture capture;
  TelemetryReporter reporter;
  reportCrash(reporter);
  ASSERT_EQ(server.requests().size(), 1u);
  const QJsonObject body = Body(onlyReport(CRASH_PATH));
  EXPECT_EQ(body.keys(), (QStringList{"backtrace", "version"}));
  EXPECT_EQ(body["version"].toString(), "1.9.0");
  EXPECT_EQ(body["backtrace"].toString(),
            "version: 1.9.0\n#0 Source \"src_gui/main.cpp\", line 7\n#1 Source \"/usr/include/x.h\", line 3\n"
            "src_base/a.cpp " +
                QString(VIRELLE_SOURCE_DIR).toUpper() + "\n-----------------------------\n");
  EXPECT_FALSE(QFile::exists(TelemetryReporter::crashLogPath()));
  EXPECT_TRUE(capture.texts().contains("Crash report sent to Server"));

  // No log: no request.
  reporter.reportCrashOnline();
  RunQueuedEvents();
  EXPECT_TRUE(reporter.findChildren<QNetworkReply*>().isEmpty()) << "a request was started";
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(Telemetry, FailedReportsAreOnlyLoggedAndTheCrashLogStays)
{
  struct Case
  {
    bool server_up;
    int status;
    QByteArray body;
    const char* error;  // empty: no failure
    bool endless = false;
  };
  // A completed reply with status 200 counts as success, just like the 201 of the other tests. An
  // endless one fails despite its 200, because the reporter cancels it.
  const std::vector<Case> cases = {
      {false, 0, "", "QNetworkReply::ConnectionRefusedError"},
      {true, 500, "oops", "QNetworkReply::InternalServerError"},
      {true, 401, "{}", "QNetworkReply::AuthenticationRequiredError"},
      {true, 200, "\x00\xff garbage", ""},
      {true, 200, "never ending", "QNetworkReply::OperationCanceledError", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // Written for each case, since a report that succeeds removes the file.
    writeCrashLog("version: 1.9.0\ntrace\n");
    QSettings().setValue(TELEMETRY_URL_KEY, c.server_up ? server.url() : HttpTestServer::deadUrl());
    server.setReply(USAGE_PATH, {c.status, c.body, c.endless});
    server.setReply(CRASH_PATH, {c.status, c.body, c.endless});
    MessageCapture capture;
    TelemetryReporter reporter;
    reportUsage(reporter);
    reportCrash(reporter);
    const bool failed = *c.error != '\0';
    const QStringList failures = {QString("Can't connect to telemetry Server: ") + c.error,
                                  QString("Can't connect to crash Server: ") + c.error};
    for (const QString& failure : failures) {
      EXPECT_EQ(capture.texts().contains(failure), failed) << capture.texts().join('\n').toStdString();
    }
    EXPECT_EQ(capture.texts().contains("Crash report sent to Server"), !failed);
    // A failed report keeps the log, so that it can still be sent later.
    EXPECT_EQ(QFile::exists(TelemetryReporter::crashLogPath()), failed);
  }
}
