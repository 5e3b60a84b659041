/*
 * Each burst's first trigger arms a single-shot timer, whose timeout is wired straight to the
 * signal, so the next trigger after it starts a new burst.
 */
#include "utils/delayed_signal_proxy.h"

#include <QTimer>

namespace virelle {

DelayedSignalProxy::DelayedSignalProxy(int delay_ms, QObject* parent)
  : QObject(parent), _delay_timer(new QTimer(this)), _delay_ms(delay_ms)
{
  _delay_timer->setSingleShot(true);
  connect(_delay_timer, &QTimer::timeout, this, &DelayedSignalProxy::delayedSignal);
}

DelayedSignalProxy::~DelayedSignalProxy()
{
  _delay_timer->stop();
  delete _delay_timer;
}

bool DelayedSignalProxy::isPending() const
{
  return _delay_timer->isActive();
}

void DelayedSignalProxy::triggerSignal()
{
  // Restarting a running timer would let a steady stream of triggers put the signal off without
  // end.
  if (!_delay_timer->isActive()) {
    _delay_timer->start(_delay_ms);
  }
}

}  // namespace virelle
