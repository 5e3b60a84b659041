#pragma once

#include <map>
#include <set>
#include <vector>

#include <QObject>
#include <QString>

#include <virelle/bt_types.h>
#include <virelle/expected.h>
#include <virelle/monitor_hook.h>
#include <virelle/node_instance.h>

class ZMQCommunicationManager;

// The one keeper of the hooks set while monitoring: at most one hook per node
// uid, each change mirrored to the monitored process when one is connected,
// and told to the panel, the decorations and the prompt through the signals,
// emitted synchronously from the operation that causes them. A refused or
// unanswered insert is reported through insertsFailed(), the node then
// keeping what the process says it holds; other failed requests leave the
// state as each operation describes. GUI thread only.
class HooksManager : public QObject
{
  Q_OBJECT
public:
  // A hook the process refused or did not answer.
  struct InsertFailure
  {
    virelle::UID uid = 0;
    QString reason;
    // The process holds a hook on the node all the same, which is kept.
    bool kept = false;
    // Why the process's hooks could not be read; empty when they were.
    QString holdsUnknown;
  };

  // `zmqManager` is not owned.
  HooksManager(ZMQCommunicationManager* zmqManager, QObject* parent);

  // Adds or replaces the node's hook (the very object is stored). A hook the
  // process refuses leaves the node with the hook the process holds, if any.
  void addHook(const virelle::Monitor::Hook::Ptr& hook);
  // Also for a node without a hook: the request is sent and hookRemoved emitted.
  void removeHook(virelle::UID uid);
  void removeAllHooks();
  // Releases the breakpoint waiting at `uid` with `status` (SKIPPED goes on);
  // does nothing when the node does not wait.
  void unlockBreakpoint(virelle::UID uid, BT::NodeStatus status);
  // The stored hooks in ascending uid order.
  std::vector<virelle::Monitor::Hook::Ptr> getHooks() const;
  // Replaces every hook by `hooks`; an empty list keeps the current ones.
  void loadHooks(const std::vector<virelle::Monitor::Hook::Ptr>& hooks);
  // After a connection, so that the hooks shown are those the process holds:
  // the hooks held here replace the process's; with none held and none removed
  // while not connected, the process's hooks are taken up here instead (a
  // process may stop at a breakpoint an earlier client left).
  void syncWithProcess();
  // A copy of the node's hook, or a new default hook for the node; never null.
  // Looked up by uid alone.
  virelle::Monitor::Hook::Ptr getHook(virelle::UID uid, virelle::Monitor::Hook::Position position) const;
  // The waiting hook of lowest uid.
  virelle::Expected<virelle::Monitor::Hook::Ptr> lockedBreakpoint() const;

public slots:
  void onBreakpointReached(virelle::UID uid);
  void onHookAdded(const virelle::Monitor::Hook::Ptr& hook);
  void onHookRemoved(virelle::UID uid);

signals:
  void hookRemoved(unsigned int uid);
  void hookAdded(unsigned int uid);
  void breakpointUnlocked(unsigned int uid);
  void breakpointReached(unsigned int uid);
  // Once per operation that had failed inserts, after their nodes were settled.
  void insertsFailed(const std::vector<HooksManager::InsertFailure>& failures);
  // The process refused to release the breakpoint at `uid`, which still waits.
  void releaseRefused(unsigned int uid, const QString& reason);

private:
  bool connected() const;
  // Sends the hook when connected and stores it. A failed insert may still
  // have reached the process: the node takes what the process reports for it.
  // Failures are added to `failures`.
  void insert(const virelle::Monitor::Hook::Ptr& hook, std::vector<InsertFailure>& failures);
  void release(virelle::Monitor::Hook& hook);
  void onDisconnected();
  // Takes up the hooks the process holds; when they cannot be read, clears
  // them there, so that the process holds none of what is not shown.
  void takeUpProcessHooks();

  ZMQCommunicationManager* _zmq_manager;
  std::map<virelle::UID, virelle::Monitor::Hook::Ptr> _hooks_map;
  // The hooks that a process may hold: sent to it or read from it, and not
  // removed there since; a hook removed while not connected stays here.
  std::set<virelle::UID> _sent;
};
