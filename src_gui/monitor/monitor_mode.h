#pragma once

#include <map>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <bt_graphics/BtTypes.h>
#include <virelle/bt_types.h>
#include <virelle/expected.h>
#include <virelle/log_records.h>
#include <virelle/node_instance.h>
#include <virelle/tree_instance.h>

#include "log_writer_plugin.h"
#include "mode_interface.h"
#include "monitor/hooks_manager.h"
#include "monitor/zmq_communication_manager.h"
#include "utils/definitions.h"

class BlackboardWidget;
class HooksWidget;
class TreeMonitorBusiness;
class TreesWidget;
class ZMQConnectionWidget;
class QLabel;
class QWidget;

namespace Ui {
class MonitorSidePanelWidget;
class MonitorWelcome;
}  // namespace Ui

// The live-monitoring workspace: connects to a process that runs a tree, loads
// and lists its trees, hands every status map it sends to the trees and the
// views, keeps per node the last actual result for the styling of idle nodes,
// mirrors the hooks set on nodes, records the transitions through a log-writer
// plug-in and follows them in the "Monitor Log" window.
//
// Trees shown here are stored under TreeIDs whose file path is the client's
// request address ("tcp://host:port"), "/" and the tree key, and whose tree
// name is the tree key. GUI thread only; the client's signals arrive queued.
class MonitorMode : public QObject, public ModeAbstract
{
  Q_OBJECT
  Q_INTERFACES(ModeAbstract)

public:
  // The "Monitor Log" window keeps at most this many rows, the newest; a
  // recording to a file keeps every transition.
  static constexpr int kLiveLogRowLimit = 1'000'000;

  MonitorMode(DataController* dataController, ViewController* viewController, QObject* parent);
  ~MonitorMode() override;

  // The mode interface

  QString name() const override { return "Monitor"; }
  QString iconPath() const override { return ":/resources/icons_svg/monitor-mode.svg"; }
  // Asks before a live connection with loaded trees is dropped.
  bool canExit(bool ask_confirmation) override;
  void clear() override;
  QWidget* leftPanel() override { return _left_panel; }
  QWidget* rightPanel() override;
  QWidget* welcomeWidget() override { return _welcome_widget; }
  void prepareToShow() override;
  void prepareToHide() override;
  void onConfigRequested(TreeID treeId, unsigned nodeId, std::shared_ptr<virelle::NodeInstance> instance,
                         BtGraphics::ClickedArea section, int index) override;

  // The latest status of the node (idle-after-result folded into IDLE), by
  // the low 16 bits of the uid; "not found." when the last map lacks it.
  virelle::Expected<BT::NodeStatus> currentState(virelle::UID uid) const;
  // The node's last RUNNING, SUCCESS or FAILURE; "not found." before any.
  virelle::Expected<BT::NodeStatus> lastActualState(virelle::UID uid) const;

  ZMQCommunicationManager* client() const { return _zmq_manager; }
  HooksManager* hooksManager() const { return _hooks_manager; }

  // One status map of the monitored process: folded into the mode's maps, then
  // handed unchanged to the stored trees and the views. Statuses that have no
  // name are dropped first.
  void onStatusReceived(BT::NodeStatusMap statusMap);
  // Loads the tree XML of the process; false after the data controller told
  // the user why not.
  bool loadZMQTree(const QByteArray& xml);

signals:
  void treeShowRequested(TreeID treeId);
  void blackboardVisibilityChanged(bool visible);

public slots:
  void onRecordToggled(bool checked);
  void onLogToggled(bool checked);
  void onRecordingStarted();
  void onRecordingStopped();
  void onLoggingStarted();
  void onLoggingStopped();
  // A failed write ends the recording at once, with the system's reason.
  void onTransitionsRecorded(const ZMQCommunicationManager::LogTransitions& transitions);
  void onTransitionsLogged(const ZMQCommunicationManager::LogTransitions& transitions);

  void onLoadHooksRequested(QString path);
  void onSaveHooksRequested(QString path);

  void onTreeShown(TreeID treeId);
  void onTreeClosed(TreeID treeId);
  void onNodeAdded(TreeID treeId, BtGraphics::NodeId nodeId, virelle::NodeInstance::Ptr instance);
  void onSettingsUpdated();
  void onBlackboardTreesChanged();

private:
  // The "Monitor Log" window: the live transitions, with times made absolute
  // by the reference time of the process's recording.
  class LogPopup;

  void initConnections();
  void initWriters();
  void onConnectionStarted();
  void onConnected();
  void onDisconnected();
  // A row in the hooks table for the node of a new hook, when a loaded tree
  // holds it.
  void addHookRow(unsigned uid);
  // The node's decoration shows its hook.
  void updateHook(unsigned uid);
  // Hooks are offered and sent for trees of format 4 only: a process of
  // format 3 has none.
  bool offersHooks() const;
  // Ends the recording's start: shows "Failed to start recording: " and
  // `error` unless it is empty, and turns the Record switch back off silently.
  void failRecordingStart(const QString& error);
  // Ends the recording; returns what went wrong, for the user.
  QStringList endRecording();
  // The node's name and uid, for messages.
  QString nodeLabel(unsigned uid) const;
  // Failed hook inserts, in one message.
  void onInsertsFailed(const std::vector<HooksManager::InsertFailure>& failures);
  void onReleaseRefused(unsigned uid, const QString& reason);
  // Closes the "Monitor Log" window if it is open; the switch follows.
  void closeLogPopup();

  std::shared_ptr<LogWriter> _current_writer;
  // The file of the active recording.
  QString _recording_path;
  QWidget* _left_panel;
  Ui::MonitorSidePanelWidget* ui_left_panel;
  ZMQCommunicationManager* _zmq_manager;
  HooksManager* _hooks_manager;
  TreesWidget* _monitor_trees;
  ZMQConnectionWidget* _zmq_connection;
  BlackboardWidget* _blackboards_widget;
  HooksWidget* _hooks_widget;
  // Says why the hooks table is disabled for a process of format 3.
  QLabel* _hooks_not_sent;
  QMap<QString, std::shared_ptr<LogWriter>> _writers_by_name;
  std::map<TreeID, std::unique_ptr<TreeMonitorBusiness>> _tree_business_logics;
  BT::NodeStatusMap _status_map;
  BT::NodeStatusMap _last_states_map;
  QWidget* _welcome_widget;
  Ui::MonitorWelcome* _welcome_ui;
  LogPopup* _log_popup = nullptr;
  QHash<int, BT::NodeStatus> _last_statuses;
  // The connection address of the trees shown; empty when none are.
  QString _shown_address;
  // Counts the connections the mode took up, so that a reaction that ran a
  // dialog knows whether a newer connection came meanwhile.
  int _connections = 0;
  // The view-controller connections held while the mode is shown.
  QList<QMetaObject::Connection> _view_connections;
};
