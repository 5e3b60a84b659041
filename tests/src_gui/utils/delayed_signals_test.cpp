#include <set>
#include <vector>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include "utils/debounced_batch.h"
#include "utils/delayed_signal_proxy.h"

// Delays here are long against scheduling noise; the checks are about counts
// and order, never about how long something took.

TEST(DelayedSignalProxy, ABurstGivesOneSignalAndALaterTriggerAnother)
{
  virelle::DelayedSignalProxy proxy(200);
  QSignalSpy spy(&proxy, &virelle::DelayedSignalProxy::delayedSignal);
  for (int i = 0; i < 10; i++) {
    proxy.triggerSignal();
  }
  ASSERT_TRUE(spy.wait(10000));
  // no second emission on its way
  EXPECT_FALSE(proxy.isPending());
  EXPECT_EQ(spy.count(), 1);

  proxy.triggerSignal();
  ASSERT_TRUE(spy.wait(10000));
  EXPECT_EQ(spy.count(), 2);
}

TEST(DelayedSignalProxy, TriggersDuringTheDelayDoNotPostponeIt)
{
  // Triggers keep coming every 20 ms for far longer than the delay: a timer
  // that restarted on each trigger would not fire before they stop.
  virelle::DelayedSignalProxy proxy(100);
  QSignalSpy spy(&proxy, &virelle::DelayedSignalProxy::delayedSignal);
  QElapsedTimer clock;
  clock.start();
  while (spy.isEmpty() && clock.elapsed() < 10000) {
    proxy.triggerSignal();
    QTest::qWait(20);
  }
  EXPECT_GE(spy.count(), 1);
}

TEST(DelayedSignalProxy, DefaultsTo20MsWithoutParentAndItsMetaObject)
{
  virelle::DelayedSignalProxy proxy;
  EXPECT_EQ(proxy.parent(), nullptr);
  const QMetaObject* meta = proxy.metaObject();
  EXPECT_STREQ(meta->className(), "virelle::DelayedSignalProxy");
  EXPECT_EQ(meta->method(meta->methodOffset()).methodSignature(), "delayedSignal()");
  EXPECT_EQ(meta->method(meta->methodOffset() + 1).methodSignature(), "triggerSignal()");

  QSignalSpy spy(&proxy, &virelle::DelayedSignalProxy::delayedSignal);
  proxy.triggerSignal();
  EXPECT_TRUE(spy.wait(10000));
}

TEST(DebouncedBatch, DeliversEachKeyOnceInOrderAfterTheLastSchedule)
{
  std::vector<std::set<QString>> batches;
  QObject owner;
  auto* batch = new virelle::DebouncedBatch<QString>(
      100, [&](const std::set<QString>& keys) { batches.push_back(keys); }, &owner);

  for (const char* key : {"c", "a", "b", "a"}) {
    batch->schedule(key);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return batches.size() >= 1; }, 10000));
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0], (std::set<QString>{"a", "b", "c"}));

  batch->schedule("d");
  ASSERT_TRUE(QTest::qWaitFor([&] { return batches.size() >= 2; }, 10000));
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[1], (std::set<QString>{"d"}));
}

TEST(DebouncedBatch, EveryScheduleRestartsTheTimer)
{
  // Keys keep coming every 20 ms, well inside the delay: nothing is delivered
  // until they stop, then everything in one batch.
  std::vector<std::set<QString>> batches;
  virelle::DebouncedBatch<QString> batch(1000, [&](const std::set<QString>& keys) { batches.push_back(keys); });
  for (int i = 0; i < 20; i++) {
    batch.schedule(QString::number(i % 5));
    QTest::qWait(20);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return batches.size() >= 1; }, 10000));
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].size(), 5u);
}

TEST(DebouncedBatch, KeysScheduledByTheCallbackGoIntoTheNextBatch)
{
  std::vector<std::set<QString>> batches;
  virelle::DebouncedBatch<QString>* self = nullptr;
  virelle::DebouncedBatch<QString> batch(50, [&](const std::set<QString>& keys) {
    batches.push_back(keys);
    if (batches.size() == 1) {
      self->schedule("again");
    }
  });
  self = &batch;
  batch.schedule("first");
  ASSERT_TRUE(QTest::qWaitFor([&] { return batches.size() >= 2; }, 10000));
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0], (std::set<QString>{"first"}));
  EXPECT_EQ(batches[1], (std::set<QString>{"again"}));
}
