/*
 * Renders one node item into an image and compares single pixels with the colours of its style.
 * SetUp() puts the node into the scene, paint() gives it a style and renders the region, and at()
 * turns a scene point back into a pixel. The style stays on the node, so after a change of
 * selection, status border or search match a plain render() of the same region is enough. The
 * colours are far apart, so that one pixel tells what was painted there last.
 */
#include <gtest/gtest.h>

#include "bt_graphics/BtGraphicsScene.h"
#include "bt_graphics/BtNodeItem.h"
#include "canvas_test_support.h"

using namespace BtGraphics;
using namespace CanvasTest;

namespace {

// One node without widget, 60 x 40, at the scene origin, rendered 1:1.
class NodePaintTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    node = new BtNodeItem(1);
    node->setHasInputPort(true);
    node->setHasOutputPort(true);
    node->recomputeGeometry();
    // Set after recomputeGeometry(), so that 60 x 40 stands whatever size was computed; the
    // sampled points count on it.
    node->geometry().setSize(QSize(60, 40));
    scene.addItem(node);
  }

  QImage paint(const BtNodeStyle& style)
  {
    node->setStyle(style);
    return render(scene, region);
  }

  QColor at(const QImage& image, QPointF scenePos) const { return pixelAt(image, region, scenePos); }

  static BtNodeStyle solidStyle()
  {
    BtNodeStyle style;
    style.GradientColor0 = style.GradientColor1 = style.GradientColor2 = style.GradientColor3 = QColor(10, 20, 200);
    return style;
  }

  BtGraphicsScene scene;
  BtNodeItem* node = nullptr;
  // Leaves 20 units around the body on all sides, so that ports and borders on its edges fall
  // inside the image. Scene point (10, 10) is pixel (30, 30).
  const QRect region{-20, -20, 100, 80};
};

}  // namespace

TEST_F(NodePaintTest, EqualGradientColoursFillWithOneSolidColour)
{
  const QImage image = paint(solidStyle());
  for(const QPointF p : {QPointF(10, 10), QPointF(50, 15), QPointF(20, 34)})
  {
    EXPECT_EQ(at(image, p), QColor(10, 20, 200)) << p.x() << "," << p.y();
  }
}

TEST_F(NodePaintTest, GradientRunsFromTopToBottom)
{
  BtNodeStyle style;
  style.GradientColor0 = style.GradientColor1 = QColor(250, 0, 0);
  style.GradientColor2 = style.GradientColor3 = QColor(0, 0, 250);
  const QImage image = paint(style);
  // Thresholds instead of exact colours, since the gradient may already blend 4 units from the
  // edge.
  EXPECT_GT(at(image, {15, 4}).red(), 200);
  EXPECT_GT(at(image, {15, 36}).blue(), 200);
  EXPECT_NE(at(image, {15, 20}), at(image, {15, 4}));
}

TEST_F(NodePaintTest, BorderAndPortsTakeTheirColours)
{
  BtNodeStyle style = solidStyle();
  style.NormalBoundaryColor = QColor(0, 255, 0);
  style.SelectedBoundaryColor = QColor(255, 0, 255);
  style.ConnectionPointColor = QColor(255, 255, 0);
  QImage image = paint(style);
  // The port centres lie on the boundary line, so this also shows that ports are painted over it.
  EXPECT_EQ(at(image, {30, 40}), QColor(255, 255, 0));  // Out port centre
  EXPECT_EQ(at(image, {30, 0}), QColor(255, 255, 0));   // In port centre
  EXPECT_EQ(at(image, {0, 20}), QColor(0, 255, 0));

  node->setSelected(true);
  image = render(scene, region);
  EXPECT_EQ(at(image, {0, 20}), QColor(255, 0, 255));
  // Deselected first, so that the selection colour cannot compete with the status border.
  node->setSelected(false);

  node->setStatusBorderColor(QColor(255, 128, 0), 3);
  image = render(scene, region);
  EXPECT_EQ(at(image, {1, 20}), QColor(255, 128, 0));
}

TEST_F(NodePaintTest, DashedBoundaryOnlyForAVisibleValidColour)
{
  // The dashed boundary, 2 wide, runs 3 units inside the body: count the
  // pixels of one row on it, left and right of the In port.
  const auto dashed_pixels = [&](const QImage& image, QColor colour) {
    int count = 0;
    for(int x = 5; x < 55; ++x)
    {
      // Takes x from 5 to 19 and from 40 to 54, which is 15 + 15 = 30 pixels.
      count += (x < 20 || x >= 40) && at(image, QPointF(x, 3)) == colour ? 1 : 0;
    }
    return count;
  };
  BtNodeStyle style = solidStyle();
  // The built-in dashed colour has alpha 0, so all 30 pixels show the body.
  EXPECT_EQ(dashed_pixels(paint(style), QColor(10, 20, 200)), 30);

  style.DashedBoundaryColor = QColor(255, 0, 0);
  const int dashed = dashed_pixels(paint(style), QColor(255, 0, 0));
  EXPECT_GT(dashed, 10);
  EXPECT_LT(dashed, 30);  // dashes with gaps

  // an invalid colour, from a theme without that key, must not draw black
  style.DashedBoundaryColor = QColor();
  EXPECT_EQ(dashed_pixels(paint(style), QColor(10, 20, 200)), 30);
}

TEST_F(NodePaintTest, SearchMatchMarksTheTopLeftCorner)
{
  BtNodeStyle style = solidStyle();
  style.WarningColor = QColor(200, 200, 0);
  EXPECT_EQ(at(paint(style), {5, 5}), QColor(10, 20, 200));
  node->setSearchMatched(true);
  const QImage image = render(scene, region);
  EXPECT_EQ(at(image, {5, 5}), QColor(200, 200, 0));
  EXPECT_EQ(at(image, {20, 20}), QColor(10, 20, 200));
}

TEST_F(NodePaintTest, CaptionIsPaintedInTheFontColour)
{
  BtNodeStyle style = solidStyle();
  style.FontColor = QColor(255, 255, 255);
  node->setCaption("WWW");
  node->recomputeGeometry();
  const QImage image = paint(style);
  // The node sits at the origin, so its item coordinates are scene coordinates too.
  const QRectF caption = node->geometry().captionRect().translated(node->geometry().captionPosition());
  int white = 0;
  for(int x = static_cast<int>(caption.left()); x < caption.right(); ++x)
  {
    for(int y = static_cast<int>(caption.top()); y < caption.bottom(); ++y)
    {
      white += at(image, QPointF(x, y)) == QColor(255, 255, 255) ? 1 : 0;
    }
  }
  // Blended glyph edges are not pure white and do not count, hence the low minimum.
  EXPECT_GT(white, 5);
}
