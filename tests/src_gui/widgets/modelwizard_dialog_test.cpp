/*
 * Builds ModelWizard dialogs from XML snippets and checks the form they show, the node model they
 * return and how they close. The constructor parses the text, so error() and the widgets can be
 * examined without showing the dialog. The helpers find the widgets by object name and turn them
 * into plain strings for comparison. Tests that change a radio button or a port direction do so
 * before getNodeModel(), which reads the form at the time of the call. Only the last test runs the
 * dialog with exec().
 */
#include <vector>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

#include "../modal_answers.h"
#include "widgets/modelwizard_dialog.h"

namespace {

// The search covers all descendants and gives null for an unknown name. Callers dereference the
// result at once, so the name must match the object name in the form exactly.
QRadioButton* Radio(const ModelWizard& wizard, const char* name)
{
  return wizard.findChild<QRadioButton*>(name);
}

QStringList OfferedTypes(const ModelWizard& wizard)
{
  QStringList offered;
  for (const char* name : {"radioControl", "radioDecorator", "radioAction", "radioCondition"}) {
    // The wizard is not on screen here, so isVisible() would be false for every button. isHidden()
    // is true only for those hidden in their own right.
    if (!Radio(wizard, name)->isHidden()) {
      offered << name;
    }
  }
  return offered;
}

QStringList PortRows(const ModelWizard& wizard)
{
  const auto* table = wizard.findChild<QTableWidget*>("tablePorts");
  QStringList rows;
  for (int row = 0; row < table->rowCount(); row++) {
    // Column 0 holds a combo box set as a cell widget, while column 1 holds an ordinary item,
    // hence the two ways of reading. A row for goal gives "Input goal".
    rows << static_cast<QComboBox*>(table->cellWidget(row, 0))->currentText() + " " + table->item(row, 1)->text();
  }
  return rows;
}

TEST(ModelWizard, FormIsFilledFromTheNodeElement)
{
  struct Case
  {
    const char* xml;
    QString name;
    QStringList offered;
    const char* checked;
    QStringList ports;
  };
  // The number of child elements decides the types offered: none gives action or condition, one
  // gives control or decorator, three leave only control. In the first case ID wins over the tag
  // MoveTo, and name, ID and _skipIf make no port rows, so goal alone is left. Name in the third
  // case does become a port, because the match is case-sensitive.
  const std::vector<Case> cases = {
      {"  <MoveTo name='m' ID='x' _skipIf='a' goal='1:2'/>", "x", {"radioAction", "radioCondition"}, "radioAction",
       {"Input goal"}},
      {"<Retry><A/></Retry>", "Retry", {"radioControl", "radioDecorator"}, "radioDecorator", {}},
      {"<Pick Name='n' count='2'><A/><B/><C/></Pick>", "Pick", {"radioControl"}, "radioControl",
       {"Input Name", "Input count"}},
      // The name the reader looks the model up by: ID on a category element.
      {"<Action ID='Foo' speed='3'/>", "Foo", {"radioAction", "radioCondition"}, "radioAction", {"Input speed"}},
      // shown as written, markup and all
      {"<Action ID=\"&lt;img src='pic.png'&gt;&lt;a href='https://example.invalid'&gt;LINK&lt;/a&gt;\"/>",
       "<img src='pic.png'><a href='https://example.invalid'>LINK</a>", {"radioAction", "radioCondition"},
       "radioAction", {}},
  };
  for (const Case& c : cases) {
    ModelWizard wizard(c.xml, nullptr);
    EXPECT_TRUE(wizard.error().isEmpty()) << c.xml;
    EXPECT_EQ(wizard.windowTitle(), "Model Importer");
    const auto* type = wizard.findChild<QLabel*>("labelNodeType");
    EXPECT_EQ(type->text(), c.name) << c.xml;
    // text() returns the raw string whatever the format, so the comparison above would pass even
    // if the label rendered the markup. Only this check rules that out.
    EXPECT_EQ(type->textFormat(), Qt::PlainText) << c.xml;
    EXPECT_EQ(OfferedTypes(wizard), c.offered) << c.xml;
    EXPECT_TRUE(Radio(wizard, c.checked)->isChecked()) << c.xml;
    EXPECT_EQ(PortRows(wizard), c.ports) << c.xml;
  }
}

TEST(ModelWizard, ModelFollowsTheChosenTypeAndDirections)
{
  struct Case
  {
    const char* xml;
    const char* choose;
    BT::NodeType type;
    // The upper bound 2147483647 is the largest 32-bit signed int, so a control node has no
    // practical limit. Its minimum stays 1 even for the snippet with three children.
    virelle::Range children;
  };
  for (const Case& c : {Case{"<N/>", "radioAction", BT::NodeType::ACTION, {0, 0}},
                        Case{"<N/>", "radioCondition", BT::NodeType::CONDITION, {0, 0}},
                        Case{"<N><A/></N>", "radioDecorator", BT::NodeType::DECORATOR, {1, 1}},
                        Case{"<N><A/></N>", "radioControl", BT::NodeType::CONTROL, {1, 2147483647}},
                        Case{"<N><A/><B/><C/></N>", "radioControl", BT::NodeType::CONTROL, {1, 2147483647}}}) {
    ModelWizard wizard(c.xml, nullptr);
    Radio(wizard, c.choose)->setChecked(true);
    const auto model = wizard.getNodeModel();
    EXPECT_EQ(model->name, "N");
    EXPECT_EQ(model->type, c.type) << c.xml << " " << c.choose;
    EXPECT_EQ(model->num_children.min, c.children.min) << c.xml;
    EXPECT_EQ(model->num_children.max, c.children.max) << c.xml;
    EXPECT_TRUE(model->hasOption(virelle::NodeModel::Editable));
    EXPECT_FALSE(model->hasOption(virelle::NodeModel::Builtin));
    EXPECT_FALSE(model->hasOption(virelle::NodeModel::SubtreePlus));
  }

  // Row 0 is left alone to show that a port stays an input unless changed. Rows 1 and 2 are b and
  // c, as rows follow the order of the attributes.
  ModelWizard wizard("<Grab a='1' b='2' c='3'/>", nullptr);
  auto* table = wizard.findChild<QTableWidget*>("tablePorts");
  static_cast<QComboBox*>(table->cellWidget(1, 0))->setCurrentText("Output");
  static_cast<QComboBox*>(table->cellWidget(2, 0))->setCurrentText("In/Out");
  const auto model = wizard.getNodeModel();
  // Must stop the test on a mismatch, since the loop below indexes three ports.
  ASSERT_EQ(model->ports.size(), 3u);
  const std::vector<BT::PortDirection> directions = {BT::PortDirection::INPUT, BT::PortDirection::OUTPUT,
                                                     BT::PortDirection::INOUT};
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(model->ports[i].name, std::string(1, char('a' + i)));
    EXPECT_EQ(model->ports[i].direction, directions[i]);
    EXPECT_TRUE(model->ports[i].default_value.empty()) << "attribute values are not defaults";
  }
  // Every call builds a new model.
  EXPECT_NE(wizard.getNodeModel(), model);
}

TEST(ModelWizard, TextWithoutAnElementIsAnError)
{
  // Covers empty text, blanks, text without a tag and a tag that never ends. Each must be reported
  // through error() once the constructor returns.
  for (const char* text : {"", "   ", "' contains port 'x' in the XML", "<unclosed"}) {
    ModelWizard wizard(text, nullptr);
    EXPECT_FALSE(wizard.error().isEmpty()) << text;
  }
}

TEST(ModelWizard, OkAcceptsAndEscapeRejects)
{
  {
    ModelWizard wizard("<N/>", nullptr);
    // exec() blocks in its own event loop, so the answer has to be in place before the call and
    // stay alive until it returns.
    ModalAnswers answers({[](QWidget* dialog) {
      dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    }});
    EXPECT_EQ(wizard.exec(), QDialog::Accepted);
  }
  {
    ModelWizard wizard("<N/>", nullptr);
    ModalAnswers answers({[](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); }});
    EXPECT_EQ(wizard.exec(), QDialog::Rejected);
  }
}

}  // namespace
