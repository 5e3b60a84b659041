#pragma once

#include <functional>
#include <set>
#include <utility>

#include <QObject>
#include <QTimer>

namespace virelle {

// Collects keys and hands the whole set to the callback once no key was
// scheduled for `delay_ms`: every schedule() restarts the timer. Keys that the
// callback schedules go into the next batch.
template <typename Key>
class DebouncedBatch : public QObject
{
public:
  using Callback = std::function<void(const std::set<Key>&)>;

  DebouncedBatch(int delay_ms, Callback callback, QObject* parent = nullptr)
    : QObject(parent), _callback(std::move(callback)), _timer(new QTimer(this))
  {
    _timer->setSingleShot(true);
    _timer->setInterval(delay_ms);
    QObject::connect(_timer, &QTimer::timeout, this, [this] { deliver(); });
  }

  void schedule(const Key& key)
  {
    _pending.insert(key);
    _timer->start();
  }

  // Keys wait for their delivery.
  bool isPending() const { return _timer->isActive(); }

private:
  void deliver()
  {
    std::set<Key> batch = std::exchange(_pending, {});
    if (!batch.empty()) {
      _callback(batch);
    }
  }

  Callback _callback;
  QTimer* _timer;
  std::set<Key> _pending;
};

}  // namespace virelle
