/*
 * Shows hooks as rows of a one-column table and turns the user's clicks into signals. The node uid
 * stored under Qt::UserRole ties a row to its hook: findItem() searches by it, and double click
 * and removal read it back. The removal buttons just emit a request; the row goes when
 * removeHook() or clear() is called. A reached breakpoint is held in locked_breakpoint_ until
 * onBreakpointUnlocked() or the next one reached, and the release buttons report that uid.
 */
#include "monitor/widgets/hooks_widget.h"

#include <QHeaderView>
#include <QSettings>

#include "monitor/widgets/hooks_model.h"
#include "ui_hooks_widget.h"
#include "utils/utils.h"

using virelle::Monitor::Hook;

namespace {

const char* kAutoZoomKey = "HooksWidget::autozoom";
const char* kFolderKey = "HooksWidget::Hooks";
const char* kFileFilter = ".bthooks JSON file (*.bthooks)";

QString ModeText(const Hook& hook)
{
  // Any mode but REPLACE reads as "Interactive", UNDEFINED included.
  if (hook.mode != Hook::REPLACE) {
    return "Interactive";
  }
  return hook.desired_status == BT::NodeStatus::SUCCESS ? "Force Success" : "Force Failure";
}

}  // namespace

HooksWidget::HooksWidget(QWidget* parent) : QWidget(parent), ui(new Ui::HooksWidget)
{
  ui->setupUi(this);
  _model = new HooksModel(0, 1, this);
  ui->tableView->setModel(_model);
  ui->tableView->horizontalHeader()->setStretchLastSection(true);

  // setModel() creates the selection model, so this connection has to come after it.
  connect(ui->tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { ui->buttonRemoveSelection->setEnabled(ui->tableView->selectionModel()->hasSelection()); });
  // rowsRemoved comes after the rows are gone: removing the last row gives a count of 0 and
  // disables the button.
  connect(_model, &QAbstractItemModel::rowsRemoved, this,
          [this] { ui->buttonRemoveAll->setEnabled(_model->rowCount() > 0); });
  // The status is captured by value because the returned handler outlives this call; the
  // breakpoint is looked up at click time.
  const auto unlockWith = [this](BT::NodeStatus status) {
    return [this, status] {
      if (locked_breakpoint_) {
        emit breakpointButtonPushed(*locked_breakpoint_, status);
      }
    };
  };
  connect(ui->buttonContinue, &QPushButton::clicked, this, unlockWith(BT::NodeStatus::SKIPPED));
  connect(ui->buttonSuccess, &QPushButton::clicked, this, unlockWith(BT::NodeStatus::SUCCESS));
  connect(ui->buttonFailure, &QPushButton::clicked, this, unlockWith(BT::NodeStatus::FAILURE));

  ui->buttonRemoveAll->setEnabled(false);
  setLockedBreakpoint(std::nullopt);
  ui->buttonAutoZoom->setChecked(QSettings().value(kAutoZoomKey, true).toBool());
}

HooksWidget::~HooksWidget()
{
  QSettings().setValue(kAutoZoomKey, ui->buttonAutoZoom->isChecked());
  delete ui;
}

QStandardItem* HooksWidget::findItem(unsigned int uid) const
{
  for (int row = 0; row < _model->rowCount(); row++) {
    QStandardItem* item = _model->item(row, 0);
    if (item && item->data(Qt::UserRole).toUInt() == uid) {
      return item;
    }
  }
  return nullptr;
}

void HooksWidget::setLockedBreakpoint(std::optional<virelle::UID> uid)
{
  locked_breakpoint_ = uid;
  ui->breakpointButtonsFrame->setEnabled(uid.has_value());
}

void HooksWidget::addHook(const Hook& hook, const QString& treeName, const QString& nodeName)
{
  QStandardItem* item = findItem(hook.node_uid);
  // One row per uid: a second hook for the same node rewrites the row.
  if (!item) {
    item = new QStandardItem;
    _model->appendRow(item);
  }
  const QString text = treeName + "/" + nodeName;
  item->setData(text, Qt::EditRole);
  item->setData(int(hook.node_uid), Qt::UserRole);
  // The first arg() fills %0, the lowest number. The other three texts go in together, so a "%1"
  // inside a tree or node name is not taken for a place to fill.
  item->setToolTip(PlainTextToolTip(QString("%4\nuid: %0\nMode:%1\nRepeat:%2")
                                        .arg(hook.node_uid)
                                        .arg(ModeText(hook), hook.remove_when_done ? "Once" : "Always", text)));
  ui->buttonRemoveAll->setEnabled(true);
}

void HooksWidget::removeHook(unsigned int uid)
{
  if (QStandardItem* item = findItem(uid)) {
    // The model deletes the item with its row; the pointer is dangling afterwards.
    _model->removeRow(item->row());
  }
}

void HooksWidget::clear()
{
  _model->removeRows(0, _model->rowCount());
}

void HooksWidget::onBreakpointReached(unsigned int uid)
{
  if (QStandardItem* item = findItem(uid)) {
    item->setData(QColor(Qt::red), Qt::DecorationRole);
  }
  // The buttons are enabled for the uid even when no row matches it.
  setLockedBreakpoint(uid);
  if (ui->buttonAutoZoom->isChecked()) {
    emit focusOnNodeRequested(uid);
  }
}

void HooksWidget::onBreakpointUnlocked()
{
  for (int row = 0; row < _model->rowCount(); row++) {
    if (QStandardItem* item = _model->item(row, 0)) {
      // An invalid QVariant takes the red mark away again.
      item->setData(QVariant(), Qt::DecorationRole);
    }
  }
  setLockedBreakpoint(std::nullopt);
}

void HooksWidget::on_tableView_doubleClicked(const QModelIndex& index)
{
  emit focusOnNodeRequested(_model->index(index.row(), 0).data(Qt::UserRole).toUInt());
}

void HooksWidget::on_buttonRemoveSelection_clicked()
{
  const auto rows = ui->tableView->selectionModel()->selectedRows();
  if (!rows.isEmpty()) {
    // With several rows selected, the request names just the first of the list.
    emit removeHookRequested(rows.first().data(Qt::UserRole).toUInt());
  }
}

void HooksWidget::on_buttonRemoveAll_clicked()
{
  emit removeAllHooksRequested();
}

void HooksWidget::on_buttonLoadHooks_clicked()
{
  const QString path = LoadFileDialog(this, "Load Hooks", kFileFilter, kFolderKey);
  if (!path.isEmpty()) {
    emit loadHooksRequest(path);
  }
}

void HooksWidget::on_buttonSaveHooks_clicked()
{
  const QString path = SaveFileDialog(this, "Save Hooks", kFileFilter, kFolderKey, "bthooks");
  if (!path.isEmpty()) {
    emit saveHooksRequest(path);
  }
}
