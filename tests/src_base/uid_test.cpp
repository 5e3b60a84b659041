#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "virelle/node_instance.h"

using namespace virelle;

namespace {

TEST(Uid, CounterStartsAt1000AndCopiesDoNotDraw)
{
  auto model = std::make_shared<NodeModel>();
  NodeInstance first(model);
  NodeInstance second(model);
  EXPECT_EQ(first.uid, 1000u);
  EXPECT_EQ(second.uid, 1001u);
  NodeInstance copy(second);
  EXPECT_EQ(copy.uid, 1001u);
  EXPECT_EQ(GetUID(), 1002u);
}

TEST(Uid, ReserveMovesTheCounterPastLoadedUids)
{
  const UID next = GetUID();
  ReserveUID(next + 50);
  EXPECT_EQ(GetUID(), next + 51);
  ReserveUID(next);  // a lower uid never moves the counter back
  EXPECT_EQ(GetUID(), next + 52);
  ReserveUID(InvalidUID);
  EXPECT_EQ(GetUID(), next + 53);
}

TEST(Uid, UidsFromTheUpperHalfDoNotMoveTheCounter)
{
  // A file may hold any uid; the counter must neither run into InvalidUID
  // nor wrap to 0 and hand out the low uids again.
  const UID next = GetUID();
  for(const UID loaded : {UID(0xfffffffe), kReservedUIDCeiling, UID(0xc0000000)})
  {
    ReserveUID(loaded);
  }
  for(UID i = 1; i <= 3; i++)
  {
    EXPECT_EQ(GetUID(), next + i);
  }
}

TEST(Uid, DistinctAcrossThreads)
{
  std::vector<std::vector<UID>> drawn(4);
  std::vector<std::thread> threads;
  for(auto& list : drawn)
  {
    threads.emplace_back([&list] {
      for(int i = 0; i < 10000; i++)
      {
        list.push_back(GetUID());
      }
    });
  }
  for(auto& t : threads)
  {
    t.join();
  }
  std::set<UID> all;
  for(const auto& list : drawn)
  {
    all.insert(list.begin(), list.end());
  }
  EXPECT_EQ(all.size(), 40000u);
}

}  // namespace
