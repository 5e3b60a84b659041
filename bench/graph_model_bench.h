#pragma once

// What the benchmarks of a tab's graph model share: the Editor's mode flags,
// generated stored trees and a tab that loads them.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QFile>

#include <bt_graphics/BtGraphicsScene.h>

#include "behaviortreegraphmodel.h"
#include "headless_prompts.h"
#include "project_data.h"
#include "utils/stylesheet.h"
#include "view_context.h"
#include "widgets/graphic_node_widget.h"
#include "widgets/node_face.h"

class EditorContext : public ViewContext
{
public:
  const ModeFlags& modeFlags() const override { return _flags; }
  void updateNodeStyle(const TreeID&, BtGraphics::NodeId, BtGraphics::BtNodeStyle&) override {}
  DocumentPrompts& prompts() override { return _prompts; }

private:
  HeadlessPrompts _prompts;
  ModeFlags _flags = ModeFlags(CopyPaste | UndoRedo | DropNode | ContextMenuNode | ModifyTreeId);
};

// A stored tree of `count` nodes in preorder, numbered breadth first: node i
// holds the nodes fanOut*i+1 .. fanOut*i+fanOut. Inner nodes are Sequences
// (Inverters when fanOut is 1), leaves MoveTo actions. Every model has one
// port, so that every node widget costs about the same and trees of one size
// compare by their shape alone.
inline virelle::TreeInstance::Ptr MakeBenchTree(ProjectData& data, int count, int fanOut)
{
  using virelle::NodeInstance;
  auto& library = *data.model_library();
  for (const auto& [name, type] : {std::pair{"Sequence", BT::NodeType::CONTROL},
                                   std::pair{"Inverter", BT::NodeType::DECORATOR},
                                   std::pair{"MoveTo", BT::NodeType::ACTION}}) {
    auto model = std::make_shared<virelle::NodeModel>();
    model->name = name;
    model->type = type;
    model->num_children = type == BT::NodeType::ACTION ? virelle::Range{0, 0} : virelle::Range{1, fanOut};
    model->ports.push_back({"goal", BT::PortDirection::INPUT, "", "int", ""});
    library[name] = model;
  }
  const std::string inner = fanOut == 1 ? "Inverter" : "Sequence";

  auto tree = std::make_shared<virelle::TreeInstance>();
  tree->tree_name = "Main";
  tree->models_library = data.model_library();
  std::vector<NodeInstance::Ptr> byNumber(count);
  for (int i = count - 1; i >= 0; --i) {
    const int first = fanOut * i + 1;
    auto node = std::make_shared<NodeInstance>(library.at(first < count ? inner : "MoveTo"));
    node->instance_name = "node_" + std::to_string(i);
    for (int child = first; child < first + fanOut && child < count; ++child) {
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
    for (int child = std::min(fanOut * i + fanOut, count - 1); child > fanOut * i; --child) {
      pending.push_back(child);
    }
  }
  tree->updateHash();
  return tree;
}

// A store holding one generated tree and a tab's graph model over it.
struct BenchTab
{
  BenchTab(int count, int fanOut)
  {
    data.insertTree(id, MakeBenchTree(data, count, fanOut));
    model.setScene(&scene);
  }

  // As a tab loads its tree; what the last run left behind goes first.
  void load()
  {
    clear();
    model.setTreeSyncEnabled(false);
    model.setUndoStackEnabled(false);
    model.initializeTree(id);
    model.setTreeSyncEnabled(true);
    model.setUndoStackEnabled(true);
  }

  // Empties the scene and the graph, and deletes what they let go of.
  void clear()
  {
    QCoreApplication::processEvents();
    model.setTreeSyncEnabled(false);
    scene.clearScene();
    model.clearModel();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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

// The program's theme and style sheets, as the main window applies them.
inline void ApplyTheme()
{
  const QString json = ThemeJsonText("dark", ":/resources");
  QFile sheet(":/resources/stylesheet_light.qss");
  if (sheet.open(QIODevice::ReadOnly)) {
    qApp->setStyleSheet(ApplyPaletteToStyleSheet(QString::fromUtf8(sheet.readAll())));
  }
  TreeNodeStyle::Global().loadJSON(json);
  NodeWidget::SetThemeStylesheet("dark", json);
  NodeFace::SetThemePalette("dark", json);
  NodeFace::ReadSettings();
}
