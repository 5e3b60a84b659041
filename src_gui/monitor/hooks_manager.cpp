#include "monitor/hooks_manager.h"

#include "monitor/zmq_communication_manager.h"

using virelle::UID;
using virelle::Monitor::Hook;

HooksManager::HooksManager(ZMQCommunicationManager* zmqManager, QObject* parent)
  : QObject(parent), _zmq_manager(zmqManager)
{
  // The client emits these from its tasks: the automatic connections queue them
  // to the GUI thread, so the map needs no lock.
  connect(_zmq_manager, &ZMQCommunicationManager::disconnected, this, &HooksManager::onDisconnected);
  connect(_zmq_manager, &ZMQCommunicationManager::breakpointReached, this, &HooksManager::onBreakpointReached);
  // The process holds none of the hooks now, whatever was removed here since.
  connect(_zmq_manager, &ZMQCommunicationManager::hooksCleared, this, [this] { _sent.clear(); });
}

bool HooksManager::connected() const
{
  return _zmq_manager->isConnected();
}

void HooksManager::release(Hook& hook)
{
  hook.isWaiting = false;
  emit breakpointUnlocked(hook.node_uid);
}

void HooksManager::onDisconnected()
{
  // The hooks stay for the next connection; only the waiting ends.
  for (auto& [uid, hook] : _hooks_map) {
    if (hook->isWaiting) {
      release(*hook);
    }
  }
}

void HooksManager::onHookRemoved(UID uid)
{
  if (auto found = _hooks_map.find(uid); found != _hooks_map.end()) {
    const bool waiting = found->second->isWaiting;
    _hooks_map.erase(found);
    // Removed while not connected, it may still be held there.
    if (connected()) {
      _sent.erase(uid);
    }
    if (waiting) {
      emit breakpointUnlocked(uid);
    }
  }
  emit hookRemoved(uid);
}

void HooksManager::onHookAdded(const Hook::Ptr& hook)
{
  const UID uid = hook->node_uid;
  auto& stored = _hooks_map[uid];
  // A node that waits keeps waiting while its hook is edited.
  const bool waiting = stored && stored->isWaiting;
  stored = hook;
  hook->isWaiting = waiting;
  if (connected()) {
    _sent.insert(uid);
  }
  emit hookAdded(uid);
  // The process lets the node go and keeps the new hook, a once-hook too:
  // that one goes at the notice that it acted.
  if (waiting && hook->mode != Hook::BREAKPOINT) {
    release(*hook);
  }
}

void HooksManager::insert(const Hook::Ptr& hook, std::vector<InsertFailure>& failures)
{
  if (!connected()) {
    onHookAdded(hook);
    return;
  }
  const auto sent = _zmq_manager->insertHook(hook);
  if (sent) {
    onHookAdded(hook);
    return;
  }
  InsertFailure failure;
  failure.uid = hook->node_uid;
  failure.reason = QString::fromStdString(sent.error());
  // A reply that never came says nothing of whether the hook arrived: the
  // process may already wait at it.
  const auto held = _zmq_manager->fetchHooks();
  const Hook* processHook = nullptr;
  if (!held) {
    failure.holdsUnknown = QString::fromStdString(held.error());
  }
  else if (const auto found = held->find(failure.uid); found != held->end()) {
    processHook = &found->second;
  }
  failure.kept = processHook != nullptr;
  if (processHook) {
    onHookAdded(std::make_shared<Hook>(*processHook));
  }
  else {
    onHookRemoved(failure.uid);
  }
  failures.push_back(std::move(failure));
}

void HooksManager::addHook(const Hook::Ptr& hook)
{
  std::vector<InsertFailure> failures;
  insert(hook, failures);
  if (!failures.empty()) {
    emit insertsFailed(failures);
  }
}

void HooksManager::removeHook(UID uid)
{
  if (!connected() || _zmq_manager->removeHook(getHook(uid, Hook::PRE))) {
    onHookRemoved(uid);
  }
}

void HooksManager::removeAllHooks()
{
  if (connected()) {
    if (!_zmq_manager->removeAllHooks(false)) {
      return;
    }
    _sent.clear();
  }
  std::vector<UID> uids;
  for (const auto& [uid, hook] : _hooks_map) {
    uids.push_back(uid);
  }
  for (UID uid : uids) {
    onHookRemoved(uid);
  }
}

void HooksManager::loadHooks(const std::vector<Hook::Ptr>& hooks)
{
  if (hooks.empty()) {
    return;
  }
  removeAllHooks();
  std::vector<InsertFailure> failures;
  for (const auto& hook : hooks) {
    insert(hook, failures);
  }
  if (!failures.empty()) {
    emit insertsFailed(failures);
  }
}

void HooksManager::syncWithProcess()
{
  if (!_hooks_map.empty()) {
    loadHooks(getHooks());
  }
  else if (!_sent.empty()) {
    removeAllHooks();
  }
  else {
    takeUpProcessHooks();
  }
}

void HooksManager::takeUpProcessHooks()
{
  const auto held = _zmq_manager->fetchHooks();
  if (!held) {
    (void)_zmq_manager->removeAllHooks(false);
    return;
  }
  for (const auto& [uid, hook] : *held) {
    onHookAdded(std::make_shared<Hook>(hook));
  }
}

void HooksManager::unlockBreakpoint(UID uid, BT::NodeStatus status)
{
  const auto copy = getHook(uid, Hook::PRE);
  if (!copy->isWaiting) {
    return;
  }
  // The chosen status travels in the copy; the stored hook keeps its own.
  copy->desired_status = status;
  if (const auto sent = _zmq_manager->unlockBreakpoint(copy, false); !sent) {
    emit releaseRefused(uid, QString::fromStdString(sent.error()));
    return;
  }
  const auto found = _hooks_map.find(uid);
  if (found == _hooks_map.end()) {
    return;
  }
  if (found->second->remove_when_done) {
    onHookRemoved(uid);
  }
  else {
    release(*found->second);
  }
}

void HooksManager::onBreakpointReached(UID uid)
{
  const auto found = _hooks_map.find(uid);
  if (found == _hooks_map.end()) {
    return;
  }
  Hook& hook = *found->second;
  if (hook.mode == Hook::BREAKPOINT) {
    hook.isWaiting = true;
    emit breakpointReached(uid);
  }
  else if (hook.remove_when_done) {
    // A replacement that was to act once has acted.
    onHookRemoved(uid);
  }
}

std::vector<Hook::Ptr> HooksManager::getHooks() const
{
  std::vector<Hook::Ptr> hooks;
  hooks.reserve(_hooks_map.size());
  for (const auto& [uid, hook] : _hooks_map) {
    hooks.push_back(hook);
  }
  return hooks;
}

Hook::Ptr HooksManager::getHook(UID uid, Hook::Position) const
{
  if (const auto found = _hooks_map.find(uid); found != _hooks_map.end()) {
    return std::make_shared<Hook>(*found->second);
  }
  return std::make_shared<Hook>(static_cast<uint16_t>(uid));
}

virelle::Expected<Hook::Ptr> HooksManager::lockedBreakpoint() const
{
  for (const auto& [uid, hook] : _hooks_map) {
    if (hook->isWaiting) {
      return hook;
    }
  }
  return virelle::Unexpected("No breakpoint is locked!");
}
