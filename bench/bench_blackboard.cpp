// The blackboard panel updated in place: a reply of N keys in which 100 values
// changed since the last one, through the whole slot (parse, then merge into
// the rows). Judged by its time at 10,000 keys (target: under 10 ms) and by how
// it grows with N (1,000 keys fit the processor's caches, 10,000 do not).
#include <QApplication>

#include "bench_support.h"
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

}  // namespace

int main(int argc, char** argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  for(int keys : {1000, 10000, 100000})
  {
    benchmark::RegisterBenchmark("Update", Update)->Arg(keys)->Unit(benchmark::kMillisecond);
  }
  return RunBenchmarks(argc, argv, [](const TimesReporter& reporter) {
    reporter.printRatio("Update: 10000 / 1000 keys", "Update/10000", "Update/1000", "linear: about 10");
    reporter.printRatio("Update: 100000 / 10000 keys", "Update/100000", "Update/10000", "linear: about 10");
  });
}
