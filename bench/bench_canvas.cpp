// Canvas scene benchmarks: building a scene of node items with connections and
// rendering it once at fit zoom, with a label widget in every node or with a
// painted label, and the cost of one frame when only a few items change. Each
// prints the ratio of its 5,000-item to its 1,000-item time, and the painted
// scene its time against the scene of widgets.
//
// Then a tab of a generated tree with the program's theme and sheets, against
// the floor of the same tree drawn with plain rect, text and line items:
// opening and first paint (time and peak memory), zoom to fit against a
// repaint of the items alone, the undo of a port edit, and one step of a
// dragged node before and after an undo.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QWindow>

#include "bench_support.h"
#include "bt_graphics/BtConnectionItem.h"
#include "bt_graphics/BtGraphicsScene.h"
#include "bt_graphics/BtGraphicsView.h"
#include "bt_graphics/BtNodeItem.h"
#include "bt_graphics/BtSceneBatchGuard.h"
#include "graph_model_bench.h"

using namespace BtGraphics;

namespace {

constexpr int Columns = 100;

// A label painted by the node item.
class LabelContent : public BtNodeContent
{
public:
  explicit LabelContent(QString text) : _text(std::move(text)) {}
  QSize contentSize() const override { return {60, 16}; }
  void paintContent(QPainter* painter, double) const override
  {
    painter->drawText(QRect(QPoint(), contentSize()), Qt::AlignCenter, _text);
  }
  bool pressContent(QPointF, Qt::KeyboardModifiers) override { return false; }
  void doubleClickContent(QPointF) override {}
  bool keyPressContent(QKeyEvent*) override { return false; }
  QString toolTipAt(QPointF) const override { return {}; }

private:
  QString _text;
};

// A grid of nodes, each with a label as embedded widget and joined to the node
// above it (the first row: to its left neighbour), so every node has a parent
// except the first.
struct Canvas
{
  explicit Canvas(int count, bool painted = false)
  {
    BtSceneBatchGuard guard(&scene);
    for(int i = 0; i < count; ++i)
    {
      auto* node = new BtNodeItem(static_cast<NodeId>(i));
      node->setStyle(defaultNodeStyle());
      node->setHasInputPort(i > 0);
      node->setHasOutputPort(true);
      if(painted)
      {
        contents.push_back(std::make_unique<LabelContent>(QString("Node %1").arg(i)));
        node->setContent(contents.back().get());
      }
      else
      {
        node->setEmbeddedWidget(new QLabel(QString("Node %1").arg(i)));
      }
      node->setPos((i % Columns) * 160.0, (i / Columns) * 120.0);
      scene.addItem(node);
      nodes.push_back(node);
    }
    for(int i = 1; i < count; ++i)
    {
      const int parent = i >= Columns ? i - Columns : i - 1;
      auto* connection = new BtConnectionItem({static_cast<NodeId>(parent), static_cast<NodeId>(i)}, nodes[parent],
                                              nodes[i]);
      connection->setStyle(defaultConnectionStyle());
      scene.addItem(connection);
      nodes[parent]->addConnection(connection);
      nodes[i]->addConnection(connection);
    }
  }

  std::vector<std::unique_ptr<LabelContent>> contents;  // outlive the scene's items
  BtGraphicsScene scene;
  std::vector<BtNodeItem*> nodes;
};

void renderAtFitZoom(QGraphicsScene& scene)
{
  QImage image(1600, 900, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  scene.render(&painter, QRectF(image.rect()), scene.itemsBoundingRect(), Qt::KeepAspectRatio);
}

void BM_BuildAndRenderScene(benchmark::State& state, bool painted)
{
  const auto count = static_cast<int>(state.range(0));
  for(auto _ : state)
  {
    auto canvas = std::make_unique<Canvas>(count, painted);
    renderAtFitZoom(canvas->scene);
    state.PauseTiming();
    canvas.reset();
    state.ResumeTiming();
  }
  state.counters["items"] = 2.0 * count - 1;
}
BENCHMARK_CAPTURE(BM_BuildAndRenderScene, widgets, false)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuildAndRenderScene, painted, true)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// One frame of a view at fit zoom in which three neighbouring nodes change
// their status border: only their region is repainted.
// Shows the view and waits until it is on screen; false when it never is.
bool showView(QGraphicsView& view)
{
  view.resize(1600, 900);
  view.show();
  for(int i = 0; i < 500 && !view.windowHandle()->isExposed(); ++i)
  {
    QApplication::processEvents();
    QThread::msleep(10);
  }
  QApplication::processEvents();
  return view.windowHandle()->isExposed();
}

void BM_FewItemsChangedFrame(benchmark::State& state)
{
  Canvas canvas(static_cast<int>(state.range(0)));
  BtGraphicsView view(&canvas.scene);
  if(!showView(view))
  {
    state.SkipWithError("the view was not shown");
    return;
  }
  view.fitInView(canvas.scene.itemsBoundingRect(), Qt::KeepAspectRatio);
  QApplication::processEvents();

  bool on = false;
  for(auto _ : state)
  {
    on = !on;
    for(int i = 0; i < 3; ++i)
    {
      if(on)
      {
        canvas.nodes[i]->setStatusBorderColor(Qt::green, 3);
      }
      else
      {
        canvas.nodes[i]->clearStatusBorder();
      }
    }
    // the scene collects the changes, the view repaints their region
    QApplication::processEvents();
    QApplication::processEvents();
  }
}
BENCHMARK(BM_FewItemsChangedFrame)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

constexpr int TreeNodes = 5000;
constexpr int UndoNodes = 2000;
constexpr int FanOut = 4;

// Where the tab put each node of the generated tree, and its parent's index.
struct FloorNode
{
  QRectF rect;
  QString name;
  int parent = -1;
};

std::vector<FloorNode> TreeShape(int count)
{
  BenchTab tab(count, FanOut);
  tab.load();
  std::vector<FloorNode> shape(static_cast<size_t>(count));
  for(auto nodeId : tab.model.allNodeIds())
  {
    const auto* info = tab.model.getNodeInfo(nodeId);
    const std::string& name = info->instance->instance_name;
    if(name.rfind("node_", 0) != 0)
    {
      continue;  // the tab's own Root
    }
    const int i = std::stoi(name.substr(5));
    shape[static_cast<size_t>(i)] = {QRectF(tab.model.nodePosition(nodeId), tab.model.nodeSize(nodeId)),
                                     QString::fromStdString(name), i == 0 ? -1 : (i - 1) / FanOut};
  }
  return shape;
}

const std::vector<FloorNode>& Shape()
{
  static const std::vector<FloorNode> shape = TreeShape(TreeNodes);
  return shape;
}

// The least a scene of that tree can cost: per node one plain rectangle, its
// name and the line to its parent.
struct FloorScene
{
  explicit FloorScene(const std::vector<FloorNode>& shape)
  {
    for(const FloorNode& node : shape)
    {
      auto* rect = scene.addRect(node.rect, QPen(Qt::white), QBrush(Qt::darkGray));
      auto* text = new QGraphicsSimpleTextItem(node.name, rect);
      text->setPos(node.rect.topLeft() + QPointF(6, 6));
      if(node.parent >= 0)
      {
        const QRectF& up = shape[static_cast<size_t>(node.parent)].rect;
        scene.addLine(QLineF(QPointF(up.center().x(), up.bottom()), QPointF(node.rect.center().x(), node.rect.top())),
                      QPen(Qt::white));
      }
    }
  }

  QGraphicsScene scene;
};

// What a view fitted to its scene shows first.
void firstPaint(QGraphicsView& view)
{
  view.fitInView(view.scene()->itemsBoundingRect(), Qt::KeepAspectRatio);
  benchmark::DoNotOptimize(view.viewport()->grab());
}

// "peak_MiB": how far the heap in use rose, after loading and after painting.
void BM_OpenAndPaint_Floor(benchmark::State& state)
{
  const auto& shape = Shape();
  double peak = 0;
  for(auto _ : state)
  {
    HeapGrowth growth;
    {
      FloorScene floor(shape);
      QGraphicsView view(&floor.scene);
      view.resize(1600, 900);
      growth.sample();
      firstPaint(view);
      growth.sample();
    }
    peak = std::max(peak, growth.mib());
  }
  state.counters["peak_MiB"] = peak;
}
BENCHMARK(BM_OpenAndPaint_Floor)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OpenAndPaint_Tab(benchmark::State& state)
{
  double peak = 0;
  for(auto _ : state)
  {
    HeapGrowth growth;
    {
      BenchTab tab(TreeNodes, FanOut);
      tab.load();
      BtGraphicsView view(&tab.scene);
      view.resize(1600, 900);
      growth.sample();
      firstPaint(view);
      growth.sample();
      state.PauseTiming();
    }
    peak = std::max(peak, growth.mib());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  state.counters["peak_MiB"] = peak;
}
BENCHMARK(BM_OpenAndPaint_Tab)->Unit(benchmark::kMillisecond)->Iterations(5);

// A loaded tab in a view on screen.
struct ShownTab
{
  explicit ShownTab(int count) : tab(count, FanOut), view(&tab.scene), count(count)
  {
    tab.load();
    shown = showView(view);
  }

  // The first leaf: a node with a parent and no children.
  BtNodeItem* leaf() const
  {
    const int first = (count - 1 + FanOut - 1) / FanOut;
    return tab.model.getNodeInfo(tab.named("node_" + std::to_string(first)))->item;
  }

  // One port edit, as the node widget writes it, and its undo.
  void editPort(const std::string& value)
  {
    const auto nodeId = tab.named("node_1");
    tab.model.getNodeInfo(nodeId)->instance->port_values.at(0) = value;
    tab.model.onNodeInstanceUpdated(nodeId);
    QApplication::processEvents();
  }

  BenchTab tab;
  BtGraphicsView view;
  int count;
  bool shown = false;
};

void settle()
{
  // the scene collects the changes, the view repaints their region
  QApplication::processEvents();
  QApplication::processEvents();
}

// The whole view at fit zoom: repainted by a plain view of the same scene
// (no background grid), and zoomed to fit from scale 1 by the canvas view.
void BM_FitRepaint(benchmark::State& state, bool zoom)
{
  ShownTab shown(TreeNodes);
  QGraphicsView plain(&shown.tab.scene);
  plain.setRenderHint(QPainter::Antialiasing);
  plain.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  plain.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  if(!shown.shown || !showView(plain))
  {
    state.SkipWithError("the view was not shown");
    return;
  }
  BtGraphicsView& view = shown.view;
  const QRectF all = shown.tab.scene.itemsBoundingRect();
  view.fitInView(all, Qt::KeepAspectRatio);
  view.viewport()->repaint();
  plain.fitInView(all, Qt::KeepAspectRatio);
  for(auto _ : state)
  {
    if(zoom)
    {
      state.PauseTiming();
      view.setupScale(1.0);
      view.centerOn(shown.leaf());
      view.viewport()->repaint();
      state.ResumeTiming();
      view.fitInView(all, Qt::KeepAspectRatio);
      view.viewport()->repaint();
    }
    else
    {
      plain.viewport()->repaint();
    }
  }
}
BENCHMARK_CAPTURE(BM_FitRepaint, repaint, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FitRepaint, zoom, true)->Unit(benchmark::kMillisecond);

// Undo of one port edit, graph and view, with the whole tree in sight.
void BM_UndoPortEdit(benchmark::State& state)
{
  ShownTab shown(UndoNodes);
  if(!shown.shown)
  {
    state.SkipWithError("the view was not shown");
    return;
  }
  shown.view.fitInView(shown.tab.scene.itemsBoundingRect(), Qt::KeepAspectRatio);
  settle();
  int edits = 0;
  for(auto _ : state)
  {
    state.PauseTiming();
    shown.editPort("{edit_" + std::to_string(++edits) + "}");
    settle();
    state.ResumeTiming();
    shown.tab.model.undoStack().undo();
    settle();
  }
}
BENCHMARK(BM_UndoPortEdit)->Unit(benchmark::kMillisecond);

// One pointer step of a leaf dragged in a view at scale 1, in a tab that
// has run no undo or one.
void BM_DragStep(benchmark::State& state, bool afterUndo)
{
  ShownTab shown(TreeNodes);
  if(!shown.shown)
  {
    state.SkipWithError("the view was not shown");
    return;
  }
  if(afterUndo)
  {
    shown.editPort("{edited}");
    shown.tab.model.undoStack().undo();
  }
  BtGraphicsView& view = shown.view;
  BtNodeItem* leaf = shown.leaf();
  view.setupScale(1.0);
  view.centerOn(leaf);
  settle();
  // the header's middle: no control of the content takes the press there
  QPointF at = view.mapFromScene(leaf->mapToScene(QPointF(leaf->geometry().size().width() / 2.0, 12)));
  QWidget* viewport = view.viewport();
  const auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
  };
  send(QEvent::MouseButtonPress, Qt::LeftButton);
  double step = 4;
  for(auto _ : state)
  {
    at += QPointF(step, 0);
    step = -step;
    send(QEvent::MouseMove, Qt::LeftButton);
    settle();
  }
  send(QEvent::MouseButtonRelease, Qt::NoButton);
  if(shown.tab.scene.mouseGrabberItem())
  {
    state.SkipWithError("the drag did not end");
  }
}
BENCHMARK_CAPTURE(BM_DragStep, fresh, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DragStep, afterUndo, true)->Unit(benchmark::kMillisecond);

// What each ratio is judged by.
const std::map<std::string, std::string> RatioTargets = {
    {"BM_BuildAndRenderScene/widgets", "linear growth is 5.0; target <= 6.0"},
    {"BM_BuildAndRenderScene/painted", "linear growth is 5.0; target <= 6.0"},
    {"BM_FewItemsChangedFrame", "a frame that does not depend on the item count is 1.0"},
};
}  // namespace

int main(int argc, char** argv)
{
  PreferOffscreenPlatform();
  QApplication app(argc, argv);
  ApplyTheme();
  return RunBenchmarks(argc, argv, [](const TimesReporter& reporter) {
    for(const auto& [name, target] : RatioTargets)
    {
      reporter.printRatio(name + ": 5000/1000", name + "/5000", name + "/1000", target);
    }
    reporter.printRatio("BM_BuildAndRenderScene painted/widgets at 5000", "BM_BuildAndRenderScene/painted/5000",
                        "BM_BuildAndRenderScene/widgets/5000", "what a painted node saves over a widget in it");
    reporter.printRatio("Open and first paint at 5000, tab/floor", "BM_OpenAndPaint_Tab/iterations:5",
                        "BM_OpenAndPaint_Floor/iterations:5", "target <= 2.0");
    reporter.printCounterRatio("Peak memory at 5000, tab/floor", "peak_MiB", "BM_OpenAndPaint_Tab/iterations:5",
                               "BM_OpenAndPaint_Floor/iterations:5", "target <= 2.0");
    reporter.printRatio("Zoom to fit / full repaint without the grid at 5000", "BM_FitRepaint/zoom",
                        "BM_FitRepaint/repaint", "target <= 1.3");
    reporter.printRatio("Drag step at 5000, after an undo / before", "BM_DragStep/afterUndo", "BM_DragStep/fresh",
                        "target <= 1.2; each step <= 16 ms");
  });
}
