#pragma once

#include <chrono>

#include <QObject>
#include <QString>

class QNetworkAccessManager;

// Looks up the user's country and sends one usage report and the crash log of
// a crashed earlier run, when the user allows telemetry. Fire and forget:
// nothing waits for the replies and a failure is only logged. A service whose
// address is not set is never contacted; reports also need the API key
// (network_endpoints.h) and an https or loopback address.
class TelemetryReporter : public QObject
{
  Q_OBJECT
public:
  static constexpr std::chrono::milliseconds REPORT_DELAY{5000};

  explicit TelemetryReporter(QObject* parent = nullptr);

  // Does nothing when "Settings::allow_telemetry" (default on) is off.
  // Otherwise takes the stored country, looks it up anew, and `report_delay`
  // later sends the usage report, then the crash report. Call once per run.
  void start(std::chrono::milliseconds report_delay = REPORT_DELAY);

  // POSTs the usage report with the daily user id and the country.
  void reportUsageOnline();
  // POSTs crashLogPath(), when it exists; deletes it once the service took it.
  void reportCrashOnline();

  // The country sent with usage reports.
  const QString& country() const { return _country; }

  // "crash_log.txt" in the cache folder, where the crash handler writes.
  static QString crashLogPath();

signals:
  // The reply of each request has been handled.
  void countryLookupFinished();
  void usageReportFinished();
  void crashReportFinished();

private:
  void lookUpCountry();

  QString _country;
  QNetworkAccessManager* _telemetry_network_manager;
};
