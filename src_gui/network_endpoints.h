#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

class QNetworkReply;

// The web services the program talks to: the update feed, the country look-up
// and the report service. Each one's base address is a setting; empty (the
// default) turns that service off, so with the defaults nothing is sent.
inline constexpr char UPDATE_FEED_URL_KEY[] = "Network::update_feed_url";
inline constexpr char GEO_LOOKUP_URL_KEY[] = "Network::geo_lookup_url";
inline constexpr char TELEMETRY_URL_KEY[] = "Network::telemetry_url";

// The report service's key. The environment variable wins over the setting;
// there is no built-in key, and without one no report is sent. The program
// only reads it: it is never logged, shown or written.
inline constexpr char TELEMETRY_API_KEY_KEY[] = "Network::telemetry_api_key";
inline constexpr char TELEMETRY_API_KEY_ENV[] = "VIRELLE2_TELEMETRY_API_KEY";

// The address stored under `settings_key` with `path` appended to its own path
// and `query` as its query. Empty when the setting is empty or holds no http or
// https address with a host.
QUrl EndpointUrl(const QString& settings_key, const QString& path, const QString& query = {});

// Whether a secret may travel to `url`: over https (with Qt's certificate
// checks), or to a loopback address.
bool IsSecureOrLoopback(const QUrl& url);

// The report service's key, trimmed; empty when none is set.
QByteArray TelemetryApiKey();

// Aborts the reply, with a log line, as soon as its body passes `max_bytes`
// (or announces more): Qt would otherwise keep an endless reply in memory
// until it ends. An aborted reply finishes with OperationCanceledError, unless
// it had arrived whole already: its reader checks the size too.
void CapReplySize(QNetworkReply* reply, qint64 max_bytes);
