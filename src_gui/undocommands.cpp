/*
 * Keeps the undo history of a graph as pairs of whole snapshots, so that undo and redo load a
 * state instead of reversing an edit. The subclasses differ in their label, in what they carry
 * along, and in whether they merge with the step before. Steps go onto the stack through one
 * function, which also keeps the history within a byte budget by rebuilding the stack from clones
 * of the newest steps.
 */
#include "undocommands.h"

#include <vector>

#include <QUndoStack>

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

// A step without an earlier snapshot leaves the graph as it is.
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
  // Set even when there is no snapshot to load: from the second call on, redo is a real one.
  _initialized = true;
}

AddCommand::AddCommand(BehaviorTreeInstanceGraphModel* model, const GraphSnapshot::Ptr& before,
                       const GraphSnapshot::Ptr& current, const BtGraphics::NodeId& nodeId)
  : UndoadbleCommand(model, before, current), _nodeId(nodeId)
{}

// The snapshots go in as before, then current, the reverse of their order in the class. The clone
// starts uninitialised, so pushing it does not load the graph again.
UndoadbleCommand* AddCommand::clone() const
{
  return new AddCommand(_graphModel, _previous, _current, _nodeId);
}

EditCommand::EditCommand(BehaviorTreeInstanceGraphModel* model, const GraphSnapshot::Ptr& before,
                         const GraphSnapshot::Ptr& current, const BtGraphics::NodeId& nodeId)
  : UndoadbleCommand(model, before, current), _nodeId(nodeId)
{}

UndoadbleCommand* EditCommand::clone() const
{
  return new EditCommand(_graphModel, _previous, _current, _nodeId);
}

MoveCommand::MoveCommand(BehaviorTreeInstanceGraphModel* model, const GraphSnapshot::Ptr& before,
                         const GraphSnapshot::Ptr& current, const BtGraphics::NodeId& nodeId)
  : UndoadbleCommand(model, before, current), _nodeId(nodeId)
{}

UndoadbleCommand* MoveCommand::clone() const
{
  return new MoveCommand(_graphModel, _previous, _current, _nodeId);
}

// QUndoStack offers a step to mergeWith only when its id equals that of the step before it and is
// not -1, the default that the add, edit and simple steps keep.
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
  // The earlier snapshot stays and the later one is taken over: A to B and B to C become A to C.
  // Returning true makes the stack delete the other step.
  _current = move->_current;
  return true;
}

ReorderCommand::ReorderCommand(BehaviorTreeInstanceGraphModel* model, const GraphSnapshot::Ptr& before,
                               const GraphSnapshot::Ptr& current)
  : UndoadbleCommand(model, before, current)
{}

UndoadbleCommand* ReorderCommand::clone() const
{
  return new ReorderCommand(_graphModel, _previous, _current);
}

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
  // Compares the contents, not the pointers, as equal arrangements may sit in separate snapshots.
  // After A to B and B to A the step changes nothing, and marking it obsolete makes the stack
  // remove it.
  if (_previous && _current && _previous->json().toJson(QJsonDocument::Indented) == _current->json().toJson(QJsonDocument::Indented)) {
    setObsolete(true);
  }
  return true;
}

SimpleCommand::SimpleCommand(BehaviorTreeInstanceGraphModel* model, const GraphSnapshot::Ptr& before,
                             const GraphSnapshot::Ptr& current, QString text)
  : UndoadbleCommand(model, before, current), _text(std::move(text))
{}

UndoadbleCommand* SimpleCommand::clone() const
{
  return new SimpleCommand(_graphModel, _previous, _current, _text);
}

void PushStep(QUndoStack& stack, UndoadbleCommand* command, size_t budget)
{
  // every step of the stack was pushed here
  const auto step = [&stack](int i) { return static_cast<const UndoadbleCommand*>(stack.command(i)); };
  // The stack owns the step from here and may delete it at once by merging, so the pointer is not
  // used again. Steps that had been undone are dropped by the push as well.
  stack.push(command);
  size_t total = 0;
  for (int i = 0; i < stack.count(); ++i) {
    total += step(i)->bytes();
  }
  if (total <= budget) {
    return;
  }
  // QUndoStack drops old steps only by a count set on an empty stack: the
  // steps kept go onto it again. None of them merges with the one before
  // it, or it would have at its first push.
  int first = 0;
  // With a budget of 1600 the target is 1500: steps of 500, 600 and 700 bytes total 1800, and
  // dropping the first leaves 1300. Stopping below the budget leaves room for later pushes before
  // the next rebuild. The count test spares the newest step, however large.
  while (first < stack.count() - 1 && total > budget / 16 * 15) {
    total -= step(first++)->bytes();
  }
  // The clones must exist before clear(), which deletes the originals.
  std::vector<UndoadbleCommand*> kept;
  for (int i = first; i < stack.count(); ++i) {
    kept.push_back(step(i)->clone());
  }
  stack.clear();
  for (UndoadbleCommand* copy : kept) {
    // text() here is the step's own and hides the non-virtual one of QUndoCommand. The stack reads
    // the latter for its labels, so the text is handed down.
    copy->setText(copy->text());
    stack.push(copy);
  }
}
