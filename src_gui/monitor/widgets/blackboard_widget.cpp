#include "monitor/widgets/blackboard_widget.h"

#include <utility>

#include "monitor/widgets/blackboard_model.h"
#include "monitor/widgets/blackboard_parser.h"
#include "ui_blackboard_widget.h"
#include "utils/filter_model.h"

BlackboardWidget::BlackboardWidget(QWidget* parent)
  : QWidget(parent),
    ui(std::make_unique<Ui::BlackboardWidget>()),
    _model(new BlackboardModel(this)),
    _proxy(new FilterModel(this))
{
  ui->setupUi(this);
  // The blackboards always show; the filter applies to their entries.
  _proxy->setFilterLevel(2);
  // The model keeps its rows in key order, so the view shows them sorted as
  // they are.
  _proxy->setSourceModel(_model);
  ui->treeView->setModel(_proxy);
  ui->treeView->setContextMenuPolicy(Qt::NoContextMenu);
  ui->treeView->setExpandsOnDoubleClick(false);
  // Every row is one line in the same font size; measuring each row instead
  // would cost a moment per thousand rows at every change.
  ui->treeView->setUniformRowHeights(true);
  ui->treeView->setRootIndex(_proxy->mapFromSource(_model->rootIndex()));

  connect(_proxy, &QAbstractItemModel::rowsInserted, this, &BlackboardWidget::onRowsInserted);
  connect(ui->treeView, &QTreeView::doubleClicked, this, &BlackboardWidget::onTreeViewDoubleClicked);
}

BlackboardWidget::~BlackboardWidget() = default;

void BlackboardWidget::onBlackboardReady(const virelle::Monitor::Blackboard& blackboards)
{
  showBlackboards(virelle::BlackboardParser::parse(blackboards));
}

void BlackboardWidget::showBlackboards(const virelle::BlackboardEntry& entry)
{
  _updating = true;
  _model->updateFromEntry(entry);
  _updating = false;
  expandNewRows();
  // Said where the panel begins, so that nobody takes the rows for all there is.
  const QString shown = QString::number(virelle::BlackboardParser::kMaxEntries);
  ui->label->setText(entry.cut ? tr("Blackboards (first %1)").arg(shown) : tr("Blackboards"));
  ui->label->setToolTip(entry.cut ? tr("The reply holds more than %1 entries; the others are not shown.").arg(shown)
                                  : QString());
}

void BlackboardWidget::on_leFilter_textChanged(const QString& text)
{
  _proxy->setFilter(text);
}

void BlackboardWidget::on_btnExpandAll_clicked()
{
  ui->treeView->expandAll();
}

void BlackboardWidget::on_btnCollapseAll_clicked()
{
  ui->treeView->collapseAll();
  const QModelIndex root = ui->treeView->rootIndex();
  for(int row = 0; row < _proxy->rowCount(root); row++)
  {
    ui->treeView->expand(_proxy->index(row, 0, root));
  }
}

void BlackboardWidget::onTreeViewDoubleClicked(const QModelIndex& clicked)
{
  const QModelIndex index = clicked.siblingAtColumn(0);
  if(ui->treeView->isExpanded(index))
  {
    ui->treeView->collapse(index);
  }
  else
  {
    ui->treeView->expandRecursively(index);
  }
}

void BlackboardWidget::onRowsInserted(const QModelIndex& parent, int first, int last)
{
  // New rows show expanded, and so does a row whose first rows arrive: it was
  // new once, when it had nothing to expand.
  if(parent != ui->treeView->rootIndex() && _proxy->rowCount(parent) == last - first + 1)
  {
    _new_rows.emplace_back(parent);
  }
  for(int row = first; row <= last; row++)
  {
    _new_rows.emplace_back(_proxy->index(row, 0, parent));
  }
  if(!_updating)
  {
    expandNewRows();
  }
}

void BlackboardWidget::expandNewRows()
{
  // Walked in the model, which is cheaper than the proxy; only the rows that
  // have rows below are shown expanded.
  std::vector<QModelIndex> pending;
  for(const QPersistentModelIndex& row : std::exchange(_new_rows, {}))
  {
    pending.push_back(_proxy->mapToSource(row));
  }
  while(!pending.empty())
  {
    const QModelIndex source = pending.back();
    pending.pop_back();
    if(!_model->hasChildren(source))
    {
      continue;
    }
    const QModelIndex index = _proxy->mapFromSource(source);
    if(!index.isValid())
    {
      continue;  // filtered out, and so is all below it
    }
    // Depth 0 expands this row alone and lays the view out once, later,
    // rather than once per row.
    ui->treeView->expandRecursively(index, 0);
    for(int row = 0; row < _model->rowCount(source); row++)
    {
      pending.push_back(_model->index(row, 0, source));
    }
  }
}
