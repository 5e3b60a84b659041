#pragma once

// The kinds of undo steps a graph model records.
enum UndoType
{
  ADD_NODE = 0,
  REMOVE_SELECTION = 1,
  REORDER = 2,
  EDIT_NODE = 3,
  ADD_CONNECTION = 4,
  REMOVE_CONNECTION = 5,
  MOVE_NODE = 6,
};
