// Canvas scene benchmarks: building a scene of node items with connections and
// rendering it once at fit zoom, with a label widget in every node or with a
// painted label, and the cost of one frame when only a few items change. Each
// prints the ratio of its 5,000-item to its 1,000-item time, and the painted
// scene its time against the scene of widgets.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QThread>
#include <QWindow>

#include "bench_support.h"
#include "bt_graphics/BtConnectionItem.h"
#include "bt_graphics/BtGraphicsScene.h"
#include "bt_graphics/BtGraphicsView.h"
#include "bt_graphics/BtNodeItem.h"
#include "bt_graphics/BtSceneBatchGuard.h"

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
  bool keyPressContent(QKeyEvent*) override { return false; }
  void doubleClickContent(QPointF) override {}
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
void BM_FewItemsChangedFrame(benchmark::State& state)
{
  Canvas canvas(static_cast<int>(state.range(0)));
  BtGraphicsView view(&canvas.scene);
  view.resize(1600, 900);
  view.show();
  for(int i = 0; i < 500 && !view.windowHandle()->isExposed(); ++i)
  {
    QApplication::processEvents();
    QThread::msleep(10);
  }
  if(!view.windowHandle()->isExposed())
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
  return RunBenchmarks(argc, argv, [](const TimesReporter& reporter) {
    for(const auto& [name, target] : RatioTargets)
    {
      reporter.printRatio(name + ": 5000/1000", name + "/5000", name + "/1000", target);
    }
    reporter.printRatio("BM_BuildAndRenderScene painted/widgets at 5000", "BM_BuildAndRenderScene/painted/5000",
                        "BM_BuildAndRenderScene/widgets/5000", "what a painted node saves over a widget in it");
  });
}
