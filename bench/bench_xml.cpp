// Reading, writing and hashing generated trees, each beside tinyxml2's bare
// Parse and Print of the same text; the ratios the targets are judged by are
// printed after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <tinyxml2.h>

#include "bench_support.h"
#include "virelle/xml_parsing.h"
#include "virelle/xml_verifier.h"
#include "virelle/xml_writer.h"

using namespace virelle;

namespace {

// MoveTo's ports are in the order goal, speed, reached, and Leaf fills its port values by
// position, so a change to one list needs the same change in the other.
std::shared_ptr<NodeModelLibrary> Models()
{
  auto models = std::make_shared<NodeModelLibrary>();
  auto add = [&](const std::string& name, BT::NodeType type, Range range, std::vector<PortModel> ports) {
    auto model = std::make_shared<NodeModel>();
    model->name = name;
    model->type = type;
    model->num_children = range;
    model->ports = std::move(ports);
    (*models)[name] = model;
  };
  add("Sequence", BT::NodeType::CONTROL, {1, Range::MAX}, {});
  add("Inverter", BT::NodeType::DECORATOR, {1, 1}, {});
  add("MoveTo", BT::NodeType::ACTION, {0, 0},
      {{"goal", BT::PortDirection::INPUT, "0;0", "Pose", ""}, {"speed", BT::PortDirection::INPUT, "", "", ""},
       {"reached", BT::PortDirection::OUTPUT, "", "bool", ""}});
  return models;
}

// The parent gets both the uid and the pointer of the child, while the child records only its
// parent's uid and leaves the pointer empty.
void Link(const NodeInstance::Ptr& parent, const NodeInstance::Ptr& child)
{
  parent->children.push_back({child->uid, child});
  child->parent = {parent->uid, {}};
}

NodeInstance::Ptr Leaf(const NodeModelLibrary& models, size_t i)
{
  auto node = std::make_shared<NodeInstance>(models.at("MoveTo"));
  node->instance_name = "move_" + std::to_string(i);
  // One value per port of MoveTo, in port order; for i = 7 the goal becomes "7;1".
  node->port_values = {std::to_string(i) + ";1", "{speed}", "{reached}"};
  node->attributes[NodeAttribute::pre_skipIf] = "done";
  return node;
}

// `count` nodes, `fan_out` children per inner node, stored breadth first
// (only the root's place matters to the writer and the hash). With a fan-out
// of 1 the tree is a chain of decorators above one action.
TreeInstance MakeTree(const std::shared_ptr<NodeModelLibrary>& models, size_t count, size_t fan_out)
{
  const auto& inner_model = models->at(fan_out == 1 ? "Inverter" : "Sequence");
  TreeInstance tree;
  tree.tree_name = "Main";
  tree.models_library = models;
  for(size_t i = 0; i < count; i++)
  {
    // A node is inner when its first child's index, i * fan_out + 1, still lies in the tree. With
    // 1000 nodes and a fan-out of 4, node 249 is inner (997) and node 250 a leaf (1001), giving
    // 250 inner nodes and 750 leaves.
    const bool inner = i * fan_out + 1 < count;
    tree.nodes.push_back(inner ? std::make_shared<NodeInstance>(inner_model) : Leaf(*models, i));
    if(i > 0)
    {
      // The inverse of the numbering above: nodes 1 to 4 go to node 0, node 5 to node 1. A
      // parent's index is always smaller, so it already exists here; fan_out must be at least 1.
      Link(tree.nodes[(i - 1) / fan_out], tree.nodes[i]);
    }
  }
  return tree;
}

// Writes the tree without its models, so a reader has to be given the library separately, as Read
// does. Expects an empty document, which owns the elements.
void SaveFile(const TreeInstance& tree, tinyxml2::XMLDocument& doc)
{
  auto* root = doc.NewElement("root");
  doc.InsertEndChild(root);
  root->SetAttribute("ARBRX_format", 4);
  SaveTreeToXML(tree, root->InsertNewChildElement("BehaviorTree"), {});
}

struct Input
{
  std::shared_ptr<NodeModelLibrary> models;
  TreeInstance tree;
  std::string text;  // the tree as a file holds it
};

Input MakeInput(TreeInstance tree)
{
  tinyxml2::XMLDocument doc;
  SaveFile(tree, doc);
  // Braced initialisers run left to right, so the library pointer is copied before the tree is
  // moved from.
  return {tree.models_library, std::move(tree), PrintXML(doc, true)};
}

void BarePrint(benchmark::State& state, const Input& input)
{
  tinyxml2::XMLDocument doc;
  // Parsed once outside the loop, so that only printing is timed.
  doc.Parse(input.text.c_str());
  for(auto _ : state)
  {
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    benchmark::DoNotOptimize(printer.CStr());
  }
}

void BareParse(benchmark::State& state, const Input& input)
{
  for(auto _ : state)
  {
    tinyxml2::XMLDocument doc;
    benchmark::DoNotOptimize(doc.Parse(input.text.c_str()));
  }
}

// As a file load: parse, verify, build the tree.
void Read(benchmark::State& state, const Input& input)
{
  for(auto _ : state)
  {
    // These arguments equal tinyxml2's defaults, so the parsing here matches BareParse and the
    // ratio shows the cost of verifying and building.
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    doc.Parse(input.text.c_str());
    const auto* root = doc.RootElement();
    if(!VerifyXML(root, input.models))
    {
      // SkipWithError only marks the run as failed; the loop has to be left by hand.
      state.SkipWithError("the verifier refused the tree");
      return;
    }
    auto tree = ParseBehaviorTree(input.models, root->FirstChildElement("BehaviorTree"));
    if(!tree)
    {
      state.SkipWithError(tree.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(tree->nodes.data());
  }
}

// Building the document is timed along with printing it, whereas BarePrint starts from a finished
// document.
template <bool custom>
void Write(benchmark::State& state, const Input& input)
{
  for(auto _ : state)
  {
    tinyxml2::XMLDocument doc;
    SaveFile(input.tree, doc);
    benchmark::DoNotOptimize(PrintXML(doc, custom));
  }
}

// Takes a mutable input because updateHash changes the tree, hence std::ref in main.
void UpdateHash(benchmark::State& state, Input& input)
{
  for(auto _ : state)
  {
    benchmark::DoNotOptimize(input.tree.updateHash());
  }
}
}  // namespace

int main(int argc, char** argv)
{
  const auto models = Models();
  // The registered benchmarks keep references into this map: its elements never move on insertion,
  // and it must outlive the run.
  std::map<std::string, Input> inputs;
  inputs.emplace("1000", MakeInput(MakeTree(models, 1000, 4)));
  inputs.emplace("10000", MakeInput(MakeTree(models, 10000, 4)));
  // 89 decorators above one action; the nesting has to stay within tinyxml2's element depth limit
  // for the text to parse.
  inputs.emplace("chain90", MakeInput(MakeTree(models, 90, 1)));
  for(auto& [shape, input] : inputs)
  {
    benchmark::RegisterBenchmark(("BareParse/" + shape).c_str(), BareParse, std::cref(input));
    benchmark::RegisterBenchmark(("Read/" + shape).c_str(), Read, std::cref(input));
    benchmark::RegisterBenchmark(("BarePrint/" + shape).c_str(), BarePrint, std::cref(input));
    benchmark::RegisterBenchmark(("Write/" + shape).c_str(), Write<false>, std::cref(input));
    benchmark::RegisterBenchmark(("WriteIndented/" + shape).c_str(), Write<true>, std::cref(input));
    benchmark::RegisterBenchmark(("UpdateHash/" + shape).c_str(), UpdateHash, std::ref(input));
  }
  // The names looked up here must match the registered ones exactly.
  return RunBenchmarks(argc, argv, [&](const TimesReporter& reporter) {
    for(const auto& [shape, input] : inputs)
    {
      reporter.printRatio(shape + ": Read / BareParse", "Read/" + shape, "BareParse/" + shape, "target <= 3");
      reporter.printRatio(shape + ": Write / BarePrint", "Write/" + shape, "BarePrint/" + shape, "target <= 3");
      reporter.printRatio(shape + ": WriteIndented / BarePrint", "WriteIndented/" + shape, "BarePrint/" + shape,
                          "target <= 3");
    }
    // Ten times the nodes should take about ten times as long; 12 leaves some slack, while
    // quadratic growth would show near 100.
    for(const std::string operation : {"BareParse", "Read", "BarePrint", "Write", "WriteIndented", "UpdateHash"})
    {
      reporter.printRatio(operation + ": 10000 / 1000", operation + "/10000", operation + "/1000", "target <= 12");
    }
  });
}
