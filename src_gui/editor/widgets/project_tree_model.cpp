/*
 * Builds the project, file and tree items, derives their look from the stored roles when a view
 * asks, and moves a dragged tree between files. The drag data carries the roles of the tree:
 * canDropMimeData() reads them to compare the files, and dropMimeData() changes the path and the
 * main-tree mark in the decoded copy, encodes it again and lets Qt insert it. The signals follow
 * only when that insertion succeeded; the source row is not removed here.
 */
#include "editor/widgets/project_tree_model.h"

#include <optional>

#include <QColor>
#include <QDataStream>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QMap>
#include <QMimeData>
#include <QSet>

#include "utils/utils.h"

namespace {

// The generic item-list form of Qt's item models: (row, column, roles) records.
const char* kItemListMimeType = "application/x-qabstractitemmodeldatalist";

// One record of the item-list form: the row and column the item had in its source, and its data by
// role.
struct DraggedTree
{
  int row = 0;
  int column = 0;
  QMap<int, QVariant> roles;
};

// The one item that the data carries. A drag of several items is not one tree
// moving, and data that does not decode is no drag of ours.
std::optional<DraggedTree> DecodeDraggedTree(const QMimeData* data)
{
  if (!data) {
    return std::nullopt;
  }
  QByteArray bytes = data->data(kItemListMimeType);
  QDataStream stream(&bytes, QIODevice::ReadOnly);
  DraggedTree tree;
  int records = 0;
  while (!stream.atEnd()) {
    stream >> tree.row >> tree.column >> tree.roles;
    // Tested after each record, because a truncated one would otherwise be counted with incomplete
    // values.
    if (stream.status() != QDataStream::Ok) {
      return std::nullopt;
    }
    records++;
  }
  // Data without this format gives no bytes, hence zero records, and is refused here too.
  if (records != 1) {
    return std::nullopt;
  }
  return tree;
}

QFont ItemFont(int weight, int pointSize)
{
  QFont font;
  font.setWeight(QFont::Weight(weight));
  font.setPointSize(pointSize);
  return font;
}

}  // namespace

ProjectTreeModel::ProjectTreeModel(QWidget* widget) : QStandardItemModel(widget), _widget(widget)
{
  addProjectNode();
}

void ProjectTreeModel::addProjectNode()
{
  _project_node = new QStandardItem("Project");
  _project_node->setData("Project", NAME);
  _project_node->setFont(ItemFont(700, 10));
  _project_node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsDropEnabled);
  appendRow(_project_node);
}

QStandardItem* ProjectTreeModel::addFileItem(const QString& filePath)
{
  // Only the last suffix goes: "a/b.c.xml" is shown as "b.c".
  auto* item = new QStandardItem(QFileInfo(filePath).completeBaseName());
  // A file of the program's resources has no path worth showing.
  item->setToolTip(filePath.startsWith(':') ? item->text() : filePath);
  item->setData(filePath, PATH);
  item->setData(FILE_ITEM, TYPE);
  item->setFont(ItemFont(400, 11));
  // No drag flag here, unlike tree items, which keep the default flags of QStandardItem; so files
  // stay in place while trees can be moved.
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDropEnabled);
  _project_node->appendRow(item);
  return item;
}

QStandardItem* ProjectTreeModel::addTreeItem(QStandardItem* parent, const QString& instanceName)
{
  for (int row = 0; row < parent->rowCount(); row++) {
    // text() reads the item itself and not the model's data(), so the " *" of a changed tree does
    // not disturb the comparison.
    if (parent->child(row)->text() == instanceName) {
      return nullptr;
    }
  }
  return newTreeItem(parent, instanceName);
}

void ProjectTreeModel::addTreeItems(QStandardItem* parent, const QStringList& instanceNames)
{
  QSet<QString> shown;
  for (int row = 0; row < parent->rowCount(); row++) {
    shown.insert(parent->child(row)->text());
  }
  for (const QString& name : instanceNames) {
    if (!shown.contains(name)) {
      // Added names count as shown from here on: for A, B, A the second A is skipped.
      shown.insert(name);
      newTreeItem(parent, name);
    }
  }
}

QStandardItem* ProjectTreeModel::newTreeItem(QStandardItem* parent, const QString& instanceName)
{
  auto* item = new QStandardItem(instanceName);
  item->setData(instanceName, NAME);
  // The path is a copy of the parent's, so it must be rewritten when the tree changes its file, as
  // dropMimeData() does.
  item->setData(parent->data(PATH), PATH);
  item->setData(true, VALIDATION);
  item->setData(TREE_ITEM, TYPE);
  item->setToolTip(PlainTextToolTip(instanceName));
  item->setData(false, IS_MAIN_TREE);
  item->setFont(ItemFont(400, 10));
  parent->appendRow(item);
  return item;
}

QList<QStandardItem*> ProjectTreeModel::allFileItems() const
{
  QList<QStandardItem*> items;
  for (int row = 0; row < _project_node->rowCount(); row++) {
    items.append(_project_node->child(row));
  }
  return items;
}

QString ProjectTreeModel::mainTreeOf(const QStandardItem* file)
{
  for (int row = 0; row < file->rowCount(); row++) {
    if (file->child(row)->data(IS_MAIN_TREE).toBool()) {
      return file->child(row)->data(NAME).toString();
    }
  }
  return file->data(OTHER_MAIN_TREE).toString();
}

QVariant ProjectTreeModel::data(const QModelIndex& index, int role) const
{
  // Calls the base class by name: a plain data() call would come back into this override.
  const auto stored = [&](int stored_role) { return QStandardItemModel::data(index, stored_role); };
  const int type = stored(TYPE).toInt();
  switch (role) {
    case Qt::ForegroundRole: {
      const QVariant valid = stored(VALIDATION);
      // The isValid() test keeps a tree that has no VALIDATION value from turning red, since a
      // missing value reads as false.
      if (type == TREE_ITEM && ((valid.isValid() && !valid.toBool()) || stored(HIERARCHY_ERROR).toBool())) {
        return QColor(Qt::red);
      }
      break;
    }
    case Qt::DisplayRole:
      if (stored(CHANGED_STATE).toBool()) {
        // The suffix exists only in the returned text. A changed tree "Main" shows "Main *", while
        // its stored text and NAME stay "Main" and the edit role returns it without the suffix.
        return stored(role).toString() + " *";
      }
      break;
    case Qt::DecorationRole:
      if (type == FILE_ITEM && stored(HAS_INCLUDE).toBool()) {
        return QIcon(":/resources/icons_svg/include.svg");
      }
      if (type == TREE_ITEM && stored(IS_MAIN_TREE).toBool()) {
        return QIcon(":/resources/icons_svg/star.svg");
      }
      break;
    default:
      break;
  }
  return stored(role);
}

QMimeData* ProjectTreeModel::mimeData(const QModelIndexList& indexes) const
{
  QMimeData* data = QStandardItemModel::mimeData(indexes);
  // Qt's own formats are kept, as the drop needs them; the tree id is added for a single item
  // only.
  if (data && indexes.size() == 1) {
    const QModelIndex& index = indexes.first();
    data->setData(kTreeIdMimeType, TreeIdMimeData(index.data(PATH), index.data(NAME)));
  }
  return data;
}

bool ProjectTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                       const QModelIndex& parent) const
{
  // A row of -1 means that the drop is on `parent` itself.
  if (row != -1) {
    return false;  // between rows
  }
  const QStandardItem* file = itemFromIndex(parent);
  if (!file || file->parent() != _project_node) {
    return false;
  }
  const auto dragged = DecodeDraggedTree(data);
  // Equal paths mean the tree is already in that file.
  return dragged && dragged->roles.value(PATH).toString() != file->data(PATH).toString();
}

bool ProjectTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                    const QModelIndex& parent)
{
  auto dragged = DecodeDraggedTree(data);
  if (!dragged) {
    return false;
  }
  const QString source_path = dragged->roles.value(PATH).toString();

  // A drop onto a tree lands in that tree's file, at that tree's row.
  QModelIndex target = parent;
  QString target_path = parent.data(PATH).toString();
  const QModelIndex project = _project_node->index();
  // For a drop onto the tree at row 2 one step sets row to 2 and column to 0 and makes the file
  // the target. From the project node the walk ends at an invalid index, which the check below
  // refuses.
  while (target.isValid() && target.parent() != project) {
    row = target.row();
    target_path = target.data(PATH).toString();
    target = target.parent();
    column = 0;
  }
  QStandardItem* file = itemFromIndex(target);
  if (!file || file->parent() != _project_node) {
    return false;  // a tree belongs to a file, never elsewhere
  }

  const QString tree_name = dragged->roles.value(NAME).toString();
  for (int child = 0; child < file->rowCount(); child++) {
    // Checked before anything is inserted, so a refusal leaves both files as they were.
    if (file->child(child)->text() == tree_name) {
      ShowWarning(_widget, "Duplicated Behavior Tree", "The same file can not contain multiple trees with the same name",
                  QMessageBox::Ok, QMessageBox::Ok);
      return false;
    }
  }

  dragged->roles[PATH] = target_path;
  // a file has one main tree at most
  if (!mainTreeOf(file).isEmpty()) {
    // mainTreeOf() also returns a main tree that lies in another file, so the mark is dropped in
    // that case too. Two marks in one file would hide the second, as the first one found wins.
    dragged->roles[IS_MAIN_TREE] = false;
  }
  QByteArray bytes;
  QDataStream stream(&bytes, QIODevice::WriteOnly);
  // The same field order as in DecodeDraggedTree(), which is also what Qt's generic drop reads.
  stream << dragged->row << dragged->column << dragged->roles;
  QMimeData moved;
  moved.setData(kItemListMimeType, bytes);
  // With only the generic form the generic item drop runs: every stored role
  // is copied onto the new item.
  const bool dropped = QStandardItemModel::dropMimeData(&moved, action, row, column, target);
  if (dropped) {
    // At this point the tree is listed under both files, so listeners must tell the two entries
    // apart by path, not by name.
    emit treeMovedBetweenFiles(source_path, target_path, tree_name);
    emit fileStateChanged(source_path);
    emit fileStateChanged(target_path);
  }
  return dropped;
}
