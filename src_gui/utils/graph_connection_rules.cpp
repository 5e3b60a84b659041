#include "utils/graph_connection_rules.h"

#include <vector>

namespace virelle {

using BtGraphics::ConnectionPolicy;
using BtGraphics::InvalidNodeId;
using BtGraphics::NodeId;
using BtGraphics::PortType;

namespace {

// True when `target` is reachable from `start` through child links. Each node
// is expanded once, so the search also ends on a graph that holds a loop.
bool reaches(NodeId start, NodeId target, const ConnectionRulesAccessors& accessors)
{
  std::vector<NodeId> stack{start};
  std::unordered_set<NodeId> visited;
  while(!stack.empty())
  {
    const NodeId id = stack.back();
    stack.pop_back();
    if(!visited.insert(id).second)
    {
      continue;
    }
    if(id == target)
    {
      return true;
    }
    for(NodeId child : accessors.outgoingNeighbors(id))
    {
      if(!visited.contains(child))
      {
        stack.push_back(child);
      }
    }
  }
  return false;
}

// The policy first: a port that takes many connections may hold thousands,
// and listing them for every new one makes loading a wide tree quadratic.
bool portIsFree(NodeId node, PortType port, const ConnectionRulesAccessors& accessors)
{
  return accessors.connectionPolicy(node, port) == ConnectionPolicy::Many || accessors.connections(node, port).empty();
}

}  // namespace

bool isConnectionPossible(BtGraphics::ConnectionId connectionId, const ConnectionRulesAccessors& accessors)
{
  // Cheapest checks first; the first that fails decides.
  if(!accessors.nodeExists || !accessors.connectionExists || !accessors.connectionPolicy || !accessors.connections ||
     !accessors.outgoingNeighbors)
  {
    return false;
  }
  const NodeId parent = connectionId.outNodeId;
  const NodeId child = connectionId.inNodeId;
  if(parent == InvalidNodeId || child == InvalidNodeId || child == parent)
  {
    return false;
  }
  if(!accessors.nodeExists(parent) || !accessors.nodeExists(child) || accessors.connectionExists(connectionId))
  {
    return false;
  }
  // The parent must not already hang below the child.
  if(reaches(child, parent, accessors))
  {
    return false;
  }
  return portIsFree(parent, PortType::Out, accessors) && portIsFree(child, PortType::In, accessors);
}

}  // namespace virelle
