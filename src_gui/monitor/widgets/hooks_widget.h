#pragma once

#include <optional>

#include <QString>
#include <QWidget>

#include <virelle/bt_types.h>
#include <virelle/monitor_hook.h>
#include <virelle/node_instance.h>

class HooksModel;
class QModelIndex;
class QStandardItem;

namespace Ui {
class HooksWidget;
}

// The hooks panel: one row per hook, the load and save buttons of hook sets,
// removal, the Continue / Success / Failure buttons that release a reached
// breakpoint, and the auto-zoom switch (kept under "HooksWidget::autozoom").
// It changes no hook itself: it shows what it is told and asks by signals.
class HooksWidget : public QWidget
{
  Q_OBJECT
public:
  explicit HooksWidget(QWidget* parent = nullptr);
  ~HooksWidget() override;

  // Adds the node's row, or rewrites the one it has.
  void addHook(const virelle::Monitor::Hook& hook, const QString& treeName, const QString& nodeName);
  void removeHook(unsigned int uid);
  void clear();
  // Marks the node's row (if any), enables the action buttons for the node and
  // focuses it when auto-zoom is on.
  void onBreakpointReached(unsigned int uid);
  // Clears every mark and disables the action buttons.
  void onBreakpointUnlocked();

signals:
  void focusOnNodeRequested(unsigned int uid);
  void removeHookRequested(unsigned int uid);
  void removeAllHooksRequested();
  void saveHooksRequest(QString path);
  void loadHooksRequest(QString path);
  void breakpointButtonPushed(unsigned int uid, BT::NodeStatus status);

private slots:
  void on_tableView_doubleClicked(const QModelIndex& index);
  void on_buttonRemoveSelection_clicked();
  void on_buttonRemoveAll_clicked();
  void on_buttonLoadHooks_clicked();
  void on_buttonSaveHooks_clicked();

private:
  // The item of the node's row, or null.
  QStandardItem* findItem(unsigned int uid) const;
  void setLockedBreakpoint(std::optional<virelle::UID> uid);

  Ui::HooksWidget* ui;
  HooksModel* _model;
  std::optional<virelle::UID> locked_breakpoint_;
};
