/*
 * Checks the process-wide completion list: port values grouped by tree go in through setPortValues
 * and come out as the rows of one shared string list model. Because that model outlives a test,
 * each test that writes clears it again before it ends.
 */
#include <map>
#include <set>

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringList>
#include <QStringListModel>

#include "editor/ports_dictionary.h"

namespace {

QStringList Written(const std::map<TreeID, std::set<QString>>& values)
{
  PortsDictionary::Instance()->setPortValues(values);
  return PortsDictionary::Instance()->completerDictionary()->stringList();
}

TEST(PortsDictionary, OneModelForAllCallersEmptyUntilWritten)
{
  QStringListModel* model = PortsDictionary::Instance()->completerDictionary();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(PortsDictionary::Instance(), PortsDictionary::Instance());
  EXPECT_EQ(PortsDictionary::Instance()->completerDictionary(), model);
  // Holds only while tests that ran earlier in this process left the list empty.
  EXPECT_TRUE(model->stringList().isEmpty());
}

TEST(PortsDictionary, ListsValuesInTreeOrderOnceEachWithoutLineBreaks)
{
  const TreeID first("/a/main.xml", "Main");
  const TreeID second("/a/main.xml", "Other");
  const TreeID third("/b/extra.xml", "Main");

  struct Case
  {
    const char* what;
    std::map<TreeID, std::set<QString>> values;
    QStringList expected;
  };
  // In the shared value case "{x}" comes from second before third is reached, so third adds just
  // "alpha", although "alpha" sorts before "{x}" within its own set.
  const Case cases[] = {
      {"nothing", {}, {}},
      {"a reference and a number", {{first, {"{goal}", "42"}}}, {"42", "{goal}"}},
      {"a value shared by trees is listed where TreeID order first meets it",
       {{third, {"{x}", "alpha"}}, {second, {"{x}"}}, {first, {"zeta"}}},
       {"zeta", "{x}", "alpha"}},
      {"values over two lines are joined", {{first, {"{a\nb}", "one\ntwo"}}}, {"one" "two", "{ab}"}},
      {"values that differ only in line breaks collapse", {{first, {"{ab}", "{a\nb}"}}, {second, {"{\nab}"}}},
       {"{ab}"}},
      {"letter case counts", {{first, {"Goal", "goal"}}}, {"Goal", "goal"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Written(c.values), c.expected) << c.what;
  }
  Written({});  // the list is process-wide: later tests start without it
}

TEST(PortsDictionary, ViewsSeeTheRewrittenRows)
{
  QStringListModel* model = PortsDictionary::Instance()->completerDictionary();
  Written({{TreeID("/a.xml", "T"), {"one", "two"}}});
  // The spy starts after the first write, so the count of 1 belongs to the rewrite alone; one row
  // afterwards shows that values are replaced, not appended.
  QSignalSpy reset(model, &QAbstractItemModel::modelReset);
  Written({{TreeID("/a.xml", "T"), {"three"}}});
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(model->rowCount(), 1);
  EXPECT_EQ(model->index(0, 0).data().toString(), "three");
  Written({});
}

}  // namespace
