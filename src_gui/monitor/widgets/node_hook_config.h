#pragma once

#include <QDialog>
#include <QString>

#include <virelle/monitor_hook.h>

namespace Ui {
class NodeHookConfig;
}

// The modal "Hook Config" dialog: edits the mode, the replacement result and
// the "Once" choice of one hook. Only an accepted dialog writes into the hook.
// Its title names the node; it opens over its parent's window, in the size
// the user gave it last.
class NodeHookConfig : public QDialog
{
  Q_OBJECT
public:
  // `hook` is shared with the caller, who reads it after an accepted run.
  explicit NodeHookConfig(virelle::Monitor::Hook::Ptr hook, const QString& nodeName = {}, QWidget* parent = nullptr);
  ~NodeHookConfig() override;

  void done(int result) override;

private slots:
  void on_rbReplaceNode_toggled(bool checked);

private:
  Ui::NodeHookConfig* ui;
  virelle::Monitor::Hook::Ptr _hook;
};
