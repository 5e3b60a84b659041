#include "replay/widgets/replay_time_text.h"

#include <QTime>

QString ReplayTimeText(Microseconds since_first)
{
  constexpr int64_t kMinute = 60'000'000;
  constexpr int64_t kHour = 60 * kMinute;
  constexpr int64_t kDay = 24 * kHour;
  const int64_t rel = since_first.count();
  const auto time_of_day = [](int64_t us) { return QTime::fromMSecsSinceStartOfDay(int(us / 1000)); };
  if (rel >= kDay) {
    return QString("%0d, %1").arg(rel / kDay).arg(time_of_day(rel % kDay).toString("hh:mm:ss.zzz"));
  }
  const char* format = rel >= kHour ? "hh:mm:ss.zzz" : rel >= kMinute ? "mm:ss.zzz" : "ss.zzz";
  return time_of_day(rel).toString(format);
}
