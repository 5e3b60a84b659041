/*
 * Turns the XML of a single node element into a node model, with the user settling what the XML
 * cannot tell. The constructor builds the form, parses the text and fills the widgets with the
 * node's name, the types that fit its number of children, and one table row per port. After that
 * the widgets are the only store: getNodeModel reads the name, type and ports back from them, so
 * it reflects whatever the user has changed by then. Text that does not parse leaves a message in
 * _error and the form at its initial values.
 */
#include "widgets/modelwizard_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <tinyxml2.h>

#include "widgets/form_widgets.h"

// Plain pointers to the widgets that are read or changed after construction. The dialog owns them
// through Qt's parent chain, so this struct deletes nothing, and the pointers stay null until
// setup has run.
struct ModelWizard::Form
{
  QLabel* labelNodeType = nullptr;
  QRadioButton* radioControl = nullptr;
  QRadioButton* radioDecorator = nullptr;
  QRadioButton* radioAction = nullptr;
  QRadioButton* radioCondition = nullptr;
  QTableWidget* tablePorts = nullptr;
  QDialogButtonBox* buttonBox = nullptr;

  void setup(QDialog* dialog);
};

namespace {

// The format is set explicitly, so the text is always read as markup: a literal angle bracket has
// to be written as an entity, as in "&lt;TreeNodesModel&gt;".
QLabel* RichLabel(const char* name, const QString& text, QWidget* parent)
{
  auto* label = Named(new QLabel(text, parent), name);
  label->setTextFormat(Qt::RichText);
  return label;
}

// The direction combo box items, in the order of BT::PortDirection.
const QStringList kDirections = {"Input", "Output", "In/Out"};

}  // namespace

void ModelWizard::Form::setup(QDialog* dialog)
{
  dialog->resize(793, 496);
  dialog->setWindowTitle("Model Importer");
  auto* layout = new QVBoxLayout(dialog);

  layout->addWidget(RichLabel(
      "label", "We can't find the following Node type in the <b>&lt;TreeNodesModel&gt;.</b>", dialog));

  auto* typeRow = new QHBoxLayout();
  typeRow->setContentsMargins(0, 5, 0, 0);
  typeRow->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  labelNodeType = Named(new QLabel("...", dialog), "labelNodeType");
  labelNodeType->setTextFormat(Qt::PlainText);  // the ID as the file has it
  QFont font = labelNodeType->font();
  font.setPointSize(12);
  font.setWeight(QFont::Bold);
  labelNodeType->setFont(font);
  labelNodeType->setStyleSheet("background-color: rgb(110, 255, 110);");
  labelNodeType->setFrameShape(QFrame::NoFrame);
  labelNodeType->setAlignment(Qt::AlignCenter);
  labelNodeType->setMargin(10);
  typeRow->addWidget(labelNodeType);
  typeRow->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  layout->addLayout(typeRow);

  auto* advice = RichLabel("label_2",
                           "We will create the model manually, but you are encouraged to generate the XML using "
                           "the function <b>BT::writeTreeNodesModelXML,</b> instead.",
                           dialog);
  advice->setWordWrap(true);
  layout->addWidget(advice);

  auto* line = Named(new QFrame(dialog), "line");
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  layout->addWidget(line);

  auto* columns = Named(new QWidget(dialog), "widget");
  columns->setMinimumSize(60, 40);
  auto* columnsLayout = new QHBoxLayout(columns);
  columnsLayout->setSpacing(14);
  columnsLayout->setContentsMargins(0, 0, 0, 0);

  auto* left = new QVBoxLayout();
  left->setContentsMargins(0, 0, 0, 0);
  left->addWidget(RichLabel("label_3", "<b>Type</b> (change as needed)", columns));
  radioControl = Named(new QRadioButton("Control", columns), "radioControl");
  radioDecorator = Named(new QRadioButton("Decorator", columns), "radioDecorator");
  radioAction = Named(new QRadioButton("Action", columns), "radioAction");
  radioCondition = Named(new QRadioButton("Condition", columns), "radioCondition");
  // The four buttons share the parent "columns", which makes them mutually exclusive: checking one
  // unchecks the others. Giving one a different parent would break that, and getNodeModel relies
  // on a single choice.
  for (QRadioButton* radio : {radioControl, radioDecorator, radioAction, radioCondition}) {
    left->addWidget(radio);
  }
  radioControl->setChecked(true);
  left->addSpacerItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
  columnsLayout->addLayout(left);

  auto* right = new QVBoxLayout();
  right->setContentsMargins(4, 0, 0, 0);
  right->addWidget(RichLabel("label_4", "<b>Detected Ports</b> (change directions)", columns));
  tablePorts = Named(new QTableWidget(0, 2, columns), "tablePorts");
  tablePorts->setHorizontalHeaderLabels({"Direction", "Name"});
  // Stops the port names from being edited in place. The direction combo boxes are cell widgets,
  // so they still respond.
  tablePorts->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tablePorts->horizontalHeader()->setDefaultSectionSize(150);
  tablePorts->horizontalHeader()->setStretchLastSection(true);
  tablePorts->verticalHeader()->setVisible(false);
  right->addWidget(tablePorts);
  columnsLayout->addLayout(right);
  layout->addWidget(columns);

  buttonBox = Named(new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Horizontal, dialog), "buttonBox");
  QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  layout->addWidget(buttonBox);
}

// setup comes first because everything after it writes into the form's widgets. The parsed element
// belongs to the local document, so names are copied into QStrings and no XML pointer is kept.
ModelWizard::ModelWizard(QString xml_text, QWidget* parent) : QDialog(parent), ui(std::make_unique<Form>())
{
  ui->setup(this);

  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  const QByteArray text = xml_text.toUtf8();
  const tinyxml2::XMLElement* element =
      doc.Parse(text.constData()) == tinyxml2::XML_SUCCESS ? doc.FirstChildElement() : nullptr;
  // Reached for malformed or empty text and for a document without an element. The name stays
  // "...", the port table stays empty and Control stays checked.
  if (!element) {
    _error = QString("The model importer needs the XML of one node element:\n%1").arg(xml_text.trimmed());
    return;
  }

  // The name the reader looks the model up by: ID when there is one (a
  // category or SubTree element), otherwise the tag.
  const char* id = element->Attribute("ID");
  ui->labelNodeType->setText(QString::fromUtf8(id ? id : element->Name()));

  // Counts direct child elements only; text, comments and deeper descendants do not matter.
  int children = 0;
  for (auto* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
    children++;
  }
  // Offers only the types that the child count allows, and preselects one: no children gives
  // Action or Condition with Action checked, one child gives Control or Decorator with Decorator
  // checked, and two or more leave Control alone.
  ui->radioControl->setVisible(children > 0);
  ui->radioDecorator->setVisible(children == 1);
  ui->radioAction->setVisible(children == 0);
  ui->radioCondition->setVisible(children == 0);
  (children == 0 ? ui->radioAction : children == 1 ? ui->radioDecorator : ui->radioControl)->setChecked(true);

  // Every remaining attribute is taken as a port, in document order. With ID="Move" name="go"
  // _note="x" goal="3", only "goal" gets a row; its value is not used.
  for (auto* attribute = element->FirstAttribute(); attribute; attribute = attribute->Next()) {
    const QString name = QString::fromUtf8(attribute->Name());
    if (name.startsWith('_') || name == "name" || name == "ID") {
      continue;
    }
    const int row = ui->tablePorts->rowCount();
    ui->tablePorts->insertRow(row);
    // Starts at index 0, "Input", because the XML does not show a port's direction.
    auto* direction = new QComboBox(ui->tablePorts);
    direction->addItems(kDirections);
    ui->tablePorts->setCellWidget(row, 0, direction);
    ui->tablePorts->setItem(row, 1, new QTableWidgetItem(name));
  }
}

// Defined here, where Form is a complete type, as deleting it through the smart pointer requires.
ModelWizard::~ModelWizard() = default;

// Builds a new model on each call and leaves the form unchanged.
virelle::NodeModel::Ptr ModelWizard::getNodeModel() const
{
  using virelle::NodeModel;
  using virelle::Range;
  auto model = std::make_shared<NodeModel>();
  model->name = ui->labelNodeType->text().toStdString();
  if (ui->radioAction->isChecked()) {
    model->type = BT::NodeType::ACTION;
    // The pair holds the minimum and maximum number of children: none here, exactly one for a
    // decorator, and at least one for a control node.
    model->num_children = {0, 0};
  }
  else if (ui->radioCondition->isChecked()) {
    model->type = BT::NodeType::CONDITION;
    model->num_children = {0, 0};
  }
  else if (ui->radioControl->isChecked()) {
    model->type = BT::NodeType::CONTROL;
    model->num_children = {1, Range::MAX};
  }
  else if (ui->radioDecorator->isChecked()) {
    model->type = BT::NodeType::DECORATOR;
    model->num_children = {1, 1};
  }
  for (int row = 0; row < ui->tablePorts->rowCount(); row++) {
    // The cast holds because the constructor puts a combo box in column 0 and an item in column 1
    // of each row it inserts. Code that adds rows must fill both.
    const auto* direction = static_cast<QComboBox*>(ui->tablePorts->cellWidget(row, 0));
    virelle::PortModel port;
    port.name = ui->tablePorts->item(row, 1)->text().toStdString();
    // The index becomes the enum value directly, so "Output" at index 1 yields the second
    // direction. Reordering kDirections would silently change the stored directions.
    port.direction = static_cast<BT::PortDirection>(direction->currentIndex());
    model->ports.push_back(port);
  }
  model->setOption(NodeModel::Editable, true);
  return model;
}
