#include "monitor/monitor_mode.h"

#include <functional>

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QSettings>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "data_controller.h"
#include "monitor/hook_set_file.h"
#include "monitor/hooks_manager.h"
#include "monitor/tree_monitor_business.h"
#include "monitor/widgets/blackboard_widget.h"
#include "monitor/widgets/hooks_widget.h"
#include "monitor/widgets/node_hook_config.h"
#include "monitor/widgets/zmq_connection_widget.h"
#include "monitor/zmq_communication_manager.h"
#include "utils/plugins_registry.h"
#include "ui_monitor_side_panel_widget.h"
#include "ui_monitor_welcome.h"
#include "utils/transitions_model.h"
#include "utils/utils.h"
#include "view_controller.h"
#include "widgets/transitions_widget.h"
#include "widgets/trees_widget.h"

namespace {

constexpr char kNotFound[] = "not found.";
constexpr char kLostWhileAsking[] = "The connection to the process was lost while the file was chosen.";

// A reason quoted inside a sentence: its own full stop would double the one after it.
QString WithoutFullStop(QString reason)
{
  if (reason.endsWith('.')) {
    reason.chop(1);
  }
  return reason;
}

// Turns a switch off without running its toggled handling.
void SwitchOffSilently(QAbstractButton* button)
{
  const QSignalBlocker blocker(button);
  button->setChecked(false);
}

}  // namespace

class MonitorMode::LogPopup : public QDialog
{
public:
  LogPopup(DataController* dataController, const QString& firstTimestamp)
    : QDialog(nullptr, Qt::WindowStaysOnTopHint), _ref_timestamp(ReadTimestamp(firstTimestamp))
  {
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    setWindowTitle("Monitor Log");
    _model = new TransitionsModel([dataController](uint16_t uid) { return dataController->getNodeFullName(uid); },
                                  this);
    _widget = new TransitionsWidget();
    _widget->setInteractiveMode(false);
    _widget->setModel(_model, Microseconds(0), Microseconds(0));
    _dropped_label = new QLabel(this);
    _dropped_label->setObjectName("droppedRowsLabel");
    _dropped_label->setWordWrap(true);
    _dropped_label->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(_dropped_label);
    layout->addWidget(_widget);
    // Until the user has given it a size of their own: room for the four columns.
    resize(520, 420);
    restoreGeometry(QSettings().value("LogPopup::geometry").toByteArray());
  }

  ~LogPopup() override { QSettings().setValue("LogPopup::geometry", saveGeometry()); }

  // Rows with times relative to the reference time; the oldest rows go
  // beyond the row limit.
  void addTransitions(std::vector<TransitionsModel::TransitionRow> rows,
                      const std::function<QString(uint16_t uid)>& nodeName)
  {
    for (auto& row : rows) {
      row.timestamp += _ref_timestamp;
    }
    _model->appendRows(rows, nodeName);
    if (_model->rowCount() > kLiveLogRowLimit) {
      // A tenth more than needed, so that rows are not dropped at every poll.
      const int excess = _model->rowCount() - kLiveLogRowLimit + kLiveLogRowLimit / 10;
      _model->dropOldest(excess);
      _dropped += excess;
      _dropped_label->setText(QString("Only the newest %1 transitions are kept: %2 older rows were dropped.")
                                  .arg(QLocale(QLocale::English).toString(kLiveLogRowLimit),
                                       QLocale(QLocale::English).toString(_dropped)));
      _dropped_label->show();
    }
    _widget->scrollToBottom();
  }

  void reset(const QString& firstTimestamp)
  {
    _ref_timestamp = ReadTimestamp(firstTimestamp);
    _model->clear();
    _dropped = 0;
    _dropped_label->hide();
  }

private:
  // The process's decimal text; 0 when it is none.
  static Microseconds ReadTimestamp(const QString& text)
  {
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    return Microseconds(ok ? value : 0);
  }

  TransitionsModel* _model;
  TransitionsWidget* _widget;
  QLabel* _dropped_label;
  qint64 _dropped = 0;
  Microseconds _ref_timestamp;
};

MonitorMode::MonitorMode(DataController* dataController, ViewController* viewController, QObject* parent)
  : QObject(parent), ModeAbstract(dataController, viewController), _left_panel(new QWidget),
    ui_left_panel(new Ui::MonitorSidePanelWidget), _welcome_widget(new QWidget), _welcome_ui(new Ui::MonitorWelcome)
{
  ui_left_panel->setupUi(_left_panel);
  _welcome_ui->setupUi(_welcome_widget);
  _left_panel->setObjectName("monitorPanel");
  _welcome_widget->setObjectName("monitorWelcome");
  _flags = AllLocked | AllNormalStyle | AllConfigable | ReorderOnStyle;

  _zmq_manager = new ZMQCommunicationManager(this);
  _hooks_manager = new HooksManager(_zmq_manager, this);
  _monitor_trees = new TreesWidget(true);
  _monitor_trees->setObjectName("monitorTreesWidget");
  ui_left_panel->fTrees->layout()->addWidget(_monitor_trees);
  _zmq_connection = new ZMQConnectionWidget();
  _zmq_connection->setObjectName("zmqConnectionWidget");
  _zmq_connection->setManager(_zmq_manager);
  ui_left_panel->fConnection->layout()->addWidget(_zmq_connection);
  _hooks_widget = new HooksWidget();
  _hooks_widget->setObjectName("hooksWidget");
  // Stands above the table, which is greyed out while it shows.
  _hooks_not_sent = new QLabel("Trees of format 3 take no hooks: the hooks held here are not sent to this process.");
  _hooks_not_sent->setObjectName("hooksNotSentLabel");
  _hooks_not_sent->setWordWrap(true);
  _hooks_not_sent->hide();
  ui_left_panel->fHooks->layout()->addWidget(_hooks_not_sent);
  ui_left_panel->fHooks->layout()->addWidget(_hooks_widget);
  _blackboards_widget = new BlackboardWidget();
  _blackboards_widget->setObjectName("blackboardWidget");

  initConnections();
  initWriters();
}

MonitorMode::~MonitorMode()
{
  if (_log_popup) {
    disconnect(_log_popup, nullptr, this, nullptr);
    delete _log_popup;
  }
  // The client's tasks end before anything they report to goes. What they
  // report on the way out, such as the "Aborted" of a request cut short,
  // reaches neither the mode nor the form: the program's own stop is no failure.
  disconnect(_zmq_manager, nullptr, this, nullptr);
  disconnect(_zmq_manager, nullptr, _zmq_connection, nullptr);
  delete _zmq_manager;
  if (_current_writer) {
    (void)_current_writer->stopLogging();
    _current_writer.reset();
  }
  _tree_business_logics.clear();
  delete ui_left_panel;
  delete _welcome_ui;
}

void MonitorMode::initConnections()
{
  connect(_monitor_trees, &TreesWidget::treeShowRequested, this, &MonitorMode::treeShowRequested);
  connect(_monitor_trees, &TreesWidget::selectedTreesChanged, this, &MonitorMode::onBlackboardTreesChanged);
  connect(_hooks_widget, &HooksWidget::removeAllHooksRequested, _hooks_manager, &HooksManager::removeAllHooks);
  connect(_hooks_widget, &HooksWidget::removeHookRequested, _hooks_manager, &HooksManager::removeHook);
  connect(_hooks_widget, &HooksWidget::saveHooksRequest, this, &MonitorMode::onSaveHooksRequested);
  connect(_hooks_widget, &HooksWidget::loadHooksRequest, this, &MonitorMode::onLoadHooksRequested);
  connect(_hooks_manager, &HooksManager::hookAdded, this, &MonitorMode::addHookRow);
  connect(_hooks_manager, &HooksManager::hookRemoved, _hooks_widget, &HooksWidget::removeHook);
  connect(_hooks_manager, &HooksManager::breakpointReached, _hooks_widget, &HooksWidget::onBreakpointReached);
  connect(_hooks_manager, &HooksManager::breakpointUnlocked, _hooks_widget, &HooksWidget::onBreakpointUnlocked);
  connect(_hooks_manager, &HooksManager::hookAdded, this, &MonitorMode::updateHook);
  connect(_hooks_manager, &HooksManager::insertsFailed, this, &MonitorMode::onInsertsFailed);
  // Queued: the message waits until the release, begun from a button of a
  // prompt that a new connection may take away, has ended.
  connect(_hooks_manager, &HooksManager::releaseRefused, this, &MonitorMode::onReleaseRefused, Qt::QueuedConnection);
  connect(_hooks_manager, &HooksManager::hookRemoved, this,
          [this](unsigned uid) { emit _view_controller->nodeDecorationUpdated(uid, {}, {}); });
  connect(_zmq_manager, &ZMQCommunicationManager::blackboardReady, this, [this] {
    if (auto blackboard = _zmq_manager->takeBlackboard()) {
      _blackboards_widget->showBlackboards(*blackboard);
    }
  });
  connect(this, &MonitorMode::treeShowRequested, _view_controller, &ViewController::onTreeShowRequested);
  connect(_hooks_widget, &HooksWidget::focusOnNodeRequested, _view_controller,
          &ViewController::onFocusOnNodeRequested);
  connect(this, &MonitorMode::blackboardVisibilityChanged, _view_controller,
          &ViewController::rightPanelVisiblityChanged);
  connect(_hooks_widget, &HooksWidget::breakpointButtonPushed, _hooks_manager, &HooksManager::unlockBreakpoint);
  // The box about a refused tree already finds the connection closed.
  connect(_data_controller, &DataController::monitoredTreeRefused, _zmq_connection, &ZMQConnectionWidget::stop);
  connect(_zmq_manager, &ZMQCommunicationManager::connectionStarted, this, &MonitorMode::onConnectionStarted);
  connect(_zmq_manager, &ZMQCommunicationManager::connected, this, &MonitorMode::onConnected);
  connect(_zmq_manager, &ZMQCommunicationManager::disconnected, this, &MonitorMode::onDisconnected);
  connect(_zmq_manager, &ZMQCommunicationManager::statusReady, this, &MonitorMode::onStatusReceived);
  connect(ui_left_panel->buttonRecord, &QPushButton::toggled, this, &MonitorMode::onRecordToggled);
  connect(ui_left_panel->buttonLog, &QPushButton::toggled, this, &MonitorMode::onLogToggled);
}

void MonitorMode::initWriters()
{
  for (const auto& [name, writer] : PluginRegistry<LogWriter>::instance().registered()) {
    _writers_by_name.insert(name, writer);
  }
}

// ---------------------------------------------------------------------------
// The mode interface

bool MonitorMode::canExit(bool ask_confirmation)
{
  if (_data_controller->trees().empty() || !ask_confirmation || !_zmq_manager->isConnected()) {
    return true;
  }
  return ShowWarning(_left_panel, "Exiting monitor mode", "If you continue current connection will be lost.\nContinue?",
                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::No;
}

void MonitorMode::clear()
{
  _monitor_trees->clear();
  _status_map.clear();
  _last_states_map.clear();
  _last_statuses.clear();
  _shown_address.clear();
  // Nothing of the blackboards shown or waiting stays for the next trees.
  (void)_zmq_manager->takeBlackboard();
  _blackboards_widget->showBlackboards({});
  emit blackboardVisibilityChanged(false);
  _view_controller->showWelcomePage();
  _data_controller->clear(false);
  // With signals live, so that a running recording ends properly.
  ui_left_panel->buttonRecord->setChecked(false);
  ui_left_panel->buttonRecord->setEnabled(false);
  ui_left_panel->buttonLog->setChecked(false);
  ui_left_panel->buttonLog->setEnabled(false);
  closeLogPopup();
}

QWidget* MonitorMode::rightPanel()
{
  return _blackboards_widget;
}

void MonitorMode::prepareToShow()
{
  _view_connections = {
      connect(_view_controller, &ViewController::nodeConfigRequested, this, &MonitorMode::onConfigRequested),
      connect(_view_controller, &ViewController::treeIsShown, this, &MonitorMode::onTreeShown),
      connect(_view_controller, &ViewController::treeClosed, this, &MonitorMode::onTreeClosed),
      connect(_view_controller, &ViewController::nodeAdded, this, &MonitorMode::onNodeAdded),
      connect(_view_controller, &ViewController::settingsUpdated, this, &MonitorMode::onSettingsUpdated),
  };
  _view_controller->showWelcomePage();
}

void MonitorMode::prepareToHide()
{
  closeLogPopup();
  _zmq_connection->stop();
  _hooks_manager->removeAllHooks();
  _hooks_widget->clear();
  clear();
  for (const QMetaObject::Connection& connection : std::as_const(_view_connections)) {
    disconnect(connection);
  }
  _view_connections.clear();
}

void MonitorMode::onConfigRequested(TreeID, unsigned, std::shared_ptr<virelle::NodeInstance> instance,
                                    BtGraphics::ClickedArea, int)
{
  if (!offersHooks()) {
    return;
  }
  const auto hook = _hooks_manager->getHook(instance->uid, virelle::Monitor::Hook::PRE);
  const QString name = QString::fromStdString(instance->instance_name.empty() ? instance->model->name
                                                                               : instance->instance_name);
  NodeHookConfig dialog(hook, name, _left_panel);
  if (dialog.exec() != QDialog::Accepted) {
    return;
  }
  if (hook->mode == virelle::Monitor::Hook::UNDEFINED) {
    _hooks_manager->removeHook(instance->uid);
  } else {
    _hooks_manager->addHook(hook);
  }
}

// ---------------------------------------------------------------------------
// Hooks

void MonitorMode::addHookRow(unsigned uid)
{
  const auto node = _data_controller->getNodeWithUID(uid);
  if (!node) {
    return;
  }
  _hooks_widget->addHook(*_hooks_manager->getHook(uid, virelle::Monitor::Hook::PRE), node->first.treeName,
                         QString::fromStdString(node->second));
}

QString MonitorMode::nodeLabel(unsigned uid) const
{
  const QString name = _data_controller->getNodeNameWithUID(uid);
  return QString("%1 (uid %2)").arg(name.isEmpty() ? "node" : name).arg(uid);
}

void MonitorMode::onInsertsFailed(const std::vector<HooksManager::InsertFailure>& failures)
{
  QStringList lines;
  for (const auto& failure : failures) {
    QString more;
    if (failure.kept) {
      more = "The process holds a hook on it all the same, which is shown.";
    } else if (!failure.holdsUnknown.isEmpty()) {
      more = "The hooks the process holds could not be read: " + failure.holdsUnknown;
    }
    // Alone, the reason ends the line as the client gave it.
    lines << nodeLabel(failure.uid) + ": " +
                 (more.isEmpty() ? failure.reason : WithoutFullStop(failure.reason) + ". " + more);
  }
  ShowWarning(_left_panel, "Error", "Failed to set hooks on the process:\n" + lines.join("\n"));
}

void MonitorMode::onReleaseRefused(unsigned uid, const QString& reason)
{
  ShowWarning(_left_panel, "Error",
              QString("The process refused to release the breakpoint at %1: %2.\n"
                      "The node still waits there; try again.")
                  .arg(nodeLabel(uid), WithoutFullStop(reason)));
}

void MonitorMode::updateHook(unsigned uid)
{
  using virelle::Monitor::Hook;
  // The hooks held are not sent to a process of format 3: no node shows one.
  if (!offersHooks()) {
    return;
  }
  const auto hook = _hooks_manager->getHook(uid, Hook::PRE);
  QString icon;
  QString tooltip;
  if (hook->mode == Hook::BREAKPOINT) {
    icon = ":/resources/icons_svg/bell.svg";
    tooltip = "Breakpoint";
  } else if (hook->mode == Hook::REPLACE && hook->desired_status == BT::NodeStatus::SUCCESS) {
    icon = ":/resources/icons_svg/check-circled.svg";
    tooltip = "Force Success";
  } else if (hook->mode == Hook::REPLACE) {
    icon = ":/resources/icons_svg/cross-circled.svg";
    tooltip = "Force Failure";
  }
  emit _view_controller->nodeDecorationUpdated(uid, icon, tooltip);
}

void MonitorMode::onNodeAdded(TreeID, BtGraphics::NodeId, virelle::NodeInstance::Ptr instance)
{
  updateHook(instance->uid);
}

void MonitorMode::onLoadHooksRequested(QString path)
{
  LoadHookSet(path, *_hooks_manager, *_hooks_widget, _left_panel);
}

void MonitorMode::onSaveHooksRequested(QString path)
{
  SaveHookSet(path, *_hooks_manager, *_data_controller, _left_panel);
}

// ---------------------------------------------------------------------------
// Statuses

virelle::Expected<BT::NodeStatus> MonitorMode::currentState(virelle::UID uid) const
{
  const auto found = _status_map.find(static_cast<uint16_t>(uid));
  if (found == _status_map.end()) {
    return virelle::Unexpected(kNotFound);
  }
  return found->second;
}

virelle::Expected<BT::NodeStatus> MonitorMode::lastActualState(virelle::UID uid) const
{
  const auto found = _last_states_map.find(static_cast<uint16_t>(uid));
  if (found == _last_states_map.end()) {
    return virelle::Unexpected(kNotFound);
  }
  return found->second;
}

void MonitorMode::onStatusReceived(BT::NodeStatusMap statusMap)
{
  // A status byte without a name is no state any node can take.
  std::erase_if(statusMap, [](const auto& entry) { return BT::toStr(entry.second) == nullptr; });

  _status_map = statusMap;
  for (auto& [uid, status] : _status_map) {
    switch (status) {
      case BT::NodeStatus::RUNNING:
      case BT::NodeStatus::SUCCESS:
      case BT::NodeStatus::FAILURE:
        _last_states_map[uid] = status;
        break;
      case BT::NodeStatus::IDLE_FROM_RUNNING:
      case BT::NodeStatus::IDLE_FROM_SUCCESS:
      case BT::NodeStatus::IDLE_FROM_FAILURE:
        _last_states_map[uid] = static_cast<BT::NodeStatus>(static_cast<uint32_t>(status) - 10);
        status = BT::NodeStatus::IDLE;
        break;
      default:
        break;
    }
  }
  _view_controller->applyStatuses(statusMap);
}

// ---------------------------------------------------------------------------
// Connection and trees

void MonitorMode::onConnectionStarted()
{
  // Another process's trees go at once; those of this address stay until it
  // answers, as while a lost connection is tried again.
  if (!_shown_address.isEmpty() && _zmq_manager->getConnectionAddress() != _shown_address) {
    clear();
  }
}

void MonitorMode::onConnected()
{
  const int connection = ++_connections;
  clear();
  if (!loadZMQTree(_zmq_manager->getTreeXML().toUtf8())) {
    // The message about the tree ran the event loop: a newer connection may
    // have been taken up meanwhile. Otherwise the form goes back to Connect,
    // as nothing will try again.
    if (connection == _connections) {
      _zmq_connection->stop();
    }
    return;
  }
  ui_left_panel->buttonLog->setEnabled(true);
  ui_left_panel->buttonRecord->setEnabled(true);
  _view_controller->showTreeTabs();
  _view_controller->zoomHomeCurrentView();
  // The hooks set before, for instance before a lost connection, go to the
  // process; without any, those the process holds are shown.
  if (offersHooks()) {
    _hooks_manager->syncWithProcess();
  }
}

void MonitorMode::onDisconnected()
{
  if (ui_left_panel->buttonRecord->isChecked()) {
    onRecordingStopped();
  }
  if (ui_left_panel->buttonLog->isChecked()) {
    onLoggingStopped();
  }
  SwitchOffSilently(ui_left_panel->buttonLog);
  ui_left_panel->buttonLog->setEnabled(false);
  SwitchOffSilently(ui_left_panel->buttonRecord);
  ui_left_panel->buttonRecord->setEnabled(false);
}

bool MonitorMode::loadZMQTree(const QByteArray& xml)
{
  const QString address = _zmq_manager->getConnectionAddress();
  const auto trees =
      _data_controller->insertTreesFromXml(xml, address, DataController::XmlSource::MonitoredProcess);
  if (!trees) {
    return false;
  }
  _shown_address = address;
  if (const auto mainTree = _monitor_trees->addDocument(address, *trees)) {
    emit treeShowRequested(*mainTree);
  }
  const bool hooks = offersHooks();
  _monitor_trees->setCheckboxesVisible(hooks);
  _hooks_widget->setEnabled(hooks);
  _hooks_not_sent->setVisible(!hooks);
  return true;
}

bool MonitorMode::offersHooks() const
{
  return _data_controller->format() != BT::ARBRX_3;
}

void MonitorMode::onTreeShown(TreeID treeId)
{
  _tree_business_logics[treeId] = std::make_unique<TreeMonitorBusiness>(treeId, *this, *_view_controller);
}

void MonitorMode::onTreeClosed(TreeID treeId)
{
  _tree_business_logics.erase(treeId);
}

void MonitorMode::onBlackboardTreesChanged()
{
  const QStringList trees = _monitor_trees->selectedTrees();
  _zmq_manager->setMonitoredBlackboards(trees);
  emit blackboardVisibilityChanged(!trees.isEmpty());
}

void MonitorMode::onSettingsUpdated()
{
  _zmq_manager->setTimeout(QSettings().value("Settings::monitor_timeout", 500).toInt());
}

// ---------------------------------------------------------------------------
// Recording

void MonitorMode::onRecordToggled(bool checked)
{
  if (checked) {
    onRecordingStarted();
  } else {
    onRecordingStopped();
  }
}

void MonitorMode::onRecordingStarted()
{
  if (_writers_by_name.isEmpty()) {
    ShowWarning(_left_panel, "Error", "No plugins available to write logs");
    SwitchOffSilently(ui_left_panel->buttonRecord);
    return;
  }
  const QString chosen = QSettings().value("Settings::monitor_current_logger").toString();
  const auto writer = chosen.isEmpty() ? _writers_by_name.first() : _writers_by_name.value(chosen);
  if (!writer) {
    failRecordingStart("No compatible plugin available for logging");
    return;
  }
  const QString suffix = writer->suggestedFileSuffix();
  const QString path = _data_controller->prompts().askSavePath(
      "Save Log file as...", tr("%1 Log file (*.%2)").arg(writer->name(), suffix), "MonitorMode::prevLogFile",
      suffix);
  if (path.isEmpty()) {
    failRecordingStart({});
    return;
  }
  // The dialog ran the event loop while the client's signals kept coming: a
  // connection that dropped, or came back, turned the switch off meanwhile.
  if (!ui_left_panel->buttonRecord->isChecked() || !_zmq_manager->isConnected()) {
    failRecordingStart(kLostWhileAsking);
    return;
  }
  const auto recording = _zmq_manager->startLoggingFile();
  if (!recording) {
    (void)_zmq_manager->stopLoggingFile();
    failRecordingStart(QString::fromStdString(recording.error()));
    return;
  }
  const auto started = writer->startLogging(path, recording->first, recording->second);
  if (!started) {
    (void)_zmq_manager->stopLoggingFile();
    failRecordingStart(QString::fromStdString(started.error()));
    return;
  }
  _current_writer = writer;
  _recording_path = path;
  connect(_zmq_manager, &ZMQCommunicationManager::transitionsRecorded, this, &MonitorMode::onTransitionsRecorded,
          Qt::UniqueConnection);
}

void MonitorMode::failRecordingStart(const QString& error)
{
  // Settled before the message, whose event loop lets the client's signals in.
  SwitchOffSilently(ui_left_panel->buttonRecord);
  if (!error.isEmpty()) {
    ShowWarning(_left_panel, "Error", "Failed to start recording: " + error);
  }
}

void MonitorMode::onTransitionsRecorded(const ZMQCommunicationManager::LogTransitions& transitions)
{
  for (const auto& transition : transitions) {
    if (!_current_writer) {
      return;
    }
    const auto written = _current_writer->appendTransition(transition.timestamp, transition.status,
                                                           transition.node_uid);
    if (!written) {
      // The file ends on its last whole record: the recording ends there.
      (void)_current_writer->stopLogging();
      _current_writer.reset();
      SwitchOffSilently(ui_left_panel->buttonRecord);
      QStringList problems = endRecording();
      problems.prepend("Recording stopped: " + QString::fromStdString(written.error()));
      for (const QString& problem : problems) {
        ShowWarning(_left_panel, "Error", problem);
      }
      return;
    }
  }
}

void MonitorMode::onRecordingStopped()
{
  for (const QString& problem : endRecording()) {
    ShowWarning(_left_panel, "Error", problem);
  }
}

QStringList MonitorMode::endRecording()
{
  disconnect(_zmq_manager, &ZMQCommunicationManager::transitionsRecorded, this, &MonitorMode::onTransitionsRecorded);
  QStringList problems;
  if (const auto stopped = _zmq_manager->stopLoggingFile(); !stopped) {
    problems << "Failed to stop recording: " + QString::fromStdString(stopped.error());
  }
  if (!_current_writer) {
    return problems;
  }
  // The writer's own failure (a write that did not reach the disk) is shown
  // too: the file is not the whole recording.
  const auto finished = _current_writer->stopLogging();
  _current_writer.reset();
  if (!finished) {
    problems << "Failed to stop recording: " + QString::fromStdString(finished.error());
  } else if (!QFileInfo::exists(_recording_path)) {
    // Writes into a file whose name or folder was removed meanwhile succeed,
    // and the recording is lost.
    problems << "Failed to stop recording: the file " + QDir::toNativeSeparators(_recording_path) +
                    " is gone: it, or its folder, was removed or renamed while recording.";
  }
  return problems;
}

// ---------------------------------------------------------------------------
// Live log

void MonitorMode::onLogToggled(bool checked)
{
  if (checked) {
    onLoggingStarted();
  } else {
    onLoggingStopped();
  }
}

void MonitorMode::onLoggingStarted()
{
  const auto recording = _zmq_manager->startLoggingLive();
  if (!recording) {
    (void)_zmq_manager->stopLoggingLive();
    // Settled before the message, whose event loop lets the client's signals in.
    SwitchOffSilently(ui_left_panel->buttonLog);
    if (!recording.error().empty()) {
      ShowWarning(_left_panel, "Error", "Failed to start logging: " + QString::fromStdString(recording.error()));
    }
    return;
  }
  if (_log_popup) {
    _log_popup->reset(recording->second);
  } else {
    _log_popup = new LogPopup(_data_controller, recording->second);
    connect(_log_popup, &QObject::destroyed, this, [this] {
      _log_popup = nullptr;
      // With signals live: a running live log stops.
      ui_left_panel->buttonLog->setChecked(false);
    });
    _log_popup->show();
  }
  connect(_zmq_manager, &ZMQCommunicationManager::transitionsRecorded, this, &MonitorMode::onTransitionsLogged,
          Qt::UniqueConnection);
}

void MonitorMode::onTransitionsLogged(const ZMQCommunicationManager::LogTransitions& transitions)
{
  if (!_log_popup) {
    return;
  }
  std::vector<TransitionsModel::TransitionRow> rows;
  rows.reserve(transitions.size());
  for (const auto& transition : transitions) {
    // A node's first transition follows IDLE.
    BT::NodeStatus& last = _last_statuses[transition.node_uid];
    rows.push_back({transition.timestamp, transition.node_uid, transition.status, last});
    last = transition.status;
  }
  _log_popup->addTransitions(std::move(rows),
                             [this](uint16_t uid) { return _data_controller->getNodeNameWithUID(uid); });
}

void MonitorMode::onLoggingStopped()
{
  disconnect(_zmq_manager, &ZMQCommunicationManager::transitionsRecorded, this, &MonitorMode::onTransitionsLogged);
  if (const auto stopped = _zmq_manager->stopLoggingLive(); !stopped) {
    ShowWarning(_left_panel, "Error", "Failed to stop logging: " + QString::fromStdString(stopped.error()));
  }
}

void MonitorMode::closeLogPopup()
{
  delete _log_popup;  // its destroyed() turns the switch off
}
