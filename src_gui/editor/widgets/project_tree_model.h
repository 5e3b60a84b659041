#pragma once

#include <QByteArray>
#include <QList>
#include <QStandardItemModel>
#include <QString>
#include <QVariant>

#include "utils/definitions.h"
#include "utils/tree_id_mime.h"

class QWidget;

// The item model of the project panel: one project node, one item per tree
// file under it and one item per tree under its file. Items carry their state
// in the roles below, which the panel writes; the model shows it (changed
// suffix, red text, icons), gives a dragged tree the "virelle/TreeID" form and
// moves a tree dropped onto another file.
class ProjectTreeModel : public QStandardItemModel
{
  Q_OBJECT
public:
  enum ItemType
  {
    PROJECT_ITEM = 0,
    FILE_ITEM = 1,
    TREE_ITEM = 2,
  };

  // Fixed values: they travel in the drag data.
  enum DataRole
  {
    TYPE = 256,             // int ItemType; none on the project node (reads as PROJECT_ITEM)
    PATH = 257,             // project: its file, empty while none; file: its path; tree: its file's
    NAME = 259,             // project: its name; tree: the tree name
    VALIDATION = 260,       // bool, tree: the tree is valid
    CHANGED_STATE = 261,    // bool: modified since it was last saved
    HAS_INCLUDE = 270,      // bool, file: it has includes
    INCLUDE_FILES = 271,    // string list, file: its include paths
    IS_MAIN_TREE = 272,     // bool, tree: its file's main tree
    HIERARCHY_ERROR = 273,  // bool, tree: a subtree self-reference or cycle
    OTHER_MAIN_TREE = 274,  // string, file: its main tree when that is none of its own (an include's)
  };

  // `widget` is the panel: the model's parent and the parent of its warnings.
  explicit ProjectTreeModel(QWidget* widget);

  QStandardItem* addFileItem(const QString& filePath);
  // Null, and nothing added, when a child of `parent` already shows exactly `instanceName`.
  QStandardItem* addTreeItem(QStandardItem* parent, const QString& instanceName);
  // The same for each name in turn, looking at the children once.
  void addTreeItems(QStandardItem* parent, const QStringList& instanceNames);
  QList<QStandardItem*> allFileItems() const;
  // The main tree of a file entry: its first marked tree, else the tree of
  // another file that it names; a null string when none.
  static QString mainTreeOf(const QStandardItem* file);

  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  // A tree may be dropped onto another file item, nowhere else.
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  // Moves the dragged tree under the target file unless that file has a tree
  // of the same name already. The tree keeps its main-tree mark only in a
  // file that has no main tree.
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

signals:
  // A drop moved the tree `treeName` from the file `sourcePath` to `targetPath`;
  // sent before the view removes the dragged row.
  void treeMovedBetweenFiles(QString sourcePath, QString targetPath, QString treeName);
  // Sent for the source, then the target file of a move.
  void fileStateChanged(QString filePath);

private:
  void addProjectNode();
  // A tree entry appended to `parent`, without looking for its name first.
  QStandardItem* newTreeItem(QStandardItem* parent, const QString& instanceName);

  QWidget* _widget;
  QStandardItem* _project_node = nullptr;
};
