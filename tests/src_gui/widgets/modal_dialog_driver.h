#pragma once

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

// Runs `action` on the next modal dialog of type Dialog once it is shown, so
// that a test can work a dialog that the code under test runs with exec().
// A dialog that does not come within ten seconds fails the test, and any
// modal dialog still open then is rejected so that the test does not hang.
template <typename Dialog>
void WhenModalShown(std::function<void(Dialog*)> action)
{
  auto* timer = new QTimer;
  timer->setInterval(10);
  auto ticks = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, ticks, action] {
    if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
      timer->deleteLater();
      timer->stop();
      action(dialog);
    } else if (++*ticks > 1000) {
      timer->deleteLater();
      timer->stop();
      ADD_FAILURE() << "no modal " << Dialog::staticMetaObject.className() << " was shown";
      if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        other->reject();
      }
    }
  });
  timer->start();
}
