// One poll cycle of the Monitor mode's GUI work on a shown tree of 5,000
// nodes: the status reply decoded, folded and handed to the stored tree and
// the view, which restyles the nodes whose status changed. Measured with
// 0 to 5,000 nodes changing per cycle, beside the bare decode of the same
// reply: a cycle must stay under 10 ms and grow with the changed nodes, not
// with the tree.
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

#include "bench_support.h"
#include "data_controller.h"
#include "monitor/monitor_mode.h"
#include "monitor/monitor_replies.h"
#include "view_controller.h"

namespace {

constexpr int kNodes = 5000;
constexpr int kFanOut = 8;

// Node i (uid i + 1) is a Sequence holding the nodes kFanOut*i+1 .. kFanOut*i+kFanOut,
// or an AlwaysSuccess leaf.
void AppendNode(std::string& xml, int i)
{
  const int first = kFanOut * i + 1;
  const std::string uid = " _uid=\"" + std::to_string(i + 1) + "\"";
  if (first >= kNodes) {
    xml += "<AlwaysSuccess" + uid + "/>";
    return;
  }
  xml += "<Sequence" + uid + ">";
  for (int child = first; child < first + kFanOut && child < kNodes; child++) {
    AppendNode(xml, child);
  }
  xml += "</Sequence>";
}

QByteArray TreeXml()
{
  std::string xml = R"(<root ARBRX_format="4" main_tree_to_execute="MainTree"><BehaviorTree ID="MainTree">)";
  AppendNode(xml, 0);
  xml += "</BehaviorTree></root>";
  return QByteArray::fromStdString(xml);
}

// A status reply's records: the first `changed` nodes in `moving`, the rest SUCCESS.
std::string StatusFrame(int changed, BT::NodeStatus moving)
{
  std::string frame;
  for (int uid = 1; uid <= kNodes; uid++) {
    frame.push_back(char(uid & 0xFF));
    frame.push_back(char(uid >> 8));
    frame.push_back(char(uid <= changed ? moving : BT::NodeStatus::SUCCESS));
  }
  return frame;
}

// The mode as the main window holds it, with the tree shown in a tab.
struct ShownMonitor
{
  ShownMonitor()
  {
    window.resize(1600, 900);
    data = new DataController(&window);
    views = new ViewController(data, &window);
    (new QVBoxLayout(&window))->addWidget(views->graphicViews());
    mode = new MonitorMode(data, views, &window);
    views->init();
    data->init();
    views->setModeFlags(mode->flags());
    mode->prepareToShow();
    loaded = mode->loadZMQTree(TreeXml()) && views->currentGraphicsWidget() != nullptr;
    window.show();
    QApplication::processEvents();
  }

  QWidget window;
  DataController* data = nullptr;
  ViewController* views = nullptr;
  MonitorMode* mode = nullptr;
  bool loaded = false;
};

// Made on first use, gone before the application object.
std::unique_ptr<ShownMonitor> shown_monitor;

ShownMonitor& Monitor()
{
  if (!shown_monitor) {
    shown_monitor = std::make_unique<ShownMonitor>();
  }
  return *shown_monitor;
}

// Every cycle the first `changed` nodes go between RUNNING and idle after a
// success (a restyle with and without the dashed boundary).
void StatusCycle(benchmark::State& state)
{
  ShownMonitor& monitor = Monitor();
  if (!monitor.loaded) {
    state.SkipWithError("the tree did not load");
    return;
  }
  const int changed = int(state.range(0));
  const std::string frames[2] = {StatusFrame(changed, BT::NodeStatus::RUNNING),
                                 StatusFrame(changed, BT::NodeStatus::IDLE_FROM_SUCCESS)};
  int next = 0;
  // As the client decodes: into the map of the last reply, handed on as a copy.
  BT::NodeStatusMap statuses;
  for (auto _ : state) {
    (void)virelle::Monitor::DecodeStatuses(frames[next], statuses);
    monitor.mode->onStatusReceived(statuses);
    next ^= 1;
  }
  // The repaints the restyles asked for happen outside the measured cycles.
  QApplication::processEvents();
  state.counters["changed"] = changed;
}
BENCHMARK(StatusCycle)->Arg(0)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

// The baseline: the decode and the one copy a queued signal makes.
void DecodeOnly(benchmark::State& state)
{
  const std::string frame = StatusFrame(0, BT::NodeStatus::RUNNING);
  BT::NodeStatusMap statuses;
  for (auto _ : state) {
    benchmark::DoNotOptimize(virelle::Monitor::DecodeStatuses(frame, statuses));
    benchmark::DoNotOptimize(BT::NodeStatusMap(statuses));
  }
}
BENCHMARK(DecodeOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
  PreferOffscreenPlatform();
  QApplication app(argc, argv);
  const int result = RunBenchmarks(argc, argv, [](const TimesReporter& times) {
    times.printRatio("cycle, nothing changed / bare decode", "StatusCycle/0", "DecodeOnly",
                     "the fixed cost of folding and handing out 5,000 statuses");
    times.printRatio("cycle, 5000 changed / cycle, 500 changed", "StatusCycle/5000", "StatusCycle/500",
                     "near 10 when the work follows the changed nodes");
    times.printRatio("cycle, 500 changed / cycle, 50 changed", "StatusCycle/500", "StatusCycle/50",
                     "at most 10 when the work follows the changed nodes");
  });
  shown_monitor.reset();
  return result;
}
