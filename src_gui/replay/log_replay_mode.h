#pragma once

#include <map>
#include <memory>

#include <QList>
#include <QObject>
#include <QString>

#include <bt_graphics/BtTypes.h>
#include <virelle/bt_types.h>
#include <virelle/log_query.h>
#include <virelle/log_records.h>
#include <virelle/node_instance.h>

#include "data_controller.h"
#include "utils/definitions.h"
#include "log_parser_plugin.h"
#include "mode_interface.h"
#include "view_controller.h"

class LogPlayer;
class QAction;
class QMenu;
class QueryBuilderWidget;
class QWidget;
class ReplayControlsWidget;
class TransitionsWidget;
class TreesWidget;

namespace Ui {
class ReplayPanelWidget;
class LogReplayWelcome;
}  // namespace Ui

// The Log Replay workspace: opens a recorded log through the parser plug-in
// of its suffix, shows its trees locked, replays its transitions into the
// tree views (nodes idle after a result keep a dashed boundary in the
// result's colour) and runs node queries over it. Leaving the mode unloads
// the log.
class LogReplayMode : public QObject, public ModeAbstract, public TreeModelBusiness
{
  Q_OBJECT
  Q_INTERFACES(ModeAbstract)

public:
  LogReplayMode(DataController* dataController, ViewController* viewController, QObject* parent);
  ~LogReplayMode() override;

  // The mode interface

  QString name() const override;
  QString iconPath() const override;
  // Reads the recent logs.
  void init() override;
  bool canExit(bool ask_confirmation) override;
  // Unloads the log.
  void clear() override;
  QWidget* leftPanel() override;
  QWidget* rightPanel() override;
  QWidget* welcomeWidget() override;
  QWidget* footerWidget() override;
  void prepareToShow() override;
  void prepareToHide() override;
  // The recent-logs menu, for the shortcut of its newest entry.
  QList<QAction*> shortcutActions() override;
  // Fills the query filter with the node's path and model name.
  void onConfigRequested(TreeID treeId, unsigned nodeId, virelle::NodeInstance::Ptr instance,
                         BtGraphics::ClickedArea section, int index) override;

  // Marks nodes idle after a success or a failure.
  void updateNodeStyle(BtGraphics::NodeId nodeId, virelle::UID uid, BtGraphics::BtNodeStyle& style) override;

  // Opens the log, replacing the one open. A failure before the log is read
  // keeps the open one; a log that reads but cannot be shown leaves none.
  bool openFile(const QString& path);

  const std::shared_ptr<virelle::LogInfo>& logInfo() const { return _log_info; }
  LogPlayer* player() const { return _player; }

public slots:
  void onLoadRequested();
  void onClearRecentFiles();
  void onSnapshotReady();
  void onStopped();
  void onQueryRequested(std::shared_ptr<virelle::LogQuery> query);
  void onQueryStatisticsExportRequested(QString path);
  // Clamps the request to the log: at least 1 ms, within its transitions.
  void setTimeRange(Microseconds start, Microseconds duration);
  void onClose();
  void onTreeShown(TreeID treeId);
  void onTreeClosed(TreeID treeId);

signals:
  void treeShowRequested(TreeID treeId);

private:
  void initActions();
  void initParsers();
  void connectWidgets();
  void updateRecentFileMenu(const QList<QString>& addedFiles);
  // The file actions of the recent-logs menu, newest first.
  QList<QAction*> recentFileActions() const;

  std::unique_ptr<Ui::ReplayPanelWidget> ui_left_panel;
  QWidget* _left_panel;
  LogPlayer* _player;
  QueryBuilderWidget* _query_builder_widget;
  TreesWidget* _log_trees_widget;
  TransitionsWidget* _transitions_widget;
  ReplayControlsWidget* _controls;
  std::map<QString, std::shared_ptr<LogParser>> _parsers_by_suffix;
  QString _filter_logs_v3;
  QString _filter_logs_v4;
  QMenu* _recent_files = nullptr;
  QAction* _action_clear_recent_files = nullptr;
  std::shared_ptr<virelle::LogInfo> _log_info;
  QWidget* _welcome_widget;
  std::unique_ptr<Ui::LogReplayWelcome> _welcome_ui;
  // Set while a log is being opened: an open asked for meanwhile (from an
  // event that the tree display lets through) is refused.
  bool _opening = false;
  QList<QMetaObject::Connection> _view_connections;
};
