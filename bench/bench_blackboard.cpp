// The blackboard panel updated in place: a reply of N keys in which 100 values
// changed since the last one, through the whole slot (parse, then merge into
// the rows). Judged by its time at 10,000 keys (target: under 10 ms) and by how
// it grows with N (1,000 keys fit the processor's caches, 10,000 do not).
// A blackboard of 50,000 keys is judged by one update (target: under 100 ms),
// the first reply into an empty panel included, each against the parse of
// the same reply alone; the first reply also with the view laid out and
// painted, as a person sees it. Replies of 16 MiB, of many keys or of long
// texts, are decoded and parsed on the client's poll task and then shown on
// the GUI thread: the GUI's share is judged against the poll task's.
#include <memory>

#include <QApplication>
#include <QTreeView>

#include "bench_support.h"
#include "monitor/monitor_replies.h"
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

// A reply of about 16 MiB as the monitored process sends it. Shape 0: many
// small typed values; shape 1: a few texts of 1 MiB. `round` changes some
// values.
std::string LargeReply(int shape, int round)
{
  Json board = Json::object();
  if(shape == 0)
  {
    for(int i = 0; i < 340000; i++)
    {
      board["key_" + std::to_string(i)] = {
          {"__type", "Pose"}, {"x", i % 1000 == 0 ? i + round : i}, {"y", 0.5}, {"frame", "map"}};
    }
  }
  else
  {
    for(int i = 0; i < 16; i++)
    {
      board["text_" + std::to_string(i)] = std::string(1 << 20, char('a' + (i + round) % 26));
    }
  }
  const std::vector<uint8_t> bytes = Json::to_msgpack(Json{{"MainTree", board}});
  return std::string(bytes.begin(), bytes.end());
}

// What the poll task hands to the GUI.
virelle::BlackboardEntry Parsed(const std::string& frame)
{
  auto reply = virelle::Monitor::DecodeBlackboard(frame);
  if(!reply)
  {
    std::fprintf(stderr, "%s\n", reply.error().c_str());
    std::exit(1);
  }
  return virelle::BlackboardParser::parse(*reply);
}

// A panel on screen, laid out, as a person sees it.
void Show(BlackboardWidget& widget)
{
  widget.resize(400, 800);
  widget.show();
  QApplication::processEvents();
}

// Until the view has laid out and painted what changed.
void Paint(BlackboardWidget& widget)
{
  QApplication::processEvents();
  widget.findChild<QTreeView*>()->viewport()->repaint();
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

// The same, until the view has painted the change.
void UpdateShown(benchmark::State& state)
{
  const int keys = int(state.range(0));
  const Json replies[2] = {Reply(keys, 0), Reply(keys, 1)};
  BlackboardWidget widget;
  Show(widget);
  widget.onBlackboardReady(replies[0]);
  QApplication::processEvents();
  int round = 0;
  for(auto _ : state)
  {
    round = 1 - round;
    widget.onBlackboardReady(replies[round]);
    Paint(widget);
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

// The first reply, until the view has laid it out and painted it.
void FillShown(benchmark::State& state)
{
  const Json reply = Reply(int(state.range(0)), 0);
  for(auto _ : state)
  {
    state.PauseTiming();
    auto widget = std::make_unique<BlackboardWidget>();
    Show(*widget);
    state.ResumeTiming();
    widget->onBlackboardReady(reply);
    Paint(*widget);
    state.PauseTiming();
    widget.reset();
    state.ResumeTiming();
  }
}

// The poll task's part of a 16 MiB reply.
void LargePoll(benchmark::State& state)
{
  const std::string frame = LargeReply(int(state.range(0)), 0);
  state.counters["MiB"] = double(frame.size()) / (1 << 20);
  for(auto _ : state)
  {
    benchmark::DoNotOptimize(Parsed(frame));
  }
}

// The GUI's part: the first 16 MiB reply into an empty, shown panel, then the
// next ones, each until the view has painted it.
void LargeShow(benchmark::State& state)
{
  const virelle::BlackboardEntry replies[2] = {Parsed(LargeReply(int(state.range(0)), 0)),
                                               Parsed(LargeReply(int(state.range(0)), 1))};
  BlackboardWidget widget;
  Show(widget);
  int round = 0;
  for(auto _ : state)
  {
    widget.showBlackboards(replies[round]);
    Paint(widget);
    round = 1 - round;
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
  benchmark::RegisterBenchmark("UpdateShown", UpdateShown)->Arg(50000)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Fill", Fill)->Arg(50000)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("FillShown", FillShown)->Arg(50000)->Unit(benchmark::kMillisecond);
  for(int shape : {0, 1})
  {
    benchmark::RegisterBenchmark("LargePoll", LargePoll)->Arg(shape)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("LargeShow", LargeShow)->Arg(shape)->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("Parse", Parse)->Arg(50000)->Unit(benchmark::kMillisecond);
  return RunBenchmarks(argc, argv, [](const TimesReporter& reporter) {
    reporter.printRatio("Update: 10000 / 1000 keys", "Update/10000", "Update/1000", "linear: about 10");
    reporter.printRatio("Update: 100000 / 10000 keys", "Update/100000", "Update/10000", "linear: about 10");
    reporter.printRatio("Update / parse alone, 50000 keys", "Update/50000", "Parse/50000", "the rows' share");
    reporter.printRatio("Update shown / parse alone, 50000 keys", "UpdateShown/50000", "Parse/50000",
                        "the rows' and the view's share");
    reporter.printRatio("First reply / parse alone, 50000 keys", "Fill/50000", "Parse/50000", "the rows' share");
    reporter.printRatio("First reply shown / parse alone, 50000 keys", "FillShown/50000", "Parse/50000",
                        "the rows' and the view's share");
    reporter.printRatio("16 MiB of keys: GUI / poll task", "LargeShow/0", "LargePoll/0", "the GUI's share");
    reporter.printRatio("16 MiB of texts: GUI / poll task", "LargeShow/1", "LargePoll/1", "the GUI's share");
  });
}
