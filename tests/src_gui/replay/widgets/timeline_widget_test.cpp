/*
 * Drives a TimelineWidget with hand-made queries and reads back what it does: the pixels of an
 * offscreen rendering, the seeks its mouse presses emit, its tool tips, its minimum size and the
 * SVG it exports. The fixture sets a widget of 100 x 26 pixels at 10 us a pixel, so a time divided
 * by ten is its pixel column until a test changes the size or the range. The widget and the test
 * share each query object, and the uid identifies a query when it is replaced or removed.
 */
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QImage>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolTip>

#include "replay/widgets/replay_slider.h"
#include "replay/widgets/timeline_widget.h"

namespace {

using namespace std::chrono_literals;
using virelle::LogQuery;

// The filter text is made from the colour, so a tool tip can be matched to its query. The uid
// stays as the construction of LogQuery left it, and visible is not set here either.
std::shared_ptr<LogQuery> Query(int order, const char* color,
                                std::vector<virelle::QueryTransition> transitions = {})
{
  auto query = std::make_shared<LogQuery>();
  query->order = order;
  query->color = color;
  query->info.filter = "filter of " + std::string(color);
  query->results.transitions = std::move(transitions);
  return query;
}

// Times and durations are in microseconds. Result entries keep the duration 0, as the widget draws
// them as ticks at their time and not as bars.
virelle::QueryTransition Entry(int64_t time, BT::NodeStatus status, int64_t duration = 0)
{
  return {{Microseconds(time), 1, status}, Microseconds(duration)};
}

QImage Render(TimelineWidget& timeline)
{
  QImage image(timeline.size(), QImage::Format_RGB32);
  // Gray is none of the colours the tests look for, so a pixel the widget leaves unpainted cannot
  // pass for the white plot, the black frame or a query's colour.
  image.fill(Qt::gray);
  timeline.render(&image);
  return image;
}

int CountPixels(const QImage& image, const QColor& color)
{
  int count = 0;
  for (int y = 0; y < image.height(); y++) {
    for (int x = 0; x < image.width(); x++) {
      // The match is exact, so the darker shade of a tick does not count as its query's colour.
      // Both sides carry a full alpha: pixel() for this image format and rgb() by definition.
      count += image.pixel(x, y) == color.rgb();
    }
  }
  return count;
}

const QColor kWhite("white");
const QColor kRed("#ff0000");
const QColor kGreen("#00ff00");
const QColor kBlue("#0000ff");

// Without a slider the plot spans x 0 to W - 1 and y 1 to H - 2.
class TimelineTest : public ::testing::Test
{
protected:
  TimelineTest()
  {
    timeline.resize(100, 26);
    timeline.setTimeRange(0us, 1001us);  // 1000 us to the right edge: 10 us a pixel
    QObject::connect(&timeline, &TimelineWidget::seekRequested, [this](Microseconds t) { seeks.push_back(t); });
  }

  // The event goes straight to the widget, so the point may lie outside it, and the seek is
  // recorded before sendEvent returns. Clearing the list first keeps a seek of an earlier press
  // from being taken for this one.
  std::optional<Microseconds> pressAt(int x, int y)
  {
    seeks.clear();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, y), timeline.mapToGlobal(QPointF(x, y)),
                      Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(&timeline, &press);
    if (seeks.empty()) {
      return std::nullopt;
    }
    return seeks.back();
  }

  // Whether the widget took a tool-tip event at (x, y), and the text shown.
  std::pair<bool, QString> toolTipAt(int x, int y)
  {
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, QPoint(x, y), timeline.mapToGlobal(QPoint(x, y)));
    // event() is called directly for its return value, which tells whether the widget handled the
    // request. The tests read it as whether the point belongs to a row.
    const bool taken = timeline.event(&help);
    return {taken, QToolTip::isVisible() ? QToolTip::text() : QString()};
  }

  TimelineWidget timeline;
  std::vector<Microseconds> seeks;
};

TEST_F(TimelineTest, VisibleQueriesAreRowsInTheirTableOrderWithBarsForRunningAndTicksForResults)
{
  // Uids rise in the opposite order of `order`: the order decides the row.
  auto blue = Query(2, "#0000ff", {Entry(100, BT::NodeStatus::RUNNING, 300)});
  auto green = Query(1, "#00ff00", {Entry(500, BT::NodeStatus::SUCCESS)});
  auto red = Query(0, "#ff0000",
                   {Entry(100, BT::NodeStatus::RUNNING, 300), Entry(700, BT::NodeStatus::FAILURE),
                    // Starts and ends on the same pixel: no bar.
                    Entry(900, BT::NodeStatus::RUNNING, 2)});
  auto hidden = Query(3, "#ffff00", {Entry(0, BT::NodeStatus::RUNNING, 1000)});
  // Its bar would fill the whole width in yellow, so one row drawn by mistake shows up in the
  // pixel count below.
  hidden->visible = false;
  for (const auto& query : {blue, green, red, hidden}) {
    timeline.addQueryResult(query);
  }
  // Three visible rows of 8 pixels and the two frame lines make 26, just the height of the
  // fixture's widget.
  EXPECT_EQ(timeline.minimumSizeHint(), QSize(100, 3 * 8 + 2));

  // 26 high: plot rows of 8 pixels at y 1, 9 and 17.
  const QImage image = Render(timeline);
  const auto at = [&](int x, int y) { return QColor(image.pixel(x, y)); };
  // Column 25 is 250 us, inside the bars from 100 to 400 us, which span about columns 10 to 40.
  // Columns 5 and 45 lie on either side of them.
  EXPECT_EQ(at(25, 4), kRed);
  EXPECT_EQ(at(25, 12), kWhite) << "the green query has no RUNNING span";
  EXPECT_EQ(at(25, 20), kBlue);
  EXPECT_EQ(at(5, 4), kWhite);
  EXPECT_EQ(at(45, 4), kWhite);
  // Result ticks are 3 pixels wide, ending at their time, in the darker colour.
  EXPECT_EQ(at(68, 4), QColor(kRed.darker(200).rgb()));
  // The failure at 700 us ends in column 70 and so covers 68 to 70. Going through rgb() cuts the
  // darker colour to 8 bits a channel, as in the image; QColor compares wider channels, which
  // could differ in the low bits.
  EXPECT_EQ(at(70, 4), QColor(kRed.darker(200).rgb()));
  EXPECT_EQ(at(67, 4), kWhite);
  EXPECT_EQ(at(71, 4), kWhite);
  EXPECT_EQ(at(49, 12), QColor(kGreen.darker(200).rgb()));
  EXPECT_EQ(at(90, 4), kWhite) << "a span within one pixel draws no bar";
  EXPECT_EQ(CountPixels(image, QColor("#ffff00")), 0) << "hidden";
  // The frame line around the plot.
  EXPECT_EQ(at(50, 0), QColor(Qt::black));
  EXPECT_EQ(at(50, 25), QColor(Qt::black));

  // Unticking a query drops its row; the others share the height.
  red->visible = false;
  // The flag was changed on the shared object, so this call tells the widget about it. The 24 plot
  // lines then split into two rows of 12, y 1 to 12 and 13 to 24, which the probes at 6 and 18 hit
  // in the middle.
  timeline.onQueriesChaned();
  EXPECT_EQ(timeline.minimumSizeHint(), QSize(100, 2 * 8 + 2));
  const QImage two = Render(timeline);
  EXPECT_EQ(QColor(two.pixel(49, 6)), QColor(kGreen.darker(200).rgb()));
  EXPECT_EQ(QColor(two.pixel(25, 18)), kBlue);
  EXPECT_EQ(CountPixels(two, kRed), 0);
}

TEST_F(TimelineTest, AQueryWithAKnownUidReplacesItAndARemovalDropsIt)
{
  auto first = Query(0, "#ff0000", {Entry(100, BT::NodeStatus::RUNNING, 300)});
  auto second = Query(0, "#0000ff", {Entry(100, BT::NodeStatus::RUNNING, 300)});
  // With the same uid the second query counts as a new version of the first: one row remains, and
  // it is blue.
  second->info.uid = first->info.uid;
  timeline.addQueryResult(first);
  timeline.addQueryResult(second);
  EXPECT_EQ(timeline.minimumSizeHint(), QSize(100, 10));
  EXPECT_EQ(QColor(Render(timeline).pixel(25, 12)), kBlue);

  // A uid that no query has must leave the rows as they are.
  timeline.removeQueryResults(first->info.uid + 1000);
  EXPECT_EQ(timeline.minimumSizeHint(), QSize(100, 10));
  timeline.removeQueryResults(first->info.uid);
  // Without rows the hint drops to 0: the two frame lines are not counted either.
  EXPECT_EQ(timeline.minimumSizeHint(), QSize(100, 0));
}

TEST_F(TimelineTest, DegenerateSizesAndRangesDrawNoBarsAndNeverDivideByZero)
{
  timeline.addQueryResult(Query(0, "#ff0000", {Entry(0, BT::NodeStatus::RUNNING, 500)}));
  timeline.addQueryResult(Query(1, "#00ff00", {Entry(0, BT::NodeStatus::RUNNING, 500)}));
  struct Case
  {
    const char* what;
    QSize size;
    Microseconds duration;
    bool slider;
    bool seeks;  // some press seeks
    bool rows;   // some point has a row
  };
  // In the case of 3 pixels the frame leaves one plot line for two queries, 1 / 2 = 0 pixels a
  // row. A press on that line still seeks, since seeking needs only the time axis, but no point
  // belongs to a row.
  const Case cases[] = {
      {"empty range", {100, 26}, 0us, false, false, true},
      {"negative range", {100, 26}, -5us, false, false, true},
      {"rows of no pixel", {100, 3}, 1001us, false, true, false},
      {"no height at all", {100, 0}, 1001us, false, false, false},
      {"narrower than the slider margins", {4, 26}, 1001us, true, false, false},
  };
  ReplaySlider slider;
  slider.setOrientation(Qt::Horizontal);
  for (const auto& c : cases) {
    timeline.setSlider(c.slider ? &slider : nullptr);
    timeline.resize(c.size);
    // QWidget bounds a resize by its minimum size, so this makes sure that the case runs at the
    // size it names.
    ASSERT_EQ(timeline.size(), c.size) << c.what;
    timeline.setTimeRange(0us, c.duration);
    // An image without height is null and cannot be painted on, so such a case checks only the
    // events.
    if (!c.size.isEmpty()) {
      const QImage image = Render(timeline);
      EXPECT_EQ(CountPixels(image, kRed) + CountPixels(image, kGreen), 0) << c.what;
    }
    bool seeked = false;
    bool row = false;
    // The loops run one pixel past each side, so points outside the widget are tried too. One hit
    // anywhere sets the flag for the whole case.
    for (int x = -1; x <= c.size.width(); x++) {
      for (int y = -1; y <= c.size.height(); y++) {
        seeked |= pressAt(x, y).has_value();
        row |= toolTipAt(x, y).first;
      }
    }
    EXPECT_EQ(seeked, c.seeks) << c.what;
    EXPECT_EQ(row, c.rows) << c.what;
  }
  // A range of one microsecond is drawn from its start.
  timeline.setSlider(nullptr);
  timeline.resize(100, 26);
  timeline.setTimeRange(0us, 1us);
  EXPECT_EQ(QColor(Render(timeline).pixel(5, 4)), kRed);
}

TEST_F(TimelineTest, APressInThePlotSeeksProportionallyAndOutsideItDoesNothing)
{
  // The range starts at 5 s to show that a seek adds the start. One second over 100 pixels is 10
  // ms a pixel, so x 33 gives 5.33 s.
  timeline.setTimeRange(5'000'000us, 1'000'000us);
  struct Case
  {
    int x, y;
    std::optional<Microseconds> seek;
  };
  const Case cases[] = {
      {0, 1, 5'000'000us},          // left edge of the plot: the range start
      {50, 12, 5'500'000us},
      {99, 24, 5'990'000us},        // right edge: one pixel short of the end
      {33, 12, 5'330'000us},
      {50, 0, std::nullopt},        // the frame line above the plot
      {50, 25, std::nullopt},       // the frame line below it
      {-1, 12, std::nullopt},
      {100, 12, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pressAt(c.x, c.y), c.seek) << c.x << "," << c.y;
  }
  // Clearing also empties the range, so a press that sought before now does nothing.
  timeline.clear();
  EXPECT_EQ(pressAt(50, 12), std::nullopt) << "an empty range";
}

TEST_F(TimelineTest, WithASliderThePlotSpansTheTravelOfTheHandleCentre)
{
  ReplaySlider slider;
  slider.setOrientation(Qt::Horizontal);
  slider.resize(400, 20);
  timeline.setSlider(&slider);
  timeline.resize(400, 26);
  timeline.setTimeRange(0us, 1'000'000us);
  // The first pixel that seeks is the plot's left edge and seeks to the start;
  // the one left of it is the frame line.
  int left = -1;
  // The margin depends on the style's handle width, so the edge is searched for instead of being
  // written down as a number.
  for (int x = 0; x < 400 && left < 0; x++) {
    if (pressAt(x, 12)) {
      left = x;
    }
  }
  ASSERT_GT(left, 0) << "the handle leaves a margin";
  EXPECT_EQ(pressAt(left, 12), 0us);
  // The margin is the same on both sides: 399 - left mirrors the first seeking pixel, and the one
  // after it is already the frame.
  EXPECT_EQ(pressAt(399 - left, 12).has_value(), true);
  EXPECT_EQ(pressAt(400 - left, 12), std::nullopt);
  EXPECT_EQ(QColor(Render(timeline).pixel(left - 1, 12)), QColor(Qt::black));
}

TEST_F(TimelineTest, TheToolTipSummarisesTheQueryOfTheRowAndNothingOutsideTheRows)
{
  EXPECT_FALSE(toolTipAt(50, 12).first) << "no visible query";
  auto query = Query(0, "#ff0000");
  query->info.type = virelle::QueryInfo::InstanceName;
  query->info.filter = "Main/Fetch*";
  // Whole milliseconds are cut, not rounded: 12,345,678 us shows as 12345.
  query->results.running_duration = 12'345'678us;
  query->results.success_count = 3;
  query->results.failure_count = 4;
  auto other = Query(1, "#00ff00");
  // A value the tool tip has no name for, which it must show as Unknown.
  other->info.type = virelle::QueryInfo::Type(7);
  timeline.addQueryResult(query);
  timeline.addQueryResult(other);
  timeline.resize(100, 27);  // plot height 25: rows of 12, one spare pixel row at y 25

  const auto [taken, text] = toolTipAt(50, 5);
  EXPECT_TRUE(taken);
  EXPECT_EQ(text,
            "- Type: Instance Name\n- Filter: Main/Fetch*\n- Total Time in RUNNING state: 12345 Milliseconds\n"
            "- Number of Successes: 3\n- Number of Failures: 4");
  EXPECT_TRUE(toolTipAt(50, 20).second.startsWith("- Type: Unknown\n- Filter: filter of #00ff00\n"));
  EXPECT_FALSE(toolTipAt(50, 25).first) << "below the last row";
  EXPECT_FALSE(toolTipAt(50, 0).first) << "on the frame";
}

// Bars and ticks that fall on the same pixels are drawn once: a query of
// 200,000 transitions gives a picture of a few kilobytes, and overlapping,
// touching and out-of-range bars show as their union does.
TEST_F(TimelineTest, CrowdedBarsAndTicksAreDrawnOnceAndShowAsTheirUnion)
{
  using BT::NodeStatus;
  // Each pair must give the same picture. In the first, 100 to 400 us and 250 to 550 us join to
  // one bar of 450 us from 100, while the short bar at 50 stays apart.
  const struct
  {
    const char* what;
    std::vector<virelle::QueryTransition> crowded, plain;
  } cases[] = {
      {"overlapping, given in any order",
       {Entry(250, NodeStatus::RUNNING, 300), Entry(100, NodeStatus::RUNNING, 300), Entry(50, NodeStatus::RUNNING, 10)},
       {Entry(50, NodeStatus::RUNNING, 10), Entry(100, NodeStatus::RUNNING, 450)}},
      {"touching", {Entry(100, NodeStatus::RUNNING, 100), Entry(200, NodeStatus::RUNNING, 100)},
       {Entry(100, NodeStatus::RUNNING, 200)}},
      {"beyond the range", {Entry(-5000, NodeStatus::RUNNING, 5200), Entry(900, NodeStatus::RUNNING, 9000)},
       {Entry(-10, NodeStatus::RUNNING, 210), Entry(900, NodeStatus::RUNNING, 200)}},
      {"ticks on one pixel", {Entry(400, NodeStatus::SUCCESS), Entry(401, NodeStatus::FAILURE)},
       {Entry(400, NodeStatus::SUCCESS)}},
  };
  // The query is removed after its picture is taken, so each picture shows one query alone, in the
  // same row, and whole images can be compared.
  const auto render = [&](const std::vector<virelle::QueryTransition>& transitions) {
    const auto query = Query(0, "#ff0000", transitions);
    timeline.addQueryResult(query);
    const QImage image = Render(timeline);
    timeline.removeQueryResults(query->info.uid);
    return image;
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render(c.crowded), render(c.plain)) << c.what;
  }

  std::vector<virelle::QueryTransition> many;
  // Makes 100,000 bars of 1 us with a tick after each. Over 100 pixels that is 2,000 us a pixel,
  // so a thousand bars share each column.
  for (int64_t t = 0; t < 200'000; t += 2) {
    many.push_back(Entry(t, NodeStatus::RUNNING, 1));
    many.push_back(Entry(t + 1, NodeStatus::SUCCESS));
  }
  timeline.setTimeRange(0us, 200'000us);
  timeline.addQueryResult(Query(0, "#ff0000", std::move(many)));
  QTemporaryDir dir;
  const QString path = dir.filePath("run.btstats");
  ASSERT_TRUE(timeline.exportImage(path));
  // The limit is half a byte for each transition, which a file with a shape for each of them could
  // not meet. exportImage adds the .svg suffix to the path it is given.
  EXPECT_LT(QFileInfo(path + ".svg").size(), 100'000);
}

TEST_F(TimelineTest, TheSvgPictureIsFiveTimesTheSizeWithTheFrameAsItsViewBox)
{
  QTemporaryDir dir;
  timeline.addQueryResult(Query(0, "#ff0000", {Entry(100, BT::NodeStatus::RUNNING, 300)}));
  timeline.resize(200, 30);
  const QString path = dir.filePath("run.btstats");
  ASSERT_TRUE(timeline.exportImage(path));
  QFile svg(path + ".svg");
  ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(svg.readAll());
  // 1000 x 150 pixels at 320 dots per inch, in millimetres.
  const auto attribute = [&](const char* name) {
    // The pattern stays inside the opening svg tag, so attributes of the shapes are not read. A
    // missing attribute gives an empty string, which fails the checks below.
    const auto match = QRegularExpression(QString(R"re(<svg[^>]*\b%1="([^"]*)")re").arg(name)).match(text);
    return match.captured(1);
  };
  EXPECT_NEAR(attribute("width").remove("mm").toDouble(), 1000 / 320.0 * 25.4, 0.01);
  EXPECT_NEAR(attribute("height").remove("mm").toDouble(), 150 / 320.0 * 25.4, 0.01);
  // The left frame line lies at x -1, just outside the widget, so the box starts there and is 201
  // wide to reach x 200. The lower line is at y 29.
  EXPECT_EQ(attribute("viewBox"), "-1 0 201 29");
  EXPECT_TRUE(text.contains("#ff0000", Qt::CaseInsensitive)) << "the bar is in the picture";

  // The folder does not exist and the export does not create it. The error must name the full
  // file, with the added suffix.
  const auto failed = timeline.exportImage(dir.filePath("missing/run.btstats"));
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("missing/run.btstats.svg"), std::string::npos) << failed.error();
}

}  // namespace
