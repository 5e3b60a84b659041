/*
 * Sends mouse and key events to real widgets while a UIEventRecorder watches the application, then
 * compares the steps it saves with the expected ones. The fixture shows a small window before it
 * installs the recorder; tests act on the widgets through QTest, and steps() saves, reads the JSON
 * back and strips the timestamps, which differ from run to run. Other tests look at the whole
 * document, at paths that cannot be written, and at the selectors that identify a widget.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "../common/full_disk.h"
#include "message_capture.h"
#include "uieventrecorder.h"

namespace {

// A window named as the main window: a named button, and a line edit and a
// password field, both unnamed, inside an unnamed panel.
class Recording : public ::testing::Test
{
protected:
  void SetUp() override
  {
    window.setObjectName("mainWindow");
    auto* layout = new QVBoxLayout(&window);
    button = new QPushButton("Load", &window);
    button->setObjectName("buttonLoad");
    other = new QPushButton("Other", &window);
    other->setObjectName("buttonOther");
    auto* panel = new QWidget(&window);
    auto* panel_layout = new QVBoxLayout(panel);
    edit = new QLineEdit(panel);
    password = new QLineEdit(panel);
    password->setObjectName("password");
    password->setEchoMode(QLineEdit::Password);
    panel_layout->addWidget(edit);
    panel_layout->addWidget(password);
    layout->addWidget(button);
    layout->addWidget(other);
    layout->addWidget(panel);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Created once the window is on screen, so that nothing from building and showing it reaches
    // the recorder.
    recorder = std::make_unique<UIEventRecorder>(path());
    recorder->install(qApp);
  }

  QString path() const { return dir.filePath("recording.json"); }

  // Saves and reads back the document.
  QJsonObject saved()
  {
    // Saving also turns typing that is still pending into a step, so calling this in the middle of
    // a test would split the typed text.
    recorder->save();
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly)) {
      return {};
    }
    return QJsonDocument::fromJson(file.readAll()).object();
  }

  // The saved steps without their timestamps.
  QJsonArray steps()
  {
    QJsonArray result;
    // Missing parts of a JSON document read as undefined and end up as an empty array, so an
    // absent file shows as a mismatch and not as a crash.
    for (const QJsonValue step : saved()["tests"][0]["steps"].toArray()) {
      QJsonObject object = step.toObject();
      EXPECT_TRUE(object.contains("timestamp_ms"));
      object.remove("timestamp_ms");
      result.append(object);
    }
    return result;
  }

  static QJsonObject Step(const char* command, const QJsonObject& params)
  {
    return {{"command", command}, {"params", params}};
  }
  static QJsonObject Click(const char* target) { return Step("click", {{"target", target}}); }
  static QJsonObject DoubleClick(const char* target) { return Step("double_click", {{"target", target}}); }
  static QJsonObject Type(const char* target, const char* text)
  {
    return Step("type", {{"target", target}, {"text", text}, {"clear_first", false}});
  }
  static QJsonObject Keys(const char* target, const char* sequence)
  {
    return Step("key_sequence", {{"target", target}, {"sequence", sequence}});
  }

  static void press(QWidget* widget, QPoint pos = {10, 10}, Qt::MouseButton button = Qt::LeftButton)
  {
    QTest::mousePress(widget, button, Qt::NoModifier, pos);
    QTest::mouseRelease(widget, button, Qt::NoModifier, pos);
  }

  // Comparing text makes a failed check print both arrays in full. The order in which a step's
  // fields were added does not matter, as QJsonObject sorts its keys.
  static std::string Json(const QJsonArray& array) { return QJsonDocument(array).toJson().toStdString(); }

  // A widget with an object name appears as "#name" and one without as ".Class", from the main
  // window down.
  static constexpr const char* EDIT = "#mainWindow/.QWidget/.QLineEdit";

  QTemporaryDir dir;
  QWidget window;
  QPushButton* button = nullptr;
  QPushButton* other = nullptr;
  QLineEdit* edit = nullptr;
  QLineEdit* password = nullptr;
  // Declared last and so destroyed first: its destructor saves, and the temporary folder must
  // still exist then.
  std::unique_ptr<UIEventRecorder> recorder;
};

}  // namespace

TEST_F(Recording, ClicksAndDoubleClicks)
{
  QSignalSpy clicked(button, &QPushButton::clicked);
  press(button);
  press(button, {14, 11});  // soon, 5 pixels away: a double click
  press(button, {14, 11});  // the pair is done: a new click
  press(other);             // another widget: a new click
  press(other, {30, 10});   // 20 pixels away: a new click
  press(other, {30, 10}, Qt::RightButton);   // recorded once, though the button passes it on
  press(other, {30, 10}, Qt::MiddleButton);  // not recorded
  press(other, {30, 10});                    // after another action: a new click
  // Until the recorder's own clock is past the double-click time of that click.
  const qint64 last_click = recorder->elapsedMs();
  // Measured on the recorder's clock, since that decides what is a double click; 400 ms is Qt's
  // default interval.
  ASSERT_TRUE(QTest::qWaitFor([&] { return recorder->elapsedMs() - last_click >= 400; }, 15000));
  press(other, {30, 10});  // too late for a double click

  const QJsonObject right_click = Step("click", {{"target", "#buttonOther"}, {"button", "right"}});
  // Nine presses give seven steps: the first two merge into one double click, and the middle
  // button leaves none.
  EXPECT_EQ(Json(steps()), Json({DoubleClick("#buttonLoad"), Click("#buttonLoad"), Click("#buttonOther"),
                                 Click("#buttonOther"), right_click, Click("#buttonOther"),
                                 Click("#buttonOther")}));
  // Only watched: the buttons still saw every click.
  EXPECT_EQ(clicked.count(), 3);
}

TEST_F(Recording, OnlyInputFromTheUserIsRecorded)
{
  QMouseEvent sent(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                   Qt::NoModifier);
  // sendEvent() marks an event as not spontaneous, whereas QTest marks its events as if they came
  // from the window system. That flag is what separates the program's own events from the user's.
  QApplication::sendEvent(button, &sent);
  QKeyEvent key(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
  QApplication::sendEvent(button, &key);
  EXPECT_EQ(recorder->actionCount(), 0);
}

TEST_F(Recording, TypingIsCollectedUntilSomethingElseHappens)
{
  QTest::keyClicks(edit, "abc");
  QTest::keyClick(edit, 'D', Qt::ShiftModifier);  // Shift is typing
  press(button);
  QTest::keyClicks(edit, "x y");
  QTest::keyClick(edit, Qt::Key_Return);
  QTest::keyClicks(edit, "tail");  // still pending when saved

  // Return ends the typing but adds nothing to the field, so "x y" and "tail" are joined in its
  // text although they are separate steps.
  EXPECT_EQ(edit->text(), "abcDx ytail");
  EXPECT_EQ(Json(steps()), Json({Type(EDIT, "abcD"), Click("#buttonLoad"), Type(EDIT, "x y"),
                                 Keys(EDIT, "Return"), Type(EDIT, "tail")}));
}

TEST_F(Recording, TypingMovesOnWithTheWidgetAndTheFocus)
{
  QApplication::setActiveWindow(&window);
  // Widgets get focus events only in the active window, and the second half of this test depends
  // on them.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  edit->setFocus();
  QTest::keyClicks(edit, "ab");
  QTest::keyClicks(button, "cd");  // another target: "ab" is recorded
  other->setFocus();
  edit->setFocus();
  QTest::keyClicks(edit, "ef");
  button->setFocus();  // the edit loses the focus: "ef" is recorded
  press(other, {5, 5}, Qt::RightButton);  // records, but flushes nothing itself

  // Had losing the focus not recorded "ef", it would still be pending at the save and come after
  // the right click.
  EXPECT_EQ(Json(steps()), Json({Type(EDIT, "ab"), Type("#buttonLoad", "cd"), Type(EDIT, "ef"),
                                 Step("click", {{"target", "#buttonOther"}, {"button", "right"}})}));
}

TEST_F(Recording, KeySequences)
{
  struct Case
  {
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* sequence;
  };
  // Modifiers are flags without an order, so the text has a fixed one: Meta with Control gives
  // "Ctrl+Meta+X". Enter on the keypad is recorded as a plain Return, without its keypad modifier.
  const std::vector<Case> cases = {
      {Qt::Key_S, Qt::ControlModifier, "Ctrl+S"},
      {Qt::Key_F5, Qt::NoModifier, "F5"},
      {Qt::Key_F12, Qt::ShiftModifier, "Shift+F12"},
      {Qt::Key_Enter, Qt::KeypadModifier, "Return"},
      {Qt::Key_Escape, Qt::NoModifier, "Escape"},
      {Qt::Key_Left, Qt::AltModifier | Qt::ShiftModifier, "Alt+Shift+Left"},
      {Qt::Key_X, Qt::MetaModifier | Qt::ControlModifier, "Ctrl+Meta+X"},
      {Qt::Key_PageDown, Qt::NoModifier, "PageDown"},
      {Qt::Key_Insert, Qt::NoModifier, "Ins"},
  };
  QJsonArray expected;
  for (const Case& c : cases) {
    QTest::keyClick(button, Qt::Key(c.key), c.modifiers);
    expected.append(Keys("#buttonLoad", c.sequence));
  }
  // Modifiers alone and auto-repeats are not recorded.
  QTest::keyClick(button, Qt::Key_Shift);
  QTest::keyClick(button, Qt::Key_Control, Qt::ControlModifier);
  // The last argument marks the event as an auto-repeat.
  QTest::simulateEvent(button, true, Qt::Key_F5, Qt::NoModifier, QString(), true);
  QTest::simulateEvent(edit, true, Qt::Key_B, Qt::NoModifier, "b", true);

  EXPECT_EQ(Json(steps()), Json(expected));
}

TEST_F(Recording, PasswordsAreNotRecorded)
{
  QTest::keyClicks(password, "secret");
  QTest::keyClick(password, Qt::Key_Return);
  // The field did receive the letters, so they were held back from the recording only. Return
  // carries no secret and is still recorded.
  EXPECT_EQ(password->text(), "secret");
  EXPECT_EQ(Json(steps()), Json({Keys("#password", "Return")}));
  QFile file(path());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Searches the raw bytes, so the password would also be found in a part of the document that
  // steps() does not read.
  EXPECT_FALSE(file.readAll().contains("secret"));
}

TEST_F(Recording, SavedDocument)
{
  press(button);
  QTest::keyClicks(edit, "hi");
  const QJsonObject document = saved();
  EXPECT_EQ(document.keys(), (QStringList{"action_count", "description", "name", "recorded_at", "tests"}));
  EXPECT_EQ(document["action_count"].toInt(), 2);
  // Saving added the pending "hi" to the recorder's own actions too, not just to the document.
  EXPECT_EQ(recorder->actionCount(), 2);
  EXPECT_EQ(document["description"].toString(), "UI recording for debugging. Replay with Mimeweave.");
  const QString recorded_at = document["recorded_at"].toString();
  EXPECT_TRUE(QDateTime::fromString(recorded_at, Qt::ISODate).isValid()) << recorded_at.toStdString();
  EXPECT_EQ(document["name"].toString(), "Recorded Session - " + recorded_at);
  const QJsonArray tests = document["tests"].toArray();
  ASSERT_EQ(tests.size(), 1);
  EXPECT_EQ(tests[0]["name"].toString(), "Recorded Actions");
  const QJsonArray steps = tests[0]["steps"].toArray();
  ASSERT_EQ(steps.size(), 2);
  EXPECT_EQ(steps[0]["command"].toString(), "click");
  EXPECT_EQ(steps[1]["command"].toString(), "type");
  // Both steps may fall within the same millisecond, so equal times are allowed.
  EXPECT_LE(steps[0]["timestamp_ms"].toInteger(), steps[1]["timestamp_ms"].toInteger());
  EXPECT_LE(steps[1]["timestamp_ms"].toInteger(), recorder->elapsedMs());

  // The destructor saves too, with the same actions.
  QFile::remove(path());
  // The earlier file is gone, so the one read below can only come from the destructor.
  recorder.reset();
  QFile file(path());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).object()["action_count"].toInt(), 2);
}

TEST_F(Recording, NothingRecordedWritesNoFile)
{
  MessageCapture capture;
  // The capture has to exist already, because the message comes from the destructor's save.
  recorder.reset();
  EXPECT_FALSE(QFile::exists(path()));
  EXPECT_TRUE(capture.texts().contains("[UIEventRecorder] No actions recorded, skipping save"));
}

TEST_F(Recording, AnUnwritablePathIsLogged)
{
  press(button);
  MessageCapture capture;
  const QString bad = dir.filePath("missing/folder/recording.json");
  // Not installed on the application, so its only action is the one handed to it directly.
  UIEventRecorder unwritable(bad);
  unwritable.recordAction("click", {{"target", "#x"}});
  unwritable.save();
  EXPECT_TRUE(capture.texts().contains("[UIEventRecorder] Failed to write recording: Cannot write the file " + bad +
                                       ":\nNo such file or directory"))
      << capture.texts().join("\n").toStdString();

  FullDisk disk;
  if (!disk.mounted()) {
    // Skips just the full-disk part; the checks above have already run.
    GTEST_SKIP() << disk.why().toStdString();
  }
  disk.fill();
  const QString full = disk.filePath("recording.json");
  UIEventRecorder onFullDisk(full);
  onFullDisk.recordAction("click", {{"target", "#x"}});
  onFullDisk.save();
  EXPECT_TRUE(capture.texts().contains("[UIEventRecorder] Failed to write recording: Cannot write the file " + full +
                                       ":\nNo space left on device"))
      << capture.texts().join("\n").toStdString();
  // The failed save must not leave a partial or temporary file on the disk.
  EXPECT_TRUE(disk.names().isEmpty());
}

TEST(UIEventRecorderSelector, PathsOfSegments)
{
  // Used for buildSelector() alone; as nothing is recorded, its destructor skips the save.
  UIEventRecorder recorder(QString{});
  EXPECT_EQ(recorder.buildSelector(nullptr), "");

  QDialog dialog;
  dialog.setObjectName("D");
  auto* group = new QGroupBox(&dialog);
  auto* check = new QCheckBox(group);
  EXPECT_EQ(recorder.buildSelector(check), "#D/.QGroupBox/.QCheckBox");
  check->setObjectName("check");
  // A name on the widget itself is the whole selector, whereas a name found further up is just one
  // segment of the path.
  EXPECT_EQ(recorder.buildSelector(check), "#check");

  // The walk goes on through named widgets, ends at the main window, and
  // keeps at most six segments.
  QWidget top;
  auto* main_window = new QWidget(&top);
  main_window->setObjectName("mainWindow");
  auto* panel = new QWidget(main_window);
  panel->setObjectName("panel");
  auto* label = new QLabel(panel);
  EXPECT_EQ(recorder.buildSelector(label), "#mainWindow/#panel/.QLabel");
  QWidget* deep = label;
  for (int i = 0; i < 6; i++) {
    deep = new QFrame(deep);
  }
  // The six segments nearest the widget are kept, so the label, the panel and the main window drop
  // off the front.
  EXPECT_EQ(recorder.buildSelector(deep), ".QFrame/.QFrame/.QFrame/.QFrame/.QFrame/.QFrame");
  // Without a main window above it, the walk ends at the topmost parent.
  EXPECT_EQ(recorder.buildSelector(new QFrame(new QWidget)), ".QWidget/.QFrame");
}
