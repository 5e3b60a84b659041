/*
 * A guard created while a switch is already off records nothing for it and leaves it off when
 * destroyed; the graph model is held by bare pointer and must outlive the guard.
 */
#include "flags_lock_helper.h"

#include "behaviortreegraphmodel.h"

FlagsLockHelper::FlagsLockHelper(BehaviorTreeInstanceGraphModel* graph_model, bool handleUndoStack,
                                 bool handleTreeSync)
  : _graph_model(graph_model)
{
  if (handleTreeSync && _graph_model->treeSyncEnabled()) {
    treeSyncFlag = true;
    _graph_model->setTreeSyncEnabled(false);
  }
  if (handleUndoStack && _graph_model->undoStackEnabled()) {
    undoStackFlag = true;
    _graph_model->setUndoStackEnabled(false);
  }
}

FlagsLockHelper::~FlagsLockHelper()
{
  if (treeSyncFlag) {
    _graph_model->setTreeSyncEnabled(true);
  }
  if (undoStackFlag) {
    _graph_model->setUndoStackEnabled(true);
  }
}
