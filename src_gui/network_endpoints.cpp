/*
 * Builds web addresses from a base kept in the settings, reads the key and limits the size of
 * replies. Settings and environment are read anew on each call, so a change counts from the next
 * call on.
 */
#include "network_endpoints.h"

#include <QHostAddress>
#include <QNetworkReply>
#include <QSettings>

QUrl EndpointUrl(const QString& settings_key, const QString& path, const QString& query)
{
  const QString base = QSettings().value(settings_key).toString().trimmed();
  if (base.isEmpty()) {
    return {};
  }
  QUrl url(base, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty()) {
    qWarning().noquote() << QString("Ignoring the setting %1: not an http or https address").arg(settings_key);
    return {};
  }
  // Slashes at the end of the base path go, so "/api/" joined with "/v1" gives "/api/v1" and not
  // "/api//v1".
  QString own_path = url.path();
  while (own_path.endsWith('/')) {
    own_path.chop(1);
  }
  url.setPath(own_path + path);
  // A null string removes the query with its "?"; an empty one would leave a bare "?" behind.
  url.setQuery(query.isEmpty() ? QString() : query);
  url.setFragment({});
  return url;
}

bool IsSecureOrLoopback(const QUrl& url)
{
  if (url.scheme().compare("https", Qt::CaseInsensitive) == 0) {
    return true;
  }
  const QString host = url.host();
  return host.compare("localhost", Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

QByteArray TelemetryApiKey()
{
  QString key = qEnvironmentVariable(TELEMETRY_API_KEY_ENV).trimmed();
  if (key.isEmpty()) {
    key = QSettings().value(TELEMETRY_API_KEY_KEY).toString().trimmed();
  }
  return key.toLocal8Bit();
}

void CapReplySize(QNetworkReply* reply, qint64 max_bytes)
{
  // An unknown total arrives as -1, so then only the received count can trip the limit.
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, max_bytes](qint64 received, qint64 total) {
    if (received > max_bytes || total > max_bytes) {
      qWarning().noquote() << QString("Aborting the reply of %1: it is larger than %2 bytes")
                                  .arg(reply->url().toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery))
                                  .arg(max_bytes);
      reply->abort();
    }
  });
}
