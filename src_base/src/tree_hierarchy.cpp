#include "virelle/tree_hierarchy.h"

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

// The reference map with its trees numbered once, in map order, so that the
// searches run on indices rather than on names.
struct IndexedGraph
{
  std::vector<const TreeName*> names;
  // References in set order, without self references and names that are no key.
  std::vector<std::vector<size_t>> neighbors;
  std::vector<bool> selfReference;

  explicit IndexedGraph(const SubtreeRefMap& graph)
  {
    std::unordered_map<std::string_view, size_t> index;
    index.reserve(graph.size());
    for(const auto& entry : graph)
    {
      index.emplace(entry.first, names.size());
      names.push_back(&entry.first);
    }
    neighbors.resize(names.size());
    selfReference.resize(names.size(), false);
    size_t i = 0;
    for(const auto& entry : graph)
    {
      for(const auto& ref : entry.second)
      {
        auto found = index.find(ref);
        if(found == index.end())
        {
          continue;
        }
        if(found->second == i)
        {
          selfReference[i] = true;
        }
        else
        {
          neighbors[i].push_back(found->second);
        }
      }
      i++;
    }
  }
};

// Depth-first search with an explicit stack, so that a file with a long chain
// of references cannot exhaust the call stack; it visits in the order the
// recursive search would. Each reference back to a tree on the current path
// closes one cycle.
CycleDetectionResult detectCycles(const IndexedGraph& graph)
{
  const auto& names = graph.names;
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
      if(frame.next == graph.neighbors[frame.node].size())
      {
        color[frame.node] = Color::Black;
        stack.pop_back();
        continue;
      }
      const size_t node = frame.node;
      const size_t neighbor = graph.neighbors[node][frame.next++];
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

TreeHierarchyAnalysis analyzeGraph(const SubtreeRefMap& map)
{
  TreeHierarchyAnalysis analysis;
  if(map.empty())
  {
    return analysis;
  }
  const IndexedGraph graph(map);
  for(size_t i = 0; i < graph.names.size(); i++)
  {
    if(graph.selfReference[i])
    {
      analysis.selfReferences.insert(*graph.names[i]);
    }
  }
  auto cycles = detectCycles(graph);
  analysis.circularChains = std::move(cycles.chains);
  analysis.treesInCycles = std::move(cycles.treesInCycles);
  if(analysis.hasErrors())
  {
    return analysis;
  }

  // The master tree references a known tree and is referenced by none. With no
  // self reference left, referencing a known tree means having a neighbour.
  std::vector<bool> referenced(graph.names.size(), false);
  for(const auto& neighbors : graph.neighbors)
  {
    for(size_t n : neighbors)
    {
      referenced[n] = true;
    }
  }
  const TreeName* master = nullptr;
  for(size_t i = 0; i < graph.names.size(); i++)
  {
    if(!graph.neighbors[i].empty() && !referenced[i])
    {
      if(master)
      {
        return analysis;  // several candidates: no master tree
      }
      master = graph.names[i];
    }
  }
  if(master)
  {
    analysis.masterTree = *master;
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
