#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "virelle/node_instance.h"
#include "virelle/node_model.h"

namespace virelle {

// One named tree; `nodes` is in preorder with the root first.
struct TreeInstance
{
  using Ptr = std::shared_ptr<TreeInstance>;

  std::string tree_name;
  std::string tree_fullpath;
  std::shared_ptr<NodeModelLibrary> models_library;
  std::vector<NodeInstance::Ptr> nodes;
  uint64_t hash = 0;

  NodeInstance::Ptr root() const;

  // Follows the weak pointer, falling back to a search by uid; null if neither finds it.
  NodeInstance::Ptr find(NodeInstance::Ref ref) const;

  // Root first, then depth first through the children that resolve.
  void forEachNode(const std::function<void(const NodeInstance&)>& f) const;

  const uint64_t& updateHash();
};

std::string toStr(const TreeInstance& tree);

}  // namespace virelle
