#pragma once

#include <memory>
#include <optional>

#include <QMap>
#include <QStandardItem>
#include <QStringList>
#include <QWidget>

#include "data_controller.h"
#include "utils/definitions.h"

class TreeModel;

namespace Ui {
class TreesWidget;
}

// The side-panel list of the trees of one document (a monitored process's or
// a log's): a root row for the document and its trees nested below in their
// hierarchy. A double-click or a drag opens a tree; the optional column of
// check boxes marks trees.
class TreesWidget : public QWidget
{
  Q_OBJECT
public:
  enum DataRole : unsigned
  {
    IS_TREE = Qt::UserRole,  // tree rows, both columns: true
    FULLPATH,                // root: its path; tree rows: the tree's full path
    NAME,                    // tree rows: the tree name
    CHECKED,                 // column 1 of tree rows: true when checked
  };

  // `selectableTrees`: a second column with check boxes.
  explicit TreesWidget(bool selectableTrees, QWidget* parent = nullptr);
  ~TreesWidget() override;

  // A new root row for the document `rootPath`, its trees below it in their
  // hierarchy; the id under which the data controller stored the main tree
  // of `trees` (insertTreesFromXml), nothing without trees.
  std::optional<TreeID> addDocument(const QString& rootPath, const DataController::TreesByKey& trees);
  // A new root row; trees added from now on go below it.
  void addRoot(const QString& fullpath);
  // Below the row of `treeParentFullpath`, or below the root when it is not
  // listed. A full path listed already is skipped.
  void addTree(const QString& treeName, const QString& treeFullpath, const QString& treeParentFullpath);
  void clear();
  // The full paths of the checked trees, depth first, parents first.
  QStringList selectedTrees() const;
  void setCheckboxesVisible(bool visible);

signals:
  void treeShowRequested(TreeID treeId);
  void selectedTreesChanged();

private slots:
  void on_treeView_doubleClicked(const QModelIndex& index);

private:
  std::unique_ptr<Ui::TreesWidget> ui;
  TreeModel* _model;
  QMap<QString, QStandardItem*> _treesItem;
};
