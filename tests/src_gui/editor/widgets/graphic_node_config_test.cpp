/*
 * Checks the dialog that edits one node of the tree: its name, conditions, description and, for a
 * subtree, its port remappings. Two builders make a fresh action or subtree node at each call, so
 * a test can edit one and compare it with an untouched second one. The dialog gets a shared
 * pointer to the node and a flag for the format, which decides the tabs shown. Edits stay in the
 * form until done() is called with Accepted, which writes them into the node and, for a subtree,
 * into the ports of its model. Tests that need a shown dialog run it with exec and close it from a
 * callback.
 */
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTableWidget>

#include "../../shown_text.h"
#include "../../widgets/modal_dialog_driver.h"
#include "dialog_test_support.h"
#include "editor/widgets/graphic_node_config.h"

namespace {

using virelle::NodeAttribute;
using virelle::NodeInstance;
using virelle::PortModel;
using Attributes = std::map<NodeAttribute, std::string>;
using Area = BtGraphics::ClickedArea;
using Direction = BT::PortDirection;

// An action with some conditions set, one of them to an empty text.
NodeInstance::Ptr ActionNode()
{
  // Ports and values belong together by position, so the one port has one value.
  auto model = std::make_shared<virelle::NodeModel>();
  model->name = "Move";
  model->type = BT::NodeType::ACTION;
  model->ports = {{"goal", Direction::INPUT, "", "int", ""}};
  auto node = std::make_shared<NodeInstance>(model);
  node->instance_name = "mover";
  node->port_values = {"3"};
  // The empty condition is there on purpose: the form shows it like an unset one, and accepting
  // has to drop it.
  node->attributes = {{NodeAttribute::pre_skipIf, "a"},
                      {NodeAttribute::pre_failureIf, "x > 1"},
                      {NodeAttribute::pre_whileDo, ""},
                      {NodeAttribute::post_onHalted, "h"},
                      {NodeAttribute::comment, "goes somewhere"}};
  return node;
}

// A subtree reference with ports of the referenced tree and one remapping.
NodeInstance::Ptr SubTreeNode(size_t values = 3)
{
  // Three ports, with as many values by default. Another count makes the two lists unequal on
  // purpose; it must not exceed 4, the number of texts to copy from.
  auto model = virelle::createSubTreeModel("Sub", nullptr);
  model->ports = {{"in", Direction::INPUT, "5", "int", "an input"},
                  {"out", Direction::OUTPUT, "", "", ""},
                  PortModel::createSubtreeRemap("extra")};
  auto node = std::make_shared<NodeInstance>(model);
  node->instance_name = "sub";
  const std::vector<std::string> all = {"{a}", "{b}", "{c}", "{d}"};
  node->port_values.assign(all.begin(), all.begin() + values);
  node->attributes = {{NodeAttribute::sub_autoremap, "true"}, {NodeAttribute::sub_fullpath, "Sub::1"}};
  return node;
}

// The edit next to the label that shows the attribute's key.
QPlainTextEdit* Condition(const GraphicNodeConfig& dialog, const QString& key)
{
  // The condition fields are found by the label beside them. The label gives the row in its
  // parent's grid, and the field is taken from column 1 of that row. Labels whose parent has no
  // grid layout are passed over. Null means that no label shows this key.
  for (auto* label : dialog.findChildren<QLabel*>()) {
    auto* grid = label->parentWidget() ? qobject_cast<QGridLayout*>(label->parentWidget()->layout()) : nullptr;
    if (grid && label->text() == key) {
      int row = 0, column = 0, rows = 0, columns = 0;
      // Fills in all four numbers, but just the row is used.
      grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
      return qobject_cast<QPlainTextEdit*>(grid->itemAtPosition(row, 1)->widget());
    }
  }
  return nullptr;
}

QStringList VisibleTabs(const GraphicNodeConfig& dialog)
{
  auto* tabs = Part<QTabWidget>(dialog, "tabWidget");
  QStringList visible;
  for (int index = 0; index < tabs->count(); index++) {
    // Checked on the way, so a tab that is hidden but enabled, or the other way round, fails
    // whichever test asks for the list.
    EXPECT_EQ(tabs->isTabVisible(index), tabs->isTabEnabled(index)) << index;
    if (tabs->isTabVisible(index)) {
      visible << tabs->tabText(index);
    }
  }
  return visible;
}

QString CurrentTab(const GraphicNodeConfig& dialog)
{
  auto* tabs = Part<QTabWidget>(dialog, "tabWidget");
  return tabs->tabText(tabs->currentIndex());
}

QStringList Column(const GraphicNodeConfig& dialog, int column)
{
  QStringList texts;
  for (int row = 0; row < Table(dialog)->rowCount(); row++) {
    // Needs an item in each cell of the column, since it is read without a check.
    texts << Table(dialog)->item(row, column)->text();
  }
  return texts;
}

std::vector<std::string> PortNames(const NodeInstance& node)
{
  std::vector<std::string> names;
  for (const PortModel& port : node.model->ports) {
    names.push_back(port.name);
  }
  return names;
}

// The order matters: the index passed to openTab counts within its list, so 2 means "_failureIf"
// here and "_onHalted" in the list below.
const QStringList kPre = {"_skipIf", "_successIf", "_failureIf", "_while"};
const QStringList kPost = {"_onSuccess", "_onFailure", "_onHalted", "_post"};

TEST(GraphicNodeConfig, TheModelNameOfAFileShowsAsWritten)
{
  const auto node = ActionNode();
  // A label left to detect its format would take this text for HTML. The test therefore looks at
  // the text and the format together: the markup has to appear as plain characters.
  node->model->name = "<img src=\"pic.png\"><a href=\"https://example.invalid\">LINK</a>";
  GraphicNodeConfig dialog(node, false);
  const auto* label = Part<QLabel>(dialog, "labelModelName");
  EXPECT_EQ(label->text(), QString::fromStdString(node->model->name));
  EXPECT_FALSE(RendersAsRichText(label->text(), label->textFormat()));
}

TEST(GraphicNodeConfig, FormShowsTheInstanceOnTheTabsOfItsFormat)
{
  const auto node = ActionNode();
  GraphicNodeConfig dialog(node, false);
  EXPECT_EQ(dialog.windowTitle(), "Node Editor");
  EXPECT_EQ(Part<QLabel>(dialog, "labelNodeType")->text(), "Action");
  EXPECT_EQ(Part<QLabel>(dialog, "labelModelName")->text(), "Move");
  EXPECT_EQ(Part<QLineEdit>(dialog, "lineEditInstanceName")->text(), "mover");
  EXPECT_EQ(Part<QLineEdit>(dialog, "lineEditInstanceName")->placeholderText(), "Move");
  EXPECT_EQ(Part<QPlainTextEdit>(dialog, "textDescription")->toPlainText(), "goes somewhere");
  // Holds the conditions that have a text. The other keys must show an empty field, among them
  // "_while", which the node has with an empty text.
  const std::map<QString, QString> values = {{"_skipIf", "a"}, {"_failureIf", "x > 1"}, {"_onHalted", "h"}};
  for (const QString& key : kPre + kPost) {
    ASSERT_NE(Condition(dialog, key), nullptr) << key.toStdString();
    const auto value = values.find(key);
    EXPECT_EQ(Condition(dialog, key)->toPlainText(), value != values.end() ? value->second : "");
  }
  // The first key of each list stands for its group and shows on which tab the group lies.
  EXPECT_EQ(Condition(dialog, kPre[0])->parentWidget(), Part<QWidget>(dialog, "tabPre"));
  EXPECT_EQ(Condition(dialog, kPost[0])->parentWidget(), Part<QWidget>(dialog, "tabPost"));
  EXPECT_TRUE(Ok(dialog)->isEnabled());

  struct Case
  {
    bool subtree;
    bool v3;
    QStringList visible;
    QString current;
  };
  // A subtree adds the remapping tab in front, and the v3 format takes both condition tabs away.
  // The dialog opens on the first tab that is left, so an action in v3 starts on "Description".
  const std::vector<Case> cases = {
      {false, false, {"Pre Conditions", "Post Conditions", "Description"}, "Pre Conditions"},
      {false, true, {"Description"}, "Description"},
      {true, false, {"Port Remapping", "Pre Conditions", "Post Conditions", "Description"}, "Port Remapping"},
      {true, true, {"Port Remapping", "Description"}, "Port Remapping"},
  };
  for (const Case& c : cases) {
    GraphicNodeConfig shown(c.subtree ? SubTreeNode() : ActionNode(), c.v3);
    EXPECT_EQ(VisibleTabs(shown), c.visible) << c.subtree << c.v3;
    EXPECT_EQ(CurrentTab(shown), c.current) << c.subtree << c.v3;
  }
}

TEST(GraphicNodeConfig, OpenTabShowsTheClickedPartWithTheCursorInItsText)
{
  struct Case
  {
    bool subtree;
    bool v3;
    Area area;
    int index;
    QString tab;
    QString focused;  // a condition key, "description", or empty for none of the texts
  };
  // An index of -1 names no condition and leads to the first one, "_skipIf". Otherwise it counts
  // from 0, so 3 in the post conditions is "_post".
  const std::vector<Case> cases = {
      {false, false, Area::kPreConditions, 2, "Pre Conditions", "_failureIf"},
      {false, false, Area::kPreConditions, -1, "Pre Conditions", "_skipIf"},
      {false, false, Area::kPostConditions, 3, "Post Conditions", "_post"},
      {false, false, Area::kDescription, -1, "Description", "description"},
      {false, false, Area::kNone, -1, "Pre Conditions", ""},
      {true, false, Area::kPortRemaps, -1, "Port Remapping", ""},
      {true, false, Area::kPostConditions, 2, "Post Conditions", "_onHalted"},
      // That format has no conditions: the request is ignored.
      {false, true, Area::kPreConditions, 0, "Description", ""},
      {true, true, Area::kPostConditions, 1, "Port Remapping", ""},
  };
  for (const Case& c : cases) {
    const std::string label = c.tab.toStdString() + " " + std::to_string(c.index) + (c.v3 ? " v3" : "");
    GraphicNodeConfig dialog(c.subtree ? SubTreeNode() : ActionNode(), c.v3);
    // Called before the dialog is shown, so the chosen tab and focus must still hold once it is
    // open.
    dialog.openTab(c.area, c.index);
    QPlainTextEdit* expected = c.focused == "description" ? Part<QPlainTextEdit>(dialog, "textDescription")
                               : c.focused.isEmpty()      ? nullptr
                                                          : Condition(dialog, c.focused);
    // Gathers the description and the eight condition fields, so a case without a target can check
    // that none of them has the focus.
    std::vector<QPlainTextEdit*> texts = {Part<QPlainTextEdit>(dialog, "textDescription")};
    for (const QString& key : kPre + kPost) {
      texts.push_back(Condition(dialog, key));
    }
    // Registered before exec, which does not return until the callback has closed the dialog.
    WhenModalShown<GraphicNodeConfig>([&](GraphicNodeConfig* shown) {
      EXPECT_EQ(CurrentTab(*shown), c.tab) << label;
      // Asks the dialog for its own focus widget, which it remembers even when its window is not
      // the active one.
      QWidget* focus = shown->focusWidget();
      if (expected) {
        EXPECT_EQ(focus, expected) << label;
        EXPECT_TRUE(expected->textCursor().atEnd()) << label;
      } else {
        EXPECT_EQ(std::find(texts.begin(), texts.end(), focus), texts.end()) << label;
      }
      shown->reject();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected) << label;
  }
}

TEST(GraphicNodeConfig, AcceptingWritesTheFormIntoTheInstance)
{
  struct Case
  {
    const char* what;
    bool v3;
    std::function<void(GraphicNodeConfig&)> edit;
    std::string name;
    Attributes attributes;
  };
  // In each case the empty "_while" condition of the node disappears, even in the v3 format, where
  // its field is not visible.
  const std::vector<Case> cases = {
      {"no edit: only the empty condition goes", false, [](GraphicNodeConfig&) {}, "mover",
       {{NodeAttribute::comment, "goes somewhere"},
        {NodeAttribute::pre_skipIf, "a"},
        {NodeAttribute::pre_failureIf, "x > 1"},
        {NodeAttribute::post_onHalted, "h"}}},
      {"changed, cleared and added texts", false,
       [](GraphicNodeConfig& dialog) {
         Condition(dialog, "_skipIf")->setPlainText("b");
         Condition(dialog, "_failureIf")->clear();
         Condition(dialog, "_onSuccess")->setPlainText("s = 1");
         Part<QPlainTextEdit>(dialog, "textDescription")->clear();
         // An empty name falls back to the name of the model, so "Move" is expected and not an
         // empty text.
         Part<QLineEdit>(dialog, "lineEditInstanceName")->clear();
       },
       "Move",
       {{NodeAttribute::pre_skipIf, "b"}, {NodeAttribute::post_onSuccess, "s = 1"},
        {NodeAttribute::post_onHalted, "h"}}},
      {"the hidden conditions of the older format are kept", true,
       [](GraphicNodeConfig& dialog) {
         Part<QPlainTextEdit>(dialog, "textDescription")->setPlainText("new");
         Part<QLineEdit>(dialog, "lineEditInstanceName")->setText("other");
       },
       "other",
       {{NodeAttribute::comment, "new"},
        {NodeAttribute::pre_skipIf, "a"},
        {NodeAttribute::pre_failureIf, "x > 1"},
        {NodeAttribute::post_onHalted, "h"}}},
  };
  for (const Case& c : cases) {
    const auto node = ActionNode();
    GraphicNodeConfig dialog(node, c.v3);
    c.edit(dialog);
    // The second node is built anew and shows the state before the edits.
    EXPECT_EQ(node->attributes, ActionNode()->attributes) << "nothing changes before OK: " << c.what;
    // Ends the dialog as OK would, without showing it or running an event loop.
    dialog.done(QDialog::Accepted);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(node->instance_name, c.name) << c.what;
    EXPECT_EQ(node->attributes, c.attributes) << c.what;
    // An action has no remapping table, so its port value must come through unchanged.
    EXPECT_EQ(node->port_values, ActionNode()->port_values) << c.what;
  }
}

TEST(GraphicNodeConfig, CancelLeavesTheInstanceAsItWas)
{
  // Removed first, so finding the entry at the end proves that this dialog wrote it, although it
  // was cancelled.
  QSettings().remove("GraphicNodeConfig::geometry");
  const auto node = SubTreeNode();
  GraphicNodeConfig dialog(node, false);
  // Touches each kind of content once: name, condition, description, a new port row and a port
  // value. Every one of them has to be dropped.
  Part<QLineEdit>(dialog, "lineEditInstanceName")->setText("renamed");
  Condition(dialog, "_while")->setPlainText("true");
  Part<QPlainTextEdit>(dialog, "textDescription")->setPlainText("text");
  Part<QPushButton>(dialog, "buttonAdd")->click();
  Table(dialog)->item(0, 1)->setText("{z}");
  dialog.done(QDialog::Rejected);

  const auto untouched = SubTreeNode();
  EXPECT_EQ(node->instance_name, untouched->instance_name);
  EXPECT_EQ(node->attributes, untouched->attributes);
  EXPECT_EQ(node->port_values, untouched->port_values);
  // The rows belong to the model's ports as well as to the node's values, so the added port must
  // not be left in the model either.
  EXPECT_EQ(PortNames(*node), PortNames(*untouched));
  EXPECT_TRUE(QSettings().contains("GraphicNodeConfig::geometry"));
}

TEST(GraphicNodeConfig, RemapTableEditsTheSubTreePorts)
{
  const auto node = SubTreeNode();
  GraphicNodeConfig dialog(node, false);
  QTableWidget* table = Table(dialog);
  auto* add = Part<QPushButton>(dialog, "buttonAdd");
  auto* remove = Part<QPushButton>(dialog, "buttonRemove");
  auto* warning = Part<QLabel>(dialog, "labelWarning");

  // The referenced tree's own ports are fixed and grey; remappings are not.
  EXPECT_EQ(Column(dialog, 0), QStringList({"in", "out", "extra"}));
  EXPECT_EQ(Column(dialog, 1), QStringList({"{a}", "{b}", "{c}"}));
  const QStringList directions = {"Direction: Input", "Direction: Output", "Direction: Remapping"};
  const QStringList defaults = {"Default: 5", "", ""};
  for (int row = 0; row < 3; row++) {
    // Row 2 is "extra", the one port here made as a remapping.
    const bool remap = row == 2;
    EXPECT_EQ(table->item(row, 0)->toolTip(), directions[row]);
    EXPECT_EQ(ShownToolTip(table->item(row, 1)->toolTip()), defaults[row]);
    EXPECT_EQ(table->item(row, 0)->flags().testFlag(Qt::ItemIsEditable), remap) << row;
    EXPECT_EQ(table->item(row, 0)->foreground().color() == QColor(Qt::gray), !remap) << row;
    EXPECT_TRUE(table->item(row, 1)->flags().testFlag(Qt::ItemIsEditable)) << row;
    // The remove button follows the selection: it must be off for the first two rows and on for
    // the third.
    table->selectRow(row);
    EXPECT_EQ(remove->isEnabled(), remap) << row;
  }
  EXPECT_EQ(warning->text(), "");
  {
    // a default from a file's models shows as written
    const auto marked = SubTreeNode();
    // Port 0 is row 0 of the table, which is read below.
    marked->model->ports[0].default_value = kMarkupText;
    GraphicNodeConfig shown(marked, false);
    EXPECT_EQ(ShownToolTip(Table(shown)->item(0, 1)->toolTip()).toStdString(),
              "Default: " + marked->model->ports[0].default_value);
  }

  // Each click appends a row with the same default name. The first is accepted in row 3; the
  // second, in row 4, repeats it, which blocks OK until it is renamed.
  add->click();
  EXPECT_EQ(Column(dialog, 0).last(), "port_name");
  EXPECT_EQ(Column(dialog, 1).last(), "{tree_port_name}");
  EXPECT_EQ(table->item(3, 0)->toolTip(), "Direction: Remapping");
  EXPECT_TRUE(Ok(dialog)->isEnabled());
  add->click();
  EXPECT_EQ(warning->text(), "Invalid port name: Duplicate");
  EXPECT_FALSE(Ok(dialog)->isEnabled());
  table->item(4, 0)->setText("other");
  EXPECT_EQ(warning->text(), "");
  EXPECT_TRUE(Ok(dialog)->isEnabled());
  table->item(4, 0)->setText("ID");
  EXPECT_EQ(warning->text(), "Invalid port name: Reserved value: the words \"name\" and \"ID\" should not be used.");
  // Puts back a valid name, so that the dialog can be accepted at the end.
  table->item(4, 0)->setText("other");

  table->selectRow(4);
  EXPECT_TRUE(remove->isEnabled());
  // Removing row 2 moves the two added rows up: "port_name" goes from row 3 to 2 and "other" from
  // 4 to 3. The rename two lines further on therefore hits the former "port_name".
  table->selectRow(2);
  remove->click();
  table->item(0, 1)->setText("{x}");
  table->item(2, 0)->setText("renamed");
  dialog.done(QDialog::Accepted);

  // Ports and values stay parallel, in table order; each port keeps its record.
  EXPECT_EQ(PortNames(*node), std::vector<std::string>({"in", "out", "renamed", "other"}));
  // "{a}" was changed to "{x}", "{b}" was left alone, "{c}" went with its row, and both added rows
  // kept the default value.
  EXPECT_EQ(node->port_values, std::vector<std::string>({"{x}", "{b}", "{tree_port_name}", "{tree_port_name}"}));
  // The table shows just part of a port, so type and description have to come from the old record
  // and not be rebuilt from the cells.
  const PortModel& in = node->model->ports[0];
  EXPECT_EQ(in.direction, Direction::INPUT);
  EXPECT_EQ(in.default_value, "5");
  EXPECT_EQ(in.type_id, "int");
  EXPECT_EQ(in.description, "an input");
  EXPECT_EQ(node->model->ports[1].direction, Direction::OUTPUT);
  EXPECT_EQ(node->model->ports[2].direction, Direction::REMAP);
  // Autoremap and the full path have no field in this form and must survive the accept.
  EXPECT_EQ(node->attributes, SubTreeNode()->attributes);
}

TEST(GraphicNodeConfig, PortListsOfUnequalLengthGiveOneRowPerPair)
{
  // Three ports with one value, three ports with four values.
  for (size_t values : {1u, 4u}) {
    const auto node = SubTreeNode(values);
    GraphicNodeConfig dialog(node, false);
    // Rows are made for complete pairs: one value for three ports gives 1 row, and four values
    // give 3.
    const size_t rows = std::min<size_t>(values, 3);
    ASSERT_EQ(Table(dialog)->rowCount(), static_cast<int>(rows)) << values;
    dialog.done(QDialog::Accepted);
    // Accepting writes back just the rows, so the longer list is cut: in the first case the model
    // goes from three ports to one, in the second the fourth value is dropped.
    EXPECT_EQ(node->model->ports.size(), rows) << values;
    EXPECT_EQ(node->port_values.size(), rows) << values;
  }
}

}  // namespace
