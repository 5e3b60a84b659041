#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

// For a test whose fault is a GUI thread that never comes back: unless
// release() is called within `limit`, `rescue` runs on a thread of its own to
// set the GUI thread free, so that the test can fail instead of hanging.
// rescued() tells whether it had to.
class GuiRescue
{
public:
  GuiRescue(std::chrono::milliseconds limit, std::function<void()> rescue)
    : _thread([this, limit, rescue = std::move(rescue)] {
        std::unique_lock lock(_mutex);
        if (!_released_signal.wait_for(lock, limit, [this] { return _released; })) {
          _rescued = true;
          lock.unlock();
          rescue();
        }
      })
  {
  }
  ~GuiRescue()
  {
    release();
    _thread.join();
  }
  GuiRescue(const GuiRescue&) = delete;
  GuiRescue& operator=(const GuiRescue&) = delete;

  // The GUI thread is back: no rescue. Returns whether one ran already.
  bool release()
  {
    std::lock_guard lock(_mutex);
    _released = true;
    _released_signal.notify_all();
    return _rescued;
  }

private:
  std::mutex _mutex;
  std::condition_variable _released_signal;
  bool _released = false;
  bool _rescued = false;
  std::thread _thread;
};
