#pragma once

#include <utility>
#include <vector>

#include <QString>
#include <QStringList>
#include <QtMessageHandler>

// Collects the Qt messages logged while it lives (one at a time).
class MessageCapture
{
public:
  MessageCapture() : _previous(qInstallMessageHandler(&MessageCapture::handle)) { _current = this; }
  ~MessageCapture()
  {
    qInstallMessageHandler(_previous);
    _current = nullptr;
  }
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  std::vector<std::pair<QtMsgType, QString>> messages;

  QStringList texts() const
  {
    QStringList result;
    for (const auto& message : messages) {
      result << message.second;
    }
    return result;
  }

private:
  static void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
  {
    _current->messages.emplace_back(type, text);
  }

  QtMessageHandler _previous;
  static inline MessageCapture* _current = nullptr;
};
