/*
 * Converts the monitor's hooks to and from a JSON file with a root array named "Hooks". Saving
 * resolves each hook's node to tree and node names, builds the text and writes it in one go.
 * Loading reads and checks the complete file before the panel or the manager receives anything, so
 * a faulty entry leaves both as they were. Problems come back as error texts from the parsing half
 * and are shown as warnings by the two functions that deal with files.
 */
#include "monitor/hook_set_file.h"

#include <QStringList>

#include <fmt/format.h>

#include "data_controller.h"
#include "monitor/hooks_manager.h"
#include "monitor/monitor_replies.h"
#include "monitor/widgets/hooks_widget.h"
#include "utils/read_file.h"
#include "utils/save_file.h"
#include "utils/utils.h"

using virelle::Unexpected;
using virelle::Monitor::Hook;
using json = nlohmann::json;

namespace {

const char* kReadError = "Error reading file";
const char* kRootExpected = "Invalid file. Root element [Hooks] expected.";

// The library's message without its "[json.exception.…] " prefix.
std::string LibraryText(const json::exception& error)
{
  const std::string text = error.what();
  // For "[json.exception.out_of_range.403] key 'hook' not found" the result is "key 'hook' not
  // found"; the 2 skips the bracket and the space.
  const auto end = text.find("] ");
  return end == std::string::npos ? text : text.substr(end + 2);
}

// Whether the hook reader turns `text` into a status: it leaves the status
// untouched otherwise, and never sets this one from a text.
bool NamesStatus(const std::string& text)
{
  BT::NodeStatus status = BT::NodeStatus::IDLE_FROM_RUNNING;
  BT::fromString(text, status);
  return status != BT::NodeStatus::IDLE_FROM_RUNNING;
}

// A missing key or a value of the wrong type makes at() or get() throw; the catch turns that into
// an error text, so no library exception for such input leaves this function.
virelle::Expected<HookSetEntry> ReadEntry(const json& entry)
{
  if (!entry.is_object()) {
    return Unexpected("not an object");
  }
  try {
    const json& record = entry.at("hook");
    HookSetEntry read{std::make_shared<Hook>(), {}, {}};
    read.hook->fromJson(record);
    // Needs its own check because fromJson accepts a text that names no status and silently keeps
    // the hook's previous one.
    if (const auto status = record.at("desired_status").get<std::string>(); !NamesStatus(status)) {
      return Unexpected(fmt::format("the desired status \"{}\" names no status", status));
    }
    read.treeName = QString::fromStdString(entry.at("treeName").get<std::string>());
    read.nodeName = QString::fromStdString(entry.at("nodeName").get<std::string>());
    return read;
  }
  catch (const json::exception& error) {
    return Unexpected(LibraryText(error));
  }
}

}  // namespace

virelle::Expected<std::vector<HookSetEntry>> ParseHookSet(std::string_view text)
{
  const auto root = virelle::Monitor::ParseBoundedJson(text);
  if (!root) {
    return Unexpected("Invalid JSON: " + root.error());
  }
  const auto hooks = root->is_object() ? root->find("Hooks") : root->end();
  // The tests run from left to right, so `hooks` is dereferenced only once the root is known to be
  // an object that has the key. An object is accepted in place of the array.
  if (!root->is_object() || hooks == root->end() || !(hooks->is_array() || hooks->is_object())) {
    return Unexpected(kRootExpected);
  }
  std::vector<HookSetEntry> entries;
  int index = 0;
  for (auto item = hooks->begin(); item != hooks->end(); ++item, ++index) {
    auto entry = ReadEntry(*item);
    if (!entry) {
      // The third item of an array is reported as 3, an item of an object by its quoted key. key()
      // may only be called on an object's iterator, hence the choice.
      const std::string name =
          hooks->is_array() ? std::to_string(index + 1) : fmt::format("\"{}\"", item.key());
      // One bad entry rejects the whole file. An empty [Hooks] is valid and gives an empty vector.
      return Unexpected(fmt::format("Invalid file. Entry {} of [Hooks]: {}.", name, entry.error()));
    }
    entries.push_back(std::move(*entry));
  }
  return entries;
}

QByteArray HookSetText(const std::vector<HookSetEntry>& entries)
{
  json list = json::array();
  for (const auto& entry : entries) {
    json item = json::object();
    // The subscript creates an empty "hook" member, which toJson then fills in place.
    entry.hook->toJson(item["hook"]);
    item["nodeName"] = entry.nodeName.toStdString();
    item["treeName"] = entry.treeName.toStdString();
    list.push_back(std::move(item));
  }
  json root = json::object();
  root["Hooks"] = std::move(list);
  return QByteArray::fromStdString(root.dump(2));
}

void SaveHookSet(const QString& path, const HooksManager& manager, const DataController& data, QWidget* parent)
{
  const auto hooks = manager.getHooks();
  if (hooks.empty()) {
    ShowWarning(parent, kReadError, "No hooks present.");
    return;
  }
  std::vector<HookSetEntry> entries;
  QStringList skipped;
  for (const auto& hook : hooks) {
    // The entry needs tree and node names, which only a loaded tree can supply for the uid.
    const auto node = data.getNodeWithUID(hook->node_uid);
    if (!node) {
      skipped << QString("uid %1").arg(hook->node_uid);
      continue;
    }
    entries.push_back({hook, node->first.treeName, QString::fromStdString(node->second)});
  }
  // The skipped hooks are reported only after a successful write. If all were skipped, a file with
  // an empty list is still written.
  if (auto written = WriteWholeFile(path, HookSetText(entries)); !written) {
    ShowWarning(parent, "Error saving file", QString::fromStdString(written.error()));
    return;
  }
  if (!skipped.isEmpty()) {
    ShowWarning(parent, "Hooks left out",
                "No loaded tree holds the node of these hooks, so the file does not keep them:\n" +
                    skipped.join(", "));
  }
}

void LoadHookSet(const QString& path, HooksManager& manager, HooksWidget& panel, QWidget* parent)
{
  const auto text = ReadWholeFile(path, kMaxHookSetSize);
  if (!text) {
    ShowWarning(parent, kReadError, QString::fromStdString(text.error()));
    return;
  }
  // The view points into `text`, which stays alive until the function returns.
  const auto entries = ParseHookSet(std::string_view(text->constData(), size_t(text->size())));
  if (!entries) {
    ShowWarning(parent, kReadError, QString::fromStdString(entries.error()));
    return;
  }
  std::vector<Hook::Ptr> hooks;
  for (const auto& entry : *entries) {
    // The panel is filled hook by hook under the stored names; the manager then gets the same
    // shared Hook objects in a single call.
    panel.addHook(*entry.hook, entry.treeName, entry.nodeName);
    hooks.push_back(entry.hook);
  }
  manager.loadHooks(hooks);
}
