#pragma once

// Error flags of one tree, shown in its tabs' banners and in the project
// panel. The graph model raises the first, the Editor's subtree-hierarchy
// analysis the other two.
enum TreeError
{
  NODE_NOT_CONNECTED = 0,
  SELF_REFERENCE = 1,
  CIRCULAR_DEPENDENCY = 2,
};
