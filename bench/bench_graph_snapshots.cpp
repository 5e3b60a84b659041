// Snapshots of a tab's graph: taking one, restoring one (undo and redo) and
// deleting half of a tree with its children, for 1,000 and 3,000 nodes. The
// ratios the targets judge are printed after the table.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <QApplication>

#include <bt_graphics/BtGraphicsScene.h>

#include "behaviortreegraphmodel.h"
#include "bench_support.h"
#include "project_data.h"
#include "view_context.h"
#include "widgets/graphic_node_widget.h"

namespace {

using virelle::NodeInstance;
using virelle::NodeModel;

class EditorContext : public ViewContext
{
public:
  const ModeFlags& modeFlags() const override { return _flags; }
  void updateNodeStyle(const TreeID&, BtGraphics::NodeId, BtGraphics::BtNodeStyle&) override {}

private:
  ModeFlags _flags = ModeFlags(CopyPaste | UndoRedo | DropNode | ContextMenuNode | ModifyTreeId);
};

NodeModel::Ptr makeModel(const std::string& name, BT::NodeType type)
{
  auto model = std::make_shared<NodeModel>();
  model->name = name;
  model->type = type;
  model->num_children = type == BT::NodeType::ACTION ? virelle::Range{0, 0} : virelle::Range{1, 2};
  if (type == BT::NodeType::ACTION) {
    model->ports.push_back({"goal", BT::PortDirection::INPUT, "", "int", ""});
  }
  return model;
}

// A binary tree of `count` nodes in preorder: the first child of the top
// node holds about half of them.
virelle::TreeInstance::Ptr makeTree(ProjectData& data, int count)
{
  auto& library = *data.model_library();
  library["Sequence"] = makeModel("Sequence", BT::NodeType::CONTROL);
  library["MoveTo"] = makeModel("MoveTo", BT::NodeType::ACTION);
  auto tree = std::make_shared<virelle::TreeInstance>();
  tree->tree_name = "Main";
  tree->models_library = data.model_library();
  std::vector<NodeInstance::Ptr> byNumber(count);
  for (int i = count - 1; i >= 0; --i) {
    const int first = 2 * i + 1;
    auto node = std::make_shared<NodeInstance>(library.at(first < count ? "Sequence" : "MoveTo"));
    node->instance_name = "node_" + std::to_string(i);
    for (int child = first; child < first + 2 && child < count; ++child) {
      byNumber[child]->parent = {node->uid, node};
      node->children.push_back({byNumber[child]->uid, byNumber[child]});
    }
    byNumber[i] = node;
  }
  std::vector<int> pending{0};
  while (!pending.empty()) {
    const int i = pending.back();
    pending.pop_back();
    tree->nodes.push_back(byNumber[i]);
    for (int child = std::min(2 * i + 2, count - 1); child > 2 * i; --child) {
      pending.push_back(child);
    }
  }
  tree->updateHash();
  return tree;
}

struct Tab
{
  explicit Tab(int count)
  {
    data.insertTree(id, makeTree(data, count));
    model.setScene(&scene);
    load();
  }

  void load()
  {
    // pending write-backs and deletions of the last run go first
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    model.setTreeSyncEnabled(false);
    model.setUndoStackEnabled(false);
    scene.clearScene();
    model.clearModel();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    model.initializeTree(id);
    model.setTreeSyncEnabled(true);
    model.setUndoStackEnabled(true);
  }

  BehaviorTreeInstanceGraphModel::NodeId named(const std::string& name) const
  {
    for (auto nodeId : model.allNodeIds()) {
      if (model.getNodeInfo(nodeId)->instance->instance_name == name) {
        return nodeId;
      }
    }
    return BtGraphics::InvalidNodeId;
  }

  ProjectData data;
  EditorContext context;
  BtGraphics::BtGraphicsScene scene;
  BehaviorTreeInstanceGraphModel model{&data, &context};
  TreeID id{"/bench/main.xml", "Main"};
};

void BM_SaveCurrentState(benchmark::State& state)
{
  Tab tab(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(tab.model.saveCurrentState());
  }
}
BENCHMARK(BM_SaveCurrentState)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

// Undo and redo of one step that moved a node and edited the port of
// another: every node is matched, one is rebuilt, all connections re-made.
void BM_LoadState(benchmark::State& state)
{
  Tab tab(static_cast<int>(state.range(0)));
  const auto before = std::make_shared<QJsonDocument>(tab.model.saveCurrentState());
  const auto moved = tab.named("node_1");
  tab.model.setNodePosition(moved, tab.model.nodePosition(moved) + QPointF(40, 0));
  const auto edited = tab.named("node_" + std::to_string(state.range(0) - 1));
  NodeWidget* widget = tab.model.getNodeInfo(edited)->widget;
  QJsonObject saved = widget->saveState();
  saved["_ports"] = QJsonObject{{"goal", "42"}};
  widget->loadState(saved);
  const auto after = std::make_shared<QJsonDocument>(tab.model.saveCurrentState());
  bool undo = true;
  for (auto _ : state) {
    tab.model.loadState(undo ? before : after);
    undo = !undo;
    state.PauseTiming();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadState)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_DeleteHalfWithChildren(benchmark::State& state)
{
  Tab tab(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    tab.load();
    const auto half = tab.named("node_1");
    state.ResumeTiming();
    tab.model.deleteNodeAndChildren(half);
  }
}
BENCHMARK(BM_DeleteHalfWithChildren)->Arg(1000)->Arg(3000)->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* name : {"BM_SaveCurrentState", "BM_LoadState", "BM_DeleteHalfWithChildren"}) {
    const std::string base = name;
    const std::string suffix = base == "BM_DeleteHalfWithChildren" ? "/iterations:4" : "";
    reporter.printRatio(base + " 3000/1000", base + "/3000" + suffix, base + "/1000" + suffix,
                        "linear is 3.0; target <= 3.6");
  }
  benchmark::Shutdown();
  return 0;
}
