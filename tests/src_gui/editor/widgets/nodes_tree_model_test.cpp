/*
 * Checks the item model behind the palette on its own, without a view: the fixed category rows,
 * the data and look of the model rows beneath them, their order, removal, and the drag payload.
 * Names are compared exactly, letter case included, and calls with an unknown category or name
 * change nothing.
 */
#include <memory>

#include <gtest/gtest.h>

#include <QBrush>
#include <QFont>
#include <QIcon>
#include <QMimeData>

#include "dialog_test_support.h"
#include "node_models_fixture.h"

namespace {

// Also the order of the top rows: the tests below reach Control as item(2) and Action as row 0.
const QStringList kCategories = {"Action", "Condition", "Control", "Decorator", "SubTree"};

TEST(NodesTreeModel, StartsWithTheFiveCategoriesInBoldThatCannotBeDraggedOrSelected)
{
  NodesTreeModel model;
  EXPECT_EQ(VisibleRows(model), kCategories);
  for (int row = 0; row < model.rowCount(); row++) {
    const QStandardItem* category = model.item(row);
    EXPECT_EQ(category->flags(), Qt::ItemIsEnabled | Qt::ItemIsDropEnabled) << row;
    EXPECT_EQ(category->font().weight(), 700);
    EXPECT_EQ(category->font().pointSize(), 10);
    // A missing name under this role sets a category apart from a model row, whose name role
    // equals its text.
    EXPECT_FALSE(category->data(NodesTreeModel::ModelNameID).isValid());
  }
}

TEST(NodesTreeModel, ModelRowsCarryNameFlagsAndTheLookOfTheirKind)
{
  NodesTreeModel model;
  model.addModel("Sequence", "Control", true, true);
  model.addModel("Custom", "Control", false, false);

  const QStandardItem* control = model.item(2);
  ASSERT_EQ(control->rowCount(), 2);
  // Added second but sorted first, since "Custom" comes before "Sequence"; the child rows do not
  // follow the order of the calls.
  const QStandardItem* custom = control->child(0);
  const QStandardItem* builtin = control->child(1);

  for (const QStandardItem* item : {custom, builtin}) {
    EXPECT_EQ(item->data(NodesTreeModel::ModelNameID).toString(), item->text());
    EXPECT_EQ(item->flags(),
              Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
    EXPECT_EQ(item->font().weight(), 400);
    EXPECT_EQ(item->font().pointSize(), 10);
  }
  EXPECT_TRUE(builtin->data(NodesTreeModel::ModelBuiltin).toBool());
  EXPECT_TRUE(builtin->data(NodesTreeModel::ModelEditable).toBool());
  EXPECT_EQ(builtin->foreground().color(), QColor(Qt::black));
  EXPECT_FALSE(builtin->icon().isNull());

  EXPECT_FALSE(custom->data(NodesTreeModel::ModelBuiltin).toBool());
  EXPECT_FALSE(custom->data(NodesTreeModel::ModelEditable).toBool());
  EXPECT_EQ(custom->foreground().color(), QColor(Qt::blue));
  // The role has no value at all, which is stricter than holding an empty icon.
  EXPECT_FALSE(custom->data(Qt::DecorationRole).isValid());
}

// Upper case before lower case, whatever the locale; only model rows move.
TEST(NodesTreeModel, KeepsEveryCategorySortedByCodePoint)
{
  NodesTreeModel model;
  for (const char* name : {"b", "A", "a", "_x", "Z"}) {
    model.addModel(name, "Action", false, true);
  }
  model.addModel("z", "SubTree", false, true);
  model.addModel("B", "SubTree", false, true);
  // The codes of the first characters decide: A is 65, Z 90, _ 95, a 97 and b 98. A locale-aware
  // sort would put a next to A.
  EXPECT_EQ(VisibleRows(model), QStringList({"Action", "Action/A", "Action/Z", "Action/_x", "Action/a", "Action/b",
                                             "Condition", "Control", "Decorator", "SubTree", "SubTree/B",
                                             "SubTree/z"}));
}

TEST(NodesTreeModel, RemovesOnlyTheFirstRowOfThatNameInThatCategory)
{
  NodesTreeModel model;
  model.addModel("Twice", "Action", false, true);
  // The same name may occur twice in a category. The opposite built-in flag tells the two rows
  // apart after one is removed.
  model.addModel("Twice", "Action", true, false);
  model.addModel("Twice", "Condition", false, true);

  // Three misses in turn: an unknown category, a different letter case and a name that is not
  // there.
  model.removeModel("Twice", "Nowhere");
  model.removeModel("twice", "Action");
  model.removeModel("Missing", "Action");
  EXPECT_EQ(VisibleRows(model), QStringList({"Action", "Action/Twice", "Action/Twice", "Condition",
                                             "Condition/Twice", "Control", "Decorator", "SubTree"}));

  model.removeModel("Twice", "Action");
  EXPECT_EQ(VisibleRows(model), QStringList({"Action", "Action/Twice", "Condition", "Condition/Twice", "Control",
                                             "Decorator", "SubTree"}));
  // The remaining row is the built-in one, added second, so the row added first was removed.
  EXPECT_TRUE(model.item(0)->child(0)->data(NodesTreeModel::ModelBuiltin).toBool());
}

TEST(NodesTreeModel, RefusesAnUnknownCategory)
{
  NodesTreeModel model;
  model.addModel("Lost", "Undefined", false, true);
  EXPECT_EQ(VisibleRows(model), kCategories);
}

// The drag payload is the bare UTF-8 name; only the first index counts.
TEST(NodesTreeModel, DragsTheFirstModelNameAsUtf8)
{
  NodesTreeModel model;
  model.addModel(QString::fromUtf8("N\u00e4her"), "Action", false, true);
  model.addModel("Other", "Action", false, true);
  QAbstractItemModel& base = model;
  const QModelIndex action = model.index(0, 0);

  std::unique_ptr<QMimeData> data(base.mimeData({model.index(0, 0, action), model.index(1, 0, action)}));
  EXPECT_EQ(data->formats(), QStringList({"ModelNameID"}));
  EXPECT_EQ(data->data("ModelNameID"), QByteArray("N\xc3\xa4her"));
  // Five characters become six bytes, because the second one takes two bytes in UTF-8.
  EXPECT_EQ(data->data("ModelNameID").size(), 6);

  // A category in first place gives no payload even though a model follows it, and neither does an
  // empty list. Both calls still have to return an object, as it is dereferenced below.
  for (const QModelIndexList& indexes : {QModelIndexList{action, model.index(0, 0, action)}, QModelIndexList{}}) {
    std::unique_ptr<QMimeData> none(base.mimeData(indexes));
    EXPECT_TRUE(none->formats().isEmpty());
  }
}

}  // namespace
