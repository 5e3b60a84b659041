/*
 * Checks the value semantics that containers and QVariant need from the id types, namely order,
 * hash, equality and registered names, and then the shared default styles. The types are used
 * directly, without a scene. The defaults are state of the whole process, so a test that changes
 * one must restore it.
 */
#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

#include <QVariant>

#include "bt_graphics/BtConnectionStyle.h"
#include "bt_graphics/BtNodeStyle.h"
#include "bt_graphics/BtTypes.h"
#include "bt_graphics/BtViewStyle.h"

using namespace BtGraphics;

TEST(BtTypes, ConnectionsOrderByOutNodeThenInNode)
{
  // The out node decides first, even though the in node 2 is larger than 0.
  EXPECT_LT((ConnectionId{1, 2}), (ConnectionId{2, 0}));
  EXPECT_LT((ConnectionId{1, 2}), (ConnectionId{1, 3}));
  EXPECT_FALSE((ConnectionId{1, 3}) < (ConnectionId{1, 2}));
  // InvalidNodeId sorts behind 0xFFFFFFFE, at either end.
  EXPECT_LT((ConnectionId{7, 0xFFFFFFFEu}), (ConnectionId{7, InvalidNodeId}));
  EXPECT_LT((ConnectionId{0xFFFFFFFEu, 0}), (ConnectionId{InvalidNodeId, 0}));

  // The repeated {1, 2} is dropped, leaving three.
  const std::set<ConnectionId> ordered{{2, 0}, {1, 3}, {1, 2}, {1, 2}};
  EXPECT_EQ((std::vector<ConnectionId>(ordered.begin(), ordered.end())),
            (std::vector<ConnectionId>{{1, 2}, {1, 3}, {2, 0}}));
}

TEST(BtTypes, ConnectionHashCombinesBothEnds)
{
  // Mixing the first id, 0, into a seed of 0 leaves just this constant; the next line mixes in the
  // second 0.
  const uint64_t s = 0x9e3779b9ULL;
  const uint64_t expected = s ^ (0 + 0x9e3779b9ULL + (s << 6) + (s >> 2));
  EXPECT_EQ(std::hash<ConnectionId>{}({0, 0}), static_cast<size_t>(expected));
  EXPECT_NE(std::hash<ConnectionId>{}({0, 0}), std::hash<ConnectionId>{}({0, 1}));
  // Swapped ends must differ, which a symmetric mix such as a plain XOR would not give.
  EXPECT_NE(std::hash<ConnectionId>{}({1, 2}), std::hash<ConnectionId>{}({2, 1}));

  const std::unordered_set<ConnectionId> set{{1, 2}, {2, 1}, {1, 2}};
  EXPECT_EQ(set.size(), 2u);
}

TEST(BtTypes, MetaTypesAreNamedAndCompareByValue)
{
  // A lookup by name finds only registered types, and the name includes the namespace.
  EXPECT_EQ(QMetaType::fromName("BtGraphics::ConnectionId"), QMetaType::fromType<ConnectionId>());
  EXPECT_EQ(QMetaType::fromName("BtGraphics::PortType"), QMetaType::fromType<PortType>());
  EXPECT_EQ(QMetaType::fromName("BtGraphics::PortLayout"), QMetaType::fromType<PortLayout>());
  EXPECT_EQ(QMetaType::fromName("BtGraphics::ClickedArea"), QMetaType::fromType<ClickedArea>());

  const auto a = QVariant::fromValue(ConnectionId{1, 2});
  EXPECT_EQ(a, QVariant::fromValue(ConnectionId{1, 2}));
  EXPECT_NE(a, QVariant::fromValue(ConnectionId{1, 3}));
  EXPECT_EQ(QVariant::compare(a, QVariant::fromValue(ConnectionId{2, 0})), QPartialOrdering::Less);
  EXPECT_EQ(QVariant::fromValue(PortType::In), QVariant::fromValue(PortType::In));
  EXPECT_NE(QVariant::fromValue(PortType::In), QVariant::fromValue(PortType::Out));
}

TEST(BtStyles, ProcessWideDefaultsStartWithBuiltInValuesAndAreShared)
{
  // Holds only as long as tests that ran earlier in the process have put the defaults back.
  EXPECT_EQ(defaultNodeStyle(), BtNodeStyle{});
  EXPECT_EQ(defaultConnectionStyle(), BtConnectionStyle{});
  EXPECT_EQ(defaultViewStyle(), BtViewStyle{});
  // Fully transparent, so no dashed boundary shows until a style sets a colour.
  EXPECT_EQ(BtNodeStyle{}.DashedBoundaryColor.alpha(), 0);

  // A theme refills the shared instance in place; new records keep the built-in values.
  const BtNodeStyle saved = defaultNodeStyle();
  defaultNodeStyle().PenWidth = 4.0;
  EXPECT_EQ(defaultNodeStyle().PenWidth, 4.0);
  EXPECT_EQ(BtNodeStyle{}.PenWidth, 1.0);
  defaultNodeStyle() = saved;
}
