#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "virelle/tree_instance.h"

namespace virelle {

using TreeName = std::string;
using TreeNameSet = std::unordered_set<TreeName>;

// Tree name -> names of the trees its SubTree nodes stand for.
using SubtreeRefMap = std::unordered_map<TreeName, TreeNameSet>;

// How the trees of one file use one another.
struct TreeHierarchyAnalysis
{
  // The single tree that references others and is referenced by none; empty
  // when there is no such single tree or when errors were found.
  TreeName masterTree;
  TreeNameSet selfReferences;
  TreeNameSet treesInCycles;
  // One text per cycle found, e.g. "A -> B -> A".
  std::vector<std::string> circularChains;

  bool hasErrors() const { return !selfReferences.empty() || !treesInCycles.empty(); }
};

// Only names that are keys of the map take part; references to other names are ignored.
TreeHierarchyAnalysis analyzeTreeHierarchy(const SubtreeRefMap& subtreeRefs);
TreeHierarchyAnalysis analyzeTreeHierarchy(const std::unordered_map<TreeName, TreeInstance::Ptr>& trees);

}  // namespace virelle
