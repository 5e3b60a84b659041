// Loading a file of many trees through the data controller, beside the bare
// read of the same text (parse, verify, build each tree), and node searches
// over the loaded trees at growing sizes. The ratio the load is judged by and
// the growth of the searches are printed after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include <QApplication>
#include <QByteArray>

#include <tinyxml2.h>

#include <virelle/xml_parsing.h>
#include <virelle/xml_verifier.h>

#include "bench_support.h"
#include "data_controller.h"

namespace {

constexpr int kTrees = 20;

// `trees` trees of `nodes` nodes in all: each a Sequence whose inner
// Sequences hold four children, the leaves custom actions with two ports.
std::string MakeFile(int trees, int nodes)
{
  std::string text = "<root ARBRX_format=\"4\">\n<TreeNodesModel>\n"
                     "<Action ID=\"MoveTo\"><input_port name=\"goal\"/><output_port name=\"reached\"/></Action>\n"
                     "</TreeNodesModel>\n";
  const int perTree = nodes / trees;
  int uid = 0;
  for (int t = 0; t < trees; t++) {
    text += "<BehaviorTree ID=\"Tree_" + std::to_string(t) + "\">\n";
    // Breadth first numbering: node i has the children 4i+1 .. 4i+4.
    const auto write = [&](auto&& self, int i) -> void {
      const int first = 4 * i + 1;
      const std::string name = std::to_string(t) + "_" + std::to_string(uid++);
      if (first >= perTree) {
        text += "<MoveTo name=\"move_" + name + "\" goal=\"" + std::to_string(i) + ";1\" reached=\"{done}\"/>\n";
        return;
      }
      text += "<Sequence name=\"seq_" + name + "\">\n";
      for (int child = first; child < first + 4 && child < perTree; child++) {
        self(self, child);
      }
      text += "</Sequence>\n";
    };
    write(write, 0);
    text += "</BehaviorTree>\n";
  }
  return text + "</root>\n";
}

// The controller's whole road for a tree file, as the Editor drives it.
bool LoadThroughController(DataController& controller, const QByteArray& text)
{
  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  auto* root = controller.parseXMLData(text, doc);
  if (!root || !controller.loadModelFromXML(root->FirstChildElement("TreeNodesModel"), false, true)) {
    return false;
  }
  DataController::TreesByKey trees;
  if (!controller.getTreesFromXml(root, trees)) {
    return false;
  }
  for (auto it = trees.begin(); it != trees.end(); ++it) {
    controller.insertTree(TreeID("bench.xml", it.key()), it.value());
  }
  return true;
}

void BareRead(benchmark::State& state, const std::string& text, DataController& controller)
{
  const auto models = controller.modelLibrary();
  for (auto _ : state) {
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    doc.Parse(text.c_str());
    const auto* root = doc.RootElement();
    if (!virelle::VerifyXML(root, models)) {
      state.SkipWithError("the verifier refused the file");
      return;
    }
    for (auto* element = root->FirstChildElement("BehaviorTree"); element;
         element = element->NextSiblingElement("BehaviorTree")) {
      auto tree = virelle::ParseBehaviorTree(models, element);
      if (!tree) {
        state.SkipWithError(tree.error().c_str());
        return;
      }
      benchmark::DoNotOptimize(tree->nodes.data());
    }
  }
}

void ControllerLoad(benchmark::State& state, const std::string& text, DataController& controller)
{
  const QByteArray bytes = QByteArray::fromStdString(text);
  for (auto _ : state) {
    if (!LoadThroughController(controller, bytes)) {
      state.SkipWithError("the controller refused the file");
      return;
    }
  }
}

// One search kind over files of state.range(0) nodes.
template <typename Search>
void NodeSearch(benchmark::State& state, Search search)
{
  DataController controller(nullptr);
  controller.init();
  const int nodes = static_cast<int>(state.range(0));
  if (!LoadThroughController(controller, QByteArray::fromStdString(MakeFile(kTrees, nodes)))) {
    state.SkipWithError("the controller refused the file");
    return;
  }
  size_t found = 0;
  for (auto _ : state) {
    found = search(controller).size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["found"] = static_cast<double>(found);
  state.SetComplexityN(nodes);
}

void ByName(benchmark::State& state)
{
  NodeSearch(state, [](const DataController& c) { return c.findInstanceByName("tree_1*/MOVE_*"); });
}

void ByModel(benchmark::State& state)
{
  NodeSearch(state, [](const DataController& c) { return c.findInstanceByModel("Move?o"); });
}

void ByPortName(benchmark::State& state)
{
  NodeSearch(state, [](const DataController& c) { return c.findInstanceByPortName("re*"); });
}
}  // namespace

int main(int argc, char** argv)
{
  PreferOffscreenPlatform();
  QApplication app(argc, argv);

  DataController controller(nullptr);
  controller.init();
  const std::string text = MakeFile(kTrees, 10000);
  // The custom model is in the library before the bare read runs.
  if (!LoadThroughController(controller, QByteArray::fromStdString(text))) {
    std::fprintf(stderr, "the generated file does not load\n");
    return 1;
  }
  benchmark::RegisterBenchmark("BareRead", BareRead, std::cref(text), std::ref(controller))
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ControllerLoad", ControllerLoad, std::cref(text), std::ref(controller))
      ->Unit(benchmark::kMillisecond);
  for (auto* search : {benchmark::RegisterBenchmark("ByName", ByName),
                       benchmark::RegisterBenchmark("ByModel", ByModel),
                       benchmark::RegisterBenchmark("ByPortName", ByPortName)}) {
    search->Arg(1000)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Complexity(benchmark::oN)->Unit(
        benchmark::kMicrosecond);
  }
  return RunBenchmarks(argc, argv, [](const TimesReporter& reporter) {
    reporter.printRatio("ControllerLoad / BareRead", "ControllerLoad", "BareRead", "target <= 2");
    for (const std::string search : {"ByName", "ByModel", "ByPortName"}) {
      reporter.printRatio(search + ": 10000 / 1000 nodes", search + "/10000", search + "/1000", "linear: about 10");
    }
  });
}
