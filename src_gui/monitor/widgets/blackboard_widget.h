#pragma once

#include <memory>
#include <vector>

#include <QPersistentModelIndex>
#include <QWidget>

#include <virelle/monitor_hook.h>

class BlackboardModel;

namespace virelle {
struct BlackboardEntry;
}
class FilterModel;

namespace Ui {
class BlackboardWidget;
}

// The Monitor's blackboard panel: the blackboards of the monitored trees as a
// filterable tree of keys and values, refreshed in place at every reply.
class BlackboardWidget : public QWidget
{
  Q_OBJECT
public:
  explicit BlackboardWidget(QWidget* parent = nullptr);
  ~BlackboardWidget() override;

public slots:
  void onBlackboardReady(const virelle::Monitor::Blackboard& blackboards);
  // The same, for a reply parsed already.
  void showBlackboards(const virelle::BlackboardEntry& root);

private slots:
  void on_leFilter_textChanged(const QString& text);
  void on_btnExpandAll_clicked();
  void on_btnCollapseAll_clicked();
  // A collapsed row opens with all its descendants; an expanded one closes.
  void onTreeViewDoubleClicked(const QModelIndex& index);
  void onRowsInserted(const QModelIndex& parent, int first, int last);

private:
  // Expands the rows noted as new, and every row below them that has rows.
  void expandNewRows();

  std::unique_ptr<Ui::BlackboardWidget> ui;
  BlackboardModel* _model = nullptr;
  FilterModel* _proxy = nullptr;
  // Rows of the view that arrived during a reply, expanded once it is shown.
  std::vector<QPersistentModelIndex> _new_rows;
  bool _updating = false;
};
