#include "undocommands.h"

#include "behaviortreegraphmodel.h"

namespace {

// Merge ids: distinct from each other and from -1 (never merge).
constexpr int MoveMergeId = 1;
constexpr int ReorderMergeId = 2;

}  // namespace

UndoadbleCommand::UndoadbleCommand(BehaviorTreeInstanceGraphModel* model,
                                   const GraphSnapshot::Ptr& before,
                                   const GraphSnapshot::Ptr& current)
  : _graphModel(model), _current(current), _previous(before)
{}

void UndoadbleCommand::undo()
{
  if (_previous) {
    _graphModel->loadState(_previous);
  }
}

void UndoadbleCommand::redo()
{
  if (_initialized && _current) {
    _graphModel->loadState(_current);
  }
  _initialized = true;
}

AddCommand::AddCommand(BehaviorTreeInstanceGraphModel* model, const GraphSnapshot::Ptr& before,
                       const GraphSnapshot::Ptr& current, const BtGraphics::NodeId& nodeId)
  : UndoadbleCommand(model, before, current), _nodeId(nodeId)
{}

EditCommand::EditCommand(BehaviorTreeInstanceGraphModel* model, const GraphSnapshot::Ptr& before,
                         const GraphSnapshot::Ptr& current, const BtGraphics::NodeId& nodeId)
  : UndoadbleCommand(model, before, current), _nodeId(nodeId)
{}

MoveCommand::MoveCommand(BehaviorTreeInstanceGraphModel* model, const GraphSnapshot::Ptr& before,
                         const GraphSnapshot::Ptr& current, const BtGraphics::NodeId& nodeId)
  : UndoadbleCommand(model, before, current), _nodeId(nodeId)
{}

int MoveCommand::id() const
{
  return MoveMergeId;
}

bool MoveCommand::mergeWith(const QUndoCommand* other)
{
  const auto* move = dynamic_cast<const MoveCommand*>(other);
  if (!move || move->_graphModel != _graphModel || move->_nodeId != _nodeId) {
    return false;
  }
  _current = move->_current;
  return true;
}

ReorderCommand::ReorderCommand(BehaviorTreeInstanceGraphModel* model, const GraphSnapshot::Ptr& before,
                               const GraphSnapshot::Ptr& current)
  : UndoadbleCommand(model, before, current)
{}

int ReorderCommand::id() const
{
  return ReorderMergeId;
}

bool ReorderCommand::mergeWith(const QUndoCommand* other)
{
  const auto* reorder = dynamic_cast<const ReorderCommand*>(other);
  if (!reorder) {
    return false;
  }
  _current = reorder->_current;
  if (_previous && _current && _previous->json().toJson(QJsonDocument::Indented) == _current->json().toJson(QJsonDocument::Indented)) {
    setObsolete(true);
  }
  return true;
}

SimpleCommand::SimpleCommand(BehaviorTreeInstanceGraphModel* model, const GraphSnapshot::Ptr& before,
                             const GraphSnapshot::Ptr& current, QString text)
  : UndoadbleCommand(model, before, current), _text(std::move(text))
{}
