#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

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

}  // namespace
