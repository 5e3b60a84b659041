#pragma once

#include <map>
#include <vector>

#include <QObject>

#include <virelle/bt_types.h>
#include <virelle/expected.h>
#include <virelle/monitor_hook.h>
#include <virelle/node_instance.h>

class ZMQCommunicationManager;

// The one keeper of the hooks set while monitoring: at most one hook per node
// uid, each change mirrored to the monitored process when one is connected,
// and told to the panel, the decorations and the prompt through the signals,
// emitted synchronously from the operation that causes them. A request that
// the process refuses or does not answer is dropped silently; the state stays
// as each operation describes. GUI thread only.
class HooksManager : public QObject
{
  Q_OBJECT
public:
  // `zmqManager` is not owned.
  HooksManager(ZMQCommunicationManager* zmqManager, QObject* parent);

  // Adds or replaces the node's hook (the very object is stored). A hook the
  // process refuses leaves the node without any hook.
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

private:
  bool connected() const;
  void release(virelle::Monitor::Hook& hook);
  void onDisconnected();

  ZMQCommunicationManager* _zmq_manager;
  std::map<virelle::UID, virelle::Monitor::Hook::Ptr> _hooks_map;
};
