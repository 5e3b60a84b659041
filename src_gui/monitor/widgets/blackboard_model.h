#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QAbstractItemModel>
#include <QFont>

#include "monitor/widgets/blackboard_parser.h"

// The blackboards as rows of key and value below one root row. Each reply is
// merged in place: rows are matched by their key among their siblings and only
// changed values are announced, so that views keep their expansion, selection
// and scroll position. Siblings are kept in the order of their key texts (by
// character, with case: "[10]" before "[2]"), so that views show them sorted
// without sorting them. The model changes only through updateFromEntry.
class BlackboardModel : public QAbstractItemModel
{
  Q_OBJECT
public:
  explicit BlackboardModel(QObject* parent = nullptr);
  ~BlackboardModel() override;

  // The row above the blackboards, for a view's root.
  QModelIndex rootIndex() const;

  // Makes the rows below the root row match the children of `root`.
  void updateFromEntry(const virelle::BlackboardEntry& root);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
  struct Row
  {
    std::string key;       // whole, for matching and order
    std::string value;     // the value column's text and tool tip, whole
    bool bold = false;     // a blackboard's row, both columns
    bool italic = false;   // the value column
    Row* parent = nullptr;
    int position = 0;      // among the parent's rows
    std::vector<std::unique_ptr<Row>> rows;
  };
  QModelIndex indexOf(const Row& row, int column = 0) const;
  const Row& rowOf(const QModelIndex& index) const;

  using Children = std::vector<const virelle::BlackboardEntry*>;

  void update(Row& parent, const virelle::BlackboardEntry& entry);
  // Removes the rows whose key is not among `children` and inserts rows for
  // the keys that have none, each run of neighbours at once; afterwards row i
  // has the key of child i. Returns which rows were made.
  std::vector<bool> mergeRows(Row& parent, const Children& children);
  void dropRows(Row& parent, int first, int last);
  void addRows(Row& parent, int at, std::vector<std::unique_ptr<Row>> rows);
  // A row showing `entry` with all its rows below, made before it joins the
  // model, so that the model announces one row rather than each below it.
  static std::unique_ptr<Row> makeRow(const virelle::BlackboardEntry& entry);
  // Shows the entry's value in the row; true when that changed what it shows.
  static bool showValue(Row& row, const virelle::BlackboardEntry& entry);
  // The entry's children in the rows' order.
  static Children sortedChildren(const virelle::BlackboardEntry& entry);
  static void renumber(Row& parent, size_t from);

  // The invisible top: its only row is the root row.
  std::unique_ptr<Row> _top;
  QFont _fonts[2][2];  // [bold][italic]
};
