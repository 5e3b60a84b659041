#pragma once

#include <QString>

#include <virelle/bt_types.h>

// A replay time, counted from the log's first transition: "ss.zzz", from a
// minute on "mm:ss.zzz", from an hour on "hh:mm:ss.zzz", and from a day on
// "%0d, hh:mm:ss.zzz" with the whole days in front.
QString ReplayTimeText(Microseconds since_first);

// A log's length: "hh:mm:ss.zzz", from a day on "%0d, hh:mm:ss.zzz".
QString ReplayDurationText(Microseconds duration);
