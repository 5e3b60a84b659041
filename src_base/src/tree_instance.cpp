/*
 * Looks up a tree's nodes, walks them in preorder for a callback or for text, and hashes the tree.
 * Both walks start at the front of `nodes` and turn child references into nodes through `find`,
 * skipping those that resolve to nothing.
 */
#include "virelle/tree_instance.h"

#include <fmt/format.h>

#include "virelle/hash.h"

namespace virelle {

NodeInstance::Ptr TreeInstance::root() const
{
  return nodes.empty() ? nullptr : nodes.front();
}

NodeInstance::Ptr TreeInstance::find(NodeInstance::Ref ref) const
{
  if(auto node = ref.ptr.lock())
  {
    return node;
  }
  // Reached when the pointer is empty or expired, as in a parent link that holds just a uid. The
  // scan is linear in the number of nodes.
  for(const auto& node : nodes)
  {
    if(node->uid == ref.uid)
    {
      return node;
    }
  }
  return nullptr;
}

void TreeInstance::forEachNode(const std::function<void(const NodeInstance&)>& f) const
{
  auto start = root();
  if(!start)
  {
    return;
  }
  // Explicit stack: the order is the recursive preorder, without the recursion.
  std::vector<NodeInstance::Ptr> stack{start};
  while(!stack.empty())
  {
    auto node = std::move(stack.back());
    stack.pop_back();
    f(*node);
    // Pushed last to first, so that the first child is popped next: for children A and B the stack
    // gets B, then A.
    for(auto it = node->children.rbegin(); it != node->children.rend(); ++it)
    {
      if(auto child = find(*it))
      {
        stack.push_back(std::move(child));
      }
    }
  }
}

const uint64_t& TreeInstance::updateHash()
{
  hash = 0;
  uint64_t seed = 0;
  HashCombine(seed, tree_name);
  if(auto start = root())
  {
    HashCombine(seed, GetHash(*start, true));
  }
  hash = seed;
  return hash;
}

std::string toStr(const TreeInstance& tree)
{
  std::string text = fmt::format("BehaviorTree [{}]\n", tree.tree_name);
  auto start = tree.root();
  if(!start)
  {
    return text;
  }
  // Level 1 indents the root by 2 spaces, its children by 4.
  std::vector<std::pair<NodeInstance::Ptr, int>> stack{{start, 1}};
  while(!stack.empty())
  {
    auto [node, level] = std::move(stack.back());
    stack.pop_back();
    text += std::string(2 * level, ' ') + toStr(*node) + "\n";
    for(auto it = node->children.rbegin(); it != node->children.rend(); ++it)
    {
      if(auto child = tree.find(*it))
      {
        stack.emplace_back(std::move(child), level + 1);
      }
    }
  }
  return text;
}

}  // namespace virelle
