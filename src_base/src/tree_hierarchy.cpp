#include "virelle/tree_hierarchy.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

namespace virelle {

namespace {

struct CycleDetectionResult
{
  std::vector<std::string> chains;
  TreeNameSet treesInCycles;
};

enum class Color
{
  White = 0,  // not visited
  Gray = 1,   // on the current search path
  Black = 2,  // finished
};

TreeNameSet getSubtreeReferences(const TreeInstance::Ptr& tree)
{
  TreeNameSet refs;
  if(!tree)
  {
    return refs;
  }
  for(const auto& node : tree->nodes)
  {
    if(node && node->model && node->model->type == BT::NodeType::SUBTREE)
    {
      refs.insert(node->model->name);
    }
  }
  return refs;
}

SubtreeRefMap buildDependencyGraph(const std::unordered_map<TreeName, TreeInstance::Ptr>& trees)
{
  SubtreeRefMap graph;
  for(const auto& [name, tree] : trees)
  {
    graph.emplace(name, getSubtreeReferences(tree));
  }
  return graph;
}

// Depth-first search with an explicit stack, so that a file with a long chain
// of references cannot exhaust the call stack; it visits in the order the
// recursive search would. Trees are numbered once, in graph order, so the
// search itself runs on indices.
CycleDetectionResult detectCycles(const SubtreeRefMap& graph)
{
  std::vector<const TreeName*> names;
  std::unordered_map<std::string_view, size_t> index;
  names.reserve(graph.size());
  index.reserve(graph.size());
  for(const auto& entry : graph)
  {
    index.emplace(entry.first, names.size());
    names.push_back(&entry.first);
  }
  // References in set order; self references (reported apart) and unknown names left out.
  std::vector<std::vector<size_t>> neighbors(names.size());
  size_t i = 0;
  for(const auto& entry : graph)
  {
    for(const auto& ref : entry.second)
    {
      auto found = index.find(ref);
      if(found != index.end() && found->second != i)
      {
        neighbors[i].push_back(found->second);
      }
    }
    i++;
  }

  CycleDetectionResult result;
  constexpr size_t none = SIZE_MAX;
  std::vector<Color> color(names.size(), Color::White);
  std::vector<size_t> whiteParent(names.size(), none);

  // Walks back from `node` to `neighbor` along the search path; the chain
  // reads from `neighbor` forward and ends with it again.
  auto closeCycle = [&](size_t node, size_t neighbor) {
    std::vector<size_t> path;
    result.treesInCycles.insert(*names[neighbor]);
    for(size_t current = node; current != neighbor && current != none; current = whiteParent[current])
    {
      path.push_back(current);
      result.treesInCycles.insert(*names[current]);
    }
    std::string chain = *names[neighbor];
    for(auto it = path.rbegin(); it != path.rend(); ++it)
    {
      chain += " -> " + *names[*it];
    }
    result.chains.push_back(chain + " -> " + *names[neighbor]);
  };

  struct Frame
  {
    size_t node;
    size_t next;  // position in neighbors[node]
  };
  std::vector<Frame> stack;
  for(size_t start = 0; start < names.size(); start++)
  {
    if(color[start] != Color::White)
    {
      continue;
    }
    color[start] = Color::Gray;
    stack.push_back({start, 0});
    while(!stack.empty())
    {
      Frame& frame = stack.back();
      if(frame.next == neighbors[frame.node].size())
      {
        color[frame.node] = Color::Black;
        stack.pop_back();
        continue;
      }
      const size_t node = frame.node;
      const size_t neighbor = neighbors[node][frame.next++];
      if(color[neighbor] == Color::Gray)
      {
        closeCycle(node, neighbor);
      }
      else if(color[neighbor] == Color::White)
      {
        whiteParent[neighbor] = node;
        color[neighbor] = Color::Gray;
        stack.push_back({neighbor, 0});
      }
    }
  }
  return result;
}

TreeHierarchyAnalysis analyzeGraph(const SubtreeRefMap& graph)
{
  TreeHierarchyAnalysis analysis;
  if(graph.empty())
  {
    return analysis;
  }
  for(const auto& [name, refs] : graph)
  {
    if(refs.contains(name))
    {
      analysis.selfReferences.insert(name);
    }
  }
  auto cycles = detectCycles(graph);
  analysis.circularChains = std::move(cycles.chains);
  analysis.treesInCycles = std::move(cycles.treesInCycles);
  if(analysis.hasErrors())
  {
    return analysis;
  }

  TreeNameSet referenced;
  for(const auto& entry : graph)
  {
    for(const auto& ref : entry.second)
    {
      if(graph.contains(ref))
      {
        referenced.insert(ref);
      }
    }
  }
  std::vector<const TreeName*> masterCandidates;
  for(const auto& [name, refs] : graph)
  {
    const bool hasOutgoing = std::ranges::any_of(refs, [&](const TreeName& ref) { return graph.contains(ref); });
    if(hasOutgoing && !referenced.contains(name))
    {
      masterCandidates.push_back(&name);
    }
  }
  if(masterCandidates.size() == 1)
  {
    analysis.masterTree = *masterCandidates.front();
  }
  return analysis;
}

}  // namespace

TreeHierarchyAnalysis analyzeTreeHierarchy(const SubtreeRefMap& subtreeRefs)
{
  return analyzeGraph(subtreeRefs);
}

TreeHierarchyAnalysis analyzeTreeHierarchy(const std::unordered_map<TreeName, TreeInstance::Ptr>& trees)
{
  if(trees.empty())
  {
    return {};
  }
  return analyzeGraph(buildDependencyGraph(trees));
}

}  // namespace virelle
