#include "replay/widgets/replay_time_text.h"

#include <QTime>

namespace {

constexpr int64_t kMinute = 60'000'000;
constexpr int64_t kHour = 60 * kMinute;
constexpr int64_t kDay = 24 * kHour;

// Below a day: `format` of the time of day; from a day on the days in front.
QString TimeText(int64_t us, const char* format)
{
  const auto time_of_day = [](int64_t within_day) {
    return QTime::fromMSecsSinceStartOfDay(int(within_day / 1000));
  };
  if (us >= kDay) {
    return QString("%0d, %1").arg(us / kDay).arg(time_of_day(us % kDay).toString("hh:mm:ss.zzz"));
  }
  return time_of_day(us).toString(format);
}

}  // namespace

QString ReplayTimeText(Microseconds since_first)
{
  const int64_t rel = since_first.count();
  return TimeText(rel, rel >= kHour ? "hh:mm:ss.zzz" : rel >= kMinute ? "mm:ss.zzz" : "ss.zzz");
}

QString ReplayDurationText(Microseconds duration)
{
  return TimeText(duration.count(), "hh:mm:ss.zzz");
}
