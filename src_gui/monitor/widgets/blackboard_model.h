#pragma once

#include <optional>
#include <vector>

#include <QStandardItemModel>

#include "monitor/widgets/blackboard_parser.h"

// The blackboards as rows of key and value below one root item. Each reply is
// merged in place: rows are matched by their key among their siblings and only
// changed texts and fonts are written, so that views keep their expansion,
// selection and scroll position. The model changes only through updateFromEntry.
class BlackboardModel : public QStandardItemModel
{
  Q_OBJECT
public:
  explicit BlackboardModel(QObject* parent = nullptr);

  QStandardItem* getRootItem() const { return _root_item; }

  // Makes the rows below `parent` match the children of `entry`.
  void updateFromEntry(QStandardItem* parent, virelle::BlackboardEntry entry);

  // Neither editable nor draggable.
  static QStandardItem* createItem();

private:
  // The key and value items of one row.
  struct Row
  {
    QStandardItem* key;
    QStandardItem* value;
    bool fresh;  // made by this update, already showing its entry
  };

  // `shown`: what the rows below `parent` showed after the last update, when
  // known.
  void update(QStandardItem* parent, const virelle::BlackboardEntry& entry, const virelle::BlackboardEntry* shown);
  // Removes the rows whose key is gone and inserts rows for new keys; returns
  // the row of each child of `entry`.
  std::vector<Row> mergeRows(QStandardItem* parent, const virelle::BlackboardEntry& entry);
  // A row showing `entry` with all its rows below, made before it joins the
  // model, so that the model announces one row rather than each below it.
  Row makeRow(const virelle::BlackboardEntry& entry);

  QStandardItem* _root_item = nullptr;
  // What the whole model shows, kept from the last update of the root item
  // when that left the rows in the order of its entries, so that an update
  // compares entries rather than reading every item.
  std::optional<virelle::BlackboardEntry> _shown;
  // No row of the running update went elsewhere than in its entry's order.
  bool _in_entry_order = true;
};
