/*
 * Compares the text of ReplayDurationText with a table of durations: hours are shown even when
 * zero, whole days come in front, and microseconds are cut, so 999 us still gives .000.
 */
#include <gtest/gtest.h>

#include "replay/widgets/replay_time_text.h"

namespace {

using namespace std::chrono_literals;

TEST(ReplayDurationText, ShowsHoursAlwaysAndWholeDaysInFront)
{
  const std::pair<Microseconds, const char*> cases[] = {
      {0us, "00:00:00.000"},
      {999us, "00:00:00.000"},
      {2'400'000'000us, "00:40:00.000"},
      {86'399'999'000us, "23:59:59.999"},
      {86'400'001'000us, "1d, 00:00:00.001"},
      {10 * 86'400'000'000us + 3'723'004'000us, "10d, 01:02:03.004"},
  };
  for (const auto& [duration, text] : cases) {
    EXPECT_EQ(ReplayDurationText(duration), text) << duration.count();
  }
}

}  // namespace
