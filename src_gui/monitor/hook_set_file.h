#pragma once

#include <string_view>
#include <vector>

#include <QByteArray>
#include <QString>

#include <virelle/expected.h>
#include <virelle/monitor_hook.h>

class DataController;
class HooksManager;
class HooksWidget;
class QWidget;

// Hook sets (.bthooks): {"Hooks": [{"hook": {...}, "nodeName": ..., "treeName": ...}, ...]}.
// A hook is bound to its node by uid alone; the names are only shown.

struct HookSetEntry
{
  virelle::Monitor::Hook::Ptr hook;
  QString treeName;
  QString nodeName;
};

// Largest hook-set file read.
constexpr qint64 kMaxHookSetSize = 16 * 1024 * 1024;

// Reads a whole hook set; every entry is checked before any is returned, and
// the first bad entry is named in the error. `Hooks` may also be an object,
// whose member values are read in key order.
virelle::Expected<std::vector<HookSetEntry>> ParseHookSet(std::string_view text);

// The file text of `entries`, in their order.
QByteArray HookSetText(const std::vector<HookSetEntry>& entries);

// Writes the manager's hooks whose node a loaded tree holds, with the tree and
// node names; the hooks left out, and a failed write, are reported in warning
// boxes parented to `parent`.
void SaveHookSet(const QString& path, const HooksManager& manager, const DataController& data,
                 QWidget* parent);

// Shows the file's hooks in `panel` and hands them to `manager`, which makes
// them the current hooks; a file that cannot be read or holds a bad entry
// changes nothing and is reported in a warning box parented to `parent`.
void LoadHookSet(const QString& path, HooksManager& manager, HooksWidget& panel, QWidget* parent);
