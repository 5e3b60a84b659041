#include "telemetry_reporter.h"

#include <algorithm>
#include <optional>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>
#include <QUuid>

#include "network_endpoints.h"

namespace {

const char* const COUNTRY_KEY = "Telemetry::country";
const char* const USER_ID_KEY = "latest_userID";
const char* const USER_ID_DATE_KEY = "date_userID";

constexpr qint64 MAX_COUNTRY_REPLY_BYTES = 4096;
// The service's answer to a report is not read; it only has to end.
constexpr qint64 MAX_REPORT_REPLY_BYTES = 64 * 1024;
constexpr qsizetype MAX_COUNTRY_LENGTH = 64;

// The look-up's answer as a country text: printable characters only, trimmed,
// at most 64 characters. Empty when nothing usable is left.
QString CleanCountry(const QByteArray& body)
{
  QString printable;
  for (const uint c : QString::fromUtf8(body).toUcs4()) {
    // Bytes that were no UTF-8 decode to the replacement character: dropped too.
    if (QChar::isPrint(char32_t(c)) && c != QChar::ReplacementCharacter) {
      printable.append(QChar::fromUcs4(char32_t(c)));
    }
  }
  // Cut by characters, so that no surrogate pair is split.
  const QList<uint> chars = printable.trimmed().toUcs4();
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()),
                           std::min(chars.size(), MAX_COUNTRY_LENGTH))
      .trimmed();
}

// The id sent with usage reports: kept for a day from its first use, then
// replaced by a fresh random one.
QUuid DailyUserId()
{
  QSettings settings;
  QUuid id = settings.value(USER_ID_KEY).toUuid();
  if (id.isNull()) {
    id = QUuid::createUuid();
  }
  const QDateTime now = QDateTime::currentDateTime();
  const QDateTime since = settings.value(USER_ID_DATE_KEY, now).toDateTime();
  if (since == now) {
    settings.setValue(USER_ID_DATE_KEY, now);
  } else if (since.secsTo(now) > 86399) {
    id = QUuid::createUuid();
    settings.setValue(USER_ID_DATE_KEY, now);
  }
  settings.setValue(USER_ID_KEY, id.toString(QUuid::WithoutBraces));
  return id;
}

// A POST request to the report service, or none while the service is off:
// no address, no key, or an address the key must not travel to.
std::optional<QNetworkRequest> ReportRequest(const QString& path)
{
  const QUrl url = EndpointUrl(TELEMETRY_URL_KEY, path);
  if (url.isEmpty()) {
    return std::nullopt;
  }
  if (!IsSecureOrLoopback(url)) {
    qWarning().noquote() << "No reports are sent: the setting" << TELEMETRY_URL_KEY
                         << "must be an https address";
    return std::nullopt;
  }
  const QByteArray key = TelemetryApiKey();
  if (key.isEmpty()) {
    qDebug() << "No reports are sent: no API key is set";
    return std::nullopt;
  }
  QNetworkRequest request(url);
  // The key goes to the configured service only, never along a redirect elsewhere.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
  request.setRawHeader("apikey", key);
  request.setRawHeader("Authorization", "Bearer " + key);
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  request.setRawHeader("Prefer", "return=minimal");
  return request;
}

QByteArray JsonBody(const QJsonObject& object)
{
  return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

}  // namespace

TelemetryReporter::TelemetryReporter(QObject* parent)
  : QObject(parent), _telemetry_network_manager(new QNetworkAccessManager(this))
{}

void TelemetryReporter::start(std::chrono::milliseconds report_delay)
{
  if (!QSettings().value("Settings::allow_telemetry", true).toBool()) {
    return;
  }
  _country = QSettings().value(COUNTRY_KEY).toString();
  lookUpCountry();
  QTimer::singleShot(report_delay, this, [this] {
    reportUsageOnline();
    reportCrashOnline();
  });
}

void TelemetryReporter::lookUpCountry()
{
  const QUrl url = EndpointUrl(GEO_LOOKUP_URL_KEY, "/line/", "fields=country");
  if (url.isEmpty()) {
    return;
  }
  QNetworkReply* reply = _telemetry_network_manager->get(QNetworkRequest(url));
  CapReplySize(reply, MAX_COUNTRY_REPLY_BYTES);
  connect(reply, &QNetworkReply::finished, this, [this, reply] {
    reply->deleteLater();
    // A failed or unusable answer keeps the stored country.
    // a reply that came whole in one piece may finish before its abort
    if (reply->error() == QNetworkReply::NoError && reply->bytesAvailable() <= MAX_COUNTRY_REPLY_BYTES) {
      if (const QString country = CleanCountry(reply->readAll()); !country.isEmpty()) {
        _country = country;
        QSettings().setValue(COUNTRY_KEY, _country);
      }
    }
    emit countryLookupFinished();
  });
}

void TelemetryReporter::reportUsageOnline()
{
  const std::optional<QNetworkRequest> request = ReportRequest("/rest/v1/virelle2_events");
  if (!request) {
    return;
  }
  const QJsonObject report{{"version", VIRELLE_VERSION},
                           {"platform", QSysInfo::prettyProductName()},
                           {"user_daily_id", DailyUserId().toString(QUuid::WithoutBraces)},
                           {"country", _country}};
  QNetworkReply* reply = _telemetry_network_manager->post(*request, JsonBody(report));
  CapReplySize(reply, MAX_REPORT_REPLY_BYTES);
  connect(reply, &QNetworkReply::finished, this, [this, reply] {
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
      qInfo().nospace() << "Can't connect to telemetry Server: " << reply->error();
    }
    emit usageReportFinished();
  });
}

QString TelemetryReporter::crashLogPath()
{
  return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/crash_log.txt");
}

void TelemetryReporter::reportCrashOnline()
{
  QFile file(crashLogPath());
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
    return;
  }
  const std::optional<QNetworkRequest> request = ReportRequest("/rest/v1/backtrace");
  if (!request) {
    return;
  }
  // Source paths in the trace become relative to the source folder.
  const QString backtrace = QString::fromUtf8(file.readAll()).remove(VIRELLE_SOURCE_DIR, Qt::CaseSensitive);
  const QJsonObject report{{"version", VIRELLE_VERSION}, {"backtrace", backtrace}};
  QNetworkReply* reply = _telemetry_network_manager->post(*request, JsonBody(report));
  CapReplySize(reply, MAX_REPORT_REPLY_BYTES);
  connect(reply, &QNetworkReply::finished, this, [this, reply] {
    reply->deleteLater();
    // A log that did not reach the service stays for the next start.
    if (reply->error() == QNetworkReply::NoError) {
      qInfo() << "Crash report sent to Server";
      QFile::remove(crashLogPath());
    } else {
      qInfo().nospace() << "Can't connect to crash Server: " << reply->error();
    }
    emit crashReportFinished();
  });
}
