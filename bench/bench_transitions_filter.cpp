#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <string>

#include <QApplication>
#include <QTableView>

#include "bench_support.h"
#include "utils/transitions_model.h"
#include "widgets/transitions_filter_model.h"

namespace {

using BT::NodeStatus;

// A table of `rows` transitions over 1000 nodes named "node_<uid>", 10 µs
// apart; each node cycles RUNNING -> SUCCESS or FAILURE -> IDLE.
std::unique_ptr<TransitionsModel> MakeModel(size_t rows)
{
  auto model = std::make_unique<TransitionsModel>();
  model->reserveMemory(rows);
  std::vector<NodeStatus> current(1000, NodeStatus::IDLE);
  std::vector<QString> names;
  for(int uid = 0; uid < 1000; uid++)
  {
    names.push_back(QString("node_%1").arg(uid));
  }
  std::mt19937 random(42);
  for(size_t i = 0; i < rows; i++)
  {
    const size_t uid = random() % 1000;
    const NodeStatus before = current[uid];
    const NodeStatus next = before == NodeStatus::IDLE      ? NodeStatus::RUNNING
                            : before == NodeStatus::RUNNING ? (random() % 4 ? NodeStatus::SUCCESS : NodeStatus::FAILURE)
                                                            : NodeStatus::IDLE;
    current[uid] = next;
    model->addTransition(Microseconds{int64_t(i) * 10}, int(uid), names[uid], next, before, false);
  }
  return model;
}

// The proxy as the transitions table shows it: a table view attached.
struct Table
{
  std::unique_ptr<TransitionsModel> model;
  TransitionsFilterModel proxy;
  QTableView view;
  explicit Table(size_t rows) : model(MakeModel(rows)), proxy(model.get())
  {
    view.setModel(&proxy);
    proxy.rowCount();  // the first mapping, outside the measurement
  }
  Microseconds duration() const { return Microseconds{int64_t(model->rowCount()) * 10}; }
};

// Each iteration switches the filter on and off again: two changes.
void BM_FilterWord(benchmark::State& state)
{
  Table table(size_t(state.range(0)));
  for(auto _ : state)
  {
    table.proxy.setFilter("node_1 -node_12");
    table.proxy.setFilter(QString());
  }
  state.counters["shown_rows"] = double(table.proxy.rowCount());
}

void BM_FilterHideIdle(benchmark::State& state)
{
  Table table(size_t(state.range(0)));
  for(auto _ : state)
  {
    table.proxy.setHideIdleStatus(true);
    table.proxy.setHideIdleStatus(false);
  }
}

// The middle half of the log, then the whole log again.
void BM_FilterRangeCut(benchmark::State& state)
{
  Table table(size_t(state.range(0)));
  const Microseconds whole = table.duration();
  for(auto _ : state)
  {
    table.proxy.setTimeRange(true, whole / 4, whole / 2);
    table.proxy.setTimeRange(false, Microseconds{0}, whole);
  }
}

// The cut range alone: two binary searches.
void BM_CutRange(benchmark::State& state)
{
  const auto model = MakeModel(size_t(state.range(0)));
  const Microseconds whole = Microseconds{int64_t(model->rowCount()) * 10};
  for(auto _ : state)
  {
    model->setTimeRange(whole / 4, whole / 2);
    model->setTimeRange(Microseconds{0}, whole);
  }
}

BENCHMARK(BM_FilterWord)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterHideIdle)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterRangeCut)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CutRange)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv)
{
  if(qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
  {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Each iteration holds two changes: per change, 1M rows must stay under 100 ms.
  for(const std::string name : {"BM_FilterWord", "BM_FilterHideIdle", "BM_FilterRangeCut"})
  {
    reporter.printRatio(name + ": 1M/100k", name + "/1000000", name + "/100000", "linear is 10; target <= 11");
  }
  reporter.printRatio("BM_CutRange: 1M/100k", "BM_CutRange/1000000", "BM_CutRange/100000",
                      "binary searches: about 1.2; flat");
  benchmark::Shutdown();
  return 0;
}
