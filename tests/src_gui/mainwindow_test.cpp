/*
 * Drives the real main window through clicks, key presses and calls, and checks what the user
 * sees, what is stored in QSettings and which calls reach the modes. In most tests a window
 * subclass hands MainWindow a factory that makes journaling modes, so the order of canExit,
 * prepareToHide and prepareToShow can be compared as a list of strings. The last fixture runs the
 * window with its default modes on a tree file from the test data. Settings are shared by the
 * windows of one test, which is how a restart is played: close or destroy one window, then build
 * the next. Both fixtures clear them before each test.
 */
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "command_line.h"
#include "data_controller.h"
#include "editor/widgets/dialog_test_support.h"
#include "mainwindow.h"
#include "modal_answers.h"
#include "mode_interface.h"
#include "view_controller.h"
#include "widgets/node_search_widget.h"
#include "widgets/preference_dialog.h"
#include "widgets/shortcuts_dialog.h"

namespace {

// A mode that writes every call of the main window into a shared journal.
class TestMode : public QObject, public ModeAbstract
{
public:
  // An aggregate, so a test can give just the leading values: {"Editor"} means no flags, a welcome
  // page, no footer and no right panel, while {"Monitor", ModeFlags(15), false} drops the welcome
  // page too.
  struct Setup
  {
    QString name;
    ModeFlags flags = NoFlags;
    bool welcome = true;
    bool footer = false;
    bool right = false;
  };

  // Pages that the setup turns off stay null pointers, and that is what the window gets when it
  // asks for them. The journal is borrowed, so it has to outlive the mode.
  TestMode(const Setup& setup, QStringList* journal, DataController* data, ViewController* view, QObject* parent)
    : QObject(parent), ModeAbstract(data, view), _name(setup.name), _journal(journal),
      _left(new QWidget), _welcome(setup.welcome ? new QWidget : nullptr),
      _footer(setup.footer ? new QWidget : nullptr), _right(setup.right ? new QWidget : nullptr)
  {
    _flags = setup.flags;
    shortcut = new QAction(setup.name + " shortcut", this);
    // The key is built from the first letter of the name: "Editor" gets Ctrl+Shift+E and "Log
    // Replay" gets Ctrl+Shift+L. Two modes of one window should start with different letters, or
    // Qt would treat their shortcuts as ambiguous.
    shortcut->setShortcut(QKeySequence("Ctrl+Shift+" + setup.name.left(1)));
  }

  QString name() const override { return _name; }
  QString iconPath() const override { return {}; }
  void init() override { note("init"); }
  // The argument goes into the journal before the answer is given, so a refused exit leaves its
  // line as well and tests can tell a question to the user from a forced switch.
  bool canExit(bool ask_confirmation) override
  {
    note(ask_confirmation ? "canExit(true)" : "canExit(false)");
    return allow_exit;
  }
  QWidget* leftPanel() override { return _left; }
  QWidget* rightPanel() override { return _right; }
  QWidget* welcomeWidget() override { return _welcome; }
  QWidget* footerWidget() override { return _footer; }
  void prepareToShow() override { note("prepareToShow"); }
  void prepareToHide() override
  {
    note("prepareToHide");
    // The callback is taken out of the member before it runs. If it leads back into prepareToHide,
    // the second call finds nothing to run and the nesting ends there.
    if (auto run = std::exchange(while_hiding, nullptr)) {
      run();
    }
  }
  void prepareFormatSwitch() override
  {
    // Notes the format in force at the moment of the call, not the requested one, so a test can
    // see whether the switch has already happened.
    note(QString("prepareFormatSwitch(format %1)").arg(static_cast<int>(_data_controller->format())));
  }
  // Returns the list as it is now. Tests fill it after the window is built, so the mode has to be
  // entered again before its buttons appear.
  QList<ButtonAction> buttonActions() override { return buttons; }
  QList<QAction*> shortcutActions() override { return {shortcut}; }
  void onConfigRequested(TreeID, unsigned, std::shared_ptr<virelle::NodeInstance>, BtGraphics::ClickedArea,
                         int) override
  {}

  // The answer of canExit, for questions and for forced switches alike.
  bool allow_exit = true;
  // What a nested event loop would deliver while the mode is left, once.
  std::function<void()> while_hiding;
  QAction* shortcut = nullptr;
  QList<ButtonAction> buttons;

private:
  // Entries read "<mode>.<call>", for example "Editor.init", so one journal can hold the calls of
  // several modes in the order they came.
  void note(const QString& call) { _journal->append(_name + "." + call); }

  QString _name;
  QStringList* _journal;
  QWidget* _left;
  QWidget* _welcome;
  QWidget* _footer;
  QWidget* _right;
};

// The main window with test modes in place of the program's.
class TestWindow : public MainWindow
{
public:
  // The setups are captured by value, but the journal only by pointer: it must be declared before
  // the window so that it is destroyed after it.
  TestWindow(const std::vector<TestMode::Setup>& setups, QStringList* journal)
    : MainWindow(nullptr, [setups, journal](DataController* data, ViewController* view, MainWindow* window) {
        QList<ModeAbstract*> modes;
        for (const TestMode::Setup& setup : setups) {
          // The window becomes the parent, which gives it ownership of the mode and lets mode()
          // find it among the children.
          modes.append(new TestMode(setup, journal, data, view, window));
        }
        return modes;
      })
  {}

  // In the order of creation.
  TestMode* mode(int index) const
  {
    // Searches the direct children with dynamic_cast, since TestMode has no Q_OBJECT macro for
    // qobject_cast to work with. An index past the end gives a null pointer through QList::value.
    QList<TestMode*> modes;
    for (QObject* object : children()) {
      if (auto* mode = dynamic_cast<TestMode*>(object)) {
        modes.append(mode);
      }
    }
    return modes.value(index);
  }
  ViewController* viewController() const { return findChild<ViewController*>(); }
  DataController* dataController() const { return findChild<DataController*>(); }
  // Finds a widget at any depth by its object name and gives null if there is none. Tool buttons
  // carry the text of their action as their name, so a null result for "EditorTool" means the
  // button is gone even though the QAction still lives.
  template <typename T = QWidget>
  T* child(const QString& name) const
  {
    return findChild<T*>(name);
  }
};

class MainWindowTest : public ::testing::Test
{
protected:
  // Without this a mode, format or geometry stored by one test would change how the window of the
  // next one starts.
  void SetUp() override { QSettings().clear(); }

  // The default set covers the cases the tests need: a first mode with flags of its own, one
  // without a welcome page, and a third to switch to. The flags differ so that a switch shows in
  // ViewController::modeFlags().
  std::unique_ptr<TestWindow> makeWindow(std::vector<TestMode::Setup> setups = {
                                             {"Editor", ModeFlags(496)},
                                             {"Monitor", ModeFlags(15), false},
                                             {"Log Replay", ModeFlags(15)},
                                         })
  {
    auto window = std::make_unique<TestWindow>(setups, &journal);
    // Building the window already calls init and prepareToShow. Dropping those entries lets a test
    // compare the whole journal with just the calls it caused.
    journal.clear();
    return window;
  }

  // A key that was never written reads as an empty string.
  static QString stored(const QString& key) { return QSettings().value(key).toString(); }

  QStringList journal;
};

// An empty name and an unknown one both fall back to the first mode. Every mode is initialised
// whichever becomes current, and starting leaves the stored name as it was, even "Nothing".
TEST_F(MainWindowTest, StartsInTheFirstModeUnlessTheStoredModeNamesALaterOne)
{
  const std::vector<std::pair<QString, QString>> cases = {
      {"", "Editor"}, {"Monitor", "Monitor"}, {"Log Replay", "Log Replay"}, {"Nothing", "Editor"}};
  for (const auto& [stored_mode, current] : cases) {
    QSettings().setValue("APP::Mode", stored_mode);
    // Declared before the window, because the modes write to it through a pointer. This test does
    // not use makeWindow(), which would clear the start-up calls it wants to see.
    QStringList start_journal;
    TestWindow window({{"Editor"}, {"Monitor"}, {"Log Replay"}}, &start_journal);
    EXPECT_EQ(window.currentModeName(), current) << stored_mode.toStdString();
    EXPECT_EQ(start_journal.filter(".init"), QStringList({"Editor.init", "Monitor.init", "Log Replay.init"}));
    // Only the last call is compared, so the mode left in view is what counts and not how many
    // were shown on the way there.
    EXPECT_EQ(start_journal.filter("prepareToShow").last(), current + ".prepareToShow");
    EXPECT_EQ(stored("APP::Mode"), stored_mode);
    auto* side = window.child<QStackedWidget>("stackedWidgetSide");
    EXPECT_EQ(side->count(), 3);
    EXPECT_EQ(window.windowTitle(), "Virelle 2");
  }
}

// Covers what a switch has to change together: the calls to both modes, the stored name, the tool
// buttons, the shortcuts, the flags, the side panel and the main page.
TEST_F(MainWindowTest, ClickingAnotherModeButtonSwitchesThroughTheModeInterface)
{
  auto window = makeWindow();
  TestMode* editor = window->mode(0);
  TestMode* monitor = window->mode(1);
  auto* action = new QAction("EditorTool", editor);
  editor->buttons = {{ButtonAction::Top, ":/resources/icons_svg/plus.svg", ":/resources/icons_svg/plus.svg", action}};
  // The button list was filled after start-up, so the Editor is left and entered again to make the
  // window build its button.
  window->switchMode("Monitor");
  window->switchMode("Editor");
  ASSERT_NE(window->child("EditorTool"), nullptr);
  journal.clear();

  QTest::mouseClick(window->child<QToolButton>("toolButtonMonitorMode"), Qt::LeftButton);

  EXPECT_EQ(journal, QStringList({"Editor.canExit(true)", "Editor.prepareToHide", "Monitor.prepareToShow"}));
  EXPECT_EQ(window->currentModeName(), "Monitor");
  EXPECT_EQ(stored("APP::Mode"), "Monitor");
  EXPECT_EQ(window->child("EditorTool"), nullptr);
  EXPECT_FALSE(window->actions().contains(editor->shortcut));
  EXPECT_TRUE(window->actions().contains(monitor->shortcut));
  EXPECT_EQ(window->viewController()->modeFlags(), ModeFlags(15));
  EXPECT_EQ(window->child<QStackedWidget>("stackedWidgetSide")->currentWidget(), monitor->leftPanel());
  // Monitor has no welcome page: the tree views show at once.
  EXPECT_EQ(window->child<QStackedWidget>("mainStack")->currentIndex(), 1);

  // The current mode is marked by a larger icon, 34 against 28 pixels, and a green left border.
  // Both buttons are checked because the old mark has to go when the new one comes.
  auto* monitor_button = window->child<QToolButton>("toolButtonMonitorMode");
  auto* editor_button = window->child<QToolButton>("toolButtonEditMode");
  EXPECT_EQ(monitor_button->iconSize(), QSize(34, 34));
  EXPECT_TRUE(monitor_button->styleSheet().contains("border-left: 5px solid green"));
  EXPECT_EQ(editor_button->iconSize(), QSize(28, 28));
  EXPECT_TRUE(editor_button->styleSheet().contains("transparent"));

  QTest::mouseClick(editor_button, Qt::LeftButton);
  // Index 0 of mainStack is the welcome page and index 1 the tree views, so returning to a mode
  // that has a welcome page brings that page back.
  EXPECT_EQ(window->child<QStackedWidget>("mainStack")->currentIndex(), 0);
  EXPECT_EQ(window->child<QStackedWidget>("welcomeStack")->currentWidget(), editor->welcomeWidget());
  EXPECT_NE(window->child("EditorTool"), nullptr);
}

// One refusal is tried against three requests: a click on another mode, quitting and a format
// change. Each asks exactly once and leaves everything as it was.
TEST_F(MainWindowTest, AModeThatRefusesToExitKeepsTheUserWhereTheyAre)
{
  auto window = makeWindow();
  window->show();
  // Ctrl+Q below is a shortcut of the window, and Qt delivers those only to the active window.
  QApplication::setActiveWindow(window.get());
  TestMode* editor = window->mode(0);
  auto* action = new QAction("EditorTool", editor);
  editor->buttons = {{ButtonAction::Top, "", "", action}};
  window->switchMode("Monitor");
  window->switchMode("Editor");
  editor->allow_exit = false;
  journal.clear();

  QTest::mouseClick(window->child<QToolButton>("toolButtonMonitorMode"), Qt::LeftButton);
  EXPECT_EQ(journal, QStringList({"Editor.canExit(true)"}));
  EXPECT_EQ(window->currentModeName(), "Editor");
  EXPECT_EQ(stored("APP::Mode"), "Editor");
  EXPECT_NE(window->child("EditorTool"), nullptr);
  EXPECT_TRUE(window->actions().contains(editor->shortcut));

  // Quitting asks too, and nothing is saved.
  journal.clear();
  QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(journal, QStringList({"Editor.canExit(true)"}));
  EXPECT_TRUE(window->isVisible());
  // The geometry is written when the window really closes, so its absence shows that the refusal
  // came before any saving.
  EXPECT_FALSE(QSettings().contains("MainWindow::geometry"));

  // A format change is not applied; the format in force is stored again.
  journal.clear();
  window->onFormatChangeRequested(BT::ARBRX_3);
  EXPECT_EQ(journal, QStringList({"Editor.canExit(true)"}));
  EXPECT_EQ(window->dataController()->format(), BT::ARBRX_4);
  EXPECT_EQ(QSettings().value("Virelle::format").toInt(), 4);
  EXPECT_EQ(window->windowTitle(), "Virelle 2");

  editor->allow_exit = true;
  window->close();
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(QSettings().contains("MainWindow::geometry"));
}

// A click on another mode button, or a quit, handled while a mode is being
// left (as a wait or a question of the mode's could deliver them) is not run
// inside that switch: every mode shown is hidden before the next is shown.
TEST_F(MainWindowTest, NoSecondSwitchOrQuitRunsInsideASwitch)
{
  auto window = makeWindow();
  window->show();
  window->switchMode("Monitor");
  TestMode* monitor = window->mode(1);
  // Starts as true so that the check for false below also proves that the callback ran and its
  // close() was turned down.
  bool closed = true;
  monitor->while_hiding = [&] {
    QTest::mouseClick(window->child<QToolButton>("toolButtonEditMode"), Qt::LeftButton);
    closed = window->close();
  };
  journal.clear();

  QTest::mouseClick(window->child<QToolButton>("toolButtonLogMode"), Qt::LeftButton);

  // The nested click leaves no trace: there is no second question and no Editor entry. It is
  // dropped rather than kept for later, as the mode after the switch is still Log Replay.
  EXPECT_EQ(journal, QStringList({"Monitor.canExit(true)", "Monitor.prepareToHide", "Log Replay.prepareToShow"}));
  EXPECT_EQ(window->currentModeName(), "Log Replay");
  EXPECT_EQ(stored("APP::Mode"), "Log Replay");
  EXPECT_FALSE(closed);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->child<QStackedWidget>("stackedWidgetSide")->currentWidget(), window->mode(2)->leftPanel());

  // Once it is over, the next switch runs.
  QTest::mouseClick(window->child<QToolButton>("toolButtonEditMode"), Qt::LeftButton);
  EXPECT_EQ(window->currentModeName(), "Editor");
}

// Clicks ask with canExit(true), switchMode() with canExit(false). A forced switch therefore shows
// no question, but the mode can still refuse it.
TEST_F(MainWindowTest, ClickingTheCurrentModeOrForcingASwitchAsksNoQuestion)
{
  auto window = makeWindow();
  QTest::mouseClick(window->child<QToolButton>("toolButtonEditMode"), Qt::LeftButton);
  EXPECT_TRUE(journal.isEmpty()) << journal.join(", ").toStdString();
  // The settings were cleared in SetUp, so the name was stored by the click although no switch
  // took place.
  EXPECT_EQ(stored("APP::Mode"), "Editor");

  window->mode(0)->allow_exit = false;
  // An unknown name and the name of the current mode both return before the mode is asked, which
  // is why the journal stays empty even with allow_exit set to false.
  window->switchMode("Nothing");
  window->switchMode("Editor");
  EXPECT_TRUE(journal.isEmpty()) << journal.join(", ").toStdString();
  window->switchMode("Log Replay");
  EXPECT_EQ(journal, QStringList({"Editor.canExit(false)"}));
  EXPECT_EQ(window->currentModeName(), "Editor");

  window->mode(0)->allow_exit = true;
  window->switchMode("Log Replay");
  EXPECT_EQ(window->currentModeName(), "Log Replay");
  EXPECT_EQ(stored("APP::Mode"), "Editor");  // forced switches are not remembered
}

TEST_F(MainWindowTest, ModeButtonsGoAboveAndBelowTheSpacerOrOntoTheTreeViews)
{
  auto window = makeWindow();
  TestMode* monitor = window->mode(1);
  const QStringList names = {"TopA", "TopB", "BottomA", "BottomB", "Overlay", "Menu"};
  std::vector<QAction*> actions;
  for (const QString& name : names) {
    actions.push_back(new QAction(name, monitor));
    actions.back()->setToolTip(name + " tip");
  }
  auto* menu = new QMenu(window.get());
  menu->addAction("Entry");
  actions[5]->setMenu(menu);
  // Disabled before the button exists, so the initial state has to be copied when the button is
  // made and not only on later changes of the action.
  actions[3]->setEnabled(false);
  monitor->buttons = {
      {ButtonAction::Top, ":/resources/icons_svg/plus.svg", ":/resources/icons_svg/star.svg", actions[0]},
      {ButtonAction::Top, "", "", actions[1]},
      {ButtonAction::Bottom, "", "", actions[2]},
      {ButtonAction::Bottom, "", "", actions[3]},
      {ButtonAction::Top, "", "", actions[4], false},
      {ButtonAction::Top, "", "", actions[5]},
  };
  window->show();
  window->switchMode("Monitor");

  auto* layout = window->child<QWidget>("leftButtonsWidget")->findChild<QVBoxLayout*>("leftButtonsLayout");
  QStringList order;
  for (int i = 0; i < layout->count(); ++i) {
    // A layout item without a widget is the spacer, which divides the top buttons from the bottom
    // ones.
    order << (layout->itemAt(i)->widget() ? layout->itemAt(i)->widget()->objectName() : "spacer");
  }
  // The first three items are skipped; the mode's buttons follow them. Top buttons keep the order
  // of the list, while bottom ones are stacked upwards: BottomA comes first in the list and so
  // ends up lowest, below BottomB.
  EXPECT_EQ(order.mid(3, 6), QStringList({"TopA", "TopB", "Menu", "spacer", "BottomB", "BottomA"}));
  EXPECT_FALSE(order.contains("Overlay"));
  auto* overlay = window->child<QToolButton>("Overlay");
  ASSERT_NE(overlay, nullptr);
  EXPECT_TRUE(window->viewController()->graphicViews()->isAncestorOf(overlay));

  auto* top = window->child<QToolButton>("TopA");
  EXPECT_EQ(top->size(), QSize(60, 40));
  EXPECT_EQ(top->iconSize(), QSize(32, 32));
  EXPECT_EQ(top->toolTip(), "TopA tip");
  EXPECT_EQ(top->property("darkIconPath").toString(), ":/resources/icons_svg/plus.svg");
  EXPECT_EQ(top->property("lightIconPath").toString(), ":/resources/icons_svg/star.svg");

  // Enabled state is visibility.
  auto* disabled = window->child<QToolButton>("BottomB");
  // isVisibleTo asks whether the button would show if the window did, so the answer does not
  // depend on the state of the window on screen.
  EXPECT_FALSE(disabled->isVisibleTo(window.get()));
  actions[3]->setEnabled(true);
  EXPECT_TRUE(disabled->isVisibleTo(window.get()));
  actions[0]->setEnabled(false);
  EXPECT_FALSE(top->isVisibleTo(window.get()));

  QSignalSpy triggered(actions[1], &QAction::triggered);
  QTest::mouseClick(window->child<QToolButton>("TopB"), Qt::LeftButton);
  EXPECT_EQ(triggered.count(), 1);

  // A menu pops up at the button, which stays checked while it is open.
  auto* menu_button = window->child<QToolButton>("Menu");
  bool checked_while_open = false;
  // The open menu holds up the mouse click below until it closes, so the timer that looks at it
  // and closes it must be started first.
  QTimer::singleShot(50, menu, [&] {
    checked_while_open = menu->isVisible() && menu_button->isChecked();
    menu->close();
  });
  QTest::mouseClick(menu_button, Qt::LeftButton);
  EXPECT_TRUE(checked_while_open);
  EXPECT_FALSE(menu_button->isChecked());

  // Leaving the mode removes its buttons from the column and from the tree views, where the
  // overlay button sits outside the layout.
  window->switchMode("Editor");
  for (const QString& name : names) {
    EXPECT_EQ(window->child(name), nullptr) << name.toStdString();
  }
}

// The two setups are opposites: Editor has just a welcome page, Monitor a footer and a right panel
// but no welcome page. Each switch therefore has to show something and hide something.
TEST_F(MainWindowTest, PanelsFooterAndWelcomePageFollowTheMode)
{
  auto window = makeWindow({{"Editor", NoFlags, true, false, false}, {"Monitor", NoFlags, false, true, true}});
  window->show();
  auto* footer_stack = window->child<QStackedWidget>("stackedWidgetFooter");
  auto* right_frame = window->child("rightPanel");
  EXPECT_FALSE(footer_stack->isVisible());
  EXPECT_FALSE(right_frame->isVisible());

  window->switchMode("Monitor");
  EXPECT_TRUE(footer_stack->isVisible());
  EXPECT_EQ(footer_stack->currentWidget(), window->mode(1)->footerWidget());
  EXPECT_EQ(window->child<QStackedWidget>("stackedWidgetRight")->currentWidget(), window->mode(1)->rightPanel());
  EXPECT_FALSE(right_frame->isVisible());  // until the mode asks for it
  // Emitted by hand in place of the mode. The footer shows as soon as the mode is entered, but the
  // right panel waits for this signal.
  emit window->viewController()->rightPanelVisiblityChanged(true);
  EXPECT_TRUE(right_frame->isVisible());

  window->switchMode("Editor");
  EXPECT_FALSE(footer_stack->isVisible());
  EXPECT_FALSE(right_frame->isVisible());
  // Only the buttons of modes the window has can be used.
  EXPECT_FALSE(window->child("toolButtonLogMode")->isEnabled());
}

TEST_F(MainWindowTest, GeometryAndSplitterSizesSurviveARestart)
{
  // Stored before the first window is built. The right panel is hidden throughout and has no width
  // of its own to save, so this value must still be there after closing.
  QSettings().setValue("MainWindow::splitterSize::2", 250);
  QRect geometry;
  int left_width = 0;
  {
    auto window = makeWindow();
    window->show();
    window->setGeometry(100, 80, 1300, 700);
    // The window system may apply a new geometry late, so the test waits for it before it reads
    // sizes that depend on it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->geometry() == QRect(100, 80, 1300, 700); }, 5000));
    geometry = window->geometry();
    auto* splitter = window->child<QSplitter>("leftSplitter");
    splitter->setSizes({320, 900, 0});  // the right panel is hidden
    // Read back rather than taken as 320, since the splitter may adjust the requested sizes to the
    // space and the minimum widths.
    left_width = splitter->sizes().first();
    window->close();
    EXPECT_EQ(QSettings().value("MainWindow::splitterSize::0").toInt(), left_width);
    EXPECT_GT(QSettings().value("MainWindow::splitterSize::1").toInt(), 0);
    EXPECT_EQ(QSettings().value("MainWindow::splitterSize::2").toInt(), 250);
  }
  auto window = makeWindow();
  // Only the size is compared; where the window is placed is left to the window system.
  EXPECT_EQ(window->geometry().size(), geometry.size());
  window->show();
  EXPECT_EQ(window->child<QSplitter>("leftSplitter")->sizes().first(), left_width);

  // A stored left width of 0 leaves the sizes the layout gives.
  window->close();
  // Written after close(), which stores the splitter sizes itself and would overwrite the 0.
  QSettings().setValue("MainWindow::splitterSize::0", 0);
  auto another = makeWindow();
  another->show();
  EXPECT_GE(another->child<QSplitter>("leftSplitter")->sizes().first(), 260);
}

// The stored format has to be read before the modes are built, and the title names it only for
// format 3. Going back to 4 stores the new value and removes the suffix.
TEST_F(MainWindowTest, AStoredFormatThreeIsInForceBeforeAnyModeAndNamedInTheTitle)
{
  QSettings().setValue("Virelle::format", 3);
  {
    auto window = makeWindow();
    EXPECT_EQ(window->dataController()->format(), BT::ARBRX_3);
    EXPECT_EQ(window->windowTitle(), "Virelle 2 (V3 Compatibility)");
    window->onFormatChangeRequested(BT::ARBRX_4);
    // the mode agrees, then drops its content while the old models are still in place
    EXPECT_EQ(journal, QStringList({"Editor.canExit(true)", "Editor.prepareFormatSwitch(format 3)"}));
    EXPECT_EQ(window->windowTitle(), "Virelle 2");
    EXPECT_EQ(QSettings().value("Virelle::format").toInt(), 4);
  }
  // This value is global and outlives the window, while SetUp clears just the settings. Ending at
  // format 4 keeps format 3 out of the tests that follow.
  EXPECT_EQ(virelle::BTFormat, BT::ARBRX_4);
}

// Other tests and code look widgets and actions up by these names, so renaming one in the form
// breaks lookups that the compiler cannot check.
TEST_F(MainWindowTest, TheFormHasItsNamesActionsAndShortcuts)
{
  auto window = makeWindow();
  EXPECT_EQ(window->objectName(), "mainWindow");
  for (const char* name : {"mainStack", "welcomeStack", "stackedWidgetSide", "stackedWidgetRight",
                           "stackedWidgetFooter", "leftSplitter", "leftPanel", "rightPanel", "footerWidget"}) {
    EXPECT_NE(window->child(name), nullptr) << name;
  }
  // With the menu bar hidden, the shortcuts have to be actions of the window itself, which is
  // where they are looked for below.
  EXPECT_FALSE(window->menuBar()->isVisibleTo(window.get()));
  EXPECT_FALSE(window->child("buttonReloadStyle")->isVisibleTo(window.get()));
  EXPECT_FALSE(window->child("buttonZoom")->isVisibleTo(window.get()));
  auto* splitter = window->child<QSplitter>("leftSplitter");
  EXPECT_TRUE(splitter->isCollapsible(0));
  EXPECT_TRUE(splitter->isCollapsible(2));
  // Collapsing is off for the splitter as a whole and turned on for panels 0 and 2 one by one, so
  // the tree views in the middle cannot be dragged away.
  EXPECT_FALSE(splitter->childrenCollapsible());

  QStringList shortcuts;
  for (QAction* action : window->actions()) {
    shortcuts << action->text() + " " + action->shortcut().toString();
  }
  for (const char* shortcut : {"Quit Ctrl+Q", "Search Ctrl+F", "Keyboard Shortcuts Ctrl+H"}) {
    EXPECT_TRUE(shortcuts.contains(shortcut)) << shortcut;
  }
  auto* help = window->findChild<QMenu*>("menuHelp");
  QStringList entries;
  for (QAction* action : help->actions()) {
    entries << (action->isSeparator() ? "-" : action->text());
  }
  EXPECT_EQ(entries, QStringList({"Keyboard Shortcuts", "-", "Report Issue", "About Arborix", "About Virelle2"}));
  EXPECT_TRUE(help->property("dark").toBool());
}

TEST_F(MainWindowTest, TheHelpButtonIsCheckedExactlyWhileItsMenuIsOpen)
{
  auto window = makeWindow();
  window->show();
  auto* help_button = window->child<QToolButton>("toolButtonHelp");
  auto* menu = window->findChild<QMenu*>("menuHelp");
  bool checked_while_open = false;
  QPoint menu_position;
  QTimer::singleShot(50, menu, [&] {
    checked_while_open = menu->isVisible() && help_button->isChecked();
    menu_position = menu->pos();
    menu->close();
  });
  QTest::mouseClick(help_button, Qt::LeftButton);
  EXPECT_TRUE(checked_while_open);
  // The menu opens at the top of the button's last pixel column: for a button 60 wide that is x =
  // 59, so the two touch without a gap.
  EXPECT_EQ(menu_position, help_button->mapToGlobal(QPoint(help_button->width() - 1, 0)));
  EXPECT_FALSE(help_button->isChecked());
}

// A checked button means compact, which is stored the other way round as ports_show = false. The
// second window shows that the stored value is read at start.
TEST_F(MainWindowTest, TheCompactButtonStoresThatPortsAreHidden)
{
  {
    auto window = makeWindow();
    QSignalSpy restyled(window->viewController(), &ViewController::styleUpdated);
    QTest::mouseClick(window->child<QToolButton>("buttonCompact"), Qt::LeftButton);
    EXPECT_FALSE(QSettings().value("Settings::ports_show").toBool());
    EXPECT_EQ(restyled.count(), 1);
  }
  auto window = makeWindow();
  EXPECT_TRUE(window->child<QToolButton>("buttonCompact")->isChecked());
}

TEST_F(MainWindowTest, TheLayoutButtonShowsTheLayoutOfTheViews)
{
  auto window = makeWindow();
  auto* button = window->child<QToolButton>("buttonLayout");
  // Compares rendered pixels, because a QIcon does not tell which file it was loaded from.
  const auto looks_like = [button](const char* path) {
    return button->icon().pixmap(28, 28).toImage() == QIcon(path).pixmap(28, 28).toImage();
  };
  EXPECT_TRUE(looks_like(":/resources/icons_svg/tree_horizontal_green.svg"));
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(window->viewController()->layout(), BtGraphics::PortLayout::Vertical);
  EXPECT_TRUE(looks_like(":/resources/icons_svg/tree_vertical_green.svg"));
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_TRUE(looks_like(":/resources/icons_svg/tree_horizontal_green.svg"));
}

TEST_F(MainWindowTest, TheSearchBarOpensOnceUnderTheFooterAndClosesWithTheWindow)
{
  auto window = makeWindow();
  window->show();
  QApplication::setActiveWindow(window.get());
  // Searches again on each call, so it counts the bars that exist now and not those of an earlier
  // moment.
  const auto bars = [&window] { return window->child("footerWidget")->findChildren<NodeSearchWidget*>(); };

  QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
  ASSERT_EQ(bars().size(), 1);
  // A QPointer turns null when its object is deleted, which lets the test check for deletion
  // without touching freed memory.
  QPointer<NodeSearchWidget> bar = bars().first();
  auto* filter = bar->findChild<QLineEdit*>();
  // Takes the focus off the filter, so that the second Ctrl+F has to bring it back to the same
  // bar.
  window->setFocus();
  QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(bars().size(), 1);
  EXPECT_EQ(bars().first(), bar);
  EXPECT_EQ(QApplication::focusWidget(), filter);

  // No tree is open: nothing is found, and stepping stays at 0.
  QTest::keyClicks(filter, "Sequence");
  QTest::keyClick(filter, Qt::Key_Return);
  const QStringList labels = [&bar] {
    QStringList texts;
    for (QLabel* label : bar->findChildren<QLabel*>()) {
      texts << label->text();
    }
    return texts;
  }();
  EXPECT_TRUE(labels.contains("0/0")) << labels.join("|").toStdString();

  emit bar->closeRequested();
  // Checked with no event loop in between: the bar must be deleted at once, as a deferred delete
  // would still leave it here.
  EXPECT_TRUE(bar.isNull());
  window->activateSearch();
  bar = bars().first();
  window->close();
  EXPECT_TRUE(bar.isNull());
}

TEST_F(MainWindowTest, TheAboutBoxShowsTheVersion)
{
  auto window = makeWindow();
  QString title;
  QString version;
  QSize size;
  // The dialog is modal and trigger() returns only after it closes, so the answer is prepared
  // first. What is compared later is copied out, because the dialog may be gone by then.
  ModalAnswers answers({[&](QWidget* dialog) {
    title = dialog->windowTitle();
    version = dialog->findChild<QLabel*>("labelVersion")->text();
    size = dialog->size();
    EXPECT_EQ(dialog->objectName(), "DialogAboutVirelle");
    EXPECT_TRUE(dialog->findChild<QLabel*>("label_4")->text().contains("Kestrane Diruvaro"));
    EXPECT_FALSE(dialog->findChild<QLabel*>("label_3")->pixmap().isNull());
    qobject_cast<QDialog*>(dialog)->accept();
  }});
  window->findChild<QAction*>("actionAboutVirelle")->trigger();
  EXPECT_EQ(answers.answered(), 1u);
  EXPECT_EQ(title, "About Virelle 2");
  EXPECT_EQ(version, "version 1.9.0");
  EXPECT_EQ(size, QSize(600, 400));
}

TEST_F(MainWindowTest, ThePreferencesAnnounceNewSettingsOnlyWhenAccepted)
{
  auto window = makeWindow();
  QSignalSpy updated(window->viewController(), &ViewController::settingsUpdated);
  // Rejecting comes first. Both rounds share one spy, so the single signal counted after the loop
  // belongs to the accepted dialog.
  for (const bool accept : {false, true}) {
    ModalAnswers answers({[accept](QWidget* dialog) {
      EXPECT_NE(qobject_cast<PreferenceDialog*>(dialog), nullptr);
      accept ? qobject_cast<QDialog*>(dialog)->accept() : qobject_cast<QDialog*>(dialog)->reject();
    }});
    QTest::mouseClick(window->child<QToolButton>("toolButtonPreferences"), Qt::LeftButton);
    EXPECT_EQ(answers.answered(), 1u);
  }
  EXPECT_EQ(updated.count(), 1);

  ModalAnswers answers({[&window](QWidget* dialog) {
    EXPECT_NE(qobject_cast<ShortcutsDialog*>(dialog), nullptr);
    EXPECT_EQ(dialog->parentWidget(), window.get());
    qobject_cast<QDialog*>(dialog)->accept();
  }});
  window->findChild<QAction*>("actionKeyboardShortcuts")->trigger();
  EXPECT_EQ(answers.answered(), 1u);
}

// The ending decides, whatever its case: "run.SQLL" and "run.Db3" count as logs, "project.BTPROJ"
// does not. Unknown endings such as .txt go to the Editor too.
TEST_F(MainWindowTest, LogsGoToLogReplayAndEveryOtherFileToTheEditor)
{
  auto window = makeWindow();
  QSignalSpy requested(window->viewController(), &ViewController::openFileRequested);
  for (const char* log : {"run.btlog", "run.SQLL", "run.Db3", "/a/b.fbl"}) {
    window->openFile(log);
  }
  EXPECT_EQ(requested.count(), 0);
  for (const char* file : {"tree.xml", "project.BTPROJ", "notes.txt"}) {
    window->openFile(file);
    // An assertion, because takeFirst() on an empty spy would crash. Taking the entry out leaves
    // the next file to be matched with its own signal.
    ASSERT_FALSE(requested.isEmpty());
    EXPECT_EQ(requested.takeFirst().first().toString(), file);
  }
}

TEST_F(MainWindowTest, LoadingAFileNeedsTheEditorMode)
{
  // A mode named "Editor" that is not the program's Editor cannot load files.
  auto window = makeWindow();
  EXPECT_EQ(window->loadFile("tree.xml").error, "Not in Editor mode");
  window->switchMode("Monitor");
  // From another mode, loadFile has to get to the Editor first. Here Monitor refuses to be left,
  // so the load ends with the same error and the mode stays.
  window->mode(1)->allow_exit = false;
  const MainWindow::FileLoadResult result = window->loadFile("tree.xml");
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.error, "Not in Editor mode");
  EXPECT_EQ(window->currentModeName(), "Monitor");
}

// The window with the program's own modes.
class ProgramWindowTest : public ::testing::Test
{
protected:
  void SetUp() override { QSettings().clear(); }

  // VIRELLE_TEST_DATA must name the test data directory; if it is unset, the path starts at the
  // root and the file is not found.
  const QString tree_file = QString(qgetenv("VIRELLE_TEST_DATA")) + "/data_controller/patrol.xml";
};

TEST_F(ProgramWindowTest, ATreeFileNamedAtStartMakesTheEditorCurrentWithItsTrees)
{
  // A stored mode other than the Editor, so that the Editor can be current in the end only because
  // of the file.
  QSettings().setValue("APP::Mode", "Monitor");
  MainWindow window;
  // What start-up does with --file.
  window.switchMode(ModeForFile(tree_file));
  window.openFile(tree_file);
  EXPECT_EQ(window.currentModeName(), "Editor");
  EXPECT_EQ(window.findChild<DataController*>()->getTreenamesByFile(tree_file), QStringList({"Inspect", "Patrol"}));
}

TEST_F(ProgramWindowTest, LoadFileTellsWhichTreesTheFileBrought)
{
  MainWindow window;
  const MainWindow::FileLoadResult loaded = window.loadFile(tree_file);
  EXPECT_TRUE(loaded.success);
  EXPECT_EQ(loaded.loadedTrees, QStringList({"Inspect", "Patrol"}));
  EXPECT_TRUE(loaded.error.isEmpty());

  // The path still ends in .xml, so it is the absent file and not its type that makes the load
  // fail. The list of trees is then empty.
  const MainWindow::FileLoadResult failed = window.loadFile(tree_file + ".missing.xml");
  EXPECT_FALSE(failed.success);
  EXPECT_TRUE(failed.loadedTrees.isEmpty());
  EXPECT_EQ(failed.error, "Failed to load file");
}

TEST_F(ProgramWindowTest, TheSearchBarCountsTheMatchesOfTheStoredTreesAndStepsThroughThem)
{
  MainWindow window;
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(window.loadFile(tree_file).success);
  QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
  auto* bar = window.findChild<NodeSearchWidget*>();
  ASSERT_NE(bar, nullptr);
  auto* counter = bar->findChild<QLabel*>("labelResults");

  QTest::keyClicks(bar->findChild<QLineEdit*>("lineEditFilter"), "go_");
  QTest::keyClick(bar->findChild<QLineEdit*>("lineEditFilter"), Qt::Key_Return);
  const SearchResults::Ptr results = window.findChild<ViewController*>()->searchResults();
  ASSERT_EQ(results->nodes.size(), 2u);
  // The index counts from 0 and the label from 1: with the first of two matches current it reads
  // "1/2".
  EXPECT_EQ(counter->text(), QString("%1/2").arg(results->currentIndex + 1));

  emit bar->navigateNextResult(true);
  // The results are fetched again after the step instead of using the earlier pointer, so the
  // label is compared with the index in force now.
  EXPECT_EQ(counter->text(), QString("%1/2").arg(window.findChild<ViewController*>()->searchResults()->currentIndex + 1));
  // "0/2" would mean an index of -1, that is, matches found but none of them current.
  EXPECT_NE(counter->text(), "0/2");
}

}  // namespace
