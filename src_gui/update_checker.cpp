/*
 * Fetches a small XML feed, takes the version from it and asks the user about it when it is newer
 * than the running one. The request is asynchronous: the reply handler checks size and format,
 * compares the versions as numbers and opens the message box last. A ticked box stores that
 * version in the settings, which silences it on later checks.
 */
#include "update_checker.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>

#include <tinyxml2.h>

#include "network_endpoints.h"
#include "utils/utils.h"

namespace {

// Holds the one version the user has silenced, not a list.
const char* const DONT_SHOW_VERSION_KEY = "Virelle2::dont_show_version";

// A feed is a few lines; anything much larger is not one.
constexpr qint64 MAX_FEED_BYTES = 64 * 1024;

// The feed's version text, when the reply is a feed with a well-formed version.
QString FeedVersion(const QByteArray& body)
{
  tinyxml2::XMLDocument doc;
  if (doc.Parse(body.constData(), size_t(body.size())) != tinyxml2::XML_SUCCESS) {
    return {};
  }
  const tinyxml2::XMLElement* root = doc.FirstChildElement("Virelle2Updates");
  // Each level may be missing; the null is passed down, so a single test on the text covers them
  // all.
  const tinyxml2::XMLElement* version = root ? root->FirstChildElement("Version") : nullptr;
  const char* text = version ? version->GetText() : nullptr;
  if (!text) {
    return {};
  }
  // The text ends up in a rich-text message box: only plain version numbers pass.
  static const QRegularExpression pattern(R"(^[0-9]+\.[0-9]+\.[0-9]+$)");
  // Trimmed before the match, so that line breaks around the number in the feed do no harm.
  const QString latest = QString::fromUtf8(text).trimmed();
  if (!pattern.match(latest).hasMatch()) {
    qDebug() << "update feed: ignoring a malformed version";
    return {};
  }
  return latest;
}

}  // namespace

// Packs the first three parts into one number with two decimal digits each: "1.9.12" gives 10912
// and "1.10.0" gives 11000, an order that comparing text would reverse. Missing or non-numeric
// parts count as 0, and parts after the third are ignored. The order holds while the second and
// third parts stay below 100.
qint64 VersionNumber(const QString& version)
{
  const QStringList parts = version.split('.');
  qint64 number = 0;
  for (int i = 0; i < 3; i++) {
    number = number * 100 + (i < parts.size() ? parts[i].toInt() : 0);
  }
  return number;
}

// The window is both the parent of this object, which goes with it, and the parent of the message
// box.
UpdateChecker::UpdateChecker(QWidget* window)
  : QObject(window), _window(window), _network_manager(new QNetworkAccessManager(this))
{}

void UpdateChecker::checkUpdatesOnline()
{
  const QUrl url = EndpointUrl(UPDATE_FEED_URL_KEY, "/Update.xml");
  if (url.isEmpty()) {
    // Without an address no request is made and checkFinished is not emitted.
    return;
  }
  QNetworkReply* reply = _network_manager->get(QNetworkRequest(url));
  CapReplySize(reply, MAX_FEED_BYTES);
  // With this object as context, Qt drops the connection when it is destroyed, so the handler
  // cannot run on a dead checker.
  connect(reply, &QNetworkReply::finished, this, [this, reply] { onFeedReply(reply); });
}

void UpdateChecker::onFeedReply(QNetworkReply* reply)
{
  // Deleted later because the reply is still emitting the signal that led here; it stays readable
  // until control returns to the event loop.
  reply->deleteLater();
  // a reply that came whole in one piece may finish before its abort
  const bool ok = reply->error() == QNetworkReply::NoError && reply->bytesAvailable() <= MAX_FEED_BYTES;
  const QString latest = ok ? FeedVersion(reply->readAll()) : QString();
  if (!latest.isEmpty()) {
    qDebug().noquote() << "current version:" << VIRELLE_VERSION;
    qDebug().noquote() << "latest online version: " << latest;

    QSettings settings;
    const bool newer = VersionNumber(VIRELLE_VERSION) < VersionNumber(latest);
    // The question comes last, as it blocks until answered. The silenced version is compared for
    // equality, so a still newer one asks again.
    if (newer && latest != settings.value(DONT_SHOW_VERSION_KEY).toString() && !isHeadless() &&
        askAboutNewVersion(latest)) {
      settings.setValue(DONT_SHOW_VERSION_KEY, latest);
    }
  }
  // Emitted for failed, malformed and up-to-date replies too, and after the box has closed when
  // one was shown.
  emit checkFinished();
}

bool UpdateChecker::isHeadless() const
{
  return IsHeadlessMode();
}

// Blocks in the box's own event loop. The answer is the state of the check box, whichever way the
// box was closed.
bool UpdateChecker::askAboutNewVersion(const QString& latest)
{
  QMessageBox box(_window);
  box.setTextFormat(Qt::RichText);
  // The box renders rich text, so both versions are escaped before they go into the markup.
  box.setText(QString("<p>A new version of Virelle2 is available for download.</p>"
                      "<p><b>Current</b> : %1<br><b>Latest</b> : %2</p>"
                      "<p>Use the Maintanance Tool in the <b>bin</b> directory to update, or visit our "
                      "website to download the latest version.</p>")
                  .arg(QString(VIRELLE_VERSION).toHtmlEscaped(), latest.toHtmlEscaped()));
  box.setIcon(QMessageBox::Question);
  box.setStandardButtons(QMessageBox::Ok);
  auto* dont_show = new QCheckBox("Do not show again for this version.", &box);
  box.setCheckBox(dont_show);
  box.exec();
  return dont_show->isChecked();
}
