/*
 * Edits one hook through radio buttons and a check box. The constructor fills the form from the
 * shared hook, and done(), which QDialog's accept() and reject() both go through, writes the
 * choices back for an accepted result. Until then the hook keeps its old values.
 */
#include "monitor/widgets/node_hook_config.h"

#include <QSettings>

#include "ui_node_hook_config.h"

using virelle::Monitor::Hook;

namespace {

constexpr const char* kGeometryKey = "NodeHookConfig::geometry";

}  // namespace

NodeHookConfig::NodeHookConfig(Hook::Ptr hook, const QString& nodeName, QWidget* parent)
  : QDialog(parent), ui(new Ui::NodeHookConfig), _hook(std::move(hook))
{
  ui->setupUi(this);
  if (!nodeName.isEmpty()) {
    setWindowTitle(windowTitle() + ": " + nodeName);
  }
  // The size stays as the user left it; the place is over the window the
  // dialog is for, wherever that window is now.
  restoreGeometry(QSettings().value(kGeometryKey).toByteArray());
  // Puts centre over centre: for a 400x300 dialog and a window centred at (1000, 600) the corner
  // goes to (1000 - 199, 600 - 149) = (801, 451).
  if (parent) {
    move(parent->window()->geometry().center() - rect().center());
  }
  switch (_hook->mode) {
    case Hook::BREAKPOINT:
      ui->rbBreakpoint->setChecked(true);
      break;
    case Hook::REPLACE:
      ui->rbReplaceNode->setChecked(true);
      if (_hook->desired_status == BT::NodeStatus::FAILURE) {
        ui->rbReplaceFailure->setChecked(true);
      }
      break;
    default:
      break;
  }
  ui->checkBoxOnce->setChecked(_hook->remove_when_done);
}

NodeHookConfig::~NodeHookConfig()
{
  delete ui;
}

void NodeHookConfig::on_rbReplaceNode_toggled(bool checked)
{
  ui->groupBoxReplace->setEnabled(checked);
}

void NodeHookConfig::done(int result)
{
  // The geometry is stored for a cancelled dialog too.
  QSettings().setValue(kGeometryKey, saveGeometry());
  if (result == QDialog::Accepted) {
    if (ui->rbBreakpoint->isChecked()) {
      _hook->mode = Hook::BREAKPOINT;
    }
    else if (ui->rbReplaceNode->isChecked()) {
      _hook->mode = Hook::REPLACE;
      // Written in this mode alone; the other modes leave the hook's earlier status as it was.
      _hook->desired_status =
          ui->rbReplaceSuccess->isChecked() ? BT::NodeStatus::SUCCESS : BT::NodeStatus::FAILURE;
    }
    else {
      _hook->mode = Hook::UNDEFINED;
    }
    _hook->remove_when_done = ui->checkBoxOnce->isChecked();
  }
  QDialog::done(result);
}
