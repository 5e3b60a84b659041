#pragma once

#include <memory>
#include <vector>

#include <QAbstractTableModel>

#include <virelle/log_query.h>

// The query table: one row per listed query, in the order of the queries'
// `order` values. Columns: visibility (a check box), type ("T" or "N"),
// filter, colour (its button is the view's cell widget). Rows move by
// swapping `order` values, with the buttons or by dragging within the view.
class QueriesModel : public QAbstractTableModel
{
  Q_OBJECT
public:
  explicit QueriesModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // Only the check box of column 0 is editable.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;
  Qt::DropActions supportedDropActions() const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  void clear();
  // Appends the query as the last row, renumbering every `order`; its row.
  int addQuery(std::shared_ptr<virelle::LogQuery> query);
  // Null for an invalid index.
  std::shared_ptr<virelle::LogQuery> query(const QModelIndex& index) const;
  // Moves the query of row `from` to row `to`, the rows between shifting by
  // one. Rows outside the table change nothing.
  void move(int from, int to);
  // The removed query's uid, or -1 for an invalid index.
  int remove(const QModelIndex& index);
  const std::vector<std::shared_ptr<virelle::LogQuery>>& queries() const { return _queries; }

private:
  void updateOrders();

  std::vector<std::shared_ptr<virelle::LogQuery>> _queries;
};
