#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QWheelEvent>

#include "replay/widgets/replay_controls_widget.h"
#include "replay/widgets/replay_slider.h"

namespace {

using namespace std::chrono_literals;

constexpr Microseconds kHour = 3'600'000'000us;

// The controls with every request they make recorded.
class ControlsTest : public ::testing::Test
{
protected:
  ControlsTest()
  {
    QObject::connect(&controls, &ReplayControlsWidget::moveForward, [this](Microseconds t) { moves.push_back(t); });
    QObject::connect(&controls, &ReplayControlsWidget::seekTime, [this](Microseconds t) { seeks.push_back(t); });
    QObject::connect(&controls, &ReplayControlsWidget::nextTransition, [this] { steps.push_back(+1); });
    QObject::connect(&controls, &ReplayControlsWidget::previousTransition, [this] { steps.push_back(-1); });
  }

  template <typename T>
  T* part(const char* name)
  {
    auto* widget = controls.findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  ReplaySlider* slider() { return part<ReplaySlider>("sliderTime"); }
  QPushButton* play() { return part<QPushButton>("buttonPlay"); }
  QLabel* label() { return part<QLabel>("labelTime"); }

  // The target of the first play tick; playback is paused again.
  Microseconds firstTick()
  {
    moves.clear();
    play()->click();
    const bool ticked = QTest::qWaitFor([this] { return !moves.empty(); }, 5000);
    play()->click();
    EXPECT_TRUE(ticked);
    return ticked ? moves.front() : Microseconds{-1};
  }

  ReplayControlsWidget controls;
  std::vector<Microseconds> moves;
  std::vector<Microseconds> seeks;
  std::vector<int> steps;
};

TEST_F(ControlsTest, EachTickAsksForTheWholeMillisecondsOfOneScaledTickAfterTheSliderPosition)
{
  const Microseconds start = 7'000'000us;
  controls.setTimeRange(start, 11 * kHour, start);
  struct Case
  {
    double speed;
    Microseconds position;  // from the range start
    int64_t advance_ms;
  };
  const Case cases[] = {
      {1.0, 0us, 12},
      {0.1, 0us, 1},  // 1.2 ms cut to whole milliseconds
      {0.5, 0us, 6},
      {100.0, 0us, 1200},
      // Ten hours in, a slow speed still advances and a fast one is exact.
      {0.1, 10 * kHour, 1},
      {1.0, 10 * kHour, 12},
      {0.5, 10 * kHour + 3'000us, 6},
  };
  for (const auto& c : cases) {
    part<QDoubleSpinBox>("spinBoxSpeed")->setValue(c.speed);
    controls.onPositionUpdated(start + c.position);
    EXPECT_EQ(firstTick(), start + c.position + Microseconds(c.advance_ms * 1000))
        << "speed " << c.speed << " at " << c.position.count() << " us";
  }
}

TEST_F(ControlsTest, TheTimeTextCountsFromTheLogsFirstTransitionAndNamesWholeDays)
{
  const Microseconds first = 2'000'000us;
  // The range starts after the first transition: its slider 0 is not time 0.
  const Microseconds start = first + 500'000us;
  controls.setTimeRange(start, 50 * kHour, first);
  struct Case
  {
    Microseconds since_first;
    const char* text;
  };
  const Case cases[] = {
      {500'000us, "00.500"},
      {59'999'000us, "59.999"},
      {60'000'000us, "01:00.000"},
      {kHour - 1'000us, "59:59.999"},
      {kHour, "01:00:00.000"},
      {24 * kHour - 1'000us, "23:59:59.999"},
      {24 * kHour + 5'000'000us, "1d, 00:00:05.000"},
      {49 * kHour + 61'001'000us, "2d, 01:01:01.001"},
  };
  for (const auto& c : cases) {
    controls.onPositionUpdated(first + c.since_first);
    EXPECT_EQ(label()->text(), c.text);
    // Times relative to the log's start: the tool tip repeats the text.
    EXPECT_EQ(label()->toolTip(), c.text);
  }
}

// The label takes the width of the log's last time when the log opens: the
// slider and the step buttons stay where they are while the time grows, and
// no time of the log is cut. A narrower range cut later keeps that width.
TEST_F(ControlsTest, TheTimeLabelFitsTheLogsLongestTimeSoThatNothingMoves)
{
  const Microseconds first = 1'700'000'000'000'000us;
  controls.resize(1200, 60);
  controls.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&controls));
  auto* forward = part<QPushButton>("buttonForward");
  const Microseconds lengths[] = {59'999'000us, kHour + 61'001'000us, 3 * 24 * kHour + 1'000us, 400 * 24 * kHour};
  for (const Microseconds length : lengths) {
    SCOPED_TRACE(length.count());
    controls.reset();
    controls.setTimeRange(first, length, first);
    QApplication::processEvents();
    const QRect forward_at = forward->geometry();
    const QRect slider_at = slider()->geometry();
    for (const Microseconds at : {0us, 59'999'000us, 60'000'000us, kHour, 25 * kHour, length}) {
      if (at > length) {
        continue;
      }
      controls.onPositionUpdated(first + at);
      QApplication::processEvents();
      EXPECT_EQ(forward->geometry(), forward_at) << label()->text().toStdString();
      EXPECT_EQ(slider()->geometry(), slider_at) << label()->text().toStdString();
      EXPECT_GE(label()->contentsRect().width(), label()->fontMetrics().horizontalAdvance(label()->text()))
          << label()->text().toStdString();
    }
    controls.setTimeRange(first, length / 2, first);
    QApplication::processEvents();
    EXPECT_EQ(forward->geometry(), forward_at);
  }
}

TEST_F(ControlsTest, WithTimesSinceTheEpochTheToolTipShowsTheDateAndTime)
{
  const Microseconds first = 1'700'000'000'000'000us;
  controls.setTimeRange(first, kHour, first);
  controls.onPositionUpdated(first + 61'250'000us);
  EXPECT_EQ(label()->text(), "01:01.250");
  const QRegularExpression date(R"(^\[\d{4}/\d\d/\d\d\] \d\d:\d\d:\d\d\.250$)");
  EXPECT_TRUE(date.match(label()->toolTip()).hasMatch()) << label()->toolTip().toStdString();
}

TEST_F(ControlsTest, ANewRangeKeepsTheAbsolutePositionWhereItCanAndANewLogStartsAtItsStart)
{
  EXPECT_FALSE(play()->isEnabled());
  EXPECT_FALSE(slider()->isEnabled());
  controls.setTimeRange(0us, 10'000'000us, 0us);
  EXPECT_TRUE(play()->isEnabled());
  EXPECT_TRUE(slider()->isEnabled());
  EXPECT_EQ(slider()->maximum(), 10'000);
  controls.onPositionUpdated(4'000'000us);

  // Narrowed around the position: the slider counts from the new start.
  controls.setTimeRange(3'000'000us, 2'000'000us, 0us);
  EXPECT_EQ(slider()->value(), 1'000);
  EXPECT_EQ(label()->text(), "04.000");
  // A range that starts after the position puts the slider at its start.
  controls.setTimeRange(5'000'000us, 2'000'000us, 0us);
  EXPECT_EQ(slider()->value(), 0);
  EXPECT_EQ(label()->text(), "05.000");
  EXPECT_TRUE(seeks.empty() && moves.empty()) << "a range change asks for no move";

  // Another log whose range contains the old position still starts at 0.
  controls.onPositionUpdated(6'000'000us);
  controls.reset();
  EXPECT_FALSE(play()->isEnabled());
  EXPECT_FALSE(slider()->isEnabled());
  EXPECT_TRUE(label()->toolTip().isEmpty());
  controls.setTimeRange(1'000'000us, 20'000'000us, 1'000'000us);
  EXPECT_EQ(slider()->value(), 0);
  EXPECT_EQ(label()->text(), "00.000");
}

TEST_F(ControlsTest, TheSliderRangeHoldsLogsLongerThanADay)
{
  controls.setTimeRange(0us, 72 * kHour, 0us);
  EXPECT_EQ(slider()->maximum(), 72 * 3'600'000);
  controls.onPositionUpdated(71 * kHour);
  EXPECT_EQ(slider()->value(), 71 * 3'600'000);
  EXPECT_EQ(label()->text(), "2d, 23:00:00.000");
}

// Past an int of milliseconds (about 24.8 days) the slider counts in steps of
// several, while ticks, seeks and the time text keep whole milliseconds.
TEST_F(ControlsTest, ARangeLongerThanTheIntSliderKeepsWholeMilliseconds)
{
  constexpr int64_t kDayMs = 24 * 3'600'000;
  controls.setTimeRange(0us, 30 * 24 * kHour, 0us);
  EXPECT_EQ(slider()->maximum(), 30 * kDayMs / 2);
  const Microseconds near_end = 30 * 24 * kHour - 2'401'000us;
  controls.onPositionUpdated(near_end);
  EXPECT_EQ(slider()->value(), (30 * kDayMs - 2'401) / 2);
  EXPECT_EQ(label()->text(), "29d, 23:59:57.599");
  part<QDoubleSpinBox>("spinBoxSpeed")->setValue(100.0);
  EXPECT_EQ(firstTick(), near_end + 1'200'000us);
  part<QDoubleSpinBox>("spinBoxSpeed")->setValue(0.1);
  EXPECT_EQ(firstTick(), near_end + 1'000us);  // less than one slider step

  controls.onPositionUpdated(30 * 24 * kHour);
  EXPECT_EQ(slider()->value(), slider()->maximum());
  emit slider()->sliderMoved(slider()->maximum() / 2);
  ASSERT_FALSE(seeks.empty());
  EXPECT_EQ(seeks.back(), 15 * 24 * kHour);
}

TEST_F(ControlsTest, StepsPauseAndPlaybackStopsWhenAskedTo)
{
  controls.setTimeRange(0us, 10'000'000us, 0us);
  controls.onPositionUpdated(2'000'000us);
  for (const char* button : {"buttonForward", "buttonBackward"}) {
    play()->click();
    part<QPushButton>(button)->click();
    moves.clear();
    QTest::qWait(60);
    EXPECT_TRUE(moves.empty()) << button << " paused playback";
  }
  EXPECT_EQ(steps, std::vector<int>({+1, -1}));

  play()->click();
  ASSERT_TRUE(QTest::qWaitFor([this] { return !moves.empty(); }, 5000));
  controls.stop();
  EXPECT_EQ(slider()->value(), 0);
  moves.clear();
  QTest::qWait(60);
  EXPECT_TRUE(moves.empty());
}

TEST_F(ControlsTest, ALeftClickOnTheGrooveSeeksThereAndAReleaseResumesPlayback)
{
  controls.resize(800, 60);
  controls.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&controls));
  controls.setTimeRange(0us, 10'000'000us, 0us);
  play()->click();

  const QPoint middle = slider()->rect().center();
  QTest::mousePress(slider(), Qt::LeftButton, {}, middle);
  ASSERT_EQ(seeks.size(), 1u);
  EXPECT_NEAR(double(seeks[0].count()), 5'000'000.0, 500'000.0);
  EXPECT_EQ(seeks[0], Microseconds(slider()->value() * 1000ll));
  moves.clear();
  QTest::qWait(60);
  EXPECT_TRUE(moves.empty()) << "pressing the slider pauses";

  QTest::mouseRelease(slider(), Qt::LeftButton, {}, middle);
  EXPECT_TRUE(QTest::qWaitFor([this] { return !moves.empty(); }, 5000)) << "releasing resumes";
  play()->click();

  // The wheel does not move the slider.
  const int value = slider()->value();
  QWheelEvent wheel(QPointF(middle), slider()->mapToGlobal(QPointF(middle)), {}, {0, 120},
                    Qt::NoButton, {}, Qt::NoScrollPhase, false);
  QApplication::sendEvent(slider(), &wheel);
  EXPECT_EQ(slider()->value(), value);
  EXPECT_EQ(slider()->focusPolicy(), Qt::NoFocus);
}

}  // namespace
