/*
 * Drives the node model dialog through its own widgets, then compares the warning label, the OK
 * button and the model returned by getModel() with what the form should give. Library() supplies
 * the models a dialog starts from: the constructor with a category begins a new model, while the
 * one with a model name and a clone flag loads an existing one. Small helpers type names, add
 * ports and read cells, so the tests share one way of acting as the user. The dialog's geometry in
 * QSettings outlives a dialog and is shared between tests, so those that depend on the first size
 * remove it beforehand.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTest>

#include "../../application_style_sheet.h"
#include "../../cut_texts.h"
#include "../../widgets/modal_dialog_driver.h"
#include "dialog_test_support.h"
#include "editor/widgets/nodemodeleditor_dialog.h"

namespace {

using virelle::NodeModel;
using virelle::PortModel;
using Direction = BT::PortDirection;

// Fields not set here, such as the child range and the options, keep the defaults of NodeModel.
// The ports are taken by value so that they can be moved into the model.
NodeModel::Ptr Model(const std::string& name, BT::NodeType type, std::vector<PortModel> ports = {})
{
  auto model = std::make_shared<NodeModel>();
  model->name = name;
  model->type = type;
  model->ports = std::move(ports);
  return model;
}

// Move has one port of a listed type and one of a type the list lacks.
std::shared_ptr<virelle::NodeModelLibrary> Library(const std::vector<std::string>& more = {})
{
  auto library = std::make_shared<virelle::NodeModelLibrary>();
  // Each model is stored under its own name, so key and name cannot drift apart. There is one
  // model for each node type the dialog treats differently.
  for (const NodeModel::Ptr& model :
       {Model("Move", BT::NodeType::ACTION,
              {{"goal", Direction::INPUT, "0;0", "int", "where to go"},
               {"path", Direction::OUTPUT, "", "std::vector<double>", ""}}),
        Model("Check", BT::NodeType::CONDITION), Model("Seq", BT::NodeType::CONTROL),
        Model("Retry", BT::NodeType::DECORATOR),
        Model("Sub", BT::NodeType::SUBTREE, {{"in", Direction::INPUT, "", "", ""}})}) {
    (*library)[model->name] = model;
  }
  // Extra names become actions without ports. A name already in the library would replace that
  // entry, so callers pass new ones.
  for (const std::string& name : more) {
    (*library)[name] = Model(name, BT::NodeType::ACTION);
  }
  return library;
}

// Column 1 holds the port's type and column 2 its direction, both as combo boxes; name, default
// value and description in columns 0, 3 and 4 are plain items. The result is null where the cell
// has no combo, as in those columns or after setReadOnly().
QComboBox* Cell(const NodeModelEditorDialog& dialog, int row, int column)
{
  return qobject_cast<QComboBox*>(Table(dialog)->cellWidget(row, column));
}

QString Warning(const NodeModelEditorDialog& dialog)
{
  return Part<QLabel>(dialog, "labelWarning")->text();
}

// As the user would: select everything, delete it, type the new name.
void TypeName(const NodeModelEditorDialog& dialog, const QString& name)
{
  auto* edit = Part<QLineEdit>(dialog, "lineeditName");
  edit->selectAll();
  // Deleting is a step of its own because keyClicks() sends nothing for an empty name: without it
  // the old text would stay, and the empty-name cases would test the wrong name.
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, name);
}

// A new row by the Add button, renamed in its cell as by the user.
void AddPort(const NodeModelEditorDialog& dialog, const QString& name)
{
  Part<QPushButton>(dialog, "buttonAdd")->click();
  QTableWidget* table = Table(dialog);
  // The button appends its row at the end, so the last row is the new one. Setting the item's text
  // makes the table report a change, just as finishing an edit in the cell would.
  table->item(table->rowCount() - 1, 0)->setText(name);
}

QStringList EnabledCategories(const NodeModelEditorDialog& dialog)
{
  auto* box = Part<QComboBox>(dialog, "comboType");
  // A category is barred through its item, not through the box, so the item model has to be asked.
  // The cast relies on the QStandardItemModel that a QComboBox has by default.
  auto* items = qobject_cast<QStandardItemModel*>(box->model());
  QStringList enabled;
  for (int index = 0; index < box->count(); index++) {
    if (items->item(index)->isEnabled()) {
      enabled << box->itemText(index);
    }
  }
  return enabled;
}

void ExpectSamePorts(const std::vector<PortModel>& actual, const std::vector<PortModel>& expected)
{
  // A differing count ends this helper before the loop could index past the shorter list, but it
  // does not end the calling test.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); i++) {
    EXPECT_EQ(actual[i].name, expected[i].name) << i;
    EXPECT_EQ(actual[i].direction, expected[i].direction) << i;
    EXPECT_EQ(actual[i].default_value, expected[i].default_value) << i;
    EXPECT_EQ(actual[i].type_id, expected[i].type_id) << i;
    EXPECT_EQ(actual[i].description, expected[i].description) << i;
  }
}

// In the order of the combo box, which the tests also rely on when they choose a category by
// index, 0 for Action up to 3 for Decorator.
const QStringList kAllCategories = {"Action", "Condition", "Control", "Decorator"};

// Each case fills a fresh dialog by typing the name and then adding ports, so the message seen is
// the one left after the last change.
TEST(NodeModelEditorDialog, ValidationShowsTheFirstProblemAndGatesOk)
{
  const QString reserved = "Invalid port name: Reserved value: the words \"name\" and \"ID\" should not be used.";
  struct Case
  {
    const char* edited;  // the model being edited; null for a new one
    QString name;
    QStringList ports;  // added after the model's own ports
    QString message;
  };
  // Port names are compared with case: "a", "b", "A" passes while "a", "b", "a" is a duplicate. In
  // the last case the added "goal" is the third row and clashes with the port that Move already
  // has.
  const std::vector<Case> cases = {
      {nullptr, "", {}, "Model name can not be empty"},
      {nullptr, "Root", {}, "The name 'Root' is forbidden"},
      {nullptr, "my model", {}, "Invalid model name: use only letters, digits and underscores."},
      {nullptr, "Move", {}, "The model name already exists."},
      {nullptr, "Fresh", {}, ""},
      {nullptr, "Fresh", {"a", "b", "A"}, ""},
      {nullptr, "Fresh", {"a", "b", "a"}, "Invalid port name: Duplicate"},
      {nullptr, "Fresh", {"ID"}, reserved},
      {nullptr, "Fresh", {"ok", "2fast"}, "Invalid port name: Must not start with digits."},
      {nullptr, "Fresh", {"", "a"}, "Invalid port name: Can not be empty."},
      {nullptr, "Fresh", {"bad-name"}, "Invalid port name: Use only letters, digits and underscore."},
      // The name is checked first; a bad port then goes unmentioned.
      {nullptr, "", {"ID"}, "Model name can not be empty"},
      {nullptr, "Move", {"a", "a"}, "The model name already exists."},
      // The edited model may keep its own name, but not take another's.
      {"Move", "Move", {}, ""},
      {"Move", "Move2", {}, ""},
      {"Move", "Check", {}, "The model name already exists."},
      {"Move", "Move", {"goal"}, "Invalid port name: Duplicate"},
  };
  const auto library = Library();
  for (const Case& c : cases) {
    const auto dialog = c.edited ? std::make_unique<NodeModelEditorDialog>(library, c.edited, false)
                                 : std::make_unique<NodeModelEditorDialog>(library, "");
    TypeName(*dialog, c.name);
    for (const QString& port : c.ports) {
      AddPort(*dialog, port);
    }
    EXPECT_EQ(Warning(*dialog), c.message) << c.name.toStdString() << " " << c.ports.join(",").toStdString();
    // OK is enabled exactly when there is no message, so the two can't disagree.
    EXPECT_EQ(Ok(*dialog)->isEnabled(), c.message.isEmpty()) << c.name.toStdString();
  }
}

TEST(NodeModelEditorDialog, CloneProposesTheFirstFreeCopyName)
{
  struct Case
  {
    std::vector<std::string> copies;
    QString proposed;
  };
  // The plain "_copy" name is tried before any number, and numbering starts at 1. In the last case
  // "Move_copy_1" is taken but "Move_copy" is free, so the gap is used rather than counting on to
  // 2.
  const std::vector<Case> cases = {
      {{}, "Move_copy"},
      {{"Move_copy"}, "Move_copy_1"},
      {{"Move_copy", "Move_copy_1"}, "Move_copy_2"},
      {{"Move_copy_1"}, "Move_copy"},
  };
  for (const Case& c : cases) {
    NodeModelEditorDialog dialog(Library(c.copies), "Move", true);
    EXPECT_EQ(Part<QLineEdit>(dialog, "lineeditName")->text(), c.proposed);
    EXPECT_EQ(Warning(dialog), "");
    EXPECT_TRUE(Ok(dialog)->isEnabled());
  }

  // A clone is a new model: its source's name counts as taken, and every
  // category may be chosen.
  const auto library = Library();
  NodeModelEditorDialog dialog(library, "Move", true);
  EXPECT_EQ(EnabledCategories(dialog), kAllCategories);
  const NodeModel model = dialog.getModel();
  EXPECT_EQ(model.name, "Move_copy");
  EXPECT_EQ(model.type, BT::NodeType::ACTION);
  // The ports are compared with the source in the library, which shows that a clone carries them
  // over unchanged and in order.
  ExpectSamePorts(model.ports, library->at("Move")->ports);
  TypeName(dialog, "Move");
  EXPECT_EQ(Warning(dialog), "The model name already exists.");
}

TEST(NodeModelEditorDialog, EditedModelsKeepTheirCategoryOrSwapActionAndCondition)
{
  struct Case
  {
    const char* model;
    bool clone;
    QStringList enabled;
    QString current;
  };
  // Action and Condition may replace each other, so both stay enabled for either. Control and
  // Decorator are left with their own entry alone, unless the model is being cloned.
  const std::vector<Case> cases = {
      {"Move", false, {"Action", "Condition"}, "Action"},
      {"Check", false, {"Action", "Condition"}, "Condition"},
      {"Seq", false, {"Control"}, "Control"},
      {"Retry", false, {"Decorator"}, "Decorator"},
      {"Seq", true, kAllCategories, "Control"},
      // A name the library lacks: an empty, unrestricted form.
      {"Unknown", false, kAllCategories, "Action"},
  };
  for (const Case& c : cases) {
    NodeModelEditorDialog dialog(Library(), c.model, c.clone);
    EXPECT_EQ(EnabledCategories(dialog), c.enabled) << c.model;
    EXPECT_EQ(Part<QComboBox>(dialog, "comboType")->currentText(), c.current) << c.model;
  }
  NodeModelEditorDialog unknown(Library(), "Unknown", false);
  EXPECT_EQ(Part<QLineEdit>(unknown, "lineeditName")->text(), "");
  EXPECT_EQ(Table(unknown)->rowCount(), 0);

  // For a new model the category argument merely preselects an entry and restricts nothing; an
  // empty one falls back to the first entry, Action.
  for (const char* type : {"", "Decorator"}) {
    NodeModelEditorDialog created(Library(), type);
    EXPECT_EQ(EnabledCategories(created), kAllCategories) << type;
    EXPECT_EQ(Part<QComboBox>(created, "comboType")->currentText(), *type ? type : "Action");
  }
}

// SubTree is not among the entries of the category box, so the type can't come from the current
// index and getModel() has to supply it otherwise.
TEST(NodeModelEditorDialog, SubTreeModelsShowThePlaceholderAndKeepNameAndCategory)
{
  NodeModelEditorDialog edited(Library(), "Sub", false);
  NodeModelEditorDialog created(Library(), "SubTree");
  for (NodeModelEditorDialog* dialog : {&edited, &created}) {
    auto* box = Part<QComboBox>(*dialog, "comboType");
    // Qt shows the placeholder text of a combo box only while no entry is current, hence index -1
    // rather than some valid row.
    EXPECT_EQ(box->currentIndex(), -1);
    EXPECT_EQ(box->placeholderText(), "SubTree");
    EXPECT_FALSE(box->isEnabled());
    EXPECT_TRUE(Part<QLineEdit>(*dialog, "lineeditName")->isReadOnly());
    const NodeModel model = dialog->getModel();
    EXPECT_EQ(model.type, BT::NodeType::SUBTREE);
    EXPECT_EQ(model.num_children.min, 0);
    EXPECT_EQ(model.num_children.max, 0);
  }
  EXPECT_EQ(edited.getModel().name, "Sub");
  EXPECT_TRUE(Ok(edited)->isEnabled());
}

TEST(NodeModelEditorDialog, ModelIsBuiltFromTheForm)
{
  struct Case
  {
    int index;
    BT::NodeType type;
    int min;
    int max;
  };
  // The child range follows from the category: none for the leaves, at least one without a
  // practical upper bound for a control, exactly one for a decorator.
  const std::vector<Case> cases = {
      {0, BT::NodeType::ACTION, 0, 0},
      {1, BT::NodeType::CONDITION, 0, 0},
      {2, BT::NodeType::CONTROL, 1, virelle::Range::MAX},
      {3, BT::NodeType::DECORATOR, 1, 1},
  };
  NodeModelEditorDialog created(Library(), "");
  // One dialog passes through all the categories, so a range left over from the previous choice
  // would show: after Control's maximum, Decorator must come back to 1.
  for (const Case& c : cases) {
    Part<QComboBox>(created, "comboType")->setCurrentIndex(c.index);
    const NodeModel model = created.getModel();
    EXPECT_EQ(model.type, c.type) << c.index;
    EXPECT_EQ(model.num_children.min, c.min) << c.index;
    EXPECT_EQ(model.num_children.max, c.max) << c.index;
    EXPECT_EQ(model.options, NodeModel::Editable);
    EXPECT_EQ(model.icon_name, "");
  }

  // The ports come back as they were, the unlisted type included; a typed type
  // loses its blanks, a listed one comes back as listed.
  const auto library = Library();
  NodeModelEditorDialog dialog(library, "Move", false);
  // Row 1 is the port "path". Its type is missing from the list, so the box must show it as free
  // text instead of falling back to a listed type.
  EXPECT_EQ(Cell(dialog, 1, 1)->currentText(), "std::vector<double>");
  ExpectSamePorts(dialog.getModel().ports, library->at("Move")->ports);

  AddPort(dialog, "typed");
  // Move brings rows 0 and 1, so the added ports are rows 2 and 3. The blanks stand at both ends
  // and include a tab; the name inside must survive.
  Cell(dialog, 2, 1)->setEditText("  std::string \t");
  AddPort(dialog, "listed");
  // Entry 3 of the types is "unsigned int" and entry 2 of the directions is INOUT, so reordering
  // either list changes what is expected below.
  Cell(dialog, 3, 1)->setCurrentIndex(3);
  Cell(dialog, 3, 2)->setCurrentIndex(2);
  Table(dialog)->item(3, 3)->setText("7");
  Table(dialog)->item(3, 4)->setText("a count");
  const NodeModel model = dialog.getModel();
  // Stops the test before the ports are indexed if a row was lost.
  ASSERT_EQ(model.ports.size(), 4u);
  EXPECT_EQ(model.name, "Move");
  EXPECT_EQ(model.ports[2].type_id, "std::string");
  EXPECT_EQ(model.ports[2].direction, Direction::INPUT);
  EXPECT_EQ(model.ports[3].type_id, "unsigned int");
  EXPECT_EQ(model.ports[3].direction, Direction::INOUT);
  EXPECT_EQ(model.ports[3].default_value, "7");
  EXPECT_EQ(model.ports[3].description, "a count");
}

TEST(NodeModelEditorDialog, PortButtonsAddRemoveAndMoveRows)
{
  const auto library = Library();
  NodeModelEditorDialog dialog(library, "Move", false);
  QTableWidget* table = Table(dialog);
  auto* add = Part<QPushButton>(dialog, "buttonAdd");
  auto* remove = Part<QPushButton>(dialog, "buttonRemove");
  auto* up = Part<QPushButton>(dialog, "buttonMoveUp");
  auto* down = Part<QPushButton>(dialog, "buttonMoveDown");
  // Enter in a QDialog can press an autoDefault button, which would add a row while the user is
  // just confirming some text.
  EXPECT_FALSE(add->autoDefault());

  add->click();
  ASSERT_EQ(table->rowCount(), 3);
  EXPECT_EQ(table->item(2, 0)->text(), "key_name");
  EXPECT_EQ(Cell(dialog, 2, 1)->currentText(), "");
  EXPECT_EQ(Cell(dialog, 2, 2)->currentText(), "Input");

  struct Selection
  {
    int row;
    bool up;
    bool down;
  };
  // Adding a row does not select it, so there is nothing to remove yet.
  EXPECT_FALSE(remove->isEnabled());
  // The first row can't move up and the last can't move down; with three rows, only the middle one
  // can do both.
  for (const Selection& s : {Selection{0, false, true}, Selection{1, true, true}, Selection{2, true, false}}) {
    table->selectRow(s.row);
    EXPECT_TRUE(remove->isEnabled()) << s.row;
    EXPECT_EQ(up->isEnabled(), s.up) << s.row;
    EXPECT_EQ(down->isEnabled(), s.down) << s.row;
  }
  table->clearSelection();
  EXPECT_FALSE(remove->isEnabled());
  EXPECT_FALSE(up->isEnabled());
  EXPECT_FALSE(down->isEnabled());

  // Every column moves with its row: names, types, directions and texts.
  const std::vector<PortModel> before = dialog.getModel().ports;
  table->selectRow(0);
  down->click();
  // The selection follows the moved row, which is why the next clicks need no new selectRow():
  // goal goes from row 0 to 1 to 2, and two clicks on Up bring it back to 0.
  EXPECT_EQ(table->currentRow(), 1);
  ExpectSamePorts(dialog.getModel().ports, {before[1], before[0], before[2]});
  down->click();
  ExpectSamePorts(dialog.getModel().ports, {before[1], before[2], before[0]});
  EXPECT_FALSE(down->isEnabled());
  up->click();
  up->click();
  ExpectSamePorts(dialog.getModel().ports, before);

  // Removing the duplicate mends the form.
  AddPort(dialog, "goal");
  EXPECT_EQ(Warning(dialog), "Invalid port name: Duplicate");
  // Three rows existed before, so the second "goal" is row 3; removing row 0 instead would also
  // clear the warning but lose the original port.
  table->selectRow(3);
  remove->click();
  EXPECT_EQ(Warning(dialog), "");
  EXPECT_TRUE(Ok(dialog)->isEnabled());
  ExpectSamePorts(dialog.getModel().ports, before);
}

TEST(NodeModelEditorDialog, ViewModeOnlyShowsTheModel)
{
  NodeModelEditorDialog dialog(Library(), "Move", false);
  auto* sign = Part<QLabel>(dialog, "labelExclamation");
  // isHidden() tells whether the label itself was hidden. The dialog is never shown here, so
  // isVisible() would be false in either state.
  EXPECT_TRUE(sign->isHidden());
  dialog.setWarning("Model being used in the following trees:\n\nmain.xml/Main");
  EXPECT_FALSE(sign->isHidden());
  EXPECT_EQ(sign->toolTip(), "Model being used in the following trees:\n\nmain.xml/Main");
  dialog.setWarning("");
  EXPECT_TRUE(sign->isHidden());

  dialog.setReadOnly();
  EXPECT_EQ(dialog.windowTitle(), "Node Model (not editable)");
  const QList<QAbstractButton*> buttons = Part<QDialogButtonBox>(dialog, "buttonBox")->buttons();
  // Checked before first() is called, which needs a non-empty list.
  ASSERT_EQ(buttons.size(), 1);
  EXPECT_EQ(buttons.first()->text(), "Close");
  EXPECT_TRUE(Part<QWidget>(dialog, "buttonsWidget")->isHidden());
  EXPECT_FALSE(Part<QComboBox>(dialog, "comboType")->isEnabled());
  EXPECT_TRUE(Part<QLineEdit>(dialog, "lineeditName")->isReadOnly());

  QTableWidget* table = Table(dialog);
  EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
  const QStringList expected = {"int", "Input", "std::vector<double>", "Output"};
  QStringList shown;
  for (int row = 0; row < table->rowCount(); row++) {
    for (int column : {1, 2}) {
      // The combos give way to plain items in the same cells, and the edit triggers are off, so
      // neither kind of cell can be changed.
      EXPECT_EQ(table->cellWidget(row, column), nullptr);
      shown << table->item(row, column)->text();
    }
  }
  EXPECT_EQ(shown, expected);
}

// The viewer opens from the event loop (a double click): while it runs, no
// combo of the ports is left to change.
TEST(NodeModelEditorDialog, ViewModeRunsWithoutCombos)
{
  QStringList combos;
  QEventLoop outer;
  // A queued call runs once outer.exec() is processing events, so the dialog's own loop is nested
  // in it. Objects given to deleteLater() at the outer level are not destroyed by a nested loop,
  // so a combo replaced that way could still be a visible child while the dialog runs.
  QMetaObject::invokeMethod(
      &outer,
      [&] {
        NodeModelEditorDialog dialog(Library(), "Move", false);
        dialog.setReadOnly();
        // Has to be set up before exec(), which does not return until the dialog is closed.
        WhenModalShown<NodeModelEditorDialog>([&](NodeModelEditorDialog* shown) {
          for (const QComboBox* box : Table(*shown)->findChildren<QComboBox*>()) {
            if (box->isVisible()) {
              combos << box->currentText();
            }
          }
          // Closing the dialog ends exec(), and that lets outer.quit() run; without it the test
          // would hang.
          shown->reject();
        });
        dialog.exec();
        outer.quit();
      },
      Qt::QueuedConnection);
  outer.exec();
  EXPECT_EQ(combos, QStringList());
}

TEST(NodeModelEditorDialog, ButtonsReadWholeAtTheFirstSize)
{
  // A geometry stored by an earlier dialog would otherwise decide the size under test.
  QSettings().remove("NodeModelEditorDialog::geometry");
  NodeModelEditorDialog dialog(Library(), "Move", false);
  dialog.show();
  const QList<QAbstractButton*> buttons = Part<QDialogButtonBox>(dialog, "buttonBox")->buttons();
  ASSERT_EQ(buttons.size(), 2);
  for (const QAbstractButton* button : buttons) {
    // A button narrower than its size hint would cut its text.
    EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
  }
}

// Under the program's style sheet the first size shows the port table's five
// columns whole, without a horizontal scroll bar; a stored size still wins.
TEST(NodeModelEditorDialog, ThePortTableFitsTheFirstSizeAndAStoredSizeWins)
{
  ApplicationStyleSheet sheet;
  QSettings().remove("NodeModelEditorDialog::geometry");
  {
    NodeModelEditorDialog dialog(Library(), "Move", false);
    dialog.show();
    // Scroll bars get their final visibility from the layout of a shown window, so the check waits
    // for the exposure.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_FALSE(Table(dialog)->horizontalScrollBar()->isVisible()) << dialog.width();
    EXPECT_EQ(CutTexts(&dialog).join("; "), "");
    // Nor once the rows need a vertical one.
    for (int port = 0; port < 12; port++) {
      AddPort(dialog, QString("port%1").arg(port));
    }
    // With Move's two ports there are now 14 rows. The wait lets the layout catch up, since the
    // vertical bar takes its width from the columns and might only then force a horizontal one.
    ASSERT_TRUE(QTest::qWaitFor([&dialog] { return Table(dialog)->verticalScrollBar()->isVisible(); }));
    EXPECT_FALSE(Table(dialog)->horizontalScrollBar()->isVisible()) << dialog.width();
    // A size unlike the first one, so the next dialog can only have it from the settings. The
    // block destroys this dialog before the next is built.
    dialog.resize(500, 300);
  }
  NodeModelEditorDialog dialog(Library(), "Move", false);
  EXPECT_EQ(dialog.size(), QSize(500, 300));
  // Keeps the small size from reaching dialogs opened by later tests.
  QSettings().remove("NodeModelEditorDialog::geometry");
}

TEST(NodeModelEditorDialog, RunsModallyAndAcceptsOnlyAValidForm)
{
  QSettings().remove("NodeModelEditorDialog::geometry");
  // Neither Rejected (0) nor Accepted (1), so a result that was never set can't pass for either.
  int result = -1;
  QString name;
  {
    NodeModelEditorDialog dialog(Library(), "Control");
    WhenModalShown<NodeModelEditorDialog>([](NodeModelEditorDialog* shown) {
      // "Seq" is in the library, so the click on the disabled button does nothing and the dialog
      // stays open. "Parallel" is free, and the second click ends exec().
      TypeName(*shown, "Seq");
      QTest::mouseClick(Ok(*shown), Qt::LeftButton);
      EXPECT_TRUE(shown->isVisible()) << "OK must be disabled for a taken name";
      TypeName(*shown, "Parallel");
      QTest::mouseClick(Ok(*shown), Qt::LeftButton);
    });
    result = dialog.exec();
    // The form can still be read after exec() has returned, as long as the dialog object lives;
    // hence the reading inside the block.
    name = QString::fromStdString(dialog.getModel().name);
    EXPECT_EQ(dialog.getModel().type, BT::NodeType::CONTROL);
  }
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(name, "Parallel");
  // Checked after the dialog is gone, by which time its geometry must have been stored.
  EXPECT_TRUE(QSettings().contains("NodeModelEditorDialog::geometry"));
}

}  // namespace
