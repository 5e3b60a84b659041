#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "utils/graph_connection_rules.h"

using namespace virelle;
using BtGraphics::ConnectionId;
using BtGraphics::ConnectionPolicy;
using BtGraphics::InvalidNodeId;
using BtGraphics::NodeId;
using BtGraphics::PortType;

namespace {

// A small graph with the accessors over it; counts every accessor call.
struct Graph
{
  std::set<NodeId> nodes;
  std::set<ConnectionId> links;
  std::set<NodeId> manyChildren;  // nodes whose Out port takes many connections
  int calls = 0;
  std::vector<std::pair<NodeId, PortType>> listed;  // the ports whose connections were asked for

  Graph(std::set<NodeId> ids, std::set<ConnectionId> connections, std::set<NodeId> many = {})
      : nodes(std::move(ids)), links(std::move(connections)), manyChildren(std::move(many))
  {
  }

  bool possible(NodeId parent, NodeId child) { return isConnectionPossible({parent, child}, accessors()); }

  ConnectionRulesAccessors accessors()
  {
    ConnectionRulesAccessors a;
    a.nodeExists = [this](NodeId id) {
      calls++;
      return nodes.contains(id);
    };
    a.connectionExists = [this](ConnectionId id) {
      calls++;
      return links.contains(id);
    };
    a.connectionPolicy = [this](NodeId id, PortType port) {
      calls++;
      return port == PortType::Out && manyChildren.contains(id) ? ConnectionPolicy::Many : ConnectionPolicy::One;
    };
    a.connections = [this](NodeId id, PortType port) {
      calls++;
      listed.emplace_back(id, port);
      std::unordered_set<ConnectionId> attached;
      for(const auto& link : links)
      {
        if((port == PortType::Out ? link.outNodeId : link.inNodeId) == id)
        {
          attached.insert(link);
        }
      }
      return attached;
    };
    a.outgoingNeighbors = [this](NodeId id) {
      calls++;
      std::unordered_set<NodeId> children;
      for(const auto& link : links)
      {
        if(link.outNodeId == id)
        {
          children.insert(link.inNodeId);
        }
      }
      return children;
    };
    return a;
  }
};

TEST(ConnectionRules, IncompleteAccessorsRefuse)
{
  Graph graph({1, 2}, {});
  ASSERT_TRUE(graph.possible(1, 2));
  for(int missing = 0; missing < 5; missing++)
  {
    auto accessors = graph.accessors();
    switch(missing)
    {
      case 0: accessors.nodeExists = nullptr; break;
      case 1: accessors.connectionExists = nullptr; break;
      case 2: accessors.connectionPolicy = nullptr; break;
      case 3: accessors.connections = nullptr; break;
      case 4: accessors.outgoingNeighbors = nullptr; break;
    }
    EXPECT_FALSE(isConnectionPossible({1, 2}, accessors)) << "member " << missing;
  }
}

TEST(ConnectionRules, InvalidIdsRefuseWithoutAskingTheGraph)
{
  Graph graph({5, InvalidNodeId}, {});
  const ConnectionId cases[] = {{5, 5}, {InvalidNodeId, 5}, {5, InvalidNodeId}, {InvalidNodeId, InvalidNodeId}};
  for(const auto& c : cases)
  {
    EXPECT_FALSE(isConnectionPossible(c, graph.accessors())) << c.outNodeId << " -> " << c.inNodeId;
  }
  EXPECT_EQ(graph.calls, 0);
}

TEST(ConnectionRules, TreeShape)
{
  // 1 -> 2 -> 3; 1 takes many children, the others one; 4 and 5 are free; 9 does not exist.
  Graph graph({1, 2, 3, 4, 5}, {{1, 2}, {2, 3}}, {1});
  const struct
  {
    NodeId parent, child;
    bool possible;
    const char* why;
  } table[] = {
      {1, 4, true, "a node with many children takes another"},
      {4, 5, true, "two free nodes"},
      {1, 2, false, "the same connection twice"},
      {3, 1, false, "a loop through the chain"},
      {2, 1, false, "a loop of two"},
      {1, 3, false, "3 already has a parent"},
      {2, 4, false, "2 takes one child and has it"},
      {4, 3, false, "3 already has a parent"},
      {9, 4, false, "unknown parent"},
      {4, 9, false, "unknown child"},
  };
  for(const auto& row : table)
  {
    EXPECT_EQ(graph.possible(row.parent, row.child), row.possible) << row.why;
  }

  Graph many({1, 2, 3, 4, 5}, {{1, 2}, {1, 3}, {1, 4}}, {1});
  EXPECT_TRUE(many.possible(1, 5));
}

TEST(ConnectionRules, APortThatTakesManyIsNotListedForEveryNewConnection)
{
  // Listing the children of a node for each child added makes a wide tree load in quadratic time.
  Graph graph({1, 2, 3, 4}, {{1, 2}, {1, 3}}, {1});
  EXPECT_TRUE(graph.possible(1, 4));
  EXPECT_EQ(std::count(graph.listed.begin(), graph.listed.end(), std::pair{NodeId(1), PortType::Out}), 0);
}

TEST(ConnectionRules, ExistingLoopStillEnds)
{
  // 2 <-> 3 is a loop (only a broken graph holds one), reached from 4; 1 stands apart.
  Graph graph({1, 2, 3, 4}, {{4, 2}, {2, 3}, {3, 2}}, {2, 3, 4});
  EXPECT_TRUE(graph.possible(1, 4));   // the search through the loop ends; the ports are free
  EXPECT_FALSE(graph.possible(1, 2));  // ends too; 2's In port is taken
  EXPECT_FALSE(graph.possible(3, 4));  // 4 reaches 3
}

}  // namespace
