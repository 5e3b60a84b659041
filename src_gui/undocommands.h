#pragma once

#include <memory>

#include <QString>
#include <QUndoCommand>

#include <bt_graphics/BtTypes.h>

#include "graph_snapshot.h"
#include "undo_type.h"

class BehaviorTreeInstanceGraphModel;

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

private:
  BtGraphics::NodeId _nodeId;
};

class EditCommand : public UndoadbleCommand
{
public:
  EditCommand(BehaviorTreeInstanceGraphModel* model, const GraphSnapshot::Ptr& before,
              const GraphSnapshot::Ptr& current, const BtGraphics::NodeId& nodeId);
  QString text() const override { return QStringLiteral("Edit node"); }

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
  int id() const override;
  bool mergeWith(const QUndoCommand* other) override;
};

class SimpleCommand : public UndoadbleCommand
{
public:
  SimpleCommand(BehaviorTreeInstanceGraphModel* model, const GraphSnapshot::Ptr& before,
                const GraphSnapshot::Ptr& current, QString text);
  QString text() const override { return _text; }

private:
  QString _text;
};
