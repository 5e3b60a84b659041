// The blackboard panel updated in place: a reply of N keys in which 100 values
// changed since the last one, through the whole slot (parse, then merge into
// the rows). Judged by its time at 10,000 keys (target: under 10 ms) and by how
// it grows with N (1,000 keys fit the processor's caches, 10,000 do not).
// A blackboard of 50,000 keys is judged by one update (target: under 100 ms),
// the first reply into an empty panel included, each against the parse of
// the same reply alone.
#include <memory>

#include <QApplication>

#include "bench_support.h"
#include "monitor/widgets/blackboard_parser.h"
#include "monitor/widgets/blackboard_widget.h"

namespace {

using Json = nlohmann::json;

// Numbers, texts and typed values; `round` changes 100 of the values.
Json Reply(int keys, int round)
{
  Json board = Json::object();
  const int step = std::max(1, keys / 100);
  for(int i = 0; i < keys; i++)
  {
    const int value = i % step == 0 ? i + round : i;
    const std::string key = "key_" + std::to_string(i);
    switch(i % 3)
    {
      case 0:
        board[key] = value;
        break;
      case 1:
        board[key] = "text " + std::to_string(value);
        break;
      default:
        board[key] = {{"__type", "Pose"}, {"x", value}, {"y", 0.5}};
    }
  }
  return {{"MainTree", board}};
}

void Update(benchmark::State& state)
{
  const int keys = int(state.range(0));
  const Json replies[2] = {Reply(keys, 0), Reply(keys, 1)};
  BlackboardWidget widget;
  widget.onBlackboardReady(replies[0]);
  int round = 0;
  for(auto _ : state)
  {
    round = 1 - round;
    widget.onBlackboardReady(replies[round]);
  }
}

// The first reply, into a panel that shows nothing yet.
void Fill(benchmark::State& state)
{
  const Json reply = Reply(int(state.range(0)), 0);
  for(auto _ : state)
  {
    state.PauseTiming();
    auto widget = std::make_unique<BlackboardWidget>();
    state.ResumeTiming();
    widget->onBlackboardReady(reply);
    state.PauseTiming();
    widget.reset();
    state.ResumeTiming();
  }
}

// The baseline: the entries of the same reply, without any row.
void Parse(benchmark::State& state)
{
  const Json reply = Reply(int(state.range(0)), 1);
  for(auto _ : state)
  {
    benchmark::DoNotOptimize(virelle::BlackboardParser::parse(reply));
  }
}

}  // namespace

int main(int argc, char** argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  for(int keys : {1000, 10000, 50000, 100000})
  {
    benchmark::RegisterBenchmark("Update", Update)->Arg(keys)->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("Fill", Fill)->Arg(50000)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Parse", Parse)->Arg(50000)->Unit(benchmark::kMillisecond);
  return RunBenchmarks(argc, argv, [](const TimesReporter& reporter) {
    reporter.printRatio("Update: 10000 / 1000 keys", "Update/10000", "Update/1000", "linear: about 10");
    reporter.printRatio("Update: 100000 / 10000 keys", "Update/100000", "Update/10000", "linear: about 10");
    reporter.printRatio("Update / parse alone, 50000 keys", "Update/50000", "Parse/50000", "the rows' share");
    reporter.printRatio("First reply / parse alone, 50000 keys", "Fill/50000", "Parse/50000", "the rows' share");
  });
}
