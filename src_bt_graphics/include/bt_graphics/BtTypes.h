#pragma once

#include <cstdint>
#include <functional>

#include <QMetaType>

#include <virelle/hash.h>

// Value types through which the rest of the program talks about canvas nodes,
// ports and connections. The canvas knows a node only by its number.
namespace BtGraphics {

// A node on one canvas (not the tree node's uid).
using NodeId = uint32_t;

// No node; the loose end of an unfinished connection.
inline constexpr NodeId InvalidNodeId = 0xFFFFFFFFu;

enum class PortType : int32_t
{
  In = 0,   // the port through which a node receives its parent
  Out = 1,  // the port from which its children hang
  None = 2,
};

enum class PortLayout : int32_t
{
  Horizontal = 0,  // trees grow left to right
  Vertical = 1,    // trees grow top to bottom
};

enum class ConnectionPolicy : int32_t
{
  One = 0,  // the port takes at most one connection
  Many = 1,
};

// The part of a node's embedded widget the user asked to configure.
enum class ClickedArea : int32_t
{
  kPreConditions = 0,
  kPostConditions = 1,
  kPortRemaps = 2,
  kDescription = 3,
  kNone = 4,
};

struct ConnectionId
{
  NodeId outNodeId = InvalidNodeId;  // the parent: the connection leaves its Out port
  NodeId inNodeId = InvalidNodeId;   // the child: the connection enters its In port

  friend bool operator==(const ConnectionId&, const ConnectionId&) = default;
  friend bool operator<(const ConnectionId& a, const ConnectionId& b)
  {
    return a.outNodeId != b.outNodeId ? a.outNodeId < b.outNodeId : a.inNodeId < b.inNodeId;
  }
};

}  // namespace BtGraphics

template <>
struct std::hash<BtGraphics::ConnectionId>
{
  size_t operator()(const BtGraphics::ConnectionId& id) const noexcept
  {
    uint64_t seed = 0;
    virelle::HashCombine(seed, id.outNodeId, id.inNodeId);
    return static_cast<size_t>(seed);
  }
};

Q_DECLARE_METATYPE(BtGraphics::ConnectionId)
Q_DECLARE_METATYPE(BtGraphics::PortType)
Q_DECLARE_METATYPE(BtGraphics::PortLayout)
Q_DECLARE_METATYPE(BtGraphics::ClickedArea)
