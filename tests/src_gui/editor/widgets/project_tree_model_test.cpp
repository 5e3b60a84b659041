/*
 * Checks the item model of the project panel: one project row, file rows beneath it and tree rows
 * beneath the files. Roles set on an item decide the colour, the changed suffix and the icon that
 * the model reports through an index. The drag tests pass the result of mimeData() to
 * canDropMimeData() and dropMimeData() directly, with no view involved. A drop therefore adds the
 * tree to the target file and emits its signals, while the dragged row stays in the source file.
 */
#include <gtest/gtest.h>

#include <memory>

#include <QBrush>
#include <QDataStream>
#include <QFont>
#include <QMimeData>
#include <QSignalSpy>
#include <QWidget>

#include "../../message_capture.h"
#include "../../shown_text.h"
#include "editor/widgets/project_tree_model.h"

namespace {

using Model = ProjectTreeModel;

class ProjectTreeModelTest : public ::testing::Test
{
protected:
  ProjectTreeModelTest() : model(&panel) {}

  QStandardItem* project() const { return model.item(0); }
  QStandardItem* file(int row) const { return project()->child(row); }

  // What the view hands the model for a drag of one item.
  std::unique_ptr<QMimeData> drag(QStandardItem* item) const
  {
    return std::unique_ptr<QMimeData>(model.mimeData({item->index()}));
  }

  // The panel is the model's parent and has to be declared first. The model is then destroyed
  // before it and leaves the panel's list of children; in the other order the panel would try to
  // delete a member.
  QWidget panel;
  Model model;
};

// Reads the stored texts of the direct children in row order. The changed suffix is not part of
// them, as it is added only when data is read through an index.
QStringList Texts(const QStandardItem* parent)
{
  QStringList texts;
  for (int row = 0; row < parent->rowCount(); row++) {
    texts << parent->child(row)->text();
  }
  return texts;
}

TEST_F(ProjectTreeModelTest, MakesTheProjectNodeFileItemsAndTreeItems)
{
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_EQ(project()->text(), "Project");
  EXPECT_EQ(project()->data(Model::NAME).toString(), "Project");
  EXPECT_EQ(project()->data(Model::TYPE).toInt(), Model::PROJECT_ITEM);
  EXPECT_EQ(project()->flags(), Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsDropEnabled);
  EXPECT_EQ(project()->font().weight(), QFont::Bold);
  EXPECT_EQ(project()->font().pointSize(), 10);

  QStandardItem* disk = model.addFileItem("/work/trees/main.tree.xml");
  QStandardItem* resource = model.addFileItem(":/templates/untitled_1.xml");
  EXPECT_EQ(model.allFileItems(), (QList<QStandardItem*>{disk, resource}));
  // Only the last suffix is cut: main.tree.xml shows as main.tree, not as main.
  EXPECT_EQ(disk->text(), "main.tree");
  EXPECT_EQ(disk->toolTip(), "/work/trees/main.tree.xml");
  // For a resource path the tooltip is the bare name, where a file on disk shows its full path.
  EXPECT_EQ(resource->toolTip(), "untitled_1");
  EXPECT_EQ(disk->data(Model::PATH).toString(), "/work/trees/main.tree.xml");
  EXPECT_EQ(disk->data(Model::TYPE).toInt(), Model::FILE_ITEM);
  EXPECT_EQ(disk->flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDropEnabled);
  EXPECT_EQ(disk->font().weight(), QFont::Normal);
  EXPECT_EQ(disk->font().pointSize(), 11);

  QStandardItem* tree = model.addTreeItem(disk, "Main");
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->text(), "Main");
  EXPECT_EQ(ShownToolTip(tree->toolTip()), "Main");
  EXPECT_EQ(tree->data(Model::NAME).toString(), "Main");
  EXPECT_EQ(tree->data(Model::PATH).toString(), "/work/trees/main.tree.xml");
  EXPECT_EQ(tree->data(Model::TYPE).toInt(), Model::TREE_ITEM);
  EXPECT_TRUE(tree->data(Model::VALIDATION).toBool());
  EXPECT_FALSE(tree->data(Model::IS_MAIN_TREE).toBool());
  // A missing value also converts to false, so this second check is what proves that the mark was
  // stored.
  EXPECT_TRUE(tree->data(Model::IS_MAIN_TREE).isValid());
  // A tree keeps the default flags of a standard item, which include dragging; files and the
  // project row get narrower sets without it.
  EXPECT_EQ(tree->flags(), QStandardItem().flags());
  EXPECT_TRUE(tree->isDragEnabled());
  EXPECT_EQ(tree->font().pointSize(), 10);

  // A name the file shows already is refused; another case is another name.
  EXPECT_EQ(model.addTreeItem(disk, "Main"), nullptr);
  EXPECT_NE(model.addTreeItem(disk, "main"), nullptr);
  EXPECT_EQ(Texts(disk), (QStringList{"Main", "main"}));
  // a tree name from a file shows as written
  const QString markup = kMarkupText;
  EXPECT_EQ(ShownToolTip(model.addTreeItem(disk, markup)->toolTip()), markup);
  // Files never refuse: the panel keeps paths unique.
  model.addFileItem("/work/trees/main.tree.xml");
  EXPECT_EQ(model.allFileItems().size(), 3);
}

TEST_F(ProjectTreeModelTest, ShowsChangesErrorsAndMarks)
{
  QStandardItem* f = model.addFileItem("/t/a.xml");
  QStandardItem* tree = model.addTreeItem(f, "T");
  const QColor red(255, 0, 0);
  // Reads through the index and so through the model's data(), where the colour is worked out.
  // Asking the item itself would return only what was stored in it.
  const auto foreground = [&](const QStandardItem* item) { return item->index().data(Qt::ForegroundRole); };

  // Red for an invalid tree, a hierarchy error, or both; not for a missing value.
  struct Case
  {
    QVariant valid;
    QVariant hierarchy_error;
    bool red;
  };
  // The last case matters for the missing value: converted to bool it would be false and look like
  // an invalid tree, yet the row must not turn red.
  for (const Case& c : {Case{true, QVariant(), false}, Case{false, QVariant(), true}, Case{true, true, true},
                        Case{false, true, true}, Case{true, false, false}, Case{QVariant(), QVariant(), false}}) {
    SCOPED_TRACE(c.valid.toString().toStdString() + "/" + c.hierarchy_error.toString().toStdString());
    tree->setData(c.valid, Model::VALIDATION);
    tree->setData(c.hierarchy_error, Model::HIERARCHY_ERROR);
    // A case that is not red passes with no colour at all as well as with some other colour.
    EXPECT_EQ(foreground(tree).isValid() && qvariant_cast<QBrush>(foreground(tree)).color() == red, c.red);
  }
  // Only trees turn red.
  f->setData(false, Model::VALIDATION);
  f->setData(true, Model::HIERARCHY_ERROR);
  EXPECT_FALSE(foreground(f).isValid());

  // The changed suffix on every kind; the editor starts from the bare name.
  for (QStandardItem* item : {project(), f, tree}) {
    item->setData(true, Model::CHANGED_STATE);
    // With the mark set, the project row reads "Project *" through the index, while text() still
    // gives "Project". The edit role has to give the bare text too, or a rename would start with
    // the suffix in the name.
    EXPECT_EQ(item->index().data().toString(), item->text() + " *");
    EXPECT_EQ(item->index().data(Qt::EditRole).toString(), item->text());
    item->setData(false, Model::CHANGED_STATE);
    EXPECT_EQ(item->index().data().toString(), item->text());
  }

  // The include icon only on files, the star only on trees.
  const auto has_icon = [](const QStandardItem* item) { return item->index().data(Qt::DecorationRole).isValid(); };
  for (QStandardItem* item : {f, tree}) {
    item->setData(true, Model::HAS_INCLUDE);
    item->setData(true, Model::IS_MAIN_TREE);
  }
  EXPECT_TRUE(has_icon(f));
  EXPECT_TRUE(has_icon(tree));
  EXPECT_FALSE(qvariant_cast<QIcon>(f->index().data(Qt::DecorationRole)).isNull());
  EXPECT_FALSE(qvariant_cast<QIcon>(tree->index().data(Qt::DecorationRole)).isNull());
  // First each item loses the mark that does not count for its kind, and the icon has to stay.
  // Then it loses the one that does count, and the icon has to go.
  f->setData(false, Model::IS_MAIN_TREE);
  tree->setData(false, Model::HAS_INCLUDE);
  EXPECT_TRUE(has_icon(f));
  EXPECT_TRUE(has_icon(tree));
  f->setData(false, Model::HAS_INCLUDE);
  tree->setData(false, Model::IS_MAIN_TREE);
  EXPECT_FALSE(has_icon(f));
  EXPECT_FALSE(has_icon(tree));
}

TEST_F(ProjectTreeModelTest, ADraggedTreeCarriesItsTreeIdForm)
{
  QStandardItem* tree = model.addTreeItem(model.addFileItem("/a.xml"), "T");
  const auto data = drag(tree);
  EXPECT_EQ(data->formats(), (QStringList{"application/x-qabstractitemmodeldatalist",
                                          "application/x-qstandarditemmodeldatalist", "virelle/TreeID"}));
  const QByteArray expected = QByteArray::fromHex("0000000a00"
                                                  "0000000c002f0061002e0078006d006c"
                                                  "0000000a00"
                                                  "000000020054");
  // Compared byte for byte with a literal, so a change in the order of the values or in how they
  // are streamed fails here, even if writing and reading would still agree with each other.
  EXPECT_EQ(data->data("virelle/TreeID"), expected);

  // A role without a value travels as such: type 0, null.
  QStandardItem* bare = model.addFileItem("/b.xml");
  // A dragged file carries this form as well, so its presence alone does not prove that a tree is
  // being moved.
  EXPECT_EQ(drag(bare)->data("virelle/TreeID"), QByteArray::fromHex("0000000a000000000c002f0062002e0078006d006c"
                                                                     "0000000001"));

  // Several items: the standard forms only.
  std::unique_ptr<QMimeData> both(model.mimeData({tree->index(), bare->index()}));
  EXPECT_FALSE(both->hasFormat("virelle/TreeID"));
  EXPECT_TRUE(both->hasFormat("application/x-qabstractitemmodeldatalist"));
}

TEST_F(ProjectTreeModelTest, ATreeMayBeDroppedOnlyOntoAnotherFile)
{
  QStandardItem* a = model.addFileItem("/a.xml");
  QStandardItem* b = model.addFileItem("/b.xml");
  QStandardItem* tree = model.addTreeItem(a, "T");
  QStandardItem* other = model.addTreeItem(b, "U");
  const auto data = drag(tree);

  struct Case
  {
    const char* what;
    // By Qt's convention -1 means a drop onto the parent item itself, while 0 or more means a
    // place between its rows. That is why the same file b is allowed with -1 and refused with 0.
    int row;
    QModelIndex parent;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"onto another file", -1, b->index(), true},
      {"onto its own file", -1, a->index(), false},
      {"between rows of another file", 0, b->index(), false},
      {"onto a tree", -1, other->index(), false},
      {"onto the project", -1, project()->index(), false},
      {"onto empty space", -1, QModelIndex(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(model.canDropMimeData(data.get(), Qt::MoveAction, c.row, 0, c.parent), c.allowed);
  }

  // Data of no item, or of several, is no tree moving.
  QMimeData empty;
  EXPECT_FALSE(model.canDropMimeData(&empty, Qt::MoveAction, -1, 0, b->index()));
  std::unique_ptr<QMimeData> two(model.mimeData({tree->index(), other->index()}));
  EXPECT_FALSE(model.canDropMimeData(two.get(), Qt::MoveAction, -1, 0, b->index()));
  // dropMimeData() refuses several items by itself and does not rely on canDropMimeData() having
  // been asked before; the file keeps its single row.
  EXPECT_FALSE(model.dropMimeData(two.get(), Qt::MoveAction, -1, 0, b->index()));
  EXPECT_EQ(Texts(b), QStringList{"U"});
}

TEST_F(ProjectTreeModelTest, ADropMovesTheTreeWithItsMarksAndReportsTheMove)
{
  QStandardItem* a = model.addFileItem("/a.xml");
  QStandardItem* b = model.addFileItem("/b.xml");
  model.addTreeItem(b, "Main")->setData(true, Model::IS_MAIN_TREE);
  QStandardItem* tree = model.addTreeItem(a, "T");
  // Now T and the tree already in b both carry the main mark, which sets up the conflict that the
  // drop has to settle.
  tree->setData(true, Model::IS_MAIN_TREE);
  tree->setData(true, Model::CHANGED_STATE);
  tree->setData(false, Model::VALIDATION);
  tree->setData(true, Model::HIERARCHY_ERROR);

  // One list for both signals, so their order is checked too: first the move, then the state of
  // the source file, then that of the target.
  QStringList events;
  QObject::connect(&model, &Model::treeMovedBetweenFiles, [&](QString source, QString target, QString name) {
    events << "moved " + source + " " + target + " " + name;
  });
  QObject::connect(&model, &Model::fileStateChanged, [&](QString path) { events << "state " + path; });

  const auto data = drag(tree);
  ASSERT_TRUE(model.dropMimeData(data.get(), Qt::MoveAction, -1, -1, b->index()));
  EXPECT_EQ(events, (QStringList{"moved /a.xml /b.xml T", "state /a.xml", "state /b.xml"}));

  ASSERT_EQ(Texts(b), (QStringList{"Main", "T"}));
  // A new item with the path of its new file, not the dragged one moved over; the original still
  // sits under a, and its flags are compared below.
  const QStandardItem* moved = b->child(1);
  EXPECT_EQ(moved->data(Model::PATH).toString(), "/b.xml");
  EXPECT_EQ(moved->data(Model::NAME).toString(), "T");
  EXPECT_EQ(moved->data(Model::TYPE).toInt(), Model::TREE_ITEM);
  EXPECT_EQ(ShownToolTip(moved->toolTip()), "T");
  EXPECT_EQ(moved->font().pointSize(), 10);
  EXPECT_EQ(moved->flags(), tree->flags());
  // Its marks go with it, but for the main tree's: the file has one already.
  EXPECT_FALSE(moved->data(Model::IS_MAIN_TREE).toBool());
  EXPECT_TRUE(moved->data(Model::CHANGED_STATE).toBool());
  EXPECT_FALSE(moved->data(Model::VALIDATION).toBool());
  EXPECT_TRUE(moved->data(Model::HIERARCHY_ERROR).toBool());
  EXPECT_TRUE(b->child(0)->data(Model::IS_MAIN_TREE).toBool());
  // Removing the dragged row is the view's part of a move.
  EXPECT_EQ(Texts(a), QStringList{"T"});

  // A file without a main tree takes the mark with the tree.
  QStandardItem* c = model.addFileItem("/c.xml");
  // The same drag data serves a second time, since the first drop left the source row in place.
  // The main mark was dropped only from the copy in b, so this copy can still receive it.
  ASSERT_TRUE(model.dropMimeData(data.get(), Qt::MoveAction, -1, -1, c->index()));
  EXPECT_TRUE(c->child(0)->data(Model::IS_MAIN_TREE).toBool());
}

TEST_F(ProjectTreeModelTest, ATreeNameTheTargetFileHasAlreadyIsRefusedWithAWarning)
{
  QStandardItem* a = model.addFileItem("/a.xml");
  QStandardItem* b = model.addFileItem("/b.xml");
  QStandardItem* tree = model.addTreeItem(a, "A");
  model.addTreeItem(b, "A");
  QSignalSpy moved(&model, &Model::treeMovedBetweenFiles);
  QSignalSpy state(&model, &Model::fileStateChanged);
  {
    // The block limits the capture to the refused drop. The warning arrives here as a message text
    // with its title and wording, and exactly one is expected.
    MessageCapture capture;
    const auto data = drag(tree);
    EXPECT_FALSE(model.dropMimeData(data.get(), Qt::MoveAction, -1, -1, b->index()));
    EXPECT_EQ(capture.texts(), QStringList{"[headless] \"Duplicated Behavior Tree\" : "
                                           "\"The same file can not contain multiple trees with the same name\""});
  }
  EXPECT_EQ(Texts(a), QStringList{"A"});
  EXPECT_EQ(Texts(b), QStringList{"A"});
  // Counts cannot be negative, so a sum of zero means that neither signal was emitted.
  EXPECT_EQ(moved.count() + state.count(), 0);

  // Another case is another name.
  QStandardItem* lower = model.addTreeItem(a, "a");
  const auto data = drag(lower);
  EXPECT_TRUE(model.dropMimeData(data.get(), Qt::MoveAction, -1, -1, b->index()));
  EXPECT_EQ(Texts(b), (QStringList{"A", "a"}));
}

TEST_F(ProjectTreeModelTest, ADropHandedOntoATreeLandsInItsFileAtItsRow)
{
  QStandardItem* a = model.addFileItem("/a.xml");
  QStandardItem* b = model.addFileItem("/b.xml");
  QStandardItem* tree = model.addTreeItem(a, "T");
  model.addTreeItem(b, "U");
  QStandardItem* v = model.addTreeItem(b, "V");
  const auto data = drag(tree);
  // canDropMimeData() refuses a tree as the target, but a direct call to dropMimeData() accepts it
  // and uses the file above it. V is row 1 of b, so T is inserted at row 1 and V moves on to row
  // 2.
  ASSERT_TRUE(model.dropMimeData(data.get(), Qt::MoveAction, -1, -1, v->index()));
  EXPECT_EQ(Texts(b), (QStringList{"U", "T", "V"}));
  EXPECT_EQ(b->child(1)->data(Model::PATH).toString(), "/b.xml");

  // Never outside a file, and only as a move or a copy.
  EXPECT_FALSE(model.dropMimeData(data.get(), Qt::MoveAction, -1, -1, project()->index()));
  EXPECT_FALSE(model.dropMimeData(data.get(), Qt::MoveAction, -1, -1, QModelIndex()));
  QStandardItem* c = model.addFileItem("/c.xml");
  // The file is new and holds no tree named T, so a duplicate name cannot be the reason for the
  // refusal; only the link action can.
  EXPECT_FALSE(model.dropMimeData(data.get(), Qt::LinkAction, -1, -1, c->index()));
  // The refused drops must leave no stray row, neither beside the project, nor among the files,
  // nor in c.
  EXPECT_EQ(model.rowCount(), 1);
  EXPECT_EQ(Texts(project()), (QStringList{"a", "b", "c"}));
  EXPECT_EQ(c->rowCount(), 0);
}

}  // namespace
