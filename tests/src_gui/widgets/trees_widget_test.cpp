/*
 * Drives the list of trees through its public calls and its view's model, and compares the
 * resulting rows, check states, signals and drag data. A document starts with a root row and its
 * trees are added below it by full path, so the root has to come first and a parent before its
 * children. The id of a tree joins the root's path and the tree's full path; double-clicks and
 * drags have to deliver that id, and the last test looks such ids up in a DataController.
 */
#include <gtest/gtest.h>

#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "../message_capture.h"
#include "data_controller.h"
#include "widgets/tree_model.h"
#include "widgets/trees_widget.h"

namespace {

// A variant holding a string on a big-endian data stream, byte by byte: type
// 10, not null, the byte count, the UTF-16 code units.
QByteArray StringVariantBytes(const QString& text)
{
  // For "A" the result is 00 00 00 0a, 00, 00 00 00 02, 00 41: nine bytes of header, then two per
  // code unit. A surrogate pair counts as two units.
  QByteArray bytes;
  const auto put32 = [&](uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      bytes.append(char((value >> shift) & 0xff));
    }
  };
  put32(10);
  bytes.append('\0');
  put32(uint32_t(text.size() * 2));
  for (QChar unit : text) {
    bytes.append(char(unit.unicode() >> 8));
    bytes.append(char(unit.unicode() & 0xff));
  }
  return bytes;
}

class TreesWidgetTest : public ::testing::Test
{
protected:
  // A log's document: Main with the subtree Main/Sub, and Other.
  void fill(TreesWidget& list, const QString& root = "/tmp/demo.btlog")
  {
    list.addRoot(root);
    // The arguments are the shown text, the full path that identifies the row, and the parent's
    // full path, empty for a tree directly below the root. Adding Sub before Main would put it
    // below the root, as its parent would not be listed yet.
    list.addTree("Main", "Main", "");
    list.addTree("Sub", "Main/Sub", "Main");
    list.addTree("Other", "Other", "");
  }

  static QTreeView* view(const TreesWidget& list) { return list.findChild<QTreeView*>("treeView"); }
  static QAbstractItemModel* model(const TreesWidget& list) { return view(list)->model(); }

  // Every row as indented text, depth first.
  static QStringList rows(const QAbstractItemModel& model, const QModelIndex& parent = {}, const QString& indent = {})
  {
    // Only column 0 is read, so check boxes do not appear. Each level adds two spaces, and an
    // empty model gives an empty list.
    QStringList texts;
    for (int row = 0; row < model.rowCount(parent); row++) {
      const QModelIndex index = model.index(row, 0, parent);
      texts << indent + index.data().toString();
      texts << rows(model, index, indent + "  ");
    }
    return texts;
  }

  QModelIndex sub(const TreesWidget& list, int column = 0) const
  {
    // Main has to be the root's first child and Sub the first child of Main, as fill() leaves
    // them. Children hang on column 0, so only the last step uses the requested column.
    const QModelIndex main = model(list)->index(0, 0, model(list)->index(0, 0));
    return model(list)->index(0, column, main);
  }
};

TEST_F(TreesWidgetTest, RowsOfTheDocument)
{
  TreesWidget list(false);
  fill(list, "tcp://localhost:1667");
  list.addTree("Again", "Main", "Other");  // listed already: ignored
  list.addTree("Lost", "Lost", "Unknown");  // the parent is not listed: below the root
  EXPECT_EQ(rows(*model(list)), (QStringList{"tcp://localhost:1667", "  Main", "    Sub", "  Other", "  Lost"}));
  EXPECT_EQ(sub(list).data(TreesWidget::NAME).toString(), "Sub");
  // every row with trees below it is open
  EXPECT_TRUE(view(list)->isExpanded(model(list)->index(0, 0)));
  EXPECT_TRUE(view(list)->isExpanded(sub(list).parent()));
  EXPECT_EQ(sub(list).data(TreesWidget::FULLPATH).toString(), "Main/Sub");
  EXPECT_EQ(sub(list).data(Qt::FontRole).value<QFont>().weight(), QFont::Normal);
  const QModelIndex root = model(list)->index(0, 0);
  EXPECT_FALSE(root.data(TreesWidget::IS_TREE).toBool());
  EXPECT_FALSE(root.flags() & Qt::ItemIsDragEnabled);
  EXPECT_FALSE(root.flags() & Qt::ItemIsSelectable);
  EXPECT_EQ(root.data(Qt::FontRole).value<QFont>().weight(), QFont::Bold);
  EXPECT_EQ(model(list)->columnCount(), 1);
  EXPECT_FALSE(sub(list).flags() & Qt::ItemIsUserCheckable);

  // An existing file shows its name, with the path as tool tip.
  QTemporaryDir folder;
  const QString path = folder.filePath("run.btlog");
  QFile file(path);
  // The file has to exist for the short name: a path without a file, such as /tmp/demo.btlog in
  // the other tests, is expected in full.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  list.clear();
  fill(list, path);
  EXPECT_EQ(rows(*model(list)).first(), "run.btlog");
  EXPECT_EQ(model(list)->index(0, 0).data(Qt::ToolTipRole).toString(), path);
  EXPECT_EQ(rows(*model(list)).size(), 4);  // clear() forgot the earlier paths
}

// A tree goes below the root: without one, as before addRoot and after
// clear(), it is refused with a warning and the list stays empty.
TEST_F(TreesWidgetTest, ATreeWithoutARootIsRefusedWithAWarning)
{
  TreesWidget list(false);
  const auto add_without_root = [&](const char* when) {
    MessageCapture log;
    list.addTree("Main", "Main", "");
    list.addTree("Sub", "Main/Sub", "Main");
    EXPECT_EQ(model(list)->rowCount(), 0) << when;
    // One warning for each refused tree. The assertion leaves only the lambda, but it keeps the
    // accesses below from indexing an empty list.
    ASSERT_EQ(log.messages().size(), 2u) << when;
    EXPECT_EQ(log.messages()[0].first, QtWarningMsg) << when;
    EXPECT_TRUE(log.messages()[0].second.contains("\"Main\"")) << log.messages()[0].second.toStdString();
  };
  add_without_root("before addRoot");
  fill(list);
  list.clear();
  add_without_root("after clear");
  fill(list);
  EXPECT_EQ(rows(*model(list)), (QStringList{"/tmp/demo.btlog", "  Main", "    Sub", "  Other"}));
}

TEST_F(TreesWidgetTest, CheckBoxesOfTrees)
{
  TreesWidget list(true);
  fill(list);
  QSignalSpy changed(&list, &TreesWidget::selectedTreesChanged);
  const QModelIndex root_cell = model(list)->index(0, 1);
  EXPECT_FALSE(root_cell.flags() & Qt::ItemIsUserCheckable);
  EXPECT_EQ(sub(list, 1).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);

  const QModelIndex main = model(list)->index(0, 1, model(list)->index(0, 0));
  ASSERT_TRUE(main.flags() & Qt::ItemIsUserCheckable);
  // Sub is checked before Main, so the order expected from selectedTrees() cannot be the order of
  // checking.
  model(list)->setData(sub(list, 1), Qt::Checked, Qt::CheckStateRole);
  model(list)->setData(main, Qt::Checked, Qt::CheckStateRole);
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(list.selectedTrees(), (QStringList{"Main", "Main/Sub"}));  // parents first
  EXPECT_EQ(main.data(Qt::CheckStateRole).toInt(), Qt::Checked);

  // Main stays checked: the state of a tree does not follow that of its subtree.
  model(list)->setData(sub(list, 1), Qt::Unchecked, Qt::CheckStateRole);
  EXPECT_EQ(changed.count(), 3);
  EXPECT_EQ(list.selectedTrees(), QStringList{"Main"});
  // Other roles pass through without the signal.
  model(list)->setData(sub(list, 0), "renamed", Qt::DisplayRole);
  EXPECT_EQ(changed.count(), 3);

  // Hidden boxes keep their states.
  list.setCheckboxesVisible(false);
  EXPECT_TRUE(view(list)->isColumnHidden(1));
  EXPECT_EQ(list.selectedTrees(), QStringList{"Main"});
}

TEST_F(TreesWidgetTest, DoubleClickAsksToShowATree)
{
  TreesWidget list(true);
  fill(list);
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  QSignalSpy requests(&list, &TreesWidget::treeShowRequested);
  QTreeView* tree_view = view(list);
  const auto double_click = [&](const QModelIndex& index) {
    const QPoint point = tree_view->visualRect(index).center();
    // The view accepts a double-click only where the preceding press hit the same index, so the
    // whole sequence of a real one is sent to a single point.
    QTest::mouseClick(tree_view->viewport(), Qt::LeftButton, {}, point);
    QTest::mousePress(tree_view->viewport(), Qt::LeftButton, {}, point);
    QTest::mouseDClick(tree_view->viewport(), Qt::LeftButton, {}, point);
    QTest::mouseRelease(tree_view->viewport(), Qt::LeftButton, {}, point);
  };
  double_click(model(list)->index(0, 0));  // the root
  EXPECT_EQ(requests.count(), 0);
  for (int column : {0, 1}) {
    double_click(sub(list, column));
    ASSERT_EQ(requests.count(), 1) << column;
    // takeFirst() also empties the spy, so the count expected for the next column is one again.
    EXPECT_EQ(requests.takeFirst()[0].value<TreeID>(), TreeID("/tmp/demo.btlog/Main/Sub", "Main/Sub"));
    // The selection may be cleared only after the events have been handled, hence the wait of up
    // to ten seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tree_view->selectionModel()->selectedIndexes().isEmpty(); }, 10000));
    EXPECT_TRUE(tree_view->isExpanded(sub(list).parent()));  // double-clicks do not fold
  }
}

TEST_F(TreesWidgetTest, DragWritesTheTreeId)
{
  TreesWidget list(false);
  fill(list);
  const QModelIndex main = model(list)->index(0, 0, model(list)->index(0, 0));
  // mimeData() hands ownership to the caller.
  std::unique_ptr<QMimeData> data(model(list)->mimeData({main}));
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(data->hasFormat("application/x-qabstractitemmodeldatalist"));
  // Two variants follow each other, the id's path with the root in front and then the full path
  // alone: 9 + 40 bytes and 9 + 8 bytes, 66 in all.
  EXPECT_EQ(data->data("virelle/TreeID"), StringVariantBytes("/tmp/demo.btlog/Main") + StringVariantBytes("Main"));
}

// A document's trees as the data controller stores them: the ids the list
// gives (the main tree's, a double-clicked row's, a dragged row's) name those
// stored trees.
TEST_F(TreesWidgetTest, ADocumentIsListedUnderTheIdsItsTreesAreStoredWith)
{
  // The ID and the _fullpath of the subtree differ on purpose: its row shows "Sub::3", while the
  // stored tree found through that row is named "Sub". MainTree has no _fullpath and is listed by
  // its ID.
  const QByteArray xml = R"(<root ARBRX_format="4" main_tree_to_execute="MainTree">
  <BehaviorTree ID="MainTree"><Sequence><SubTree ID="Sub" _fullpath="Sub::3"/></Sequence></BehaviorTree>
  <BehaviorTree ID="Sub" _fullpath="Sub::3"><AlwaysFailure/></BehaviorTree>
</root>)";
  for (const QString& document : {QString("tcp://localhost:1667"), QString("/tmp/run.fbl")}) {
    SCOPED_TRACE(document.toStdString());
    DataController data(nullptr);
    data.init();
    const auto trees = data.insertTreesFromXml(xml, document);
    ASSERT_TRUE(trees);
    TreesWidget list(false);
    // Adds the root row and the trees in one call and returns the main tree's id, which is tested
    // before it is dereferenced.
    const auto main = list.addDocument(document, *trees);
    EXPECT_EQ(rows(*model(list)), (QStringList{document, "  MainTree", "    Sub::3"}));
    ASSERT_TRUE(main);
    ASSERT_NE(data.findTree(*main, true), nullptr);
    EXPECT_EQ(data.findTree(*main, true)->tree_name, "MainTree");

    // storedTreeId() belongs to TreeModel, and the unchecked cast holds only while the view is
    // attached directly to that model, without a proxy between them.
    const auto* tree_model = static_cast<const TreeModel*>(model(list));
    const TreeID sub_id = tree_model->storedTreeId(sub(list));
    ASSERT_NE(data.findTree(sub_id, true), nullptr);
    EXPECT_EQ(data.findTree(sub_id, true)->tree_name, "Sub");
  }

  // A document without trees still gets its root row, but there is no main tree to return.
  TreesWidget empty(false);
  EXPECT_FALSE(empty.addDocument("/tmp/empty.fbl", {}));
  EXPECT_EQ(rows(*model(empty)), QStringList{"/tmp/empty.fbl"});
}

}  // namespace
