/*
 * Builds the main window around two controllers and a list of modes, and keeps one mode current at
 * a time. The constructor needs its order: form, controllers, modes with their buttons, signal
 * connections, controller initialisation, and last the placing of each mode, which may already
 * select it. Every mode change runs through onModeSelected, which has canSwitchMode take down the
 * old mode and then installs the new mode's buttons, shortcuts and panels. The modes, this window
 * and the settings share the keys "APP::Mode" and "Virelle::format", so a refused change must
 * leave the value that is really in force. Closing the window goes through the same exit question
 * as a mode change.
 */
#include "mainwindow.h"

#include <algorithm>
#include <utility>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDialog>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QScopedValueRollback>
#include <QSettings>
#include <QShowEvent>
#include <QToolButton>
#include <QUrl>

#include "command_line.h"
#include "data_controller.h"
#include "editor/editor_mode.h"
#include "mode_interface.h"
#include "monitor/monitor_mode.h"
#include "replay/log_replay_mode.h"
#include "telemetry_reporter.h"
#include "ui_about_dialog.h"
#include "ui_mainwindow.h"
#include "update_checker.h"
#include "utils/delayed_signal_proxy.h"
#include "utils/utils.h"
#include "view_controller.h"
#include "widgets/dialog_prompts.h"
#include "widgets/node_search_widget.h"
#include "widgets/preference_dialog.h"
#include "widgets/shortcuts_dialog.h"

namespace {

constexpr char kLibraryWebSite[] = "https://arborix.example.org";
constexpr char kIssueTracker[] = "https://virelle2.example.org/issues";
constexpr char kContactAddress[] = "contact@vedevirazidadera.example.org";

// Each must equal what the mode returns from name(). The same text is stored in "APP::Mode", so
// after a rename a stored choice matches no mode and the first one is shown.
constexpr char kEditorMode[] = "Editor";
constexpr char kMonitorMode[] = "Monitor";
constexpr char kLogReplayMode[] = "Log Replay";

constexpr char kCurrentModeStyle[] =
    "QToolButton{  background-color:#000000;  color:#2ec27e;  border-left: 5px solid green; }\n"
    "QToolButton:hover{  background-color: #444444; }";
constexpr char kOtherModeStyle[] =
    "QToolButton{  background-color: transparent; }\nQToolButton:hover{  background-color: #444444; }";
// The checked look matters for buttons with a menu: PopUpMenu keeps them checked while the menu is
// open.
constexpr char kModeButtonActionStyle[] =
    "QToolButton {  background-color: transparent; }\nQToolButton:hover {  background-color: #444444; }\n"
    "QToolButton:checked {  background-color:#000000;  color:#2ec27e; border-left: 5px solid green; }\n";

// The modes this program has. A mode that is not built yet is simply absent.
QList<ModeAbstract*> CreateProgramModes(DataController* data_controller, ViewController* view_controller,
                                       MainWindow* window)
{
  // The order counts: the first mode is the default at start-up, and the destructor deletes them
  // from last to first.
  return {new EditorMode(data_controller, view_controller, window),
          new MonitorMode(data_controller, view_controller, window),
          new LogReplayMode(data_controller, view_controller, window)};
}

// Keeps the button checked while its menu is open, the menu at its top-right corner.
void PopUpMenu(QToolButton* button, QMenu* menu)
{
  // exec() runs an event loop of its own. A menu entry that switches the mode deletes the mode's
  // buttons in canSwitchMode, so the button may be gone when exec() returns; the guard is null
  // then.
  QPointer<QToolButton> guard(button);
  button->setChecked(true);
  // The corner is the last pixel column of the top row: a button 60 wide gives the point (59, 0),
  // mapped to the screen.
  menu->exec(button->mapToGlobal(QPoint(button->width() - 1, 0)));
  if (guard) {
    guard->setChecked(false);
  }
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : MainWindow(parent, CreateProgramModes) {}

MainWindow::MainWindow(QWidget* parent, const ModeFactory& make_modes)
  : QMainWindow(parent), ui(new Ui::MainWindow),
    _horizontal_layout_icon(":/resources/icons_svg/tree_horizontal_green.svg"),
    _vertical_layout_icon(":/resources/icons_svg/tree_vertical_green.svg")
{
  ui->setupUi(this);

  // The names UI recordings refer to.
  setObjectName("mainWindow");
  ui->mainStack->setObjectName("mainStack");
  ui->welcomeStack->setObjectName("welcomeStack");
  ui->stackedWidgetSide->setObjectName("stackedWidgetSide");
  ui->stackedWidgetRight->setObjectName("stackedWidgetRight");
  ui->stackedWidgetFooter->setObjectName("stackedWidgetFooter");
  ui->leftSplitter->setObjectName("leftSplitter");
  ui->fSide->setObjectName("leftPanel");
  ui->fSideRight->setObjectName("rightPanel");
  ui->footerWidget->setObjectName("footerWidget");

  // The menu bar stays hidden, so these shortcuts must live on the window.
  ui->buttonReloadStyle->hide();
  ui->menubar->hide();
  addAction(ui->actionQuit);
  addAction(ui->actionSearch);

  (new UpdateChecker(this))->checkUpdatesOnline();
  (new TelemetryReporter(this))->start();

  QSettings settings;
  // On a first run both values are empty byte arrays, which Qt rejects without changing anything,
  // so the form's own size stays.
  restoreGeometry(settings.value("MainWindow::geometry").toByteArray());
  restoreState(settings.value("MainWindow::windowState").toByteArray());

  ui->buttonZoom->hide();
  // The side panels can be dragged down to width 0. closeEvent and showEvent both have to deal
  // with such a zero.
  ui->leftSplitter->setCollapsible(0, true);
  ui->leftSplitter->setCollapsible(2, true);

  // The data controller comes first because the view controller is built on it, and the modes
  // below receive both.
  _data_controller = new DataController(this, DialogPrompts::create(this));
  _view_controller = new ViewController(_data_controller, this);

  for (ModeAbstract* mode : make_modes(_data_controller, _view_controller, this)) {
    QToolButton* button = formButtonForMode(mode->name());
    // The list must be complete before addMode runs, since selecting a mode restyles the buttons
    // of all entries and modeNamed searches it.
    _mode_buttons.append({mode, button});
    connect(button, &QToolButton::clicked, this, [this, mode] {
      onModeSelected(mode, false);
      // Stores the mode that is current after the attempt, not the one clicked. If Editor refuses
      // to exit when Monitor is clicked, "Editor" is written again.
      QSettings().setValue("APP::Mode", currentModeName());
    });
  }
  // The button of a mode this program does not have is disabled.
  for (const char* name : {kEditorMode, kMonitorMode, kLogReplayMode}) {
    formButtonForMode(name)->setEnabled(modeNamed(name) != nullptr);
  }

  auto* tab_layout = new QVBoxLayout(ui->tabPage);
  tab_layout->setContentsMargins(0, 0, 0, 0);
  tab_layout->addWidget(_view_controller->graphicViews());

  // Connected before the init() calls below, so that a signal sent during them already reaches the
  // window.
  initConnections();

  _view_controller->init();
  _data_controller->init();
  _view_controller->updateStyle(true);
  // No mode is current yet, so onFormatChangeRequested applies the stored format without asking
  // anyone.
  onSettingsUpdated();

  // The first mode is shown unless "APP::Mode" names a later one.
  for (const ModeEntry& entry : std::as_const(_mode_buttons)) {
    // With "Monitor" stored, Editor is added and selected as the first mode, then addMode selects
    // Monitor and Editor is left again, and Log Replay is only added. With "Editor" stored,
    // addMode selects it and the call below returns at once because it is already current.
    addMode(entry.mode);
    if (entry.mode == _mode_buttons.first().mode) {
      onModeSelected(entry.mode, false);
    }
  }

  updateWindowTitle();
}

MainWindow::~MainWindow()
{
  // The bar withdraws its search on the way out, which needs the view controller.
  closeSearch();
  // Newest first, while the widgets (the split view of tree tabs among them)
  // and the controllers that each may reach still stand.
  for (auto entry = _mode_buttons.crbegin(); entry != _mode_buttons.crend(); ++entry) {
    // ModeAbstract has a protected, non-virtual destructor, so the delete must go through the
    // QObject side of the mode. This also takes the mode out of the window's children, which
    // prevents a second deletion later.
    delete dynamic_cast<QObject*>(entry->mode);
  }
  delete _view_controller;
  delete _data_controller;
  // Frees only the struct of pointers; the widgets themselves are children of the window and go
  // with it.
  delete ui;
}

void MainWindow::initConnections()
{
  connect(ui->actionAboutBT, &QAction::triggered, this,
          [] { QDesktopServices::openUrl(QUrl(kLibraryWebSite)); });
  connect(ui->actionReportIssue, &QAction::triggered, this,
          [] { QDesktopServices::openUrl(QUrl(kIssueTracker)); });
  connect(ui->actionAboutVirelle, &QAction::triggered, this, &MainWindow::onAboutVirelle);
  connect(ui->actionKeyboardShortcuts, &QAction::triggered, this, [this] { ShortcutsDialog(this).exec(); });
  addAction(ui->actionKeyboardShortcuts);
  connect(ui->actionSearch, &QAction::triggered, this, &MainWindow::activateSearch);

  connect(ui->buttonZoom, &QToolButton::clicked, _view_controller, &ViewController::zoomHomeCurrentView);
  connect(ui->buttonLayout, &QToolButton::clicked, _view_controller, &ViewController::switchLayout);
  connect(ui->buttonCompact, &QToolButton::clicked, this, [this](bool checked) {
    // The button means "compact", the setting means "show ports", hence the negation. Events
    // queued by the restyling are handled before the views are reordered.
    QSettings().setValue("Settings::ports_show", !checked);
    emit _view_controller->styleUpdated();
    QCoreApplication::processEvents();
    _view_controller->reorderViews();
  });
  connect(ui->toolButtonPreferences, &QToolButton::clicked, this, [this] { openPreferenceDialog(0); });
  connect(ui->toolButtonHelp, &QToolButton::clicked, this, [this] { PopUpMenu(ui->toolButtonHelp, ui->menuHelp); });

  connect(_view_controller, &ViewController::welcomePageVisibilityChanged, this, [this](bool visible) {
    // This is the one place where the window turns the page of the main stack; onModeSelected asks
    // the view controller for the welcome page or the trees instead.
    ui->mainStack->setCurrentWidget(visible ? ui->welcomePage : ui->tabPage);
  });
  connect(_view_controller, &ViewController::rightPanelVisiblityChanged, this, &MainWindow::setRightPanelVisible);
  connect(_view_controller, &ViewController::layoutChanged, this, [this](BtGraphics::PortLayout layout) {
    ui->buttonLayout->setIcon(layout == BtGraphics::PortLayout::Vertical ? _vertical_layout_icon
                                                                          : _horizontal_layout_icon);
  });
  connect(_data_controller, &DataController::formatChangeRequested, this, &MainWindow::onFormatChangeRequested);
}

// ---------------------------------------------------------------------------
// Modes

QToolButton* MainWindow::formButtonForMode(const QString& name) const
{
  if (name == kEditorMode) {
    return ui->toolButtonEditMode;
  }
  if (name == kMonitorMode) {
    return ui->toolButtonMonitorMode;
  }
  if (name == kLogReplayMode) {
    return ui->toolButtonLogMode;
  }
  // qFatal ends the program, so nothing is returned here. A mode factory can therefore only supply
  // modes with these three names.
  qFatal("A mode of unknown name: %s", qPrintable(name));
}

// Null tells the callers that the mode is absent: its button is disabled, and switchMode and
// openFile do nothing with it.
ModeAbstract* MainWindow::modeNamed(const QString& name) const
{
  for (const ModeEntry& entry : _mode_buttons) {
    if (entry.mode->name() == name) {
      return entry.mode;
    }
  }
  return nullptr;
}

void MainWindow::addMode(ModeAbstract* mode)
{
  // Adding a widget makes the stack its parent. The optional panels are skipped when null, while
  // the left panel must exist.
  ui->stackedWidgetSide->addWidget(mode->leftPanel());
  if (QWidget* panel = mode->rightPanel()) {
    ui->stackedWidgetRight->addWidget(panel);
  }
  if (QWidget* welcome = mode->welcomeWidget()) {
    ui->welcomeStack->addWidget(welcome);
  }
  if (QWidget* footer = mode->footerWidget()) {
    ui->stackedWidgetFooter->addWidget(footer);
  }
  mode->init();
  // Must follow init(), because selecting the mode ends in its prepareToShow(). This is an
  // unforced switch, so the mode selected before it may ask its question and refuse.
  if (QSettings().value("APP::Mode").toString() == mode->name()) {
    onModeSelected(mode, false);
  }
}

// More than a test: when it returns true, the current mode is already hidden and its actions and
// buttons are gone, although _current_mode still points to it. The caller must go on to install
// another mode or close the window. With force the mode is asked through canExit(false), so it
// shows no dialog but may still refuse.
bool MainWindow::canSwitchMode(bool force)
{
  if (!_current_mode) {
    return true;
  }
  if (!_current_mode->canExit(!force)) {
    return false;
  }
  _current_mode->prepareToHide();
  for (QAction* action : _current_mode->shortcutActions()) {
    removeAction(action);
  }
  qDeleteAll(_current_buttons);
  // qDeleteAll frees the buttons but leaves their pointers in the list, and the next switch would
  // delete them again.
  _current_buttons.clear();
  return true;
}

void MainWindow::onModeSelected(ModeAbstract* mode, bool force)
{
  // A question or a wait of the switch under way must not run a second one inside it.
  if (mode == _current_mode || _switching_mode) {
    return;
  }
  // Resets the flag on every way out, including the refusal below. closeEvent checks it too, so
  // the window cannot close in the middle of a switch.
  const QScopedValueRollback switching(_switching_mode, true);
  if (!canSwitchMode(force)) {
    return;
  }
  // Set only after the old mode agreed, and before the new one is shown, so currentModeName()
  // already answers with the new mode while its parts are installed.
  _current_mode = mode;

  for (const ModeEntry& entry : _mode_buttons) {
    const bool current = entry.mode == mode;
    entry.button->setIconSize(current ? QSize(34, 34) : QSize(28, 28));
    entry.button->setStyleSheet(current ? kCurrentModeStyle : kOtherModeStyle);
  }
  // The mode shows it again through the view controller when it has one.
  ui->fSideRight->hide();

  for (QAction* action : mode->shortcutActions()) {
    addAction(action);
  }
  for (const ButtonAction& button_action : mode->buttonActions()) {
    _current_buttons.append(addModeButton(button_action));
  }
  _view_controller->setModeFlags(mode->flags());

  // The welcome widget is made current before its page is requested, so the page does not appear
  // with the previous mode's widget.
  if (QWidget* welcome = mode->welcomeWidget()) {
    ui->welcomeStack->setCurrentWidget(welcome);
    _view_controller->showWelcomePage();
  } else {
    _view_controller->showTreeTabs();
  }
  if (QWidget* footer = mode->footerWidget()) {
    ui->stackedWidgetFooter->setCurrentWidget(footer);
    ui->stackedWidgetFooter->show();
  } else {
    ui->stackedWidgetFooter->hide();
  }
  // Only picks the page; whether the right panel is visible is decided in setRightPanelVisible.
  if (QWidget* panel = mode->rightPanel()) {
    ui->stackedWidgetRight->setCurrentWidget(panel);
  }
  ui->stackedWidgetSide->setCurrentWidget(mode->leftPanel());
  // Last, so that the mode finds its panels, buttons and flags in place.
  mode->prepareToShow();
}

QToolButton* MainWindow::addModeButton(const ButtonAction& button_action)
{
  QAction* action = button_action.Action;
  auto* button = new QToolButton(ui->leftButtonsWidget);
  button->setObjectName(action->text());
  button->setToolTip(action->toolTip());
  button->setFixedSize(60, 40);
  button->setIcon(QIcon(button_action.IconPath));
  button->setIconSize(QSize(32, 32));
  // The icon set above is the dark variant. Both paths stay on the button as properties, so the
  // icon can be exchanged for another theme without the ButtonAction.
  button->setProperty("darkIconPath", button_action.IconPath);
  button->setProperty("lightIconPath", button_action.IconPathLight);
  button->setStyleSheet(kModeButtonActionStyle);

  // A disabled action hides its button rather than greying it out, now and at each later change.
  button->setVisible(action->isEnabled());
  connect(action, &QAction::enabledChanged, button, &QWidget::setVisible);
  if (QMenu* menu = action->menu<QMenu*>()) {
    // Without this, the setChecked calls in PopUpMenu would have no effect.
    button->setCheckable(true);
    connect(button, &QToolButton::clicked, menu, [button, menu] { PopUpMenu(button, menu); });
  } else {
    connect(button, &QToolButton::clicked, action, &QAction::trigger);
  }

  if (button_action.General) {
    // With the spacer at index 3, a Top button is inserted at 3 and moves the spacer to 4, so Top
    // buttons keep the order of the list. A Bottom button is inserted right after the spacer, so a
    // later one ends up above an earlier one.
    const int spacer = ui->leftButtonsLayout->indexOf(ui->leftButtonsSpacer);
    ui->leftButtonsLayout->insertWidget(spacer + (button_action.Position == ButtonAction::Bottom ? 1 : 0), button);
  } else {
    _view_controller->addButtonToOverlay(button);
  }
  return button;
}

void MainWindow::switchMode(const QString& name)
{
  if (ModeAbstract* mode = modeNamed(name); mode && mode != _current_mode) {
    // The mode may still refuse without a dialog, so callers that depend on the switch must check
    // the current mode afterwards, as loadFile does.
    onModeSelected(mode, true);
  }
}

QString MainWindow::currentModeName() const
{
  return _current_mode ? _current_mode->name() : QString();
}

// ---------------------------------------------------------------------------
// Files

void MainWindow::openFile(const QString& path)
{
  if (ModeForFile(path) == kLogReplayMode) {
    // The window may run without this mode; modeNamed then gives null, and the cast of null is
    // null as well.
    if (auto* replay = dynamic_cast<LogReplayMode*>(modeNamed(kLogReplayMode))) {
      replay->openFile(path);
    }
    return;
  }
  emit _view_controller->openFileRequested(path);
}

MainWindow::FileLoadResult MainWindow::loadFile(const QString& path)
{
  switchMode(kEditorMode);
  // Covers both a missing Editor and a current mode that refused to leave.
  auto* editor = dynamic_cast<EditorMode*>(_current_mode);
  if (!editor) {
    return {false, {}, "Not in Editor mode"};
  }
  if (!editor->openFile(path)) {
    return {false, {}, "Failed to load file"};
  }
  // The trees are looked up by absolute path, so a relative path is completed from the working
  // directory first.
  return {true, _data_controller->getTreenamesByFile(QFileInfo(path).absoluteFilePath()), {}};
}

// ---------------------------------------------------------------------------
// Settings, format and title

void MainWindow::onSettingsUpdated()
{
  QSettings settings;
  // setChecked does not emit clicked, so the handler in initConnections does not run and write the
  // setting back.
  ui->buttonCompact->setChecked(!settings.value("Settings::ports_show", true).toBool());
  onFormatChangeRequested(static_cast<BT::BTFormat>(settings.value("Virelle::format", 4).toInt()));
}

// Suppose format 3 is chosen in the preferences while 4 is in force. If the current mode refuses,
// the controller stays at 4 and 4 is written over the stored 3. If it agrees, it first drops what
// it made with the old models, because setFormat replaces them. A request for the format in force
// returns before touching the settings.
void MainWindow::onFormatChangeRequested(BT::BTFormat format)
{
  if (format == _data_controller->format()) {
    return;
  }
  if (!_current_mode || _current_mode->canExit(true)) {
    if (_current_mode) {
      _current_mode->prepareFormatSwitch();
    }
    _data_controller->setFormat(format);
  }
  // What is in force now: the old format after a refusal (or an unknown one).
  QSettings().setValue("Virelle::format", static_cast<int>(_data_controller->format()));
  updateWindowTitle();
}

void MainWindow::updateWindowTitle()
{
  setWindowTitle(_data_controller->format() == BT::ARBRX_3 ? "Virelle 2 (V3 Compatibility)" : "Virelle 2");
}

void MainWindow::setRightPanelVisible(bool visible)
{
  ui->fSideRight->setVisible(visible);
  if (!visible) {
    return;
  }
  // The form's limit on the panel's width never cuts what the panel holds.
  const int wanted = ui->fSideRight->sizeHint().width();
  ui->fSideRight->setMaximumWidth(std::max(ui->fSideRight->maximumWidth(), wanted));
  // A stored width comes from an earlier close and takes precedence. The flag below allows one
  // fitting per run, so later changes by the user are kept.
  if (_right_panel_fitted || QSettings().contains("MainWindow::splitterSize::2")) {
    return;
  }
  _right_panel_fitted = true;
  QList<int> sizes = ui->leftSplitter->sizes();
  if (sizes.size() == 3 && sizes[2] < wanted) {
    // The panel's handle, hidden with it until now, takes its width from the
    // view as well; widths that do not fill the splitter would be scaled.
    const int handle = ui->leftSplitter->handle(2)->isHidden() ? ui->leftSplitter->handleWidth() : 0;
    // With sizes 300, 900, 0, a wanted width of 350 and a hidden handle of 5, the middle becomes
    // 900 - 355 = 545 and the right 350. Together with the handle this is again 1200.
    sizes[1] -= wanted - sizes[2] + handle;
    sizes[2] = wanted;
    ui->leftSplitter->setSizes(sizes);
  }
}

void MainWindow::showEvent(QShowEvent* event)
{
  QSettings settings;
  const QList<int> sizes = {settings.value("MainWindow::splitterSize::0", 300).toInt(),
                            settings.value("MainWindow::splitterSize::1", 900).toInt(),
                            settings.value("MainWindow::splitterSize::2", 300).toInt()};
  // A left width stored as 0 leaves the splitter's sizes untouched. Otherwise the values act as
  // proportions, since a splitter scales them to its own width: the defaults give roughly 1:3:1.
  if (sizes[0] != 0) {
    ui->leftSplitter->setSizes(sizes);
  }
  QMainWindow::showEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
  // An agreeing mode is already hidden and stripped of its buttons at this point, so everything
  // after this must lead to the close.
  if (_switching_mode || !canSwitchMode(false)) {
    event->ignore();
    return;
  }
  closeSearch();
  QSettings settings;
  settings.setValue("MainWindow::geometry", saveGeometry());
  settings.setValue("MainWindow::windowState", saveState());
  const QList<int> sizes = ui->leftSplitter->sizes();
  settings.setValue("MainWindow::splitterSize::0", sizes[0]);
  settings.setValue("MainWindow::splitterSize::1", sizes[1]);
  // A collapsed right panel keeps the width it had before.
  if (sizes[2] > 0) {
    settings.setValue("MainWindow::splitterSize::2", sizes[2]);
  }
  QMainWindow::closeEvent(event);
}

// ---------------------------------------------------------------------------
// Style, dialogs and search

void MainWindow::on_buttonReloadStyle_clicked()
{
  _view_controller->updateStyle(false);
}

void MainWindow::openPreferenceDialog(int first_tab)
{
  PreferenceDialog dialog;
  dialog.setTab(first_tab);
  // Previews a chosen theme at most once per burst of changes.
  virelle::DelayedSignalProxy proxy(20);
  connect(&dialog, &PreferenceDialog::themeChanged, &proxy, &virelle::DelayedSignalProxy::triggerSignal);
  connect(&proxy, &virelle::DelayedSignalProxy::delayedSignal, this, [this] { _view_controller->updateStyle(true); });
  if (dialog.exec() == QDialog::Accepted) {
    _view_controller->updateStyle(true);
    // The theme is applied before listeners hear of the new settings. onSettingsUpdated comes last
    // because a changed format may bring up a question of the current mode.
    emit _view_controller->settingsUpdated();
    onSettingsUpdated();
  } else {
    // Cancel has put the theme of the opening back into the settings.
    _view_controller->updateStyle(true);
  }
}

void MainWindow::onAboutVirelle()
{
  QDialog dialog;
  Ui::DialogAboutVirelle form;
  form.setupUi(&dialog);
  form.labelVersion->setText(QString("version ") + VIRELLE_VERSION);
  form.label_4->setText(
      QString("<p align=\"center\">The <a href=\"%1\">Arborix</a></p>"
              "<p align=\"center\">Integrated Development Environment</p>"
              "<p align=\"center\">Developed by <b>Kestrane Diruvaro</b>.</p>"
              "<p align=\"center\"><br/>Report issues <a href=\"%2\">here</a>.</p>"
              "<p align=\"center\"><br/>Contact us at: <a href=\"mailto:%3\">%3</a></p>")
          .arg(kLibraryWebSite, kIssueTracker, kContactAddress));
  dialog.exec();
}

void MainWindow::activateSearch()
{
  if (_active_search_widget) {
    _active_search_widget->activate();
    return;
  }
  auto* bar = new NodeSearchWidget();
  _active_search_widget = bar;
  // The bar was created without a parent; the layout gives it one and shows it in the footer.
  ui->footerLayout->addWidget(bar);
  connect(bar, &NodeSearchWidget::searchRequested, this, [this, bar](const QString& text, SearchData::Type type) {
    const SearchResults::Ptr results = _view_controller->searchNodes(SearchData{type, text.toUtf8()});
    // Indices count from 0 and the bar from 1: the first of 5 hits is passed as (5, 1).
    bar->setResults(results->nodes.size(), results->currentIndex + 1);
  });
  connect(bar, &NodeSearchWidget::navigateNextResult, this,
          [this, bar](bool inverse) { bar->setIndex(_view_controller->nextResults(inverse) + 1); });
  connect(bar, &NodeSearchWidget::closeRequested, this, &MainWindow::closeSearch);
}

// Works with no bar open, since deleting null does nothing; closeEvent and the destructor both
// rely on this. Clearing the pointer lets activateSearch create a new bar.
void MainWindow::closeSearch()
{
  delete _active_search_widget;
  _active_search_widget = nullptr;
}
