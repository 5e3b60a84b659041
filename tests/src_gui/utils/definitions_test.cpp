/*
 * Checks TreeID as a key made of a path and a name: its order, equality, display names and hash.
 * It also checks that TreeID and SearchData come back unchanged from a QVariant. Order, equality
 * and hash have to agree, because the same type is sorted in vectors and stored in a QSet.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <QDir>
#include <QSet>
#include <QVariant>

#include "utils/definitions.h"

TEST(TreeID, OrdersByPathFirstThenByNameCaseSensitively)
{
  // Sorted: the path decides whatever the names, names only between equal paths,
  // and an upper-case letter comes before any lower-case one.
  const std::vector<TreeID> sorted = {
      {"", ""},
      {"/a/B.xml", "zeta"},
      {"/a/b.xml", "Main"},
      {"/a/b.xml", "main"},
      {"/a/c.xml", "alpha"},
  };
  std::vector<TreeID> shuffled = {sorted[3], sorted[0], sorted[4], sorted[2], sorted[1]};
  std::sort(shuffled.begin(), shuffled.end());
  EXPECT_EQ(shuffled, sorted);

  EXPECT_NE(TreeID("/a/b.xml", "Main"), TreeID("/a/c.xml", "Main"));
  EXPECT_NE(TreeID("/a/b.xml", "Main"), TreeID("/a/B.xml", "Main"));
  EXPECT_EQ(TreeID("/a/b.xml", "Main"), TreeID("/a/b.xml", "Main"));
  // std::sort needs a strict order, in which no value is less than an equal one.
  EXPECT_FALSE(TreeID("x", "y") < TreeID("x", "y"));
}

TEST(TreeID, Names)
{
  EXPECT_EQ(TreeID("/some/dir/tree.xml", "Main").toShortName(), "tree.xml/Main");
  EXPECT_EQ(TreeID("tree.xml", "Main").toShortName(), "tree.xml/Main");
  EXPECT_EQ(TreeID().toShortName(), "/");
  EXPECT_EQ(TreeID("/some/dir/tree.xml", "Main").toFullName(), "/some/dir/tree.xml/Main");
  // A relative path is resolved against the current directory, so the expected text is built at
  // run time.
  EXPECT_EQ(TreeID("tree.xml", "Main").toFullName(), QDir::current().absoluteFilePath("tree.xml") + "/Main");
}

TEST(TreeID, HashIgnoresTheContainerSeedAndKeysHashedSets)
{
  const TreeID id("/a/b.xml", "Main");
  const size_t a = qHash(QString("/a/b.xml"), 0);
  const size_t b = qHash(QString("Main"), 0);
  // Path and name are both hashed with seed 0 and then mixed unevenly, so swapping them generally
  // changes the result.
  EXPECT_EQ(qHash(id, 0), a ^ (b + 0x9e3779b9 + (a << 6) + (a >> 2)));
  EXPECT_EQ(qHash(id, 12345), qHash(id, 0));

  QSet<TreeID> set = {id, TreeID("/a/b.xml", "Other"), id};
  EXPECT_EQ(set.size(), 2);
  EXPECT_TRUE(set.contains(TreeID("/a/b.xml", "Main")));
}

TEST(TreeID, TravelsInVariants)
{
  const QVariant variant = QVariant::fromValue(TreeID("/a/b.xml", "Main"));
  EXPECT_EQ(variant.value<TreeID>(), TreeID("/a/b.xml", "Main"));
  const QVariant search = QVariant::fromValue(SearchData{SearchData::PortName, "goal"});
  EXPECT_EQ(search.value<SearchData>().type, SearchData::PortName);
  EXPECT_EQ(search.value<SearchData>().text, "goal");
}
