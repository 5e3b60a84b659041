#pragma once

#include <mutex>

#include <QString>
#include <QStringList>
#include <QtMessageHandler>

// Collects the warnings logged while it lives, from any thread: the monitor
// client logs from its tasks. One at a time.
class LogCapture
{
public:
  LogCapture() : _previous(qInstallMessageHandler(&LogCapture::handle)) { _current = this; }
  ~LogCapture()
  {
    qInstallMessageHandler(_previous);
    _current = nullptr;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  QStringList warnings() const
  {
    std::lock_guard lock(_mutex);
    return _warnings;
  }
  int count(const QString& text) const { return int(warnings().count(text)); }

private:
  static void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
  {
    if(type == QtWarningMsg)
    {
      std::lock_guard lock(_current->_mutex);
      _current->_warnings << text;
    }
  }

  QtMessageHandler _previous;
  mutable std::mutex _mutex;
  QStringList _warnings;
  static inline LogCapture* _current = nullptr;
};
