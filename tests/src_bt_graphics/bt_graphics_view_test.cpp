/*
 * Exercises the view's zooming, panning, background grid and fitting on a scene with a single node
 * at the origin. Scale tests call the view directly and read the values carried by scaleChanged,
 * while wheel and mouse tests send events to the viewport. Tests that depend on painting or on a
 * laid-out window show the view first, and some grab its pixels. The view style is shared by the
 * whole process, so a test that replaces it saves the old one and puts it back before it ends.
 */
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include "bt_graphics/BtGraphicsScene.h"
#include "bt_graphics/BtGraphicsView.h"
#include "bt_graphics/BtNodeItem.h"
#include "bt_graphics/BtViewStyle.h"
#include "canvas_test_support.h"

using namespace BtGraphics;
using namespace CanvasTest;

namespace {

class ViewTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    node = addNode(scene, 1, {0, 0});
    view.resize(400, 300);
  }

  void show()
  {
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  }

  // Collects the first argument of each recorded signal, oldest first, so that a whole run of zoom
  // steps can be compared.
  std::vector<double> scales(const QSignalSpy& spy) const
  {
    std::vector<double> values;
    for(const QList<QVariant>& arguments : spy)
    {
      values.push_back(arguments.at(0).toDouble());
    }
    return values;
  }

  // Sent to the viewport because a scroll area receives its mouse input there. `button` is the one
  // that caused the event and `buttons` those held afterwards, so a move passes NoButton with the
  // left button held, and a release passes LeftButton with none held.
  void mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier)
  {
    QMouseEvent event(type, pos, view.viewport()->mapToGlobal(pos), button, buttons, modifiers);
    QApplication::sendEvent(view.viewport(), &event);
  }

  // Presses at `from`, moves to `to` in steps and releases there.
  void leftDrag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
  {
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, modifiers);
    for(int step = 1; step <= 4; ++step)
    {
      // Multiplying before dividing makes the fourth step land exactly on `to`. A drag by (60, 40)
      // moves through (15, 10), (30, 20) and (45, 30) first.
      mouse(QEvent::MouseMove, from + (to - from) * step / 4, Qt::NoButton, Qt::LeftButton, modifiers);
    }
    mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, modifiers);
  }

  BtGraphicsScene scene;
  // Declared after the scene so that it is destroyed before the scene it shows.
  BtGraphicsView view{&scene};
  BtNodeItem* node = nullptr;
};

}  // namespace

TEST_F(ViewTest, ConstructionSetsUpInteractionAndBackground)
{
  EXPECT_EQ(view.dragMode(), QGraphicsView::ScrollHandDrag);
  EXPECT_EQ(view.transformationAnchor(), QGraphicsView::AnchorUnderMouse);
  EXPECT_EQ(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(view.sceneRect(), QRectF(-32767, -32767, 65534, 65534));
  EXPECT_EQ(view.backgroundBrush().color(), defaultViewStyle().BackgroundColor);
  EXPECT_EQ(view.getScale(), 1.0);
  double minimum = 0;
  double maximum = 0;
  view.getScaleRange(minimum, maximum);
  EXPECT_EQ(minimum, 0.3);
  EXPECT_EQ(maximum, 2.0);
}

// Each step multiplies or divides by 1.2. Going up from 1.728 would give 2.0736, which is cut to
// exactly 2.0. The fifth and sixth calls then change nothing and send no signal, so six calls give
// four values.
TEST_F(ViewTest, ZoomStepsStopExactlyAtTheLimits)
{
  QSignalSpy changed(&view, &BtGraphicsView::scaleChanged);
  for(int i = 0; i < 6; ++i)
  {
    view.scaleUp();
  }
  const std::vector<double> up = scales(changed);
  ASSERT_EQ(up.size(), 4u);
  EXPECT_DOUBLE_EQ(up[0], 1.2);
  EXPECT_DOUBLE_EQ(up[1], 1.44);
  EXPECT_DOUBLE_EQ(up[2], 1.728);
  EXPECT_EQ(up[3], 2.0);
  EXPECT_EQ(view.getScale(), 2.0);

  changed.clear();
  // More calls than needed: from 2.0, ten steps reach about 0.32 and the eleventh would give 0.27,
  // so it is held at 0.3. The remaining calls have no effect.
  for(int i = 0; i < 20; ++i)
  {
    view.scaleDown();
  }
  EXPECT_EQ(view.getScale(), 0.3);
  EXPECT_EQ(scales(changed).back(), 0.3);
  const auto steps = changed.count();
  view.scaleDown();
  EXPECT_EQ(changed.count(), steps);

  // a limit of 0 switches that side's check off
  view.setScaleRange(0, 2);
  // 0.3 / 1.2 = 0.25, which the former minimum would have stopped.
  view.scaleDown();
  EXPECT_DOUBLE_EQ(view.getScale(), 0.25);
}

// Limits given in the wrong order are swapped, so (2, 1.5) becomes 1.5 to 2. The current scale of
// 1.0 is then below the range and is raised to 1.5 with one signal.
TEST_F(ViewTest, ScaleRangeIsOrderedAndPullsTheScaleIn)
{
  QSignalSpy changed(&view, &BtGraphicsView::scaleChanged);
  view.setScaleRange(2, 1.5);
  double minimum = 0;
  double maximum = 0;
  view.getScaleRange(minimum, maximum);
  EXPECT_EQ(minimum, 1.5);
  EXPECT_EQ(maximum, 2.0);
  EXPECT_EQ(view.getScale(), 1.5);
  ASSERT_EQ(changed.count(), 1);

  // Negative limits are raised to 0, which means no limit on that side, so the scale stays where
  // it was.
  view.setScaleRange(-3, -1);
  view.getScaleRange(minimum, maximum);
  EXPECT_EQ(minimum, 0.0);
  EXPECT_EQ(maximum, 0.0);
  EXPECT_EQ(view.getScale(), 1.5);  // a scale of 0 is never applied
}

TEST_F(ViewTest, SetupScaleReplacesTheTransformAndSkipsTheCurrentScale)
{
  QSignalSpy changed(&view, &BtGraphicsView::scaleChanged);
  view.setupScale(1.0);
  EXPECT_EQ(changed.count(), 0);

  // The rotation and offset must be gone after the next call, which shows that the scale is set
  // from scratch and not multiplied onto the old transform.
  view.setTransform(QTransform().rotate(10).translate(30, 40));
  view.setupScale(1.5);
  EXPECT_EQ(view.transform(), QTransform::fromScale(1.5, 1.5));
  view.setupScale(9);
  EXPECT_EQ(view.getScale(), 2.0);
  EXPECT_EQ(scales(changed), (std::vector<double>{1.5, 2.0}));
}

TEST_F(ViewTest, WheelZoomsByTheVerticalDeltaOnly)
{
  const auto wheel = [&](QPoint delta) {
    QWheelEvent event(QPointF(200, 150), view.viewport()->mapToGlobal(QPointF(200, 150)), QPoint(), delta,
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Starts as accepted so that the false result for a purely horizontal turn shows the view
    // ignoring the event itself.
    event.setAccepted(true);
    QApplication::sendEvent(view.viewport(), &event);
    return event.isAccepted();
  };
  EXPECT_FALSE(wheel({120, 0}));
  EXPECT_EQ(view.getScale(), 1.0);
  wheel({0, 120});
  EXPECT_DOUBLE_EQ(view.getScale(), 1.2);
  // The first notch undoes the step up and returns to 1.0. The second goes one step below it, to 1
  // / 1.2.
  wheel({0, -120});
  wheel({0, -120});
  EXPECT_DOUBLE_EQ(view.getScale(), 1.0 / 1.2);
}

TEST_F(ViewTest, PressOnEmptyCanvasReportsItBeforeTheSelectionIsCleared)
{
  show();
  node->setSelected(true);
  // The value -1 would show that the handler never ran. The lambda runs during the emission, so it
  // counts the selection as it is at that moment: one node, which is gone after the click.
  qsizetype selected_when_reported = -1;
  QObject::connect(&view, &BtGraphicsView::voidPressed, [&] { selected_when_reported = scene.selectedItems().size(); });
  QSignalSpy void_pressed(&view, &BtGraphicsView::voidPressed);

  // Two units in from the left edge. The geometry places an embedded widget from x = 4 on, so this
  // point is on the node's own body.
  const QPoint on_node = view.mapFromScene(node->mapToScene(QPointF(2, 20)));
  mouse(QEvent::MouseButtonPress, on_node, Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, on_node, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(void_pressed.count(), 0);

  const QPoint empty = view.mapFromScene(node->mapToScene(QPointF(-100, -100)));
  mouse(QEvent::MouseButtonPress, empty, Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, empty, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(void_pressed.count(), 1);
  EXPECT_EQ(selected_when_reported, 1);
  EXPECT_TRUE(scene.selectedItems().isEmpty());
}

TEST_F(ViewTest, DraggingEmptyCanvasPansButNotOverANodeOrWithShift)
{
  show();
  const QPointF node_pos = node->scenePos();
  const QPointF anchor = node->mapToScene(QPointF(-100, -100));
  const QPoint start = view.mapFromScene(anchor);

  leftDrag(start, start + QPoint(60, 40));
  EXPECT_EQ(node->scenePos(), node_pos);
  // the scene point first pressed stays under the pointer
  EXPECT_LE(QLineF(view.mapToScene(start + QPoint(60, 40)), anchor).length(), 1.5);

  // Shift: a rubber band instead of panning
  QTest::keyPress(&view, Qt::Key_Shift);
  EXPECT_EQ(view.dragMode(), QGraphicsView::RubberBandDrag);
  // Mapped anew because the pan above has moved the canvas under the viewport. The band runs from
  // (-30, -30) to (120, 80) in node coordinates, around the node.
  const QPoint shift_start = view.mapFromScene(node->mapToScene(QPointF(-30, -30)));
  const QPointF before = view.mapToScene(shift_start);
  leftDrag(shift_start, view.mapFromScene(node->mapToScene(QPointF(120, 80))), Qt::ShiftModifier);
  EXPECT_EQ(view.mapToScene(shift_start), before);
  EXPECT_TRUE(node->isSelected());
  QTest::keyRelease(&view, Qt::Key_Shift);
  EXPECT_EQ(view.dragMode(), QGraphicsView::ScrollHandDrag);

  // on a node, the node moves and the canvas stays
  const QPoint on_node = view.mapFromScene(node->mapToScene(QPointF(2, 20)));
  const QPointF under_pointer = view.mapToScene(on_node);
  // At scale 1 a drag of 50 pixels is 50 scene units, and one unit is allowed for rounding.
  leftDrag(on_node, on_node + QPoint(50, 0));
  EXPECT_EQ(view.mapToScene(on_node), under_pointer);
  EXPECT_NEAR(node->scenePos().x() - node_pos.x(), 50.0, 1.0);
}

// The view was built before the style changed, so the new colours can show only if the view looks
// the style up again later.
TEST_F(ViewTest, BackgroundFollowsTheProcessWideStyleWithATwoLevelGrid)
{
  const BtViewStyle saved = defaultViewStyle();
  defaultViewStyle() = BtViewStyle{QColor(10, 10, 60), QColor(0, 200, 0), QColor(200, 0, 0)};
  // Hidden so that the node cannot cover the grid points that are sampled.
  node->hide();
  view.setupScale(1.0);
  show();
  // Done after showing, when the viewport has its real size. At 400 by 300 pixels the visible part
  // then takes in both x = 150 and y = 0.
  view.centerOn(QPointF(75 + 7, 75 + 7));  // a point between the lines, near a coarse crossing
  const QImage image = view.viewport()->grab().toImage();
  defaultViewStyle() = saved;

  const auto colour_at = [&](QPointF scenePos) { return image.pixelColor(view.mapFromScene(scenePos)); };
  EXPECT_EQ(view.backgroundBrush().color(), QColor(10, 10, 60));
  EXPECT_EQ(colour_at({82, 82}), QColor(10, 10, 60));
  EXPECT_EQ(colour_at({90, 82}), QColor(0, 200, 0));   // fine line at x = 90
  EXPECT_EQ(colour_at({150, 82}), QColor(200, 0, 0));  // coarse line at x = 150, over the fine one
  EXPECT_EQ(colour_at({82, 0}), QColor(200, 0, 0));    // coarse line at y = 0
}

TEST_F(ViewTest, GridsWhoseLinesLieWithinAFewPixelsAreLeftOut)
{
  const BtViewStyle saved = defaultViewStyle();
  defaultViewStyle() = BtViewStyle{QColor(0, 0, 100), QColor(0, 200, 100), QColor(200, 0, 100)};
  node->hide();
  // The default minimum of 0.3 would hold back the two smallest scales of the table.
  view.setScaleRange(0.001, 2.0);
  show();
  struct Case
  {
    double scale;
    bool fine;  // 15 units apart
    bool coarse;  // 150 units apart
  };
  for(const Case& c : {Case{1.0, true, true}, Case{0.3, true, true}, Case{0.2, false, true}, Case{0.02, false, false}})
  {
    view.setupScale(c.scale);
    const QImage image = view.viewport()->grab().toImage();
    bool fine = false;
    bool coarse = false;
    for(int y = 0; y < image.height(); ++y)
    {
      for(int x = 0; x < image.width(); ++x)
      {
        const QColor colour = image.pixelColor(x, y);
        // The background has neither red nor green, the fine lines have green without red and the
        // coarse ones red without green. One channel is therefore enough to tell which grid was
        // drawn.
        fine = fine || colour.green() > 0;
        coarse = coarse || colour.red() > 0;
      }
    }
    EXPECT_EQ(fine, c.fine) << "scale " << c.scale;
    EXPECT_EQ(coarse, c.coarse) << "scale " << c.scale;
  }
  defaultViewStyle() = saved;
}

TEST_F(ViewTest, NodesKeepAPixmapCacheOnlyWhileTheirDetailsShow)
{
  view.setScaleRange(0.01, 2.0);
  show();
  using Mode = QGraphicsItem::CacheMode;
  // The last case returns from a small scale to a larger one, so the cache must come back as well
  // as go away.
  for(const auto& [scale, mode] : {std::pair{1.0, Mode::DeviceCoordinateCache}, std::pair{0.2, Mode::NoCache},
                                   std::pair{0.5, Mode::DeviceCoordinateCache}})
  {
    view.setupScale(scale);
    // repaint() paints at once, so the mode is read after the node was drawn at the new scale.
    view.viewport()->repaint();
    EXPECT_EQ(node->cacheMode(), mode) << "scale " << scale;
  }
}

TEST_F(ViewTest, CenterSceneFitsContentLargerThanTheView)
{
  show();
  EXPECT_EQ(view.getScale(), 1.0);  // the node alone fits
  scene.addRect(0, 0, 2000, 1000);
  // A scene rectangle that is deliberately wrong, which centerScene() has to replace with the
  // bounds of the items.
  scene.setSceneRect(0, 0, 10, 10);
  view.centerScene();
  EXPECT_EQ(scene.sceneRect(), scene.itemsBoundingRect());
  // For a viewport 400 pixels wide this bound is 0.2, which is below the default minimum of 0.3,
  // so the fit goes further than zoom steps may. One pixel is then at least 5 scene units, hence
  // the tolerance of 8 for the centre.
  EXPECT_LE(view.getScale(), view.viewport()->width() / 2000.0);
  EXPECT_LE(QLineF(view.mapToScene(view.viewport()->rect().center()), scene.sceneRect().center()).length(), 8.0);
}
