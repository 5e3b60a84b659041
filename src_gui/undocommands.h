#pragma once

#include <cstddef>
#include <memory>

#include <QString>
#include <QUndoCommand>

#include <bt_graphics/BtTypes.h>

#include "graph_snapshot.h"
#include "undo_type.h"

class BehaviorTreeInstanceGraphModel;
class QUndoStack;

// One recorded step: the snapshot before the edit and the one after it.
// Undo restores the first, redo the second; the redo that the stack runs
// at the push finds the graph already edited and does nothing.
class UndoadbleCommand : public QUndoCommand
{
public:
  UndoadbleCommand(BehaviorTreeInstanceGraphModel* model, const GraphSnapshot::Ptr& before,
                   const GraphSnapshot::Ptr& current);
  ~UndoadbleCommand() override = default;

  void undo() override;
  void redo() override;
  virtual QString text() const = 0;
  // A new step of the same kind and snapshots, for a stack made again.
  virtual UndoadbleCommand* clone() const = 0;
  // What the history holds for this step besides the step before it.
  size_t bytes() const { return _current ? _current->bytes() : 0; }

protected:
  BehaviorTreeInstanceGraphModel* _graphModel;
  GraphSnapshot::Ptr _current;
  GraphSnapshot::Ptr _previous;
  bool _initialized = false;
};

class AddCommand : public UndoadbleCommand
{
public:
  AddCommand(BehaviorTreeInstanceGraphModel* model, const GraphSnapshot::Ptr& before,
             const GraphSnapshot::Ptr& current, const BtGraphics::NodeId& nodeId);
  QString text() const override { return QStringLiteral("Add node"); }
  UndoadbleCommand* clone() const override;

private:
  BtGraphics::NodeId _nodeId;
};

class EditCommand : public UndoadbleCommand
{
public:
  EditCommand(BehaviorTreeInstanceGraphModel* model, const GraphSnapshot::Ptr& before,
              const GraphSnapshot::Ptr& current, const BtGraphics::NodeId& nodeId);
  QString text() const override { return QStringLiteral("Edit node"); }
  UndoadbleCommand* clone() const override;

private:
  BtGraphics::NodeId _nodeId;
};

// Successive moves of one node fold into one step.
class MoveCommand : public UndoadbleCommand
{
public:
  MoveCommand(BehaviorTreeInstanceGraphModel* model, const GraphSnapshot::Ptr& before,
              const GraphSnapshot::Ptr& current, const BtGraphics::NodeId& nodeId);
  QString text() const override { return QStringLiteral("Move node"); }
  UndoadbleCommand* clone() const override;
  int id() const override;
  bool mergeWith(const QUndoCommand* other) override;

private:
  BtGraphics::NodeId _nodeId;
};

// Successive rearrangements fold into one step, which disappears when they
// end where they began.
class ReorderCommand : public UndoadbleCommand
{
public:
  ReorderCommand(BehaviorTreeInstanceGraphModel* model, const GraphSnapshot::Ptr& before,
                 const GraphSnapshot::Ptr& current);
  QString text() const override { return QStringLiteral("Reorder"); }
  UndoadbleCommand* clone() const override;
  int id() const override;
  bool mergeWith(const QUndoCommand* other) override;
};

class SimpleCommand : public UndoadbleCommand
{
public:
  SimpleCommand(BehaviorTreeInstanceGraphModel* model, const GraphSnapshot::Ptr& before,
                const GraphSnapshot::Ptr& current, QString text);
  QString text() const override { return _text; }
  UndoadbleCommand* clone() const override;

private:
  QString _text;
};

// Pushes the step. When the history then holds more than `budget` bytes,
// the oldest steps go until it holds at most 15/16 of it: a few at a time,
// so that no recording waits long. The latest step always stays.
void PushStep(QUndoStack& stack, UndoadbleCommand* command, size_t budget);
