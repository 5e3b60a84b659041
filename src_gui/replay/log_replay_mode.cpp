/*
 * Opens a recorded behavior tree log and replays it on the tree views. openFile() has the parser
 * chosen by file suffix read the log, hands its trees to the data controller, builds the
 * transitions table and the snapshots on two worker threads, and then gives the log to LogPlayer.
 * From then on the controls and the table send moves to the player, whose snapshotIsReady() brings
 * statuses and position back to the views, the controls and the table. Time ranges go through
 * setTimeRange(), which gives the same range to controls, table and player.
 */
#include "replay/log_replay_mode.h"

#include <algorithm>
#include <array>
#include <future>
#include <optional>
#include <utility>

#include <QAction>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSplitter>
#include <QTimer>

#include <tinyxml2.h>

#include "utils/plugins_registry.h"
#include "replay/log_player.h"
#include "replay/widgets/query_builder_widget.h"
#include "replay/widgets/replay_controls_widget.h"
#include "replay/widgets/replay_time_text.h"
#include "replay/widgets/timeline_widget.h"
#include "utils/idle_result_color.h"
#include "utils/stylesheet.h"
#include "ui_log_replay_welcome.h"
#include "ui_replay_panel_widget.h"
#include "utils/transitions_model.h"
#include "utils/utils.h"
#include "widgets/transitions_widget.h"
#include "widgets/trees_widget.h"

namespace {

constexpr Microseconds kMillisecond{1000};
constexpr int kMaxRecentFiles = 10;
constexpr uint32_t kMinSnapshotSpacing = 200;
// Logs of this many transitions or more show their progress while they open.
constexpr uint64_t kProgressFrom = 1'000'000;
constexpr qint64 kProgressPeriodMs = 100;
const char* const kRecentFilesKey = "Replay.recentlyLoadedDatafile";
const char* const kLastExtensionKey = "LogReplayMode::lastExtension";
// The placeholder takes the pane's index, 0 or 1; the constructor reads what prepareToHide() has
// written.
const char* const kSplitterKey = "LogReplayMode::splitterSize::%1";

// The short and full names of every node uid of the transitions, looked up
// on the GUI thread: the data controller is not for other threads.
struct NodeNames
{
  QHash<uint16_t, QString> names;
  QHash<uint16_t, QString> full_names;
};

NodeNames ResolveNames(const DataController& data, const std::vector<virelle::LogTransition>& transitions)
{
  // One flag for each value a uint16_t can take, so a uid indexes the table directly and its names
  // are looked up once however often it occurs.
  std::vector<bool> seen(65536, false);
  NodeNames resolved;
  for (const auto& transition : transitions) {
    if (!seen[transition.node_uid]) {
      seen[transition.node_uid] = true;
      resolved.names.insert(transition.node_uid, data.getNodeNameWithUID(transition.node_uid));
      resolved.full_names.insert(transition.node_uid, data.getNodeFullName(transition.node_uid));
    }
  }
  return resolved;
}

// Fills the table's rows; runs on a worker thread.
virelle::Valid FillTransitions(TransitionsModel* model, const std::shared_ptr<const virelle::LogInfo>& log,
                               const QHash<uint16_t, QString>& names)
{
  // A standard exception becomes an error text here; otherwise get() in openFile() would throw it
  // again on the GUI thread.
  try {
    QElapsedTimer timer;
    timer.start();
    // the table reads the log's own records, kept alive with it
    model->addTransitions({log, &log->transitions}, names);
    qInfo() << "Generate table:" << timer.elapsed() << "ms";
    return {};
  } catch (const std::exception& error) {
    return virelle::Unexpected(std::string("Cannot build the transitions table: ") + error.what());
  }
}

// Builds snapshots when the log came without; runs on a worker thread.
virelle::Valid FillSnapshots(virelle::LogInfo& info)
{
  try {
    QElapsedTimer timer;
    timer.start();
    if (info.snapshots.empty()) {
      // A snapshot holds a status per node: spaced at least one transition per
      // node, snapshots take at most 4 bytes per transition, and a seek replays
      // no more transitions than restoring a snapshot costs.
      const size_t nodes = info.node_uids ? info.node_uids->size() : 0;
      // A log with 50 nodes gets a snapshot every 200 transitions, one with 3000 nodes every 3000.
      // The upper bound keeps the value within the 32 bits it is cast to.
      const auto spacing = uint32_t(std::clamp<size_t>(nodes, kMinSnapshotSpacing, UINT32_MAX));
      info.snapshots = virelle::CreateLogSnapshots(info.node_uids, info.transitions, spacing);
    }
    qInfo() << "Generate snapshots:" << timer.elapsed() << "ms";
    return {};
  } catch (const std::exception& error) {
    return virelle::Unexpected(std::string("Cannot build the replay snapshots: ") + error.what());
  }
}

// The name of a tree of the document that holds no node, or a null text.
QString TreeWithoutNodes(const tinyxml2::XMLElement* root)
{
  for (const tinyxml2::XMLElement* tree = root->FirstChildElement("BehaviorTree"); tree;
       tree = tree->NextSiblingElement("BehaviorTree")) {
    if (!tree->FirstChildElement()) {
      // A tree without an ID still gives a text that is not null, since null tells openFile() that
      // no empty tree was found.
      return QString::fromUtf8(tree->Attribute("ID") ? tree->Attribute("ID") : "");
    }
  }
  return {};
}

}  // namespace

LogReplayMode::LogReplayMode(DataController* dataController, ViewController* viewController, QObject* parent)
  : QObject(parent),
    ModeAbstract(dataController, viewController),
    ui_left_panel(std::make_unique<Ui::ReplayPanelWidget>()),
    _left_panel(new QWidget),
    _player(new LogPlayer(this)),
    _welcome_widget(new QWidget),
    _welcome_ui(std::make_unique<Ui::LogReplayWelcome>())
{
  _flags = ModeFlags(AllLocked | AllNormalStyle | AllConfigable | ReorderOnStyle);
  ui_left_panel->setupUi(_left_panel);
  _welcome_ui->setupUi(_welcome_widget);

  _query_builder_widget = new QueryBuilderWidget;
  _log_trees_widget = new TreesWidget(false, nullptr);
  _transitions_widget = new TransitionsWidget(nullptr);
  _controls = new ReplayControlsWidget;
  ui_left_panel->fQueries->layout()->addWidget(_query_builder_widget);
  ui_left_panel->fTrees->layout()->addWidget(_log_trees_widget);
  QSettings settings;
  ui_left_panel->splitter->setSizes({settings.value(QString(kSplitterKey).arg(0), 150).toInt(),
                                     settings.value(QString(kSplitterKey).arg(1), 800).toInt()});

  initActions();
  connectWidgets();
  initParsers();
}

// Destroying the unique_ptr members needs the complete Ui types, which this file includes.
LogReplayMode::~LogReplayMode() = default;

// ---------------------------------------------------------------------------
// The mode interface

QString LogReplayMode::name() const
{
  return "Log Replay";
}

QString LogReplayMode::iconPath() const
{
  return ":/resources/icons_svg/log-green.svg";
}

void LogReplayMode::init()
{
  // The saved list takes the same way as a newly opened file, so it is cut to the limit and its
  // first entry gets the shortcut.
  updateRecentFileMenu(QSettings().value(kRecentFilesKey).toStringList());
}

bool LogReplayMode::canExit(bool)
{
  return true;
}

void LogReplayMode::clear()
{
  _player->clear();
  _log_trees_widget->clear();
  _transitions_widget->clear();
  _query_builder_widget->clear();
  _data_controller->clear(false);
  _log_info.reset();
  emit _view_controller->rightPanelVisiblityChanged(false);
  _view_controller->showWelcomePage();
  for (QLabel* label : {ui_left_panel->labelCount, ui_left_panel->labelFirstTime, ui_left_panel->labelDuration}) {
    label->setText("-");
  }
  ui_left_panel->buttonClose->setEnabled(false);
}

QWidget* LogReplayMode::leftPanel()
{
  return _left_panel;
}

QWidget* LogReplayMode::rightPanel()
{
  return _transitions_widget;
}

QWidget* LogReplayMode::welcomeWidget()
{
  return _welcome_widget;
}

QWidget* LogReplayMode::footerWidget()
{
  return _controls;
}

void LogReplayMode::prepareToShow()
{
  // Kept in a list so that prepareToHide() can break exactly these connections. The two calls have
  // to alternate: showing twice in a row would overwrite the list and leave the first connections
  // active.
  _view_connections = {
      connect(_view_controller, &ViewController::nodeConfigRequested, this, &LogReplayMode::onConfigRequested),
      connect(_view_controller, &ViewController::treeIsShown, this, &LogReplayMode::onTreeShown),
      connect(_view_controller, &ViewController::treeClosed, this, &LogReplayMode::onTreeClosed),
  };
}

void LogReplayMode::prepareToHide()
{
  _controls->reset();
  clear();
  const QList<int> sizes = ui_left_panel->splitter->sizes();
  QSettings settings;
  for (int i = 0; i < 2 && i < sizes.size(); i++) {
    settings.setValue(QString(kSplitterKey).arg(i), sizes[i]);
  }
  for (const auto& connection : std::as_const(_view_connections)) {
    disconnect(connection);
  }
  _view_connections.clear();
}

QList<QAction*> LogReplayMode::shortcutActions()
{
  return {_recent_files->menuAction()};
}

void LogReplayMode::onConfigRequested(TreeID, unsigned, virelle::NodeInstance::Ptr instance, BtGraphics::ClickedArea,
                                      int)
{
  if (!instance) {
    return;
  }
  const auto found = _data_controller->getNodeWithUID(instance->uid);
  if (!found) {
    return;
  }
  const QString node_name = QString::fromStdString(found->second);
  // Has to agree with the lookup in onQueryRequested(). A node Move with uid 7 in the tree Main
  // gives Move::7 for ARBRX_3 and Main/Move otherwise.
  const QString path = _data_controller->format() == BT::ARBRX_3
                           ? QString("%0::%1").arg(node_name).arg(instance->uid)
                           : QString("%0/%1").arg(found->first.treeName, node_name);
  _query_builder_widget->setNodeFilter(path, instance->model ? QString::fromStdString(instance->model->name) : QString());
}

void LogReplayMode::updateNodeStyle(BtGraphics::NodeId, virelle::UID uid, BtGraphics::BtNodeStyle& style)
{
  const auto& states = _player->currentStates();
  // The log stores uids in 16 bits, so only the low 16 bits of the view's uid are compared; 65543
  // looks up 7.
  const auto state = states.find(uint16_t(uid & 0xFFFF));
  if (state == states.end()) {
    return;
  }
  if (const auto color = IdleResultColor(state->second, std::nullopt, TreeNodeStyle::Global())) {
    style.DashedBoundaryColor = *color;
  }
}

// ---------------------------------------------------------------------------
// Opening a log

void LogReplayMode::initActions()
{
  _recent_files = new QMenu("Recent Files ...", _left_panel);
  _recent_files->setObjectName("menuRecentFiles");
  // Splits the recent files from Clear. recentFileActions() stops at it, and
  // updateRecentFileMenu() inserts files in front of it, so it has to be added before Clear.
  _recent_files->addSeparator();
  _action_clear_recent_files = _recent_files->addAction("Clear");
  _action_clear_recent_files->setObjectName("actionClearRecentFiles");
  connect(_action_clear_recent_files, &QAction::triggered, this, &LogReplayMode::onClearRecentFiles);
  ui_left_panel->buttonRecent->setMenu(_recent_files);
}

void LogReplayMode::initParsers()
{
  for (const auto& [name, parser] : PluginRegistry<LogParser>::instance().registered()) {
    // Builds the pattern list of a file dialog filter: the suffixes db3 and log would give *.db3
    // *.log, each followed by a space.
    for (const QString& suffix : parser->acceptingFileSuffix()) {
      (parser->isVersion3() ? _filter_logs_v3 : _filter_logs_v4) += QString("*.%0 ").arg(suffix);
      _parsers_by_suffix[suffix] = parser;
    }
  }
}

void LogReplayMode::onLoadRequested()
{
  const QString v3 = QString("BehaviorTree 3.x Logs (%0)").arg(_filter_logs_v3);
  const QString v4 = QString("BehaviorTree 4.x Logs (%0)").arg(_filter_logs_v4);
  const auto last = _parsers_by_suffix.find(QSettings().value(kLastExtensionKey, "db3").toString());
  // The kind of log opened last is listed first. An unknown suffix puts the 4.x filter first.
  const bool v3_first = last != _parsers_by_suffix.end() && last->second->isVersion3();
  const QString filter = v3_first ? QString("%0;;%1").arg(v3, v4) : QString("%0;;%1").arg(v4, v3);
  const QString path = _view_controller->browseFile("Log File", "Replay::LoadFile", filter, nullptr);
  if (path.isEmpty()) {
    return;
  }
  if (openFile(path)) {
    QSettings().setValue(kLastExtensionKey, QFileInfo(path).suffix());
  }
}

bool LogReplayMode::openFile(const QString& path)
{
  // A modal progress dialog handles events when its value is set, so a second request can arrive
  // while this function is still on the stack.
  if (_opening) {
    qWarning() << "A log is being opened; not opening" << path;
    return false;
  }
  _opening = true;
  const auto done = qScopeGuard([this] { _opening = false; });
  QElapsedTimer total;
  total.start();
  qInfo() << "Opening log... ";

  const QString suffix = QFileInfo(path).suffix();
  const auto found = _parsers_by_suffix.find(suffix);
  if (found == _parsers_by_suffix.end()) {
    ShowWarning(nullptr, "Error loading File",
                QString("The file extension [%0] is not recognized as a valid one").arg(suffix));
    return false;
  }
  LogParser& parser = *found->second;
  // Application-modal: nothing else takes input meanwhile. Each update
  // repaints the dialog at once, so it is updated at a pace the eye follows
  // rather than at every block the parser reads.
  std::unique_ptr<QProgressDialog> progress;
  QElapsedTimer since_update;
  parser.setProgress([this, &progress, &since_update](uint64_t done, uint64_t total) {
    // Small totals show no dialog, which also keeps a total of 0 from reaching the division below.
    // The time test applies only once the dialog exists, since the timer is first started after it
    // has been created.
    if (total < kProgressFrom || (progress && since_update.elapsed() < kProgressPeriodMs)) {
      return;
    }
    if (!progress) {
      // The null button text leaves out the cancel button.
      progress = std::make_unique<QProgressDialog>("Reading the log...", QString(), 0, 1000, _left_panel->window());
      progress->setWindowTitle("Opening log");
      progress->setWindowModality(Qt::ApplicationModal);
      progress->setMinimumDuration(0);
    }
    // Scaled to the dialog's 1000 steps, so 250'000 of 1'000'000 gives 250; a count above the
    // total is held at 1000.
    progress->setValue(int(std::min<uint64_t>(done, total) * 1000 / total));
    since_update.start();
  });
  const auto parsed = parser.parse(path);
  // The callback holds references to locals of this function, while the parser lives on after it
  // returns, so the callback is taken out here.
  parser.setProgress({});
  if (!parsed) {
    // An empty text is a choice the user cancelled.
    if (!parsed.error().empty()) {
      ShowWarning(nullptr, "Error loading File", QString::fromStdString(parsed.error()));
    }
    return false;
  }
  if (progress) {
    progress->setLabelText("Preparing the replay...");
  }
  const QByteArray xml = parser.getTreeXML();
  const std::shared_ptr<virelle::LogInfo> info = parser.getLogInfo();
  // A tree the reader refuses ends here, with the open log still whole: so
  // does a cancelled question whether to switch formats. The document parsed
  // here is the one the trees are read from.
  tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
  // The root belongs to `document`, which has to live until insertTreesFromXml() has read it.
  tinyxml2::XMLElement* root = _data_controller->parseXMLData(xml, document);
  if (!root) {
    return false;
  }
  if (const QString empty = TreeWithoutNodes(root); !empty.isNull()) {
    ShowWarning(nullptr, "Error loading File",
                QString("The log's tree has no nodes: its tree \"%0\" is empty, so the log cannot be replayed.")
                    .arg(empty));
    return false;
  }

  // From here on the former log is gone, and a later failure leaves the mode empty.
  _controls->reset();
  clear();
  if (!info || info->transitions.empty()) {
    ShowInformation(_left_panel, "Empty log", "The file was parsed correctly, but it doesn't contain any transitions.");
    return false;
  }
  const auto count = info->transitions.size();
  const Microseconds first = info->transitions.front().timestamp;
  const Microseconds last = info->transitions.back().timestamp;
  const auto trees = _data_controller->insertTreesFromXml(root, path);
  if (!trees) {
    qDebug() << "treeNotReady";
    clear();
    return false;
  }
  const std::optional<TreeID> main_tree = _log_trees_widget->addDocument(path, *trees);
  _log_info = info;

  // The table and the snapshots are built while the main tree is shown. The
  // tasks read only the log and the names resolved here, and both are joined
  // before anything of theirs is used.
  NodeNames names = ResolveNames(*_data_controller, info->transitions);
  // The model has no parent, so the failure path below deletes it by hand. No view uses it until
  // setModel(), which lets a worker thread fill it.
  auto* model = new TransitionsModel(
      [full_names = std::move(names.full_names)](uint16_t uid) { return full_names.value(uid); }, nullptr);
  // The async policy forces a thread; with the default one the work could wait until get() and run
  // on the GUI thread.
  auto table = std::async(std::launch::async, FillTransitions, model, info, std::move(names.names));
  // std::async copies its arguments, so std::ref is needed for the snapshots to land in the shared
  // log. The other task is given only the transitions, not the member written here.
  auto snapshots = std::async(std::launch::async, FillSnapshots, std::ref(*info));

  QElapsedTimer display;
  display.start();
  if (main_tree) {
    emit treeShowRequested(*main_tree);
  }
  qInfo() << "Display tree:" << display.elapsed() << "ms";

  // Both results are fetched before either is tested, since the table task might otherwise still
  // be writing to the model when it is deleted.
  const virelle::Valid table_built = table.get();
  const virelle::Valid snapshots_built = snapshots.get();
  if (!table_built || !snapshots_built) {
    delete model;
    ShowWarning(nullptr, "Error loading File",
                QString::fromStdString(!table_built ? table_built.error() : snapshots_built.error()));
    _controls->reset();
    clear();
    return false;
  }
  // Has to precede setLogInfo(), which emits snapshotIsReady(); the handler then tells the table
  // its position.
  _transitions_widget->setModel(model, first, last - first);
  _player->setLogInfo(_log_info);
  setTimeRange(first, last - first);

  updateRecentFileMenu({path});
  ui_left_panel->labelCount->setText(QString::number(count));
  ui_left_panel->labelDuration->setText(ReplayDurationText(last - first));
  // Above 10^12 microseconds, about 11.6 days, the first time is taken as counted from the Unix
  // epoch and shown as a date. Otherwise the label keeps the dash set by clear().
  if (first.count() > 1'000'000'000'000) {
    ui_left_panel->labelFirstTime->setText(
        QDateTime::fromMSecsSinceEpoch(first.count() / 1000).toString("[yyyy/MM/dd] HH:mm:ss"));
  }
  ui_left_panel->buttonClose->setEnabled(true);
  emit _view_controller->rightPanelVisiblityChanged(true);
  _view_controller->showTreeTabs();
  // Once the window has laid the views out, as it has not for a log named on the command line.
  QTimer::singleShot(0, _view_controller, [views = _view_controller] { views->zoomHomeCurrentView(); });
  qInfo() << "Total loading time:" << total.elapsed() << "ms";
  return true;
}

QList<QAction*> LogReplayMode::recentFileActions() const
{
  QList<QAction*> files;
  for (QAction* action : _recent_files->actions()) {
    if (action->isSeparator()) {
      break;
    }
    files << action;
  }
  return files;
}

void LogReplayMode::updateRecentFileMenu(const QList<QString>& addedFiles)
{
  // New files come first and are not repeated: with A, B and C in the menu, adding B gives B, A,
  // C.
  QStringList files = addedFiles;
  for (QAction* action : recentFileActions()) {
    if (!addedFiles.contains(action->text())) {
      files << action->text();
    }
    _recent_files->removeAction(action);
    // Deleted later, because this can run inside the triggered() signal of the very action,
    // through openFile().
    action->deleteLater();
  }
  files = files.mid(0, kMaxRecentFiles);

  QAction* separator = _recent_files->actions().value(0);
  for (qsizetype i = 0; i < files.size(); i++) {
    auto* action = new QAction(files[i], _recent_files);
    if (i == 0) {
      action->setShortcut(QKeySequence("ctrl+shift+R", QKeySequence::PortableText));
    }
    connect(action, &QAction::triggered, this, [this, path = files[i]] { openFile(path); });
    _recent_files->insertAction(separator, action);
  }
  QSettings().setValue(kRecentFilesKey, files);
  ui_left_panel->buttonRecent->setEnabled(!files.isEmpty());
}

void LogReplayMode::onClearRecentFiles()
{
  // The entries go first, because updateRecentFileMenu() would carry them over into the new list.
  for (QAction* action : recentFileActions()) {
    _recent_files->removeAction(action);
    action->deleteLater();
  }
  updateRecentFileMenu({});
}

// ---------------------------------------------------------------------------
// Replay

void LogReplayMode::connectWidgets()
{
  connect(ui_left_panel->buttonClose, &QPushButton::clicked, this, &LogReplayMode::onClose);
  connect(ui_left_panel->buttonLoad, &QPushButton::clicked, this, &LogReplayMode::onLoadRequested);
  // Requests from the tree list are emitted again as this mode's own signal, so they reach the
  // view controller the same way as the emit in openFile().
  connect(_log_trees_widget, &TreesWidget::treeShowRequested, this, &LogReplayMode::treeShowRequested);
  // The skip setting is read from the table at each step, so a change takes effect with the next
  // one.
  connect(_controls, &ReplayControlsWidget::nextTransition, this,
          [this] { _player->nextTransition(_transitions_widget->skipIdle()); });
  connect(_controls, &ReplayControlsWidget::previousTransition, this,
          [this] { _player->previousTransition(_transitions_widget->skipIdle()); });
  connect(_controls, &ReplayControlsWidget::moveForward, _player, &LogPlayer::moveForward);
  connect(_controls, &ReplayControlsWidget::seekTime, _player, &LogPlayer::seek);
  connect(_transitions_widget, &TransitionsWidget::seekRequested, this,
          [this](Microseconds t, std::optional<uint16_t> uid) {
            // The seek applies the statuses of the new time before the node is focused; a request
            // without a uid only seeks.
            _player->seek(t);
            if (uid) {
              _view_controller->onFocusOnNodeRequested(*uid);
            }
          });
  // Goes to setTimeRange() here rather than to the player, so that the limits apply and the
  // controls and the table follow.
  connect(_transitions_widget, &TransitionsWidget::timeRangeChangeRequested, this, &LogReplayMode::setTimeRange);
  connect(_player, &LogPlayer::snapshotIsReady, this, &LogReplayMode::onSnapshotReady);
  connect(_player, &LogPlayer::stopped, this, &LogReplayMode::onStopped);
  connect(this, &LogReplayMode::treeShowRequested, _view_controller, &ViewController::onTreeShowRequested);
  TimelineWidget* timeline = _controls->timeline();
  connect(_query_builder_widget, &QueryBuilderWidget::queryRequested, this, &LogReplayMode::onQueryRequested);
  connect(_query_builder_widget, &QueryBuilderWidget::queryRemoved, this,
          [timeline](int uid) { timeline->removeQueryResults(uid); });
  connect(_query_builder_widget, &QueryBuilderWidget::changed, this, [timeline] { timeline->onQueriesChaned(); });
  connect(_query_builder_widget, &QueryBuilderWidget::queryStatisticsExportRequested, this,
          &LogReplayMode::onQueryStatisticsExportRequested);
  connect(timeline, &TimelineWidget::timeRangeChangeRequested, this, &LogReplayMode::setTimeRange);
}

void LogReplayMode::onSnapshotReady()
{
  // A copy, since a jump of the player clears and refills its map, which would upset a reference
  // used across the calls below.
  const BT::NodeStatusMap statuses = _player->currentStates();
  _controls->onPositionUpdated(_player->currentTimestamp());
  _view_controller->applyStatuses(statuses);
  _transitions_widget->onPositionUpdated(_player->currentTimestamp(), _player->transitionIndex());
}

void LogReplayMode::onStopped()
{
  // The player has rewound and announced its position by now, so the controls halt at the range
  // start.
  _controls->stop();
}

void LogReplayMode::onClose()
{
  _controls->reset();
  clear();
}

void LogReplayMode::onTreeShown(TreeID treeId)
{
  _view_controller->setTreeBusinessLogics(treeId, this);
}

void LogReplayMode::onTreeClosed(TreeID treeId)
{
  _view_controller->setTreeBusinessLogics(treeId, nullptr);
}

void LogReplayMode::setTimeRange(Microseconds start, Microseconds duration)
{
  if (!_log_info || _log_info->transitions.empty()) {
    return;
  }
  const Microseconds first = _log_info->transitions.front().timestamp;
  const Microseconds last = _log_info->transitions.back().timestamp;
  // Asks for at least a millisecond; in a log whose transitions all stand at 0, the range opened
  // is -1'000 to 0.
  const Microseconds end = start + std::max(duration, kMillisecond);
  // The start is kept a millisecond before the log's end. In a log from 0 to 10'000, asking for
  // 500 from 9'800 makes the end 10'800, the start 9'000 and the duration 1'000.
  const Microseconds range_start = start < first ? first : std::min(start, last - kMillisecond);
  // A request wholly before the log gets its first millisecond: -5'000 for 3'000 ends at -2'000,
  // so in a log that begins at 0 the range becomes 0 for 1'000.
  const Microseconds range_duration =
      range_start + kMillisecond > end ? kMillisecond : std::min(end, last) - range_start;
  _controls->setTimeRange(range_start, range_duration, first);
  _transitions_widget->setTimeRange(range_start, range_duration);
  // Comes last, because it can emit snapshotIsReady(), whose handler updates the controls and the
  // table, which by then know the range.
  _player->setTimeRange(range_start, range_duration);
}

// ---------------------------------------------------------------------------
// Queries

void LogReplayMode::onQueryRequested(std::shared_ptr<virelle::LogQuery> query)
{
  const QString filter = QString::fromStdString(query->info.filter);
  ProjectData::NodesVector nodes;
  if (query->info.type == virelle::QueryInfo::NodeType) {
    for (const auto& [tree, tree_nodes] : _data_controller->getNodesUsingModel(filter)) {
      nodes.insert(nodes.end(), tree_nodes.begin(), tree_nodes.end());
    }
  } else if (query->info.type == virelle::QueryInfo::InstanceName) {
    // The filter is looked up by uid for ARBRX_3 and by name otherwise, as in the paths built by
    // onConfigRequested().
    if (_data_controller->format() == BT::ARBRX_3) {
      if (auto found = _data_controller->findInstanceByUID(filter)) {
        nodes = std::move(*found);
      }
    } else {
      nodes = _data_controller->findInstanceByName(filter);
    }
  }
  if (nodes.empty()) {
    ShowWarning(_left_panel, "Nothing Found", "Could not find any node matching the specified filter.");
    return;
  }
  QElapsedTimer timer;
  timer.start();
  for (const auto& node : nodes) {
    // Covers the whole log, whatever the time range. Each call walks all transitions, so 20 nodes
    // in a log of 1'000'000 mean 20'000'000 tests.
    query->results.append(_player->results(uint16_t(node->uid & 0xFFFF)));
  }
  if (timer.elapsed() > 100) {
    qInfo() << "query filtering took " << timer.elapsed() << " milliseconds to find the results";
  }
  // results() makes no entry for IDLE, so nodes that were found but only went IDLE end here too.
  if (query->results.transitions.empty()) {
    ShowWarning(_left_panel, "Empty Query", "Selected nodes were not executed, and the query would be empty.");
    return;
  }
  _query_builder_widget->onQueryAdded(query);
  _controls->timeline()->addQueryResult(query);
}

void LogReplayMode::onQueryStatisticsExportRequested(QString path)
{
  // Success is silent; only a failed write is reported.
  if (const auto written = _controls->timeline()->exportImage(path); !written) {
    ShowWarning(_left_panel, "Error writing file", QString::fromStdString(written.error()));
  }
}
