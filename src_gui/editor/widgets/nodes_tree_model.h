#pragma once

#include <QMap>
#include <QStandardItemModel>
#include <QString>

// The node models of the library under the five node categories "Action",
// "Condition", "Control", "Decorator" and "SubTree", kept sorted by name.
// One instance is shared by the palette and the insert-node popup; rows change
// only through addModel() and removeModel().
class NodesTreeModel : public QStandardItemModel
{
  Q_OBJECT
public:
  enum DataRole : unsigned
  {
    ModelNameID = 258,    // QString: the model name, on model rows only
    ModelEditable = 262,  // bool
    ModelBuiltin = 263,   // bool
  };

  explicit NodesTreeModel(QObject* parent = nullptr);

  // A model row: the name in normal weight, black when built in and blue
  // otherwise, a pencil icon when editable.
  void addModel(const QString& modelName, const QString& type, bool isBuiltin, bool editable);
  // Takes `item` into the category `type` at its place by name (the rows are
  // kept sorted, case-sensitive, not locale-aware; equal names in the order
  // added). An unknown category is refused with a warning and the item is
  // deleted.
  void addModel(QStandardItem* item, const QString& type);
  // Removes the first row of the category `type` named exactly `modelName`;
  // nothing when there is none.
  void removeModel(const QString& modelName, const QString& type);

protected:
  // "ModelNameID" with the UTF-8 name of the first index when it is a model
  // row; no format otherwise.
  QMimeData* mimeData(const QModelIndexList& indexes) const override;

private:
  QMap<QString, QStandardItem*> _typeNodes;
};
