#pragma once

#include <QObject>

class QTimer;

namespace virelle {

// Turns a burst of triggers into one delayedSignal() a fixed time after the
// first trigger of the burst: triggers while the timer runs do not move it.
class DelayedSignalProxy : public QObject
{
  Q_OBJECT
public:
  explicit DelayedSignalProxy(int delay_ms = 20, QObject* parent = nullptr);
  ~DelayedSignalProxy() override;

  // A trigger waits for its delayedSignal().
  bool isPending() const;

signals:
  void delayedSignal();

public slots:
  void triggerSignal();

private:
  QTimer* _delay_timer;
  int _delay_ms;
};

}  // namespace virelle
