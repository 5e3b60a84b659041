#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <random>
#include <unordered_map>

#include <QString>

#include "replay/log_player.h"
#include "utils/transitions_model.h"
#include "virelle/log_records.h"

// Counts the bytes the heap holds, so that the memory of the snapshots can be
// set beside the raw size of what they describe.
namespace {
std::atomic<int64_t> g_heap_bytes{0};
}

void* operator new(size_t size)
{
  void* p = std::malloc(size ? size : 1);
  if(!p)
  {
    throw std::bad_alloc();
  }
  g_heap_bytes += int64_t(malloc_usable_size(p));
  return p;
}

void operator delete(void* p) noexcept
{
  if(p)
  {
    g_heap_bytes -= int64_t(malloc_usable_size(p));
    std::free(p);
  }
}

void operator delete(void* p, size_t) noexcept
{
  operator delete(p);
}

namespace {

using namespace virelle;

constexpr uint32_t kSpacing = 200;  // as the Log Replay mode uses it

// A log of `count` transitions over `nodes` nodes: each step picks a node and
// moves it on RUNNING -> SUCCESS or FAILURE -> IDLE.
LogInfo MakeLog(size_t count, size_t nodes)
{
  LogInfo log;
  log.node_uids = std::make_shared<std::vector<uint16_t>>();
  std::vector<BT::NodeStatus> current(nodes, BT::NodeStatus::IDLE);
  for(size_t n = 0; n < nodes; n++)
  {
    log.node_uids->push_back(uint16_t(n + 1));
  }
  std::mt19937 random(42);
  std::uniform_int_distribution<size_t> pick(0, nodes - 1);
  log.transitions.reserve(count);
  for(size_t i = 0; i < count; i++)
  {
    const size_t n = pick(random);
    using S = BT::NodeStatus;
    S next = current[n] == S::IDLE ? S::RUNNING : current[n] == S::RUNNING ? (random() % 4 ? S::SUCCESS : S::FAILURE) : S::IDLE;
    current[n] = next;
    log.transitions.push_back({Microseconds{int64_t(i * 10)}, uint16_t(n + 1), next});
  }
  return log;
}

void BM_CreateLogSnapshots(benchmark::State& state)
{
  const auto count = size_t(state.range(0));
  const auto nodes = size_t(state.range(1));
  const LogInfo log = MakeLog(count, nodes);

  size_t snapshot_count = 0;
  int64_t snapshot_bytes = 0;
  for(auto _ : state)
  {
    const int64_t before = g_heap_bytes;
    auto snapshots = CreateLogSnapshots(log.node_uids, log.transitions, kSpacing);
    snapshot_bytes = g_heap_bytes - before;
    snapshot_count = snapshots.size();
    benchmark::DoNotOptimize(snapshots.data());
  }

  // Raw: 16 bytes per transition and one status byte per node per snapshot.
  const double transition_bytes = double(log.transitions.capacity() * sizeof(LogTransition));
  const double raw = 16.0 * double(count) + double(nodes * snapshot_count);
  state.counters["snapshots"] = double(snapshot_count);
  state.counters["MB_held"] = (transition_bytes + double(snapshot_bytes)) / 1e6;
  state.counters["MB_raw"] = raw / 1e6;
  state.counters["mem_ratio"] = (transition_bytes + double(snapshot_bytes)) / raw;
  // Flat across the transition counts when the build is linear.
  state.counters["per_transition"] =
      benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CreateLogSnapshots)
    ->ArgsProduct({{100'000, 1'000'000}, {100, 1'000}})
    ->ArgNames({"transitions", "nodes"})
    ->Unit(benchmark::kMillisecond);

// The transitions table of a log as the Log Replay mode fills it: room reserved
// once, names resolved beforehand, no view attached.
struct TableSource
{
  LogInfo log;
  std::unordered_map<uint16_t, QString> names;

  explicit TableSource(size_t count) : log(MakeLog(count, 1'000))
  {
    for(uint16_t uid : *log.node_uids)
    {
      names.emplace(uid, QString("node_%1").arg(uid));
    }
  }

  // Seconds taken to build the model.
  double build() const
  {
    const auto start = std::chrono::steady_clock::now();
    TransitionsModel model([&](uint16_t uid) { return "Tree/" + names.at(uid); });
    model.reserveMemory(log.transitions.size());
    std::unordered_map<uint16_t, BT::NodeStatus> previous;
    for(const LogTransition& transition : log.transitions)
    {
      auto& before = previous[transition.node_uid];
      model.addTransition(transition.timestamp, transition.node_uid, names.at(transition.node_uid),
                          transition.status, before, false);
      before = transition.status;
    }
    benchmark::DoNotOptimize(model.rowCount());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};

// Ten tables of 100k transitions, then one of 1M, in turns, so that the ratio
// holds on a machine whose load drifts.
void BM_BuildTransitionsModel(benchmark::State& state)
{
  const TableSource small(100'000);
  const TableSource large(1'000'000);
  double small_seconds = 0;
  double large_seconds = 0;
  for(auto _ : state)
  {
    for(int i = 0; i < 10; i++)
    {
      small_seconds += small.build();
    }
    large_seconds += large.build();
  }
  const double iterations = double(state.iterations());
  state.counters["ms_100k"] = small_seconds * 1e3 / (10 * iterations);
  state.counters["ms_1M"] = large_seconds * 1e3 / iterations;
  state.counters["ratio_1M_100k"] = large_seconds * 10 / small_seconds;  // linear is 10; target <= 11
}
BENCHMARK(BM_BuildTransitionsModel)->Unit(benchmark::kMillisecond);

// Seeks to random times of logs of 1000 nodes with snapshots every 200
// transitions: flat in the log's length. The two lengths take turns every 100
// seeks, so that the ratio of their costs holds on a machine whose load drifts.
struct SeekedLog
{
  std::shared_ptr<LogInfo> log;
  LogPlayer player;
  std::uniform_int_distribution<int64_t> target;

  explicit SeekedLog(size_t count) : log(std::make_shared<LogInfo>(MakeLog(count, 1'000)))
  {
    log->snapshots = CreateLogSnapshots(log->node_uids, log->transitions, kSpacing);
    player.setLogInfo(log);
    target = std::uniform_int_distribution<int64_t>(log->firstTime().count(),
                                                    (log->firstTime() + log->totalDuration()).count());
  }

  // Seconds taken by `count` seeks.
  double seek(std::mt19937& random, int count)
  {
    const auto start = std::chrono::steady_clock::now();
    for(int i = 0; i < count; i++)
    {
      player.seek(Microseconds{target(random)});
    }
    benchmark::DoNotOptimize(player.currentStates().size());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};

void BM_LogPlayerSeeks(benchmark::State& state)
{
  SeekedLog small(100'000);
  SeekedLog large(1'000'000);
  std::mt19937 random(7);
  double small_seconds = 0;
  double large_seconds = 0;
  int64_t seeks = 0;
  for(auto _ : state)
  {
    for(int round = 0; round < 10; round++)
    {
      small_seconds += small.seek(random, 100);
      large_seconds += large.seek(random, 100);
    }
    seeks += 1000;
  }
  state.counters["us_per_seek_100k"] = small_seconds * 1e6 / double(seeks);
  state.counters["us_per_seek_1M"] = large_seconds * 1e6 / double(seeks);
  state.counters["ratio_1M_100k"] = large_seconds / small_seconds;  // flat is 1; target <= 1.3
}
BENCHMARK(BM_LogPlayerSeeks)->Unit(benchmark::kMillisecond);

}  // namespace
