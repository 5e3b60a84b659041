#include <benchmark/benchmark.h>

#include <map>
#include <set>

#include <QStringList>
#include <QStringListModel>

#include "editor/ports_dictionary.h"

namespace {

// `count` port values spread over trees of 100 values each; every other value
// is shared with the previous tree and every tenth spans two lines.
std::map<TreeID, std::set<QString>> MakePortValues(int count)
{
  std::map<TreeID, std::set<QString>> values;
  for (int i = 0; i < count; i++) {
    const int tree = i / 100;
    const int number = i % 2 == 0 ? i : i - 100;
    const QString value = i % 10 == 0 ? QString("{entry\n%1}").arg(number) : QString("{entry%1}").arg(number);
    values[TreeID("/project/trees.xml", QString("Tree%1").arg(tree))].insert(value);
  }
  return values;
}

void BM_RewritePortsDictionary(benchmark::State& state)
{
  const auto values = MakePortValues(int(state.range(0)));
  for (auto _ : state) {
    PortsDictionary::Instance()->setPortValues(values);
  }
  // Flat across the sizes when the rewrite is linear.
  state.counters["per_value"] = benchmark::Counter(double(state.range(0)),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}
BENCHMARK(BM_RewritePortsDictionary)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// The baseline: the same values copied into the model without any check.
void BM_CopyPortValues(benchmark::State& state)
{
  const auto values = MakePortValues(int(state.range(0)));
  for (auto _ : state) {
    QStringList list;
    for (const auto& [tree, set] : values) {
      for (const QString& value : set) {
        list.append(value);
      }
    }
    PortsDictionary::Instance()->completerDictionary()->setStringList(list);
  }
  state.counters["per_value"] = benchmark::Counter(double(state.range(0)),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}
BENCHMARK(BM_CopyPortValues)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace
