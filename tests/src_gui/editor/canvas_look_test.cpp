/*
 * Draws canvas nodes into images and compares them with some tolerance, either with stored
 * pictures or with the same node's opened editor. Each test opens a file in the editor and runs
 * the pending events before it draws, so that the layout has settled. renderNode isolates one node
 * of the scene, looksLike judges two images, and compareNodes applies both to the current tab,
 * pairing nodes with picture files by number.
 */
#include <algorithm>
#include <cstdlib>
#include <string>

#include <QDir>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QImage>
#include <QSettings>
#include <QPainter>

#include <bt_graphics/BtNodeItem.h>

#include "../saved_styles.h"
#include "editor_files_fixture.h"
#include "widgets/graphic_node_widget.h"
#include "widgets/node_face.h"
#include "widgets/drop_graphics_scene.h"

namespace {

// Nodes as the Editor shows them, each compared with a picture of the same
// node kept under tests/data/canvas_look. With VIRELLE_WRITE_LOOK set the
// pictures are written instead of compared.
class CanvasLook : public EditorFilesFixture
{
protected:
  // The program's own theme (dark) and style sheets.
  CanvasLook() { views.updateStyle(true); }

  // VIRELLE_TEST_DATA has to be set for these tests, as there is no default folder here.
  static QString lookFolder() { return qEnvironmentVariable("VIRELLE_TEST_DATA") + "/canvas_look/"; }

  // A node alone, over the canvas background, at scale 1.
  static QImage renderNode(QGraphicsScene& scene, BtGraphics::BtNodeItem* node)
  {
    // Children are hidden along with their parent, so switching the top-level items is enough. The
    // node itself must be a top-level item, or its parent would be hidden with the rest.
    const auto topLevel = [&] {
      QList<QGraphicsItem*> items;
      for (QGraphicsItem* item : scene.items()) {
        if (!item->parentItem()) {
          items << item;
        }
      }
      return items;
    }();
    for (QGraphicsItem* item : topLevel) {
      item->setVisible(item == node);
    }
    // Grown outwards to whole pixels, so that source and image have the same size and nothing is
    // scaled: a span from 10.4 to 50.2 becomes 10 to 51, 41 pixels wide.
    const QRectF source = node->sceneBoundingRect().toAlignedRect();
    QImage image(source.size().toSize(), QImage::Format_RGB32);
    image.fill(scene.backgroundBrush().color());
    {
      // The inner block ends the painter before the image is returned.
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setRenderHint(QPainter::TextAntialiasing);
      scene.render(&painter, QRectF(image.rect()), source);
    }
    for (QGraphicsItem* item : topLevel) {
      item->setVisible(true);
    }
    return image;
  }

  // Node pictures may differ where edges and glyphs are smoothed: a pixel
  // counts as differing only when no pixel of the reference next to its place
  // comes within a faint shade of it.
  static ::testing::AssertionResult looksLike(const QImage& actual, const QImage& expected)
  {
    // A missing file loads as a null image, which counts as a failure and not as a match.
    if (expected.isNull()) {
      return ::testing::AssertionFailure() << "no reference picture";
    }
    const QSize diff = actual.size() - expected.size();
    if (std::abs(diff.width()) > kSizeSlack || std::abs(diff.height()) > kSizeSlack) {
      return ::testing::AssertionFailure() << "size " << actual.width() << "x" << actual.height() << ", expected "
                                           << expected.width() << "x" << expected.height();
    }
    const QImage a = actual.convertToFormat(QImage::Format_RGB32);
    const QImage e = expected.convertToFormat(QImage::Format_RGB32);
    // The sizes may differ by a pixel, so only the area common to both is compared. This also
    // keeps the pixel reads in range.
    const int width = std::min(a.width(), e.width());
    const int height = std::min(a.height(), e.height());
    // The channel that differs most decides: (0,200,0) and (50,140,0) differ by 60 and are close,
    // while a difference of 65 in one channel is too much.
    const auto close = [](QRgb p, QRgb q) {
      return std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                       std::abs(qBlue(p) - qBlue(q))}) <= kShade;
    };
    int differing = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        bool matched = false;
        for (int dy = -1; dy <= 1 && !matched; ++dy) {
          for (int dx = -1; dx <= 1 && !matched; ++dx) {
            // At the border the neighbour is clamped to the image, so a corner pixel looks at
            // fewer distinct places.
            const int ex = std::clamp(x + dx, 0, width - 1);
            const int ey = std::clamp(y + dy, 0, height - 1);
            matched = close(a.pixel(x, y), e.pixel(ex, ey));
          }
        }
        differing += matched ? 0 : 1;
      }
    }
    const double share = static_cast<double>(differing) / (width * height);
    // In a picture of 200 by 100 pixels up to 200 may differ.
    if (share > kDifferingShare) {
      return ::testing::AssertionFailure() << share * 100 << " % of the pixels differ";
    }
    return ::testing::AssertionSuccess();
  }

  // Every node of the current tab, each compared with (or written as) its picture.
  void compareNodes(const QString& prefix)
  {
    BehaviorTreeInstanceGraphModel* graph = currentGraph();
    ASSERT_NE(graph, nullptr);
    QGraphicsScene& scene = *views.currentGraphicsWidget()->scene();
    // Canvas numbers follow the order in which the nodes were made.
    std::vector<BtGraphics::NodeId> order = graph->thisTreeNodeIds();
    std::sort(order.begin(), order.end());
    const bool write = qEnvironmentVariableIsSet("VIRELLE_WRITE_LOOK");
    int index = 0;
    for (const BtGraphics::NodeId id : order) {
      const QImage image = renderNode(scene, graph->getNodeInfo(id)->item);
      // The number has two digits and counts up with each node: patrol_00.png, patrol_01.png. A
      // node added or removed in the middle of an example shifts the numbers of those after it,
      // and their pictures no longer fit.
      const QString file = lookFolder() + QString("%1_%2.png").arg(prefix).arg(index++, 2, 10, QChar('0'));
      if (write) {
        EXPECT_TRUE(image.save(file)) << file.toStdString();
      } else {
        EXPECT_TRUE(looksLike(image, QImage(file))) << file.toStdString();
      }
    }
  }

  SavedStyles savedStyles;
  static constexpr int kSizeSlack = 1;
  static constexpr int kShade = 64;
  static constexpr double kDifferingShare = 0.01;
};

// The painted node and its editor widget under each layout setting: the
// editor opens over the node without moving anything.
TEST_F(CanvasLook, APaintedNodeLooksLikeItsEditorUnderEveryLayoutSetting)
{
  ASSERT_TRUE(editor->openFile(lookFolder() + "states.xml"));
  BehaviorTreeInstanceGraphModel* graph = currentGraph();
  ASSERT_NE(graph, nullptr);
  const struct
  {
    const char* key;
    QVariant value;
  } settings[] = {
      {"Settings::multirow_ports", false},  // the defaults
      {"Settings::multirow_ports", true},
      {"Settings::ports_show", false},
      {"Settings::prepost_show", false},
  };
  for (const auto& setting : settings) {
    SCOPED_TRACE(std::string(setting.key) + " " + setting.value.toString().toStdString());
    // Stored before the signal is sent, because the signal carries no value and whatever reacts to
    // it must find the new setting in place.
    QSettings().setValue(setting.key, setting.value);
    emit graph->styleUpdated();
    QCoreApplication::processEvents();
    for (const char* name : {"guarded", "bad values", "plain output", "expanded"}) {
      SCOPED_TRACE(name);
      NodeFace* face = NodeFace::of(graph->getNodeInfo(nodeNamed(*graph, name))->face);
      QImage painted(face->contentSize(), QImage::Format_RGB32);
      // Both images start out black, so places that neither side draws on are equal.
      painted.fill(Qt::black);
      {
        QPainter painter(&painted);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        face->paintContent(&painter, 1.0);
      }
      NodeWidget* widget = face->openEditor();
      ASSERT_NE(widget, nullptr);
      // Lets the new widget finish its layout before its size is read.
      QCoreApplication::processEvents();
      QImage edited(widget->size(), QImage::Format_RGB32);
      edited.fill(Qt::black);
      // DrawChildren alone leaves out the widget's window background, so the black fill stays
      // where no child draws.
      widget->render(&edited, QPoint(), QRegion(), QWidget::DrawChildren);
      // Closed before the check, so the next node starts without an open editor.
      face->closeEditor();
      EXPECT_TRUE(looksLike(painted, edited));
    }
    // Removing the key brings back the default, so each row of the table is tested by itself.
    QSettings().remove(setting.key);
  }
  // The last setting was removed after the last signal, so the graph has to be told once more.
  emit graph->styleUpdated();
}

TEST_F(CanvasLook, ExampleTreesLookAsBefore)
{
  const QString examples = qEnvironmentVariable("VIRELLE_TEST_DATA") + "/../../examples/";
  for (const char* name : {"patrol", "pick_and_place"}) {
    // With the variable at tests/data, the two steps up lead to the examples folder beside tests;
    // cleanPath removes the dots from the path.
    ASSERT_TRUE(editor->openFile(QDir::cleanPath(examples + name + ".xml"))) << name;
    QCoreApplication::processEvents();
    compareNodes(name);
  }
}

TEST_F(CanvasLook, EveryNodeStateLooksAsBefore)
{
  ASSERT_TRUE(editor->openFile(lookFolder() + "states.xml"));
  BehaviorTreeInstanceGraphModel* graph = currentGraph();
  ASSERT_NE(graph, nullptr);
  QCoreApplication::processEvents();
  // Asks the graph again on each call, so no item pointer is kept across the expansion below.
  const auto item = [&](const char* name) { return graph->getNodeInfo(nodeNamed(*graph, name))->item; };
  graph->onNodeExpanded(nodeNamed(*graph, "expanded"));
  QCoreApplication::processEvents();
  item("selected")->setSelected(true);
  item("searched")->setSearchMatched(true);
  item("running")->setStatusBorderColor(QColor(0, 200, 0), 3);
  // The style is copied and set back with one field changed, so the rest of the node's look stays
  // the same.
  BtGraphics::BtNodeStyle dashed = item("dashed")->style();
  dashed.DashedBoundaryColor = QColor(230, 120, 0);
  item("dashed")->setStyle(dashed);
  graph->setNodeDecoration(nodeNamed(*graph, "decorated"), ":/resources/icons_svg/asterisk.svg", "decorated");
  graph->onHighlightPortsRequested("{a}");
  // Handling one event can queue another, so several rounds run before the pictures are taken.
  for (int turn = 0; turn < 3; ++turn) {
    QCoreApplication::processEvents();
  }
  compareNodes("states");
}

}  // namespace
