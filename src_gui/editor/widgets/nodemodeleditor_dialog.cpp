/*
 * Builds a node model from a form with a name, a category and a table of ports, and hands it out
 * by value through getModel(). The library is only searched, to prefill the form, to find a free
 * name for a clone and to detect name clashes; storing the result is up to the caller. Both
 * constructors end in init(), which sets the category, runs the first validation and sizes the
 * window. Port rows mix table items with combo boxes set as cell widgets, so code that reads,
 * moves or freezes a row handles both kinds. checkValidation() gates OK after each change it is
 * told of.
 */
#include "editor/widgets/nodemodeleditor_dialog.h"

#include <algorithm>
#include <iterator>

#include <QComboBox>
#include <QDebug>
#include <QHeaderView>
#include <QPushButton>
#include <QSettings>
#include <QStandardItemModel>
#include <QStyle>

#include "editor/widgets/port_name_column.h"
#include "ui_nodemodeleditor_dialog.h"
#include "utils/utils.h"

namespace {

constexpr const char* kGeometryKey = "NodeModelEditorDialog::geometry";
constexpr const char* kSubTree = "SubTree";

// Left unscoped so the values pass directly as column indexes; they must follow the column order
// of the table in the form.
enum Column
{
  NAME = 0,
  TYPE = 1,
  DIRECTION = 2,
  DEFAULT_VALUE = 3,
  DESCRIPTION = 4,
};

// By the item index of the type box.
struct Category
{
  BT::NodeType type;
  virelle::Range children;
};
// Must follow the item order of the type box in the form: item 2 gives CONTROL with one child or
// more, item 3 DECORATOR with exactly one. Reordering one side alone would yield models of the
// wrong category.
constexpr Category kCategories[] = {
    {BT::NodeType::ACTION, {0, 0}},
    {BT::NodeType::CONDITION, {0, 0}},
    {BT::NodeType::CONTROL, {1, virelle::Range::MAX}},
    {BT::NodeType::DECORATOR, {1, 1}},
};

// By BT::PortDirection: REMAP is no choice here.
const QStringList kDirections = {"Input", "Output", "In/Out"};

// Null for a cell without a combo box, which is how callers tell the two kinds of cell apart.
QComboBox* Combo(const QTableWidget* table, int row, int column)
{
  return qobject_cast<QComboBox*>(table->cellWidget(row, column));
}

// A missing library behaves like an empty one: nothing is prefilled and no name clashes.
virelle::NodeModel::Ptr FindModel(const virelle::NodeModelLibrary* library, const QString& name)
{
  if (!library) {
    return nullptr;
  }
  const auto found = library->find(name.toStdString());
  return found != library->end() ? found->second : nullptr;
}

QString CellText(const QTableWidget* table, int row, int column)
{
  const QTableWidgetItem* item = table->item(row, column);
  return item ? item->text() : QString();
}

}  // namespace

NodeModelEditorDialog::NodeModelEditorDialog(std::shared_ptr<virelle::NodeModelLibrary> modelLibrary,
                                             QString toEdit, bool clone, QWidget* parent)
  : QDialog(parent), ui(std::make_unique<Ui::NodeModelEditorDialog>()), _model_library(std::move(modelLibrary))
{
  ui->setupUi(this);

  QString category;
  // An unknown name leaves the form blank with an empty category, as for a new model.
  if (const virelle::NodeModel::Ptr found = FindModel(_model_library.get(), toEdit)) {
    const virelle::NodeModel& model = *found;
    ui->lineeditName->setText(toEdit);
    category = BT::toStr(model.type);
    for (const virelle::PortModel& port : model.ports) {
      addPort(port);
    }
    if (clone) {
      QString name = toEdit;
      // The first round always finds the original, so the candidates run "Spin", "Spin_copy",
      // "Spin_copy_1", "Spin_copy_2" until one is free. _editing_model stays empty for a clone, so
      // the original's name counts as taken.
      for (int counter = 0; FindModel(_model_library.get(), name); counter++) {
        name = toEdit + "_copy" + (counter != 0 ? QString("_%1").arg(counter) : QString());
      }
      ui->lineeditName->setText(name);
    } else {
      // Exempts the model's own name from the clash test in checkValidation().
      _editing_model = toEdit;
      QStringList allowed = {category};
      // Action and Condition may be exchanged because both take no children; another category
      // would change how many children the node accepts.
      if (model.type == BT::NodeType::ACTION) {
        allowed << "Condition";
      } else if (model.type == BT::NodeType::CONDITION) {
        allowed << "Action";
      }
      auto* items = qobject_cast<QStandardItemModel*>(ui->comboType->model());
      for (int index = 0; index < ui->comboType->count(); index++) {
        if (!allowed.contains(ui->comboType->itemText(index))) {
          items->item(index)->setEnabled(false);
        }
      }
    }
  }
  // Comes last because init() validates. The rows added above already raised checks through
  // cellChanged, at a time when _editing_model was not yet set; this one settles the message and
  // the OK button.
  init(category);
}

NodeModelEditorDialog::NodeModelEditorDialog(std::shared_ptr<virelle::NodeModelLibrary> modelLibrary,
                                             QString type, QWidget* parent)
  : QDialog(parent), ui(std::make_unique<Ui::NodeModelEditorDialog>()), _model_library(std::move(modelLibrary))
{
  ui->setupUi(this);
  init(type);
}

NodeModelEditorDialog::~NodeModelEditorDialog()
{
  // Saving here covers every way of closing the dialog; the widget base still exists at this
  // point, so its geometry can be read.
  QSettings().setValue(kGeometryKey, saveGeometry());
}

void NodeModelEditorDialog::init(QString type)
{
  // Belongs before the dialog is shown, since changing the window flags hides a visible window.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  connect(ui->buttonMoveDown, &QPushButton::clicked, this, [this] { moveSelectedRow(1); });
  connect(ui->buttonMoveUp, &QPushButton::clicked, this, [this] { moveSelectedRow(-1); });
  setWarning("");

  // SubTree is not among the box's categories. The box is left without a current item, and its
  // placeholder both shows the type and serves getModel() as the mark of a SubTree.
  if (type == kSubTree) {
    ui->comboType->setCurrentIndex(-1);
    ui->comboType->setPlaceholderText(kSubTree);
    ui->comboType->setEnabled(false);
    ui->lineeditName->setReadOnly(true);
  } else if (!type.isEmpty()) {
    if (const int index = ui->comboType->findText(type); index >= 0) {
      ui->comboType->setCurrentIndex(index);
    }
    ui->lineeditName->setFocus();
  }
  checkValidation();

  // The fitted width comes first so that a stored geometry, if there is one, overrides it.
  fitFirstWidth();
  if (const QVariant geometry = QSettings().value(kGeometryKey); geometry.isValid()) {
    restoreGeometry(geometry.toByteArray());
  }
}

void NodeModelEditorDialog::fitFirstWidth()
{
  // Applies the style before measuring; otherwise frame and header sizes could be those of an
  // unstyled widget.
  ensurePolished();
  const QTableWidget* table = ui->tablePorts;
  const QHeaderView* header = table->horizontalHeader();
  // The stretched last column does not shrink below its first width.
  const int last = header->count() - 1;
  int columns = std::max(header->sectionSize(last), header->sectionSizeHint(last));
  for (int column = 0; column < last; column++) {
    columns += header->sectionSize(column);
  }
  // Room for a vertical scroll bar is reserved even when none shows, so that one appearing later
  // does not squeeze the columns.
  const int scroll_bar = table->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table);
  const QMargins margins = layout()->contentsMargins();
  // With four columns of 100, a last one of 120, a frame of 1, a scroll bar of 14 and side margins
  // of 9, this is 520 + 2 + 14 + 18 = 554. A window already wider keeps its width.
  const int needed = columns + 2 * table->frameWidth() + scroll_bar + margins.left() + margins.right();
  resize(std::max(width(), needed), height());
}

// Meant for a finished dialog: it converts the port rows present at the time of the call.
// getModel() reads type and direction from the combo boxes, which are gone afterwards.
void NodeModelEditorDialog::setReadOnly()
{
  setWindowTitle("Node Model (not editable)");
  ui->comboType->setEnabled(false);
  ui->lineeditName->setReadOnly(true);
  ui->lineeditName->setFocusPolicy(Qt::NoFocus);
  ui->lineeditName->clearFocus();

  ui->tablePorts->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ui->tablePorts->setFocusPolicy(Qt::NoFocus);
  ui->tablePorts->clearFocus();

  ui->buttonsWidget->hide();
  // Replaces the whole button set, which removes OK; the renamed button keeps its Cancel role and
  // still rejects the dialog.
  ui->buttonBox->setStandardButtons(QDialogButtonBox::Cancel);
  ui->buttonBox->button(QDialogButtonBox::Cancel)->setText("Close");

  for (int row = 0; row < ui->tablePorts->rowCount(); row++) {
    for (int column : {TYPE, DIRECTION}) {
      if (QComboBox* box = Combo(ui->tablePorts, row, column)) {
        // The text has to be taken before the box is deleted below.
        const QString text = box->currentText();
        ui->tablePorts->removeCellWidget(row, column);
        // at once: the view deletes it only once the event loop that opened the dialog runs again
        delete box;
        // Raises cellChanged and thereby checkValidation() with OK already removed, which is why
        // that method tests the button for null.
        ui->tablePorts->setItem(row, column, new QTableWidgetItem(text));
      }
    }
  }
}

void NodeModelEditorDialog::setWarning(QString text)
{
  ui->labelExclamation->setToolTip(text);
  ui->labelExclamation->setVisible(!text.isEmpty());
}

virelle::NodeModel NodeModelEditorDialog::getModel()
{
  virelle::NodeModel model;
  model.name = ui->lineeditName->text().toStdString();
  model.setOption(virelle::NodeModel::Editable, true);

  const int index = ui->comboType->currentIndex();
  if (index >= 0 && index < static_cast<int>(std::size(kCategories))) {
    model.type = kCategories[index].type;
    model.num_children = kCategories[index].children;
  } else if (index < 0 && ui->comboType->placeholderText() == kSubTree) {
    model.type = BT::NodeType::SUBTREE;
    model.num_children = {0, 0};
  }

  const QTableWidget* table = ui->tablePorts;
  for (int row = 0; row < table->rowCount(); row++) {
    virelle::PortModel port;
    port.name = CellText(table, row, NAME).toStdString();
    if (const QComboBox* box = Combo(table, row, TYPE)) {
      // Typing into the editable box leaves its current item as it was, so the two are compared:
      // with item "int" current and "MyType " typed, they differ and the trimmed "MyType" is used.
      const bool listed = box->currentText() == box->itemText(box->currentIndex());
      port.type_id =
          (listed ? box->currentData(Qt::UserRole).toString() : box->currentText().trimmed()).toStdString();
    }
    if (const QComboBox* box = Combo(table, row, DIRECTION)) {
      // A direction that is no item (a remapping) leaves the box without one.
      port.direction = static_cast<BT::PortDirection>(std::max(0, box->currentIndex()));
    }
    port.default_value = CellText(table, row, DEFAULT_VALUE).toStdString();
    port.description = CellText(table, row, DESCRIPTION).toStdString();
    model.ports.push_back(port);
  }
  return model;
}

// Shows one problem at a time, in the order name rules, name clash, port names; the ports are
// looked at only once the name is good. While editing "Spin", "Spin" itself passes but any other
// name in the library is refused.
void NodeModelEditorDialog::checkValidation()
{
  const QString name = ui->lineeditName->text();
  QString message;
  bool valid = true;
  if (auto checked = virelle::CheckModelName(name.toStdString()); !checked) {
    message = QString::fromStdString(checked.error());
    valid = false;
  } else if (name != _editing_model && FindModel(_model_library.get(), name)) {
    message = "The model name already exists.";
    valid = false;
  }
  if (valid) {
    message = PortNameColumnError(*ui->tablePorts);
    valid = message.isEmpty();
  }
  ui->labelWarning->setText(message);
  // The view mode has no OK button.
  if (QPushButton* ok = ui->buttonBox->button(QDialogButtonBox::Ok)) {
    ok->setEnabled(valid);
  }
}

void NodeModelEditorDialog::addPort(const virelle::PortModel& model)
{
  QTableWidget* table = ui->tablePorts;
  const int row = table->rowCount();
  table->insertRow(row);
  table->setItem(row, NAME, new QTableWidgetItem(QString::fromStdString(model.name)));

  auto* types = new QComboBox(table);
  types->setEditable(true);
  for (const QString& type : KnownPortTypes()) {
    types->addItem(type, type);
  }
  const QString type_id = QString::fromStdString(model.type_id);
  // The match is exact and respects case. An unlisted type goes into the edit text alone, and
  // getModel() recognises it by its difference from the current item.
  if (const int index = types->findText(type_id, Qt::MatchExactly | Qt::MatchCaseSensitive); index >= 0) {
    types->setCurrentIndex(index);
  } else {
    types->setEditText(type_id);
  }
  table->setCellWidget(row, TYPE, types);

  auto* direction = new QComboBox(table);
  direction->addItems(kDirections);
  direction->setCurrentIndex(static_cast<int>(model.direction));
  table->setCellWidget(row, DIRECTION, direction);

  table->setItem(row, DEFAULT_VALUE, new QTableWidgetItem(QString::fromStdString(model.default_value)));
  table->setItem(row, DESCRIPTION, new QTableWidgetItem(QString::fromStdString(model.description)));
}

void NodeModelEditorDialog::moveSelectedRow(int distance)
{
  QTableWidget* table = ui->tablePorts;
  // Counts only fully selected rows; with none or several the move is ignored.
  const QModelIndexList selected = table->selectionModel()->selectedRows();
  if (selected.size() != 1) {
    return;
  }
  const int source = selected.first().row();
  const int target = source + distance;
  // Stops at the edges: row 0 moved by -1 would land on -1.
  if (target < 0 || target >= table->rowCount()) {
    return;
  }

  // The swap empties cells for a moment; with signals on, cellChanged would validate half-moved
  // rows.
  table->blockSignals(true);
  for (int column = 0; column < table->columnCount(); column++) {
    QComboBox* source_box = Combo(table, source, column);
    QComboBox* target_box = Combo(table, target, column);
    if (table->item(source, column) && table->item(target, column)) {
      // Both items are taken out before being set again, because setItem() deletes an item it
      // replaces.
      QTableWidgetItem* source_item = table->takeItem(source, column);
      table->setItem(source, column, table->takeItem(target, column));
      table->setItem(target, column, source_item);
    } else if (source_box && target_box) {
      // The boxes stay in their cells and exchange only their texts. In the editable type box this
      // sets the edit text, so unlisted types survive; the direction box selects the item with
      // that text.
      const QString source_text = source_box->currentText();
      source_box->setCurrentText(target_box->currentText());
      target_box->setCurrentText(source_text);
    } else {
      qWarning() << "col" << column << "has inconsistent values";
    }
  }
  table->blockSignals(false);
  // The selection follows the moved row, so repeated clicks carry it on. Done after unblocking, so
  // that the selection signal gets through and the move buttons are updated.
  table->selectRow(target);
}

void NodeModelEditorDialog::on_buttonAdd_clicked()
{
  virelle::PortModel port;
  port.name = "key_name";
  addPort(port);
  checkValidation();
}

void NodeModelEditorDialog::on_buttonRemove_clicked()
{
  const QList<QTableWidgetItem*> selected = ui->tablePorts->selectedItems();
  if (!selected.isEmpty()) {
    ui->tablePorts->removeRow(selected.first()->row());
  }
  // Removing a row raises no cellChanged, so a message about the removed port would otherwise
  // remain.
  checkValidation();
}

// textEdited fires for typing only, not for setText(); the names filled in by the constructor are
// covered by the check in init().
void NodeModelEditorDialog::on_lineeditName_textEdited(const QString&)
{
  checkValidation();
}

void NodeModelEditorDialog::on_tablePorts_cellChanged(int, int)
{
  checkValidation();
}

void NodeModelEditorDialog::on_tablePorts_itemSelectionChanged()
{
  const QModelIndexList selected = ui->tablePorts->selectionModel()->selectedRows();
  const bool any = !selected.isEmpty();
  const int row = any ? selected.first().row() : -1;
  ui->buttonRemove->setEnabled(any);
  // The first row cannot move up nor the last one down: of three rows, row 0 offers only Down and
  // row 2 only Up.
  ui->buttonMoveUp->setEnabled(any && row != 0);
  ui->buttonMoveDown->setEnabled(any && row != ui->tablePorts->rowCount() - 1);
}
