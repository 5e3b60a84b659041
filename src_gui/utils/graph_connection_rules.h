#pragma once

#include <functional>
#include <unordered_set>

#include <bt_graphics/BtTypes.h>

namespace virelle {

// How the connection rules see a graph; built by the caller for one call.
struct ConnectionRulesAccessors
{
  std::function<bool(BtGraphics::NodeId)> nodeExists;
  std::function<bool(BtGraphics::ConnectionId)> connectionExists;
  std::function<BtGraphics::ConnectionPolicy(BtGraphics::NodeId, BtGraphics::PortType)> connectionPolicy;
  std::function<std::unordered_set<BtGraphics::ConnectionId>(BtGraphics::NodeId, BtGraphics::PortType)> connections;
  // The children: the nodes the node's Out port is connected to.
  std::function<std::unordered_set<BtGraphics::NodeId>(BtGraphics::NodeId)> outgoingNeighbors;
};

// Whether the connection from the out-node's Out port to the in-node's In port
// may be added: both nodes exist and differ, the connection is new, it closes
// no loop, and both ports are free or take many connections. Incomplete
// accessors give false. Reads only; exceptions of the accessors pass through.
bool isConnectionPossible(BtGraphics::ConnectionId connectionId, const ConnectionRulesAccessors& accessors);

}  // namespace virelle
