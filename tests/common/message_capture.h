#pragma once

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>
#include <QtMessageHandler>

// Collects the Qt messages logged while it lives, from any thread: the
// monitor client and the replay tasks log from their pool threads. One at a
// time. Readers get copies taken under the lock.
class MessageCapture
{
public:
  using Message = std::pair<QtMsgType, QString>;

  MessageCapture()
  {
    {
      std::lock_guard lock(_mutex);
      _current = this;
    }
    _previous = qInstallMessageHandler(&MessageCapture::handle);
  }
  ~MessageCapture()
  {
    qInstallMessageHandler(_previous);
    // A message being handled on another thread right now finishes first.
    std::lock_guard lock(_mutex);
    _current = nullptr;
  }
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  std::vector<Message> messages() const
  {
    std::lock_guard lock(_mutex);
    return _messages;
  }

  // The texts of every message, or only of those of `type`.
  QStringList texts(std::optional<QtMsgType> type = std::nullopt) const
  {
    QStringList result;
    for (const auto& [message_type, text] : messages()) {
      if (!type || message_type == *type) {
        result << text;
      }
    }
    return result;
  }

  void clear()
  {
    std::lock_guard lock(_mutex);
    _messages.clear();
  }

private:
  static void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
  {
    std::lock_guard lock(_mutex);
    if (_current) {
      _current->_messages.emplace_back(type, text);
    }
  }

  QtMessageHandler _previous = nullptr;
  std::vector<Message> _messages;
  // Guards _current and the messages of the one capture it points to.
  static inline std::mutex _mutex;
  static inline MessageCapture* _current = nullptr;
};
