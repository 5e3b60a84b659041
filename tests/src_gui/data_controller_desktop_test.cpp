// The data controller's questions and dialogs, answered as a user would. Each
// test runs in a child process where the program is not headless.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTextBrowser>

#include "data_controller_fixture.h"
#include "desktop_run.h"
#include "modal_answers.h"
#include "widgets/modelwizard_dialog.h"
#include "widgets/nodemodelcompare_dialog.h"

namespace {

using DesktopDataControllerTest = DataControllerTest;

// Gives the captions of a message box in alphabetical order, because the platform decides in which
// order the buttons stand. The widget has to be a QMessageBox, as the result of the cast is used
// directly.
QStringList ButtonTexts(QWidget* widget)
{
  QStringList texts;
  for (QAbstractButton* button : qobject_cast<QMessageBox*>(widget)->buttons()) {
    // An ampersand in a Qt caption marks the shortcut letter and is not shown, so "&Cancel" and
    // "Cancel" have to compare equal.
    texts << QString(button->text()).remove('&');
  }
  texts.sort();
  return texts;
}

// Clicks the button of that text on a message box, after checking its title.
ModalAnswers::Handler Click(const QString& title, const QString& button)
{
  // Title and caption are captured by value: the handler runs when the box opens, long after the
  // arguments of Click are gone.
  return [=](QWidget* widget) {
    EXPECT_EQ(widget->windowTitle(), title);
    QAbstractButton* target = BoxButton(widget, button);
    // ASSERT_NE leaves the handler here when no button has that caption, before the null pointer
    // is used, and the message lists the captions the box does have.
    ASSERT_NE(target, nullptr) << button.toStdString() << " in " << ButtonTexts(widget).join(",").toStdString();
    target->click();
  };
}

// Accepts a dialog through its own Ok button, so that whatever the dialog connected to the button
// runs too. The dialog needs a button box with the object name "buttonBox" that has an Ok button.
void Ok(QWidget* dialog)
{
  dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
}

// Walks through the three answers to a root without a format: Continue loads it as version 4,
// Cancel gives no root, and the switch changes the controller to version 3 and then loads.
TEST_F(DesktopDataControllerTest, AFileWithoutFormatIsQuestionedUnderVersionFour)
{
  // When this is false the test ends at once and passes; the checks below belong to the run where
  // it is true.
  if (!RunsOnDesktop()) {
    return;
  }
  struct Case
  {
    QString answer;
    bool loads;
    BT::BTFormat after;
  };
  for (const Case& c : {Case{"Continue", true, BT::ARBRX_4}, Case{"Cancel", false, BT::ARBRX_4},
                        Case{"Switch to V3", true, BT::ARBRX_3}}) {
    // Set again for each case, so that no case depends on the format in which the one before it
    // ended.
    controller.setFormat(BT::ARBRX_4);
    // The handler may capture by reference, since it runs inside parseXMLData below, while the
    // case is still alive.
    ModalAnswers answers({[&](QWidget* box) {
      EXPECT_EQ(ButtonTexts(box), (QStringList{"Cancel", "Continue", "Switch to V3"}));
      const QString text = qobject_cast<QMessageBox*>(box)->text();
      EXPECT_TRUE(text.startsWith("Virelle supports Arborix V4 and V3\nThe currently selected mode is V4.\n"));
      EXPECT_TRUE(text.contains("[ARBRX_format=\"{version}\"]"));
      EXPECT_TRUE(text.endsWith("\n\nWarning: The project should be closed before switching the format."));
      // Click only builds a handler; the second pair of parentheses runs it on this box, which
      // checks the title and presses the button.
      Click("Missing format in tag <root>", c.answer)(box);
    }});
    // A tinyxml2 element belongs to its document, so the document is made outside the call and has
    // to outlive the root that is returned.
    tinyxml2::XMLDocument doc;
    // The call returns once the box is answered. With "Switch to V3" the fixture's direct
    // connection has set the new format by then, so the next line can compare it.
    EXPECT_EQ(controller.parseXMLData("<root/>", doc) != nullptr, c.loads) << c.answer.toStdString();
    EXPECT_EQ(controller.format(), c.after);
    EXPECT_EQ(answers.answered(), 1u);
  }

  // Under version 3 nothing is asked.
  ModalAnswers none({});
  tinyxml2::XMLDocument doc;
  // This relies on the loop ending with the switch to V3: the controller is still in version 3
  // here, where the same root loads with no box.
  EXPECT_NE(controller.parseXMLData("<root/>", doc), nullptr);
  EXPECT_EQ(none.answered(), 0u);
}

// A request to switch need not be granted. The first click leaves the controller in version 4, so
// the question is put again; the second click brings version 3, and the root that declares 3 is
// loaded.
TEST_F(DesktopDataControllerTest, TheQuestionComesBackWhileTheSwitchIsRefused)
{
  if (!RunsOnDesktop()) {
    return;
  }
  // The current mode refuses to be left the first time.
  QObject::disconnect(switcher);
  int requests = 0;
  // Takes the place of the fixture's connection, which would switch on the first request. Sender
  // and receiver live in one thread, so the slot runs during the emit, and the controller sees the
  // result as soon as the signal returns.
  QObject::connect(&controller, &DataController::formatChangeRequested, &controller, [&](BT::BTFormat format) {
    // Request 1 is counted and ignored, request 2 sets the format.
    if (++requests > 1) {
      controller.setFormat(format);
    }
  });
  const QString title = "Wrong format in <root>";
  const auto check = [&](QWidget* box) {
    EXPECT_EQ(ButtonTexts(box), (QStringList{"Cancel", "Switch to V3"}));
    EXPECT_TRUE(qobject_cast<QMessageBox*>(box)->text().contains("You must switch mode"));
  };
  // One handler for each time the box opens. Both make the same checks, so the repeated question
  // must offer the same buttons and text as the first.
  ModalAnswers answers({[&](QWidget* box) {
                          check(box);
                          Click(title, "Switch to V3")(box);
                        },
                        [&](QWidget* box) {
                          check(box);
                          Click(title, "Switch to V3")(box);
                        }});
  tinyxml2::XMLDocument doc;
  EXPECT_NE(controller.parseXMLData("<root ARBRX_format=\"3\"/>", doc), nullptr);
  EXPECT_EQ(requests, 2);
  EXPECT_EQ(answers.answered(), 2u);
  EXPECT_EQ(controller.format(), BT::ARBRX_3);
}

// A declared format that is no number can't be offered as a switch. The box has just an OK to
// press, no request goes out, and the controller stays as it was.
TEST_F(DesktopDataControllerTest, AnUnsupportedFormatIsAnErrorNotAQuestion)
{
  if (!RunsOnDesktop()) {
    return;
  }
  QSignalSpy requests(&controller, &DataController::formatChangeRequested);
  ModalAnswers answers({Click("Unsupported format", "OK")});
  tinyxml2::XMLDocument doc;
  EXPECT_EQ(controller.parseXMLData("<root ARBRX_format=\"zero\"/>", doc), nullptr);
  EXPECT_EQ(answers.answered(), 1u);
  EXPECT_EQ(requests.count(), 0);
  // 42 is the number of built-in models of version 4, so the library still holds what the fixture
  // loaded.
  EXPECT_EQ(controller.instance().allModels().size(), 42);
}

// The tree of a monitored process that cannot be read is no file the user
// opened: the box says where it came from, and it asks nothing. Before it
// shows, the refusal is announced, for the connection to be closed.
TEST_F(DesktopDataControllerTest, AMonitoredTreeThatCannotBeReadIsSaidToComeFromTheProcess)
{
  if (!RunsOnDesktop()) {
    return;
  }
  struct Case
  {
    QByteArray xml;
    QString title;
    QString text;
  };
  // The cases fail at successive stages: XML that is not well formed, a root with another name, a
  // format that is neither 3 nor 4, and last a tree with a valid root and format that is refused
  // while its nodes are read, because two of them carry _uid 2.
  for (const Case& c : {Case{"<root><unclosed></root>", "Error parsing the monitored tree",
                             "The tree sent by the monitored process is not valid XML:\n"},
                        Case{"<tree/>", "Missing tag <root>",
                             "The tree sent by the monitored process does not contain the header <root>."},
                        Case{"<root ARBRX_format=\"5\"/>", "Unsupported format",
                             "The tree sent by the monitored process declares an unsupported format"},
                        Case{"<root ARBRX_format=\"4\"><BehaviorTree ID=\"Main\"><Sequence _uid=\"1\">"
                             "<AlwaysSuccess _uid=\"2\"/><AlwaysSuccess _uid=\"2\"/></Sequence></BehaviorTree></root>",
                             "Error parsing the monitored tree",
                             "The tree sent by the monitored process cannot be loaded:\n"
                             "Error at line 1:\nThe _uid 2 is used twice"}}) {
    SCOPED_TRACE(c.xml.toStdString());
    // Copied out of the box by the handler, as the box can't be relied on once the call has
    // returned.
    QString text;
    QSignalSpy refused(&controller, &DataController::monitoredTreeRefused);
    // Holds how often the refusal had been signalled when the box opened. 1 is the wanted order, 0
    // would mean that the box came first, and -1 that the handler never got this far.
    int refused_at_box = -1;
    ModalAnswers answers({[&](QWidget* box) {
      EXPECT_EQ(ButtonTexts(box), QStringList{"OK"});
      text = qobject_cast<QMessageBox*>(box)->text();
      refused_at_box = int(refused.count());
      Click(c.title, "OK")(box);
    }});
    // The source passed last selects the wording about the process; the same faults in a file are
    // worded differently.
    EXPECT_FALSE(controller.insertTreesFromXml(c.xml, "tcp://127.0.0.1:1667",
                                               DataController::XmlSource::MonitoredProcess));
    EXPECT_EQ(answers.answered(), 1u);
    EXPECT_EQ(refused_at_box, 1);
    EXPECT_TRUE(controller.trees().empty());
    EXPECT_TRUE(text.startsWith(c.text)) << text.toStdString();
    EXPECT_TRUE(text.endsWith("connect again once the process sends a tree that can be read.")) << text.toStdString();
    EXPECT_FALSE(text.contains("file")) << text.toStdString();
  }
}

// A tree of the other format from the process: the question says the process
// sent it, not that a file must wait.
TEST_F(DesktopDataControllerTest, TheFormatQuestionAboutAProcessTreeNamesTheProcess)
{
  if (!RunsOnDesktop()) {
    return;
  }
  controller.setFormat(BT::ARBRX_4);
  QString text;
  ModalAnswers answers({[&](QWidget* box) {
    // Continue is missing from these buttons because the root declares its format; it is offered
    // when the attribute is absent.
    EXPECT_EQ(ButtonTexts(box), (QStringList{"Cancel", "Switch to V3"}));
    text = qobject_cast<QMessageBox*>(box)->text();
    Click("Wrong format in <root>", "Cancel")(box);
  }});
  tinyxml2::XMLDocument doc;
  // Cancel gives no root and leaves version 4 in place, which the format check at the end
  // confirms.
  EXPECT_EQ(controller.parseXMLData("<root ARBRX_format=\"3\"/>", doc, DataController::XmlSource::MonitoredProcess),
            nullptr);
  EXPECT_EQ(answers.answered(), 1u);
  EXPECT_TRUE(text.contains("The tree sent by the monitored process is of format V3: you must switch mode before "
                            "it can be loaded."))
      << text.toStdString();
  EXPECT_FALSE(text.contains("file")) << text.toStdString();
  EXPECT_EQ(controller.format(), BT::ARBRX_4);
}

// Two unknown nodes open the import dialog one after the other, in the order they stand in the
// tree. What the user sets there becomes the model, and the tree is then built with both.
TEST_F(DesktopDataControllerTest, MissingModelsAreImportedOneByOne)
{
  if (!RunsOnDesktop()) {
    return;
  }
  QSignalSpy added(&controller, &DataController::modelAdded);
  ModalAnswers answers({[](QWidget* dialog) {
                          ASSERT_NE(qobject_cast<ModelWizard*>(dialog), nullptr);
                          EXPECT_EQ(dialog->findChild<QLabel*>("labelNodeType")->text(), "Grab");
                          // The colon inside the attribute value kept the XML whole.
                          auto* table = dialog->findChild<QTableWidget*>("tablePorts");
                          // One row for each attribute of Grab, in the order written: row 0 is
                          // target and row 1 is done. The cells read below need both rows, hence
                          // the ASSERT.
                          ASSERT_EQ(table->rowCount(), 2);
                          EXPECT_EQ(table->item(0, 1)->text(), "target");
                          // Turns the port "done" into an output. The choice must arrive in the
                          // model, where it is checked as ports[1].
                          static_cast<QComboBox*>(table->cellWidget(1, 0))->setCurrentText("Output");
                          Ok(dialog);
                        },
                        [](QWidget* dialog) {
                          EXPECT_EQ(dialog->findChild<QLabel*>("labelNodeType")->text(), "Place");
                          // Place has one child in this tree, and the dialog opens with Decorator
                          // already checked. Nothing is changed before Ok, so the model's type
                          // below comes from this preset.
                          EXPECT_TRUE(dialog->findChild<QRadioButton*>("radioDecorator")->isChecked());
                          Ok(dialog);
                        }});
  const auto trees = treesOf(V4("<BehaviorTree ID=\"Main\"><Sequence><Grab target=\"a:b::c\" done=\"{x}\"/>"
                                "<Place><AlwaysSuccess/></Place></Sequence></BehaviorTree>"));
  ASSERT_TRUE(trees);
  EXPECT_EQ(answers.answered(), 2u);
  EXPECT_EQ(Strings(added), (QStringList{"Grab", "Place"}));
  const auto grab = *controller.findModel("Grab");
  EXPECT_EQ(grab->type, BT::NodeType::ACTION);
  EXPECT_EQ(grab->ports[1].direction, BT::PortDirection::OUTPUT);
  EXPECT_EQ((*controller.findModel("Place"))->type, BT::NodeType::DECORATOR);
  // Nodes are stored parent first: nodes[0] is the Sequence and nodes[1] is Grab. Port values
  // follow the order of the model's ports, so index 0 is target.
  EXPECT_EQ(trees->value("Main")->nodes[1]->port_values[0], "a:b::c");
}

// In version 3 the element is called Action and the model's name stands in its ID, so the dialog
// and the model must say Foo and not Action.
TEST_F(DesktopDataControllerTest, AVersionThreeNodeIsImportedUnderItsID)
{
  if (!RunsOnDesktop()) {
    return;
  }
  // Set beforehand, so that the declared format agrees and no format question uses up the one
  // answer prepared below.
  controller.setFormat(BT::ARBRX_3);
  ModalAnswers answers({[](QWidget* dialog) {
    EXPECT_EQ(dialog->findChild<QLabel*>("labelNodeType")->text(), "Foo");
    Ok(dialog);
  }});
  const auto trees =
      treesOf("<root ARBRX_format=\"3\"><BehaviorTree ID=\"Main\"><Action ID=\"Foo\" speed=\"1\"/></BehaviorTree></root>");
  ASSERT_TRUE(trees);
  EXPECT_EQ(answers.answered(), 1u);
  EXPECT_EQ(trees->value("Main")->nodes[0]->model->name, "Foo");
}

TEST_F(DesktopDataControllerTest, ACancelledImportOrAnErrorWithoutNodeEndsTheLoad)
{
  if (!RunsOnDesktop()) {
    return;
  }
  {
    // The inner block ends the first set of answers before the second set is made further down.
    QSignalSpy added(&controller, &DataController::modelAdded);
    // reject() is what Escape does to a dialog. The load then ends with no trees, and Grab is not
    // added to the library.
    ModalAnswers answers({[](QWidget* dialog) { qobject_cast<QDialog*>(dialog)->reject(); }});
    EXPECT_FALSE(treesOf(V4("<BehaviorTree ID=\"Main\"><Grab/></BehaviorTree>")));
    EXPECT_EQ(answers.answered(), 1u);
    EXPECT_EQ(added.count(), 0);
  }
  // A node named like the reader's message: the text after the colon holds
  // no element, which is reported instead of opening the importer.
  ModalAnswers answers({Click("Error parsing <BehaviorTree>", "OK")});
  EXPECT_FALSE(treesOf(
      V4("<BehaviorTree ID=\"Main\"><AlwaysSuccess name=\"Not found in NodeModelLibrary:\" bogus=\"1\"/>"
         "</BehaviorTree>")));
  EXPECT_EQ(answers.answered(), 1u);
}

// The second load changes both custom models: MoveTo gains a port, and Unused turns from Action
// into Condition. The user takes the new MoveTo and keeps the old Unused, so one update is
// expected and the load still succeeds.
TEST_F(DesktopDataControllerTest, AChangedCustomModelIsComparedBeforeItReplacesTheOld)
{
  if (!RunsOnDesktop()) {
    return;
  }
  // None of these names is in the library yet, so there is nothing to compare and this load needs
  // no answers, even though it is not forced.
  ASSERT_TRUE(load(V4("<TreeNodesModel><Action ID=\"MoveTo\"><input_port name=\"goal\"/></Action>"
                      "<Action ID=\"Unused\"/></TreeNodesModel>"
                      "<BehaviorTree ID=\"Main\"><MoveTo goal=\"1\"/></BehaviorTree>"
                      "<BehaviorTree ID=\"Other\"><MoveTo/></BehaviorTree>"),
                   "/work/plans/a.xml", false));
  QSignalSpy updated(&controller, &DataController::modelUpdated);
  ModalAnswers answers({[](QWidget* dialog) {
                          ASSERT_NE(qobject_cast<NodeModelCompareDialog*>(dialog), nullptr);
                          // isHidden() reports whether the frame itself was hidden, while
                          // isVisible() would also depend on its parents being shown.
                          EXPECT_FALSE(dialog->findChild<QFrame*>("frameWarning")->isHidden());
                          // The warning names the trees that use the model, one to a line, as file
                          // name and tree key. The folder is left out: /work/plans/a.xml with Main
                          // reads a.xml/Main.
                          EXPECT_EQ(dialog->findChild<QTextBrowser*>("textWarning")->toPlainText(),
                                    "a.xml/Main\na.xml/Other");
                          // Chooses the model from the file. Ok without this click keeps the
                          // current one, as the second handler does.
                          dialog->findChild<QRadioButton*>("rbLoad")->click();
                          Ok(dialog);
                        },
                        [](QWidget* dialog) {
                          EXPECT_TRUE(dialog->findChild<QFrame*>("frameWarning")->isHidden());
                          Ok(dialog);  // keeps the current model
                        }});
  EXPECT_TRUE(loadModels(V4("<TreeNodesModel><Action ID=\"MoveTo\"><input_port name=\"goal\"/>"
                            "<input_port name=\"speed\"/></Action>"
                            "<Condition ID=\"Unused\"/></TreeNodesModel>"),
                         false));
  EXPECT_EQ(answers.answered(), 2u);
  ASSERT_EQ(updated.count(), 1);
  EXPECT_EQ(updated[0].at(0).toString(), "MoveTo");
  const auto model = *controller.findModel("MoveTo");
  EXPECT_EQ(model->ports.size(), 2u);
  // The nodes already in the trees must move to the new model as well, or they would go on using
  // the one the library has dropped.
  EXPECT_EQ(controller.findTree(TreeID("/work/plans/a.xml", "Other"), true)->nodes[0]->model, model);
  EXPECT_EQ((*controller.findModel("Unused"))->type, BT::NodeType::ACTION);
}

// Answers are collected before anything is merged. A is accepted and B is rejected, and the
// library then stays as it was, A included.
TEST_F(DesktopDataControllerTest, ARejectedComparisonMergesNothing)
{
  if (!RunsOnDesktop()) {
    return;
  }
  ASSERT_TRUE(loadModels(V4("<TreeNodesModel><Action ID=\"A\"/><Action ID=\"B\"/><Action ID=\"C\"/>"
                            "</TreeNodesModel>"),
                         false));
  const auto a = *controller.findModel("A");
  QSignalSpy added(&controller, &DataController::modelAdded);
  QSignalSpy updated(&controller, &DataController::modelUpdated);
  // Two answers are enough for three changed models: rejecting B ends the questions, so C is never
  // shown.
  ModalAnswers answers({[](QWidget* dialog) {
                          dialog->findChild<QRadioButton*>("rbLoad")->click();
                          Ok(dialog);
                        },
                        [](QWidget* dialog) { qobject_cast<QDialog*>(dialog)->reject(); }});
  // D is new and needs no comparison, yet it is not added either, because the load is all or
  // nothing.
  EXPECT_FALSE(loadModels(V4("<TreeNodesModel><Condition ID=\"A\"/><Condition ID=\"B\"/><Condition ID=\"C\"/>"
                             "<Action ID=\"D\"/></TreeNodesModel>"),
                          false));
  EXPECT_EQ(answers.answered(), 2u);
  EXPECT_EQ(updated.count(), 0);
  EXPECT_EQ(added.count(), 0);
  EXPECT_EQ(*controller.findModel("A"), a);
  for (const char* name : {"B", "C"}) {
    EXPECT_EQ((*controller.findModel(name))->type, BT::NodeType::ACTION) << name;
  }
  EXPECT_FALSE(controller.findModel("D"));
}

}  // namespace
