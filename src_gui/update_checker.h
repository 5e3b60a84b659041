#pragma once

#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QWidget;

// "a.b.c" as a × 10000 + b × 100 + c; a part that is missing, no number or
// beyond the int range counts as 0. 64-bit, so large parts cannot overflow.
qint64 VersionNumber(const QString& version);

// Asks the update feed for the newest published version and tells the user
// once per version when it is newer than this program. Fire and forget: a
// failed or foreign reply shows nothing and is not reported.
class UpdateChecker : public QObject
{
  Q_OBJECT
public:
  // `window` is the parent of the message box and of the checker.
  explicit UpdateChecker(QWidget* window);

  // Sends the feed request; does nothing while no feed address is set.
  void checkUpdatesOnline();

signals:
  // The feed reply has been handled (shown, silenced or dropped).
  void checkFinished();

protected:
  // Overridable for tests: whether nobody is at the screen, and the message
  // box, which returns whether the user ticked "Do not show again".
  virtual bool isHeadless() const;
  virtual bool askAboutNewVersion(const QString& latest);

private:
  void onFeedReply(QNetworkReply* reply);

  QWidget* _window;
  QNetworkAccessManager* _network_manager;
};
