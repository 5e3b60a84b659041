/*
 * Checks the arithmetic that lays out a node: its size, the places of caption, widget, ports and
 * labels, and the hit area of a port. recompute() derives the size from caption, widget and ports,
 * and the position getters then work from that stored size and the current layout. Changing the
 * layout alone therefore moves the ports but needs another recompute() before the size fits.
 * Expected values use the application font at run time, so they hold for whichever font is
 * installed. Port diameter comes from a process-wide style that is read at each call.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QWidget>

#include "bt_graphics/BtNodeGeometry.h"
#include "bt_graphics/BtNodeStyle.h"

using namespace BtGraphics;

namespace {

// The line height the geometry measures with.
int portSize()
{
  return QFontMetrics(QApplication::font()).height();
}

// Gives the bounding box of the bold text, not its advance width, relative to the start of the
// baseline. Its top is therefore normally negative, and the tests take just its width and height
// for sizes.
QRect boldCaptionRect(const QString& caption)
{
  QFont bold = QApplication::font();
  bold.setWeight(QFont::Bold);
  return QFontMetrics(bold).boundingRect(caption);
}

// One row of the size table. A default QSize is -1 by -1 and counts as empty, so `{}` stands for a
// node without a widget.
struct SizeCase
{
  const char* name;
  PortLayout layout;
  bool hasInput;
  bool hasOutput;
  QString caption;
  QSize widget;  // empty: no widget
};

// The size rules, with s = 4, p = font line height, caption cw x ch, widget ww x wh.
QSize expectedSize(const SizeCase& c)
{
  const int s = 4;
  const QRect caption = c.caption.isEmpty() ? QRect() : boldCaptionRect(c.caption);
  const int cw = caption.width();
  const int ch = caption.height();
  const bool has_widget = !c.widget.isEmpty();
  const int ww = has_widget ? c.widget.width() : 0;
  const int wh = has_widget ? c.widget.height() : 0;
  if(c.layout == PortLayout::Vertical)
  {
    // Ports add nothing here because they sit on the top and bottom edges. A widget of 100 x 50
    // without a caption gives 8 + 100 = 108 by 8 + 50 = 58, and with neither the node is 8 x 12.
    return {2 * s + std::max(cw, ww), has_widget ? ch + 2 * s + std::max(wh, s) : ch + 3 * s};
  }
  // In this layout a single port is enough to reserve the row, and a second one shares it.
  const int row = (c.hasInput || c.hasOutput) ? portSize() + s : 0;
  // The caption has one margin on each side and the widget two, so the wider of the two sums wins:
  // a widget 100 wide gives 16 + 100 = 116. In height, the widget and the port row share the same
  // band.
  return {std::max(2 * s + cw, 4 * s + ww), ch + 2 * s + (has_widget ? std::max(wh, row) : row)};
}

}  // namespace

// An invalid size marks a geometry for which recompute() has not run yet.
TEST(BtNodeGeometry, StartsWithoutSize)
{
  const BtNodeGeometry geometry(PortLayout::Horizontal);
  EXPECT_EQ(geometry.size(), QSize(-1, -1));
  EXPECT_EQ(geometry.layout(), PortLayout::Horizontal);
}

// First compares each table row with the formulas above, then with literal numbers, so that a
// mistake shared by the formulas and the geometry would still show.
TEST(BtNodeGeometry, SizeFollowsCaptionWidgetAndPortsInBothLayouts)
{
  const SizeCase cases[] = {
      {"vertical empty", PortLayout::Vertical, true, true, "", {}},
      {"horizontal empty with In port", PortLayout::Horizontal, true, false, "", {}},
      {"horizontal empty without ports", PortLayout::Horizontal, false, false, "", {}},
      {"vertical widget", PortLayout::Vertical, true, true, "", {100, 50}},
      {"horizontal widget", PortLayout::Horizontal, true, true, "", {100, 50}},
      {"horizontal widget lower than a port row", PortLayout::Horizontal, false, true, "", {30, 2}},
      {"vertical caption wider than widget", PortLayout::Vertical, true, true, "A rather long caption", {20, 10}},
      {"horizontal caption", PortLayout::Horizontal, true, true, "Sequence", {}},
      {"horizontal widget wider than caption", PortLayout::Horizontal, true, true, "Go", {200, 40}},
  };
  for(const SizeCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    QWidget widget;
    widget.resize(c.widget);
    BtNodeGeometry geometry(c.layout);
    // Rows without a widget pass null, although the local widget object exists in each round.
    geometry.recompute(c.hasInput, c.hasOutput, c.caption, c.widget.isEmpty() ? nullptr : &widget);
    EXPECT_EQ(geometry.size(), expectedSize(c));
  }

  // the worked examples
  BtNodeGeometry vertical(PortLayout::Vertical);
  vertical.recompute(false, false, "", nullptr);
  EXPECT_EQ(vertical.size(), QSize(8, 12));
  BtNodeGeometry horizontal(PortLayout::Horizontal);
  horizontal.recompute(true, false, "", nullptr);
  EXPECT_EQ(horizontal.size(), QSize(16, 8 + portSize() + 4));
  QWidget widget;
  widget.resize(100, 50);
  vertical.recompute(true, true, "", &widget);
  EXPECT_EQ(vertical.size(), QSize(108, 58));
  horizontal.recompute(true, true, "", &widget);
  EXPECT_EQ(horizontal.size(), QSize(116, 8 + std::max(50, portSize() + 4)));

  // a widget lower than a port row does not make the node shorter than that row
  widget.resize(30, 2);
  horizontal.recompute(true, false, "", &widget);
  EXPECT_EQ(horizontal.size().height(), 8 + portSize() + 4);
}

TEST(BtNodeGeometry, CaptionAndWidgetPositions)
{
  const QString caption = "Fallback";
  const QRect caption_rect = boldCaptionRect(caption);
  QWidget widget;
  widget.resize(60, 30);

  BtNodeGeometry vertical(PortLayout::Vertical);
  vertical.recompute(true, true, caption, &widget);
  const QSize size = vertical.size();
  EXPECT_EQ(vertical.captionRect(), QRectF(caption_rect));
  EXPECT_DOUBLE_EQ(vertical.captionPosition().x(), (size.width() - caption_rect.width()) / 2.0);
  EXPECT_DOUBLE_EQ(vertical.captionPosition().y(), caption_rect.height() + 4.0);
  // Centres the widget in the space below the caption. The node is the caption height plus 8 + 30
  // high, so this comes to 4 units below the caption.
  EXPECT_EQ(vertical.widgetPosition(), QPointF(4, (size.height() + caption_rect.height() - 30) / 2.0));

  BtNodeGeometry horizontal(PortLayout::Horizontal);
  horizontal.recompute(true, true, caption, &widget);
  EXPECT_DOUBLE_EQ(horizontal.captionPosition().y(), caption_rect.height() + 2.0);

  // an expanding widget sits right below the caption
  widget.setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  // There is no recompute() after the policy change, so the geometry must read it from the widget
  // at each call. The widget has to stay alive for as long as positions are asked for.
  EXPECT_EQ(horizontal.widgetPosition(), QPointF(4, caption_rect.height()));

  BtNodeGeometry empty(PortLayout::Vertical);
  empty.recompute(true, true, "", nullptr);
  EXPECT_EQ(empty.captionRect(), QRectF(0, 0, 0, 0));
  EXPECT_EQ(empty.widgetPosition(), QPointF(0, 0));
}

TEST(BtNodeGeometry, PortPositionsAndLabelAnchors)
{
  QWidget widget;
  widget.resize(100, 50);
  const double font_height = QFontMetrics(QApplication::font()).height();

  BtNodeGeometry geometry(PortLayout::Vertical);
  geometry.recompute(true, true, "", &widget);
  const double w = geometry.size().width();
  const double h = geometry.size().height();
  // With a node of 108 x 58 the ports are at (54, 0) and (54, 58).
  EXPECT_EQ(geometry.portPosition(PortType::In), QPointF(w / 2, 0));
  EXPECT_EQ(geometry.portPosition(PortType::Out), QPointF(w / 2, h));
  EXPECT_EQ(geometry.portPosition(PortType::None), QPointF(0, 0));
  // Text is placed by its baseline, so the In label needs a full line height below the top edge in
  // addition to the gap of 5.
  EXPECT_EQ(geometry.portTextPosition(PortType::In), QPointF(w / 2, font_height + 5));
  EXPECT_EQ(geometry.portTextPosition(PortType::Out), QPointF(w / 2, h - 5));

  // setLayout alone keeps the size of the old layout
  geometry.setLayout(PortLayout::Horizontal);
  EXPECT_EQ(geometry.size(), QSize(static_cast<int>(w), static_cast<int>(h)));
  EXPECT_EQ(geometry.portPosition(PortType::In), QPointF(0, h / 2));
  EXPECT_EQ(geometry.portPosition(PortType::Out), QPointF(w, h / 2));
  EXPECT_EQ(geometry.portTextPosition(PortType::In), QPointF(4, h / 2 + font_height / 4));
  EXPECT_EQ(geometry.portTextPosition(PortType::Out), QPointF(w - 4, h / 2 + font_height / 4));

  // Only now does the width follow the new layout, from 108 to 116.
  geometry.recompute(true, true, "", &widget);
  EXPECT_EQ(geometry.size().width(), 116);
}

TEST(BtNodeGeometry, BoundingRectAndPortHitUseTheProcessWideStyle)
{
  BtNodeGeometry geometry(PortLayout::Vertical);
  geometry.recompute(true, false, "", nullptr);
  // The margin is room for the port circles and is added just on the sides that carry ports. The
  // height grows by 11 above and 11 below, and after the switch to the horizontal layout the width
  // does so instead.
  EXPECT_EQ(geometry.boundingRect(), QRectF(0, -11, 8, 12 + 22));
  geometry.setLayout(PortLayout::Horizontal);
  EXPECT_EQ(geometry.boundingRect(), QRectF(-11, 0, 8 + 22, 12));
  geometry.setLayout(PortLayout::Vertical);

  const QPointF in = geometry.portPosition(PortType::In);
  // The limit itself is outside: the distance has to be less than 16, which is twice a diameter of
  // 8.
  EXPECT_TRUE(geometry.checkPortHit(PortType::In, in + QPointF(0, -15.9)));
  EXPECT_FALSE(geometry.checkPortHit(PortType::In, in + QPointF(0, -16)));  // exactly twice the diameter
  EXPECT_FALSE(geometry.checkPortHit(PortType::Out, geometry.portPosition(PortType::Out)));  // no Out port
  EXPECT_FALSE(geometry.checkPortHit(PortType::None, QPointF(0, 0)));

  const BtNodeStyle saved = defaultNodeStyle();
  // Takes effect without recompute(). The reach grows to 40, so 39 now hits. The checks below do
  // not stop the test when they fail, so the old style is put back either way.
  defaultNodeStyle().ConnectionPointDiameter = 20;
  EXPECT_TRUE(geometry.checkPortHit(PortType::In, in + QPointF(0, -39)));
  EXPECT_EQ(geometry.boundingRect().top(), -25);  // 20 * 1.2 + 1.5, truncated
  defaultNodeStyle() = saved;
}
