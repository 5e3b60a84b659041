#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "dialog_test_support.h"
#include "editor/widgets/nodemodels_popup.h"
#include "node_models_fixture.h"

namespace {

using BtGraphics::InvalidNodeId;

class NodeModelsPopupTest : public ::testing::Test
{
protected:
  NodeModelsPopupTest()
  {
    AddSampleModels(model);
    filterLine = Part<QLineEdit>(*popup, "leFilter");
    view = Part<QTreeView>(*popup, "treeView");
  }

  // Opens the popup and runs `steps` while it is open; closes it afterwards
  // if the steps did not. Returns whether the steps closed it.
  bool whileOpen(const std::function<void()>& steps, const TreeID& tree = {"a.xml", "Main"},
                 QPoint pos = {120, 80}, BtGraphics::NodeId parent = 7)
  {
    bool closed = false;
    QTimer::singleShot(0, [&] {
      menu = qobject_cast<QMenu*>(popup->parentWidget());
      EXPECT_TRUE(menu && menu->isVisible());
      steps();
      closed = !menu->isVisible();
      menu->close();
    });
    popup->popup(tree, pos, parent);
    return closed;
  }

  // A key as the user types it, to whatever has the keyboard in the popup.
  void press(Qt::Key key) { QTest::keyClick(menu->windowHandle(), key); }

  QString selected() const
  {
    const QModelIndexList rows = view->selectionModel()->selectedIndexes();
    return rows.size() == 1 ? rows.first().data().toString() : QString::number(rows.size());
  }

  NodesTreeModel model;
  std::unique_ptr<NodeModelsPopup> popup = std::make_unique<NodeModelsPopup>(&model);
  QLineEdit* filterLine = nullptr;
  QTreeView* view = nullptr;
  QMenu* menu = nullptr;
};

TEST_F(NodeModelsPopupTest, IsThePaletteWithoutHeaderMenuOrDrag)
{
  EXPECT_TRUE(Part<QFrame>(*popup, "editorFrame")->isHidden());
  EXPECT_EQ(view->contextMenuPolicy(), Qt::NoContextMenu);
  EXPECT_FALSE(view->dragEnabled());
  EXPECT_EQ(VisibleRows(*view->model()).size(), 14);

  QSignalSpy edits(popup.get(), &NodeModelsWidget::editModelRequested);
  QSignalSpy creates(popup.get(), &NodeModelsWidget::createCustomModelRequested);
  QSignalSpy requests(popup.get(), &NodeModelsPopup::nodeRequested);
  Part<QPushButton>(*popup, "buttonCustomModel")->click();
  whileOpen([&] { emit view->doubleClicked(ViewRow(*view, "Action/MoveBase")); });
  EXPECT_EQ(edits.count(), 0);
  EXPECT_EQ(creates.count(), 0);
  EXPECT_EQ(requests.count(), 1);
}

TEST_F(NodeModelsPopupTest, OpensWithTheFullListNoSelectionAndTheFocusInTheFilter)
{
  EXPECT_TRUE(whileOpen([&] {
    QTest::keyClicks(filterLine, "batt");
    press(Qt::Key_Return);
    EXPECT_EQ(selected(), "IsBatteryOk");
    press(Qt::Key_Escape);
  }));
  whileOpen([&] {
    EXPECT_TRUE(filterLine->text().isEmpty());
    EXPECT_EQ(VisibleRows(*view->model()).size(), 14);
    EXPECT_EQ(selected(), "0");
    EXPECT_FALSE(view->currentIndex().isValid());
    EXPECT_TRUE(filterLine->hasFocus());
  });
}

// Return selects the first visible model, a second Return asks for it, with
// what the latest opening was given, and the menu is closed by then.
TEST_F(NodeModelsPopupTest, ReturnSelectsThenRequestsTheFirstVisibleModel)
{
  whileOpen([] {}, {"old.xml", "Old"}, {1, 1}, 3);

  bool menu_open_on_request = true;
  QList<QVariantList> requests;
  QObject::connect(popup.get(), &NodeModelsPopup::nodeRequested, popup.get(),
                   [&](TreeID tree, QString name, QPoint pos, BtGraphics::NodeId parent) {
                     menu_open_on_request = menu->isVisible();
                     requests.append({tree.filePath, tree.treeName, name, pos, parent});
                   });
  const bool closed = whileOpen(
      [&] {
        QTest::keyClicks(filterLine, "e");
        press(Qt::Key_Return);
        EXPECT_EQ(selected(), "MoveBase");
        EXPECT_TRUE(view->hasFocus());
        EXPECT_TRUE(requests.isEmpty());
        press(Qt::Key_Enter);
      },
      {"b.xml", "Other"}, {300, 200}, InvalidNodeId);
  EXPECT_TRUE(closed);
  EXPECT_FALSE(menu_open_on_request);
  EXPECT_EQ(requests, QList<QVariantList>({{"b.xml", "Other", "MoveBase", QPoint(300, 200), InvalidNodeId}}));
}

TEST_F(NodeModelsPopupTest, UpAndDownMoveBetweenTheFilterAndTheList)
{
  whileOpen([&] {
    QTest::keyClicks(filterLine, "script");
    press(Qt::Key_Up);
    EXPECT_EQ(selected(), "ScriptCondition");
    EXPECT_TRUE(view->hasFocus());

    // Up in the list walks the rows, categories too, and leaves at the top.
    press(Qt::Key_Up);
    EXPECT_EQ(view->currentIndex().data().toString(), "Condition");
    EXPECT_EQ(selected(), "0");
    press(Qt::Key_Up);
    EXPECT_EQ(selected(), "Script");
    press(Qt::Key_Up);
    EXPECT_EQ(view->currentIndex().data().toString(), "Action");
    EXPECT_EQ(selected(), "0");
    press(Qt::Key_Up);
    EXPECT_TRUE(filterLine->hasFocus());
    EXPECT_FALSE(view->currentIndex().isValid());

    press(Qt::Key_Down);
    EXPECT_EQ(selected(), "Script");
    EXPECT_TRUE(view->hasFocus());

    // Back in the filter with a current row, the keys only return to it.
    filterLine->setFocus();
    press(Qt::Key_Down);
    EXPECT_EQ(selected(), "Script");
    EXPECT_TRUE(view->hasFocus());
  });
}

TEST_F(NodeModelsPopupTest, KeysSelectNothingWhenTheFilterHidesEveryModel)
{
  QSignalSpy requests(popup.get(), &NodeModelsPopup::nodeRequested);
  const bool closed = whileOpen([&] {
    QTest::keyClicks(filterLine, "zzz");
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Up, Qt::Key_Down, Qt::Key_Enter}) {
      press(key);
      EXPECT_EQ(selected(), "0") << key;
      EXPECT_TRUE(filterLine->hasFocus()) << key;
    }
  });
  EXPECT_FALSE(closed);
  EXPECT_EQ(requests.count(), 0);
}

TEST_F(NodeModelsPopupTest, DoubleClickRequestsModelsOnlyAndEscapeClosesWithoutRequest)
{
  QSignalSpy requests(popup.get(), &NodeModelsPopup::nodeRequested);
  EXPECT_FALSE(whileOpen([&] { emit view->doubleClicked(ViewRow(*view, "Control")); }));
  EXPECT_TRUE(whileOpen([&] { press(Qt::Key_Escape); }));
  EXPECT_EQ(requests.count(), 0);

  EXPECT_TRUE(whileOpen([&] {
    QTest::keyClicks(filterLine, "fall");
    emit view->doubleClicked(ViewRow(*view, "Control/Fallback"));
  }));
  ASSERT_EQ(requests.count(), 1);
  EXPECT_EQ(requests.first().at(1).toString(), "Fallback");
}

// The popup lives inside its own menu: the widget it was made for does not
// delete it, and deleting it is safe, also after it was shown.
TEST_F(NodeModelsPopupTest, BelongsToItsCreatorNotToTheParentWidget)
{
  auto owner = std::make_unique<QWidget>();
  QPointer<NodeModelsPopup> child = new NodeModelsPopup(&model, owner.get());
  owner.reset();
  ASSERT_FALSE(child.isNull());
  delete child.data();

  whileOpen([] {});
  popup.reset();
}

}  // namespace
