#pragma once

class BehaviorTreeInstanceGraphModel;

// Switches a graph model's tree synchronisation and/or undo recording off for
// the length of one operation and switches back on only what it switched off,
// so that locks nest.
class FlagsLockHelper
{
public:
  FlagsLockHelper(BehaviorTreeInstanceGraphModel* graph_model, bool handleUndoStack, bool handleTreeSync);
  ~FlagsLockHelper();

  FlagsLockHelper(const FlagsLockHelper&) = delete;
  FlagsLockHelper& operator=(const FlagsLockHelper&) = delete;

private:
  bool treeSyncFlag = false;
  bool undoStackFlag = false;
  BehaviorTreeInstanceGraphModel* _graph_model;
};
