#pragma once

#include <memory>

#include <QModelIndex>
#include <QWidget>

#include <virelle/monitor_hook.h>

class BlackboardModel;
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

private slots:
  void on_leFilter_textChanged(const QString& text);
  void on_btnExpandAll_clicked();
  void on_btnCollapseAll_clicked();
  // A collapsed row opens with all its descendants; an expanded one closes.
  void onTreeViewDoubleClicked(const QModelIndex& index);

private:
  std::unique_ptr<Ui::BlackboardWidget> ui;
  BlackboardModel* _model = nullptr;
  FilterModel* _proxy = nullptr;
};
