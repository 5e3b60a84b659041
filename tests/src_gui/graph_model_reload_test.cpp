// Reloading a tab's tree while the event loop still holds work of the last
// edit, such as the deferred deletion of the items of deleted nodes.
#include <functional>
#include <string>

#include <QGraphicsView>
#include <QTimer>

#include "graph_model_fixture.h"

namespace {

class GraphModelReloadTest : public GraphModelTest
{
protected:
  // A binary tree of `count` nodes "n0" .. "n<count-1>"; n1 and n2 hold about
  // half of it each.
  TreeID storeBinary(int count)
  {
    const std::function<std::string(int)> xml = [&](int i) {
      const std::string name = " name='n" + std::to_string(i) + "'";
      if (2 * i + 1 >= count) {
        return "<Act" + name + "/>";
      }
      std::string seq = "<Seq" + name + ">";
      for (int child = 2 * i + 1; child <= 2 * i + 2 && child < count; ++child) {
        seq += xml(child);
      }
      return seq + "</Seq>";
    };
    return store("<BehaviorTree ID='Big'>" + xml(0) + "</BehaviorTree>");
  }

  size_t nodeItems() const
  {
    size_t count = 0;
    for (QGraphicsItem* item : scene.items()) {
      count += qgraphicsitem_cast<BtGraphics::BtNodeItem*>(item) != nullptr;
    }
    return count;
  }
};

TEST_F(GraphModelReloadTest, AReloadRightAfterABranchDeletionBuildsTheWholeTree)
{
  // large enough for the load to run the event loop for its progress
  const TreeID id = storeBinary(300);
  QGraphicsView view(&scene);
  view.show();
  load(id);

  // Each round runs from the event loop, as a user's edit does, so that the
  // load's own event processing deletes the items the deletion let go of.
  int rounds = 0;
  std::function<void()> round = [&] {
    model->deleteNodeAndChildren(node("n" + std::to_string(rounds + 1)));
    load(id);
    const size_t stored = data.findTree(id, true)->nodes.size();
    EXPECT_EQ(model->allNodeIds().size(), stored + 1) << rounds;
    EXPECT_EQ(nodeItems(), stored + 1) << rounds;
    if (++rounds < 2) {
      QTimer::singleShot(0, round);
    }
  };
  QTimer::singleShot(0, round);
  EXPECT_TRUE(waitFor([&] { return rounds == 2; }));
}

}  // namespace
