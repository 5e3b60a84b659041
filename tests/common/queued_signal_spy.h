#pragma once

#include <type_traits>

#include <QList>
#include <QObject>
#include <QTest>
#include <QVariant>

// A signal spy for signals that other threads emit. QSignalSpy appends in the
// emitting thread, so the test thread reading it races with a pool thread
// writing it. This one lives on the test thread and takes emissions from
// other threads queued: only the test thread touches the list, and it reads
// like a QSignalSpy.
class QueuedSignalSpy : public QObject, public QList<QList<QVariant>>
{
public:
  template <typename Sender, typename Class, typename... Args>
  QueuedSignalSpy(const Sender* sender, void (Class::*signal)(Args...))
  {
    connect(sender, signal, this, [this](Args... args) {
      append(QList<QVariant>{QVariant::fromValue(std::decay_t<Args>(args))...});
    });
  }

  // True once a new emission has arrived within `timeout` ms.
  bool wait(int timeout)
  {
    const qsizetype before = size();
    return QTest::qWaitFor([&] { return size() > before; }, timeout);
  }
};
