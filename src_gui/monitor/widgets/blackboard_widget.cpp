#include "monitor/widgets/blackboard_widget.h"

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
  _proxy->setSourceModel(_model);
  // Keys sort as text: [10] comes before [2].
  _proxy->setSortCaseSensitivity(Qt::CaseSensitive);
  _proxy->setSortLocaleAware(false);
  ui->treeView->setModel(_proxy);
  ui->treeView->sortByColumn(0, Qt::AscendingOrder);
  ui->treeView->setContextMenuPolicy(Qt::NoContextMenu);
  ui->treeView->setExpandsOnDoubleClick(false);
  ui->treeView->setRootIndex(_proxy->mapFromSource(_model->getRootItem()->index()));

  // A new row arrives with the rows below it: all of them show expanded.
  connect(_proxy, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int last) {
    for(int row = first; row <= last; row++)
    {
      ui->treeView->expandRecursively(_proxy->index(row, 0, parent));
    }
  });
  connect(ui->treeView, &QTreeView::doubleClicked, this, &BlackboardWidget::onTreeViewDoubleClicked);
}

BlackboardWidget::~BlackboardWidget() = default;

void BlackboardWidget::onBlackboardReady(const virelle::Monitor::Blackboard& blackboards)
{
  _model->updateFromEntry(_model->getRootItem(), virelle::BlackboardParser::parse(blackboards));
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
