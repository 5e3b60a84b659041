#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>

// Runs what the event loop holds right now: queued calls, timers that are due
// and deferred deletions, and what those queue in turn, until nothing is left.
// For checks that something did not happen: what the last step queued has
// run before they look. Timers that are not due yet are not waited for.
inline void RunQueuedEvents()
{
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  // bounded: a zero-time timer that restarts itself would keep it going
  for (int round = 0; round < 1000; round++) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!dispatcher->processEvents(QEventLoop::AllEvents)) {
      return;
    }
  }
}
