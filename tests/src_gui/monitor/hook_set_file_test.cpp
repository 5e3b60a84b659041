// Hook-set files: the written layout, round trips through the hook manager and
// the panel, and every way a save or a load fails without changing anything.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include "../data_controller_fixture.h"
#include "monitor/hook_set_file.h"
#include "monitor/hooks_manager.h"
#include "monitor/widgets/hooks_widget.h"
#include "monitor/zmq_communication_manager.h"

using virelle::Monitor::Hook;
using Status = BT::NodeStatus;

namespace {

// Each test starts with main.xml loaded and a manager whose client is never connected, so hooks
// are added and removed locally. The panel is separate from the manager: a hook added to one does
// not by itself appear in the other.
class HookSetFileTest : public DataControllerTest
{
protected:
  void SetUp() override
  {
    DataControllerTest::SetUp();
    ASSERT_TRUE(load(V4(R"(<BehaviorTree ID="Main"><Sequence name="seq">
        <AlwaysSuccess name="ok"/><AlwaysFailure name="Tür"/></Sequence></BehaviorTree>)"),
                     "main.xml"));
    // Maps each node's name to its uid, narrowed to the 16 bits that a hook's uid has, so that
    // tests need not assume how uids are given out.
    for (const auto& node : controller.findTree(TreeID("main.xml", "Main"), true)->nodes) {
      uids[node->instance_name] = uint16_t(node->uid);
    }
    // The layout test expects "ok" before "Tür" in the file; this makes sure that ascending uids
    // give that order.
    ASSERT_LT(uids.at("ok"), uids.at("Tür"));
    // As the Monitor workspace wires them.
    QObject::connect(&manager, &HooksManager::hookRemoved, &panel, &HooksWidget::removeHook);
  }

  QString path(const QString& name) const { return dir.filePath(name); }

  // The assertion leaves only this helper when the file cannot be opened, and the calling test
  // goes on. The file is closed, and so flushed, on return.
  void write(const QString& name, const QByteArray& text) const
  {
    QFile file(path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }

  // A file that cannot be opened gives "(none)", which keeps it apart from an empty one.
  QByteArray read(const QString& name) const
  {
    QFile file(path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
  }

  void save(const QString& name) { SaveHookSet(path(name), manager, controller, nullptr); }
  void loadHooks(const QString& name) { LoadHookSet(path(name), manager, panel, nullptr); }

  // The panel's rows as "uid text".
  QStringList rows() const
  {
    // The table is found by its object name, so renaming it in the panel breaks this lookup.
    const auto* model = panel.findChild<QTableView*>("tableView")->model();
    QStringList texts;
    for (int row = 0; row < model->rowCount(); row++) {
      const QModelIndex index = model->index(row, 0);
      texts << QString("%1 %2").arg(index.data(Qt::UserRole).toUInt()).arg(index.data().toString());
    }
    return texts;
  }

  // The manager's hooks, one text per hook with every field.
  QStringList hooks() const
  {
    // A once-only replacement on uid 9 that ends in FAILURE reads "9 e1 p0 m1 w0 o1 FAILURE".
    // Comparing such lists before and after a load shows a change in any of these fields.
    QStringList texts;
    for (const auto& hook : manager.getHooks()) {
      texts << QString("%1 e%2 p%3 m%4 w%5 o%6 %7")
                   .arg(hook->node_uid)
                   .arg(hook->enabled)
                   .arg(int(hook->position))
                   .arg(int(hook->mode))
                   .arg(hook->isWaiting)
                   .arg(hook->remove_when_done)
                   .arg(BT::toStr(hook->desired_status));
    }
    return texts;
  }

  // Position, enabled and the once flag keep the values a new Hook has. Only the manager gets the
  // hook; a test that needs a panel row adds it itself.
  void addHook(uint16_t uid, Hook::Mode mode, Status desired = Status::SKIPPED)
  {
    auto hook = std::make_shared<Hook>(uid);
    hook->mode = mode;
    hook->desired_status = desired;
    manager.addHook(hook);
  }

  QTemporaryDir dir;
  std::map<std::string, uint16_t> uids;
  // Declared before the manager, which takes its address, so that it is destroyed after the
  // manager.
  ZMQCommunicationManager client;
  HooksManager manager{&client, nullptr};
  HooksWidget panel;
  MessageCapture capture;
};

}  // namespace

// The hook with the higher uid is added first, yet the file must list the lower one first: the
// order comes from the uid, not from the order of adding.
TEST_F(HookSetFileTest, SavesTheLayoutAndLoadsEveryFieldButWaiting)
{
  const uint16_t ok = uids.at("ok");
  const uint16_t tuer = uids.at("Tür");
  auto replace = std::make_shared<Hook>(tuer);
  replace->mode = Hook::REPLACE;
  replace->desired_status = Status::FAILURE;
  replace->remove_when_done = true;
  replace->position = Hook::POST;
  // With this, the replacement differs from the breakpoint below in every saved field, so a field
  // lost on the way or mixed up with another shows.
  replace->enabled = false;
  manager.addHook(replace);
  addHook(ok, Hook::BREAKPOINT);
  // Makes the breakpoint wait, so that the hooks noted next contain a "w1" which the file has no
  // key for.
  manager.onBreakpointReached(ok);
  const QStringList before = hooks();

  save("set.bthooks");
  EXPECT_TRUE(capture.messages().empty()) << capture.texts().join("\n").toStdString();
  // The text is compared exactly: keys in alphabetical order, an indent of two spaces, no newline
  // at the end, and "ü" as plain UTF-8 instead of an escape.
  const QString expected = QString(R"({
  "Hooks": [
    {
      "hook": {
        "desired_status": "SKIPPED",
        "enabled": true,
        "mode": 0,
        "once": false,
        "position": 0,
        "uid": %1
      },
      "nodeName": "ok",
      "treeName": "Main"
    },
    {
      "hook": {
        "desired_status": "FAILURE",
        "enabled": false,
        "mode": 1,
        "once": true,
        "position": 1,
        "uid": %2
      },
      "nodeName": "Tür",
      "treeName": "Main"
    }
  ]
})")
                               .arg(ok)
                               .arg(tuer);
  EXPECT_EQ(QString::fromUtf8(read("set.bthooks")), expected);

  // Starts the load from nothing, so that the hooks and rows found afterwards can only come from
  // the file.
  manager.removeAllHooks();
  ASSERT_TRUE(rows().isEmpty());
  loadHooks("set.bthooks");
  EXPECT_TRUE(capture.messages().empty()) << capture.texts().join("\n").toStdString();
  QStringList loaded = before;
  // Index 0 is the breakpoint on "ok", because the manager lists hooks by ascending uid. The
  // spaces in the pattern keep the replacement to the waiting field.
  loaded[0].replace(" w1 ", " w0 ");  // a loaded hook never waits
  EXPECT_EQ(hooks(), loaded);
  EXPECT_EQ(rows(), QStringList({QString("%1 Main/ok").arg(ok), QString("%1 Main/Tür").arg(tuer)}));
}

TEST_F(HookSetFileTest, SavingReportsWhatItCannotKeep)
{
  // Nothing to save: no file.
  save("none.bthooks");
  EXPECT_TRUE(OneMessageWith(capture, {"Error reading file", "No hooks present."}));
  EXPECT_FALSE(QFile::exists(path("none.bthooks")));

  // Hooks whose node no tree holds are named, and the others are saved.
  capture.clear();
  // 60000 and 60001 stand for nodes that the small loaded tree does not have. They are added
  // around a real node, so the save must skip single hooks and not stop at the first.
  addHook(60000, Hook::BREAKPOINT);
  addHook(uids.at("ok"), Hook::BREAKPOINT);
  addHook(60001, Hook::REPLACE, Status::SUCCESS);
  save("some.bthooks");
  EXPECT_TRUE(OneMessageWith(capture, {"Hooks left out", "uid 60000, uid 60001"}));
  // Parsing the file directly shows what was written without touching the manager's hooks.
  const auto some = ParseHookSet(read("some.bthooks").toStdString());
  ASSERT_TRUE(some) << some.error();
  ASSERT_EQ(some->size(), 1u);
  EXPECT_EQ(some->front().hook->node_uid, uids.at("ok"));

  // With none kept the file still holds an empty list, which loads as a no-op.
  capture.clear();
  // Two hooks remain, both without a node. This differs from the first case above, where the
  // manager had no hooks and no file was written.
  manager.removeHook(uids.at("ok"));
  save("empty.bthooks");
  EXPECT_TRUE(OneMessageWith(capture, {"uid 60000, uid 60001"}));
  EXPECT_EQ(read("empty.bthooks"), "{\n  \"Hooks\": []\n}");
  capture.clear();
  const QStringList before = hooks();
  // An empty list must not be taken as "replace all by nothing": the two hooks in the manager
  // stay.
  loadHooks("empty.bthooks");
  EXPECT_TRUE(capture.messages().empty());
  EXPECT_EQ(hooks(), before);

  // A failed write is reported as such and leaves no file.
  capture.clear();
  // "plain" is a regular file, so a path that uses it as a folder cannot be opened for writing.
  // Its content must also survive the attempt.
  write("plain", "x");
  save("plain/set.bthooks");
  EXPECT_TRUE(OneMessageWith(capture, {"Error saving file", "plain/set.bthooks"}));
  EXPECT_EQ(read("plain"), "x");
}

// Each bad file is loaded over one existing hook and its row. A load that removed the old hooks
// before it had checked the whole file would fail here.
TEST_F(HookSetFileTest, BadFilesChangeNothing)
{
  // The names are passed as raw JSON members, so a case can leave one out or give it the wrong
  // type.
  const auto entry = [](const char* hook, const char* names = R"("nodeName": "n", "treeName": "t")") {
    return QByteArray(R"({"hook": )") + hook + ", " + names + "}";
  };
  const char* good = R"({"desired_status": "SKIPPED", "enabled": true, "mode": 0, "once": false, "position": 0, "uid": 3})";
  const auto hooksOf = [](const QList<QByteArray>& entries) { return "{\"Hooks\": [" + entries.join(", ") + "]}"; };
  // The good record with one member's JSON text replaced.
  const auto goodWith = [&](const char* key, const char* value) {
    // The value is JSON text, not a string: "1" becomes the number 1, and a string needs its own
    // quotes inside.
    auto record = nlohmann::json::parse(good);
    record[key] = nlohmann::json::parse(value);
    return hooksOf({entry(record.dump().c_str())});
  };
  struct Case
  {
    QByteArray text;
    const char* error;
  };
  // Entries are counted from 1, and several cases put a good entry before the bad one to show that
  // the good one is not applied either. In the last case Hooks is an object whose members are
  // taken in key order, so "a" is reported although "b" comes first in the text and is bad too.
  const std::vector<Case> cases = {
      {"{\"Hooks\": [", "Invalid JSON: "},
      {"", "Invalid JSON: "},
      {"null", "Invalid file. Root element [Hooks] expected."},
      {"[]", "Invalid file. Root element [Hooks] expected."},
      {R"({"hooks": []})", "Invalid file. Root element [Hooks] expected."},
      {R"({"Hooks": null})", "Invalid file. Root element [Hooks] expected."},
      {R"({"Hooks": "x"})", "Invalid file. Root element [Hooks] expected."},
      {QByteArray(200, '[') + QByteArray(200, ']'), "nested deeper than 128 levels"},
      {hooksOf({"7"}), "Entry 1 of [Hooks]: not an object."},
      {hooksOf({entry(good), R"({"nodeName": "n", "treeName": "t"})"}), "Entry 2 of [Hooks]: key 'hook' not found."},
      {hooksOf({entry(good), entry(R"({"enabled": true})")}), "Entry 2 of [Hooks]: key 'uid' not found."},
      {goodWith("enabled", "1"), "Entry 1 of [Hooks]: type must be boolean, but is number."},
      {hooksOf({entry(good), entry(good, R"("treeName": "t")")}), "Entry 2 of [Hooks]: key 'nodeName' not found."},
      {hooksOf({entry(good, R"("nodeName": 4, "treeName": "t")")}), "type must be string, but is number."},
      {goodWith("uid", "70000"), "Entry 1 of [Hooks]: the uid 70000 is not one from 0 to 65535."},
      {goodWith("uid", "-1"), "the uid -1 is not one from 0 to 65535."},
      {goodWith("uid", "2.5"), "the uid 2.5 is not one from 0 to 65535."},
      {goodWith("mode", "3"), "the mode 3 is not 0, 1 or 2."},
      {goodWith("position", "2"), "the position 2 is not 0 or 1."},
      // Far beyond what the field's type holds: refused before any conversion.
      {goodWith("mode", "1e300"), "the mode 1e+300 is not 0, 1 or 2."},
      {goodWith("desired_status", R"("")"), "Entry 1 of [Hooks]: the desired status \"\" names no status."},
      {goodWith("desired_status", R"("Success")"), "the desired status \"Success\" names no status."},
      {R"({"Hooks": {"b": 1, "a": {}}})", "Entry \"a\" of [Hooks]: key 'hook' not found."},
  };
  // The hook and its row are added separately, and both must outlast every case below.
  addHook(7, Hook::BREAKPOINT);
  panel.addHook(*manager.getHook(7, Hook::PRE), "T", "seven");
  const QStringList before = hooks();
  for (const auto& c : cases) {
    // Only the first 200 bytes go into the trace, which shortens the nested case of 400 brackets.
    SCOPED_TRACE(c.text.left(200).toStdString());
    capture.clear();
    write("bad.bthooks", c.text);
    loadHooks("bad.bthooks");
    // The log quotes the text, escaping its quotes.
    EXPECT_TRUE(OneMessageWith(capture, {"Error reading file", QString(c.error).replace("\"", "\\\"")}));
    EXPECT_EQ(hooks(), before);
    EXPECT_EQ(rows(), QStringList({"7 T/seven"}));
  }

  // Files that are not read at all.
  QDir(dir.path()).mkdir("folder.bthooks");
  // One byte above the limit. Spaces alone are no valid JSON either, so the expected size message
  // shows that the limit is checked before parsing.
  write("large.bthooks", QByteArray(kMaxHookSetSize + 1, ' '));
  const std::vector<std::pair<const char*, const char*>> unread = {
      {"missing.bthooks", "No such file or directory"},
      {"folder.bthooks", "It is not a regular file."},
      {"large.bthooks", "It is larger than 16 MiB."},
  };
  for (const auto& [name, error] : unread) {
    SCOPED_TRACE(name);
    capture.clear();
    loadHooks(name);
    EXPECT_TRUE(OneMessageWith(capture, {"Error reading file", error}));
    EXPECT_EQ(hooks(), before);
  }
}

// The old hook on uid 7 must disappear from the manager and from the panel, and the file's hooks
// must take its place in both.
TEST_F(HookSetFileTest, LoadingReplacesTheHooksInFileOrder)
{
  addHook(7, Hook::BREAKPOINT);
  panel.addHook(*manager.getHook(7, Hook::PRE), "T", "seven");
  // Members of an object in key order; a later entry of a uid wins; names
  // come from the file whether or not a tree holds the node.
  write("set.bthooks", R"({"Hooks": {
    "b": {"hook": {"desired_status": "FAILURE", "enabled": true, "mode": 1, "once": true, "position": 0, "uid": 9},
          "nodeName": "late", "treeName": "T"},
    "a": {"hook": {"desired_status": "RUNNING", "enabled": true, "mode": 2, "once": false, "position": 0, "uid": 9},
          "nodeName": "early", "treeName": "T"},
    "c": {"hook": {"desired_status": "SUCCESS", "enabled": false, "mode": 1, "once": false, "position": 1, "uid": 65535},
          "nodeName": "last", "treeName": "Sub"}
  }})");
  loadHooks("set.bthooks");
  EXPECT_TRUE(capture.messages().empty()) << capture.texts().join("\n").toStdString();
  EXPECT_EQ(hooks(), QStringList({"9 e1 p0 m1 w0 o1 FAILURE", "65535 e0 p1 m1 w0 o0 SUCCESS"}));
  // The names appear although no tree "T" or "Sub" is loaded, and uid 9 has a single row despite
  // its two entries.
  EXPECT_EQ(rows(), QStringList({"9 T/late", "65535 Sub/last"})) << "the old hook's row went with it";
}
