/*
 * Shows two node models as XML side by side and lets the user pick the one to use. Form::setup()
 * builds the widgets; the constructor then connects the slot by name, fills the panes and restores
 * the window geometry, which the destructor saves. The pick is held in _keep_current, which
 * follows the rbCurrent button, while setWarning() and setRadioEnabled() decide which of the
 * optional parts are visible.
 */
#include "widgets/nodemodelcompare_dialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <virelle/xml_writer.h>

#include "widgets/code_editor.h"
#include "widgets/form_widgets.h"
#include "widgets/xml_highlighter.h"

namespace {

// Read by the constructor and written by the destructor; changing it drops the geometry users have
// saved.
const char* kGeometryKey = "NodeModelCompareDialog::geometry";

QLabel* BoldLabel(const char* name, const QString& text, QWidget* parent)
{
  auto* label = Named(new QLabel(text, parent), name);
  QFont font = label->font();
  font.setWeight(QFont::Bold);
  label->setFont(font);
  label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  return label;
}

// When printing fails, the error text takes the place of the XML, so the pane tells the reason
// instead of staying empty.
QString ModelXml(const virelle::NodeModel& model)
{
  const auto xml = virelle::PrintXML(model, true);
  return QString::fromStdString(xml ? *xml : xml.error());
}

}  // namespace

// Plain pointers to the dialog's widgets. Qt's parent links own the widgets, so destroying a Form
// deletes none of them.
struct NodeModelCompareDialog::Form
{
  QFrame* frameWarning = nullptr;
  QTextBrowser* textWarning = nullptr;
  QLabel* labelRadio = nullptr;
  QLabel* labelOK = nullptr;
  QRadioButton* rbCurrent = nullptr;
  QRadioButton* rbLoad = nullptr;
  CodeEditor* textExisting = nullptr;
  CodeEditor* textOverwriting = nullptr;
  QDialogButtonBox* buttonBox = nullptr;

  void setup(QDialog* dialog);
};

// Builds the parts from top to bottom, in the order they are added to the layout. Both radio texts
// and the OK text are created here; setRadioEnabled() later picks which one shows.
void NodeModelCompareDialog::Form::setup(QDialog* dialog)
{
  dialog->resize(967, 534);
  dialog->setWindowTitle("Overwriting Exisiting Model");
  auto* layout = new QVBoxLayout(dialog);

  frameWarning = Named(new QFrame(dialog), "frameWarning");
  frameWarning->setFrameShape(QFrame::Box);
  frameWarning->setFrameShadow(QFrame::Plain);
  auto* warningLayout = new QVBoxLayout(frameWarning);
  warningLayout->setSpacing(7);
  warningLayout->setContentsMargins(8, 8, 8, 8);
  auto* warningRow = new QHBoxLayout();
  warningRow->setSpacing(8);
  warningRow->setContentsMargins(0, 0, 0, 0);
  auto* icon = Named(new QLabel(frameWarning), "label_2");
  icon->setFixedSize(22, 22);
  icon->setPixmap(QPixmap(":/resources/exclamation-triangle.png"));
  icon->setScaledContents(true);
  warningRow->addWidget(icon);
  auto* labelWarning = Named(
      new QLabel("The model is used in the following trees. Overwriting will modify the nodes!", frameWarning),
      "labelWarning");
  labelWarning->setWordWrap(true);
  warningRow->addWidget(labelWarning);
  warningLayout->addLayout(warningRow);
  textWarning = Named(new QTextBrowser(frameWarning), "textWarning");
  textWarning->setReadOnly(true);
  textWarning->setFrameShape(QFrame::NoFrame);
  textWarning->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  // Together with the Maximum policy this makes the box as tall as its text needs and no taller,
  // leaving the remaining height to the XML panes.
  textWarning->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  warningLayout->addWidget(textWarning);
  layout->addWidget(frameWarning);

  labelRadio = Named(
      new QLabel("You are about to overwrite an existing model. Choose which model should be used.", dialog),
      "labelRadio");
  labelRadio->setTextFormat(Qt::RichText);
  labelRadio->setWordWrap(true);
  layout->addWidget(labelRadio);
  labelOK = Named(new QLabel("Press <b>OK</b> to overwrite the <b>Current Model</b> and use the <b>New Model</b> "
                             "instead.",
                             dialog),
                  "labelOK");
  labelOK->setTextFormat(Qt::RichText);
  layout->addWidget(labelOK);

  auto* lCompare = new QGridLayout();
  lCompare->setObjectName("lCompare");
  auto* currentRow = new QHBoxLayout();
  currentRow->setContentsMargins(0, 16, 0, 0);
  rbCurrent = Named(new QRadioButton(dialog), "rbCurrent");
  // Checked before any slot is connected, so this first toggle does not reach
  // on_rbCurrent_toggled().
  rbCurrent->setChecked(true);
  currentRow->addWidget(rbCurrent);
  currentRow->addWidget(BoldLabel("label_3", "Current Model", dialog));
  lCompare->addLayout(currentRow, 1, 0);
  auto* loadRow = new QHBoxLayout();
  loadRow->setContentsMargins(0, 16, 0, 0);
  rbLoad = Named(new QRadioButton(dialog), "rbLoad");
  loadRow->addWidget(rbLoad);
  loadRow->addWidget(BoldLabel("label_4", "New Model", dialog));
  lCompare->addLayout(loadRow, 1, 1);
  // The group is exclusive by default: checking rbLoad unchecks rbCurrent, whose toggled(false) is
  // what records the change. That is why one slot is enough for two buttons.
  auto* buttonGroup = new QButtonGroup(dialog);
  buttonGroup->setObjectName("buttonGroup");
  buttonGroup->addButton(rbCurrent);
  buttonGroup->addButton(rbLoad);
  textExisting = Named(new CodeEditor(dialog), "textExisting");
  textOverwriting = Named(new CodeEditor(dialog), "textOverwriting");
  // Column 0 holds the current model and column 1 the new one, each under its own radio button.
  lCompare->addWidget(textExisting, 2, 0);
  lCompare->addWidget(textOverwriting, 2, 1);
  layout->addLayout(lCompare);

  buttonBox = Named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, dialog),
                    "buttonBox");
  // The buttons set only the dialog's result; the picked model is kept apart from it, in
  // _keep_current.
  QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  layout->addWidget(buttonBox);
}

NodeModelCompareDialog::NodeModelCompareDialog(const virelle::NodeModel& currentModel,
                                               const virelle::NodeModel& newModel, QWidget* parent)
  : QDialog(parent), ui(std::make_unique<Form>())
{
  ui->setup(this);
  // Matches on_rbCurrent_toggled() to the child with the object name "rbCurrent", so it must
  // follow setup(), and renaming either one silently breaks the link.
  QMetaObject::connectSlotsByName(this);
  // Stays hidden until setWarning() is given a text.
  ui->frameWarning->hide();

  const auto panes = {ui->textExisting, ui->textOverwriting};
  for (CodeEditor* pane : panes) {
    pane->setReadOnly(true);
    pane->setHighlighter(new XmlHighlighter());
    // With wrapping off, each XML line takes one row, so a vertical scroll value counts the same
    // thing in both panes.
    pane->setLineWrapMode(QPlainTextEdit::NoWrap);
    pane->setWordWrapMode(QTextOption::NoWrap);
    // Both panes scroll together; setting a bar to its own value does nothing,
    // so this does not loop.
    connect(pane->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
      ui->textExisting->horizontalScrollBar()->setValue(value);
      ui->textOverwriting->horizontalScrollBar()->setValue(value);
    });
    connect(pane->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
      ui->textExisting->verticalScrollBar()->setValue(value);
      ui->textOverwriting->verticalScrollBar()->setValue(value);
    });
  }
  ui->textExisting->setPlainText(ModelXml(currentModel));
  ui->textOverwriting->setPlainText(ModelXml(newModel));

  // With nothing saved yet the array is empty, restoreGeometry() does nothing and the size from
  // setup() remains.
  restoreGeometry(QSettings().value(kGeometryKey).toByteArray());
  setRadioEnabled(true);
}

NodeModelCompareDialog::~NodeModelCompareDialog()
{
  // Runs however the dialog was closed, so the geometry is kept after Cancel as well as after OK.
  QSettings().setValue(kGeometryKey, saveGeometry());
}

void NodeModelCompareDialog::setWarning(QString warning)
{
  // Set as plain text, so markup characters in the warning appear as they are.
  ui->textWarning->setPlainText(warning);
  ui->frameWarning->setVisible(!warning.isEmpty());
}

void NodeModelCompareDialog::setRadioEnabled(bool enable)
{
  if (!enable) {
    // Goes through the button group: rbCurrent turns off and its slot sets _keep_current to false.
    // Enabling the choice again later only shows the buttons; rbLoad stays checked.
    ui->rbLoad->setChecked(true);
  }
  ui->rbCurrent->setVisible(enable);
  ui->rbLoad->setVisible(enable);
  ui->labelRadio->setVisible(enable);
  // The opposite of labelRadio, so exactly one of the two instructions is shown.
  ui->labelOK->setVisible(!enable);
}

void NodeModelCompareDialog::on_rbCurrent_toggled(bool checked)
{
  // Called for both directions: true when the current model is picked, false when rbLoad takes
  // over.
  _keep_current = checked;
}
