// The tests' message capture: messages logged from several threads at once
// all arrive, while the test thread reads, and the type filter keeps one kind.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <QDebug>

#include "../message_capture.h"

TEST(MessageCapture, TakesMessagesFromManyThreadsWhileRead)
{
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  MessageCapture capture;
  {
    std::vector<std::jthread> loggers;
    for (int t = 0; t < kThreads; t++) {
      loggers.emplace_back([t] {
        for (int i = 0; i < kEach; i++) {
          if (i % 2 == 0) {
            qWarning().noquote() << QString("warning %1/%2").arg(t).arg(i);
          } else {
            qDebug().noquote() << QString("debug %1/%2").arg(t).arg(i);
          }
        }
      });
    }
    // Read while they write.
    while (capture.messages().size() < size_t(kThreads * kEach)) {
      (void)capture.texts(QtWarningMsg);
    }
  }
  EXPECT_EQ(capture.texts().size(), kThreads * kEach);
  const QStringList warnings = capture.texts(QtWarningMsg);
  EXPECT_EQ(warnings.size(), kThreads * kEach / 2);
  EXPECT_EQ(warnings.filter("debug").size(), 0);
  EXPECT_EQ(warnings.filter("warning 3/").size(), kEach / 2);

  capture.clear();
  EXPECT_TRUE(capture.messages().empty());
}
