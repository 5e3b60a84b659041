/*
 * Copies one node instance into a tabbed form and, on acceptance, writes the form back into that
 * same instance. The constructor fills the tabs; from then on edits live in the widgets, and
 * done() alone carries them over. For a SubTree the remap table is the working copy: each row
 * keeps its whole port record, and done() rebuilds from the rows both the port list of the model
 * the instance points to and the instance's own values. Table changes lead to checkValidation(),
 * which decides whether Ok can be pressed, so done() does not check again.
 */
#include "editor/widgets/graphic_node_config.h"

#include <algorithm>

#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>

#include "editor/widgets/port_name_column.h"
#include "utils/utils.h"
#include "ui_graphic_node_config.h"

namespace {

constexpr const char* kGeometryKey = "GraphicNodeConfig::geometry";

// The value item of a remap row keeps the row's whole port record.
constexpr int kPortRole = Qt::UserRole + 3;

// Finds the index from the page itself, so callers do not depend on the order of the tabs in the
// form.
void ShowTab(QTabWidget* tabs, QWidget* tab, bool show)
{
  const int index = tabs->indexOf(tab);
  tabs->setTabVisible(index, show);
  tabs->setTabEnabled(index, show);
}

// An empty text removes the key instead of storing an empty string. The constructor reads a
// missing key as empty text, so an untouched empty field leaves no attribute behind.
void SetOrRemove(std::map<virelle::NodeAttribute, std::string>& attributes, virelle::NodeAttribute key,
                 const QString& text)
{
  if (text.isEmpty()) {
    attributes.erase(key);
  } else {
    attributes[key] = text.toStdString();
  }
}

}  // namespace

GraphicNodeConfig::GraphicNodeConfig(virelle::NodeInstance::Ptr instance, bool v3Mode, QWidget* parent)
  : QDialog(parent), ui(std::make_unique<Ui::GraphicNodeConfig>()), _instance(std::move(instance)),
    _v3Mode(v3Mode)
{
  // Besides creating the widgets, this connects the on_<object>_<signal> slots by name; renaming a
  // slot or its widget alone silently cuts the link. From here on, filling the table raises
  // cellChanged.
  ui->setupUi(this);
  // With nothing stored yet the byte array is empty; restoreGeometry() then refuses it and the
  // form keeps its designed size.
  restoreGeometry(QSettings().value(kGeometryKey).toByteArray());

  // The hidden tabs are still filled below, so done() writes existing conditions back unchanged
  // instead of erasing them.
  if (_v3Mode) {
    ShowTab(ui->tabWidget, ui->tabPre, false);
    ShowTab(ui->tabWidget, ui->tabPost, false);
  }
  ShowTab(ui->tabWidget, ui->tabRemap, false);

  const virelle::NodeModel& model = *_instance->model;
  const QString model_name = QString::fromStdString(model.name);
  ui->labelNodeType->setText(BT::toStr(model.type));
  // The model's name comes from a file or the monitored process.
  ui->labelModelName->setTextFormat(Qt::PlainText);
  ui->labelModelName->setText(model_name);
  ui->lineEditInstanceName->setText(QString::fromStdString(_instance->instance_name));
  ui->lineEditInstanceName->setPlaceholderText(model_name);

  // Gives empty text for an attribute the instance lacks, the counterpart of SetOrRemove().
  const auto attribute_text = [this](virelle::NodeAttribute attribute) {
    const auto found = _instance->attributes.find(attribute);
    return found != _instance->attributes.end() ? QString::fromStdString(found->second) : QString();
  };
  for (virelle::NodeAttribute attribute : virelle::PreConditions) {
    _conditions_widgets[attribute] =
        appendToLayout(ui->gridLayoutPre, virelle::toStr(attribute), attribute_text(attribute));
  }
  for (virelle::NodeAttribute attribute : virelle::PostConditions) {
    _conditions_widgets[attribute] =
        appendToLayout(ui->gridLayoutPost, virelle::toStr(attribute), attribute_text(attribute));
  }

  if (model.type == BT::NodeType::SUBTREE) {
    ShowTab(ui->tabWidget, ui->tabRemap, true);
    ui->tabWidget->setCurrentWidget(ui->tabRemap);
    // Covers a SubTree without ports; with ports, each added row triggers a further check through
    // cellChanged.
    checkValidation();
    // Both lists should be parallel, but do not trust a node read from a file.
    const size_t count = std::min(model.ports.size(), _instance->port_values.size());
    for (size_t i = 0; i < count; i++) {
      addRemapPort(model.ports[i], _instance->port_values[i]);
    }
  }

  ui->textDescription->setPlainText(attribute_text(virelle::NodeAttribute::comment));

  // Queued, so a request that openTab() emits before the dialog is shown waits for the event loop,
  // when the edit can take the focus.
  connect(
      this, &GraphicNodeConfig::textWidgetFocusRequested, this,
      [](QPlainTextEdit* edit) {
        if (edit) {
          edit->setFocus(Qt::OtherFocusReason);
          edit->moveCursor(QTextCursor::End);  // scrolls to the cursor as well
        }
      },
      Qt::QueuedConnection);
}

GraphicNodeConfig::~GraphicNodeConfig() = default;

GraphicNodeConfig::ConditionWidgets GraphicNodeConfig::appendToLayout(QGridLayout* layout, QString name,
                                                                      QString code)
{
  ConditionWidgets widgets;
  widgets.name = new QLabel(name, this);
  widgets.text_code = new QPlainTextEdit(code, this);
  widgets.text_code->setMinimumHeight(50);
  widgets.text_code->setStyleSheet("QPlainTextEdit{ border: 1px solid black; }");
  // Each call adds two widgets, so half the item count is the next free row: 4 items already
  // present give row 2. A third widget per row would break this.
  const int row = layout->count() / 2;
  layout->addWidget(widgets.name, row, 0, Qt::AlignTop);
  layout->addWidget(widgets.text_code, row, 1, Qt::AlignTop);
  return widgets;
}

void GraphicNodeConfig::openTab(BtGraphics::ClickedArea clicked, int index)
{
  using BtGraphics::ClickedArea;
  if (clicked == ClickedArea::kPreConditions || clicked == ClickedArea::kPostConditions) {
    // The condition tabs are hidden in this mode, so the current tab stays as it is.
    if (_v3Mode) {
      return;
    }
    const bool pre = clicked == ClickedArea::kPreConditions;
    const auto& attributes = pre ? virelle::PreConditions : virelle::PostConditions;
    // An index outside the list falls back to the first condition: -1 and, with four conditions, 4
    // both give row 0.
    const size_t row = index >= 0 && static_cast<size_t>(index) < attributes.size() ? index : 0;
    ui->tabWidget->setCurrentWidget(pre ? ui->tabPre : ui->tabPost);
    // at() finds an entry because the constructor made widgets for both condition lists, even in
    // v3 mode.
    emit textWidgetFocusRequested(_conditions_widgets.at(attributes[row]).text_code);
  } else if (clicked == ClickedArea::kPortRemaps) {
    ui->tabWidget->setCurrentWidget(ui->tabRemap);
  } else if (clicked == ClickedArea::kDescription) {
    ui->tabWidget->setCurrentWidget(ui->tabDescription);
    emit textWidgetFocusRequested(ui->textDescription);
  }
}

void GraphicNodeConfig::addRemapPort(const virelle::PortModel& parentPort, const std::string& subtree)
{
  auto* name = new QTableWidgetItem(QString::fromStdString(parentPort.name));
  name->setToolTip(QString("Direction: %0").arg(BT::toStr(parentPort.direction)));
  // Only a REMAP port may be renamed here; the names of the others are greyed and locked. The same
  // test decides whether the row can be removed.
  if (parentPort.direction != BT::PortDirection::REMAP) {
    name->setFlags(name->flags() & ~Qt::ItemIsEditable);
    name->setForeground(Qt::gray);
  }

  auto* value = new QTableWidgetItem(QString::fromStdString(subtree));
  if (!parentPort.default_value.empty()) {
    value->setToolTip(PlainTextToolTip(QString("Default: %0").arg(QString::fromStdString(parentPort.default_value))));
  }
  // The table shows just name and value; the record kept here lets done() restore direction,
  // default and the other port fields.
  value->setData(kPortRole, QVariant::fromValue(parentPort));

  const int row = ui->tablePorts->rowCount();
  ui->tablePorts->insertRow(row);
  // Each setItem() raises cellChanged and so a validation run at once. The name goes in first, so
  // that run already finds it, while the value cell is still empty.
  ui->tablePorts->setItem(row, 0, name);
  ui->tablePorts->setItem(row, 1, value);
}

void GraphicNodeConfig::checkValidation()
{
  const QString message = PortNameColumnError(*ui->tablePorts);
  ui->labelWarning->setText(message);
  ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(message.isEmpty());
}

void GraphicNodeConfig::done(int res)
{
  // Stored before the result is looked at, so a cancelled dialog keeps its size and place too.
  QSettings().setValue(kGeometryKey, saveGeometry());
  if (res != QDialog::Accepted) {
    QDialog::done(res);
    return;
  }

  const QString name = ui->lineEditInstanceName->text();
  // An empty field means the model's name, which the field shows as its placeholder.
  _instance->instance_name = name.isEmpty() ? _instance->model->name : name.toStdString();

  for (const auto& [attribute, widgets] : _conditions_widgets) {
    SetOrRemove(_instance->attributes, attribute, widgets.text_code->toPlainText());
  }

  if (_instance->model->type == BT::NodeType::SUBTREE) {
    auto& ports = _instance->model->ports;
    auto& values = _instance->port_values;
    // Both lists are rebuilt in row order, which keeps them parallel: row 0 with "target" and
    // "{goal}" gives ports[0].name "target" and port_values[0] "{goal}". The ports belong to the
    // model, so whoever shares that model object sees the change.
    ports.clear();
    values.clear();
    for (int row = 0; row < ui->tablePorts->rowCount(); row++) {
      const QTableWidgetItem* value = ui->tablePorts->item(row, 1);
      auto port = value->data(kPortRole).value<virelle::PortModel>();
      port.name = ui->tablePorts->item(row, 0)->text().toStdString();
      ports.push_back(port);
      values.push_back(value->text().toStdString());
    }
  }

  SetOrRemove(_instance->attributes, virelle::NodeAttribute::comment, ui->textDescription->toPlainText());
  QDialog::done(QDialog::Accepted);
}

void GraphicNodeConfig::on_buttonAdd_clicked()
{
  addRemapPort(virelle::PortModel::createSubtreeRemap("port_name"), "{tree_port_name}");
  checkValidation();
}

void GraphicNodeConfig::on_buttonRemove_clicked()
{
  const QList<QTableWidgetItem*> selected = ui->tablePorts->selectedItems();
  if (!selected.isEmpty()) {
    ui->tablePorts->removeRow(selected.first()->row());
  }
  // Removing a row raises no cellChanged, so the check is run by hand; without it Ok would stay
  // disabled after the faulty row is gone.
  checkValidation();
}

void GraphicNodeConfig::on_tablePorts_cellChanged(int, int)
{
  checkValidation();
}

void GraphicNodeConfig::on_tablePorts_itemSelectionChanged()
{
  const QList<QTableWidgetItem*> selected = ui->tablePorts->selectedItems();
  bool removable = false;
  if (!selected.isEmpty()) {
    // The record sits in column 1 whichever cell was selected. That cell can still be empty while
    // a row is being added, hence the null test.
    const QTableWidgetItem* value = ui->tablePorts->item(selected.first()->row(), 1);
    removable = value && value->data(kPortRole).value<virelle::PortModel>().direction == BT::PortDirection::REMAP;
  }
  ui->buttonRemove->setEnabled(removable);
}
