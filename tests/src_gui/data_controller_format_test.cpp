/*
 * Checks how the controller chooses between formats 3 and 4, which built-in models come with each,
 * and what it does with XML it can't use. The fixture starts each test in version 4 with that
 * version's built-in models loaded. Signal spies count the models removed and added and the
 * formats requested, while message captures hold what a headless run logs in place of a box. Both
 * see only what happens after they are made, so they are set up just before the call they watch. A
 * format request is carried out during the emit, through the fixture's direct connection, so
 * parseXMLData can go on with the new format.
 */
#include <algorithm>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

#include "data_controller_fixture.h"

using virelle::NodeModel;

namespace {

// Keeps the order of the ports, so that a comparison also fixes which index belongs to which name;
// the checks by index below rely on this.
std::vector<std::string> PortNames(const NodeModel& model)
{
  std::vector<std::string> names;
  for (const auto& port : model.ports) {
    names.push_back(port.name);
  }
  return names;
}

TEST_F(DataControllerTest, EachFormatBringsItsBuiltinModels)
{
  struct Case
  {
    BT::BTFormat format;
    int count;
    std::vector<std::string> only;  // models of this version alone
  };
  // Version 3 comes first because the fixture starts in 4, so both steps are real changes: 42
  // models go and 29 come, then 29 go and 42 come.
  for (const Case& c : {Case{BT::ARBRX_3, 29, {"SequenceStar", "BlackboardCheckInt", "ManualSelector"}},
                        Case{BT::ARBRX_4, 42, {"SequenceWithMemory", "LoopString", "ScriptCondition", "SubTree"}}}) {
    QSignalSpy removed(&controller, &DataController::modelRemoved);
    QSignalSpy added(&controller, &DataController::modelAdded);
    // Read before the switch, as the number of removals expected is the size of the library that
    // is being replaced.
    const qsizetype before = controller.instance().allModels().size();
    controller.setFormat(c.format);
    EXPECT_EQ(controller.format(), c.format);
    EXPECT_EQ(removed.count(), before);
    EXPECT_EQ(added.count(), c.count);
    EXPECT_EQ(controller.instance().allModels().size(), c.count);
    EXPECT_TRUE(controller.instance().loadedModels().isEmpty());
    for (const auto& [name, model] : *controller.modelLibrary()) {
      EXPECT_TRUE(model->hasOption(NodeModel::Builtin)) << name;
      EXPECT_FALSE(model->hasOption(NodeModel::Editable)) << name;
    }
    for (const auto& name : c.only) {
      EXPECT_TRUE(controller.findModel(QString::fromStdString(name))) << name;
    }
    const auto switch6 = *controller.findModel("Switch6");
    EXPECT_EQ(PortNames(*switch6),
              (std::vector<std::string>{"case_1", "case_2", "case_3", "case_4", "case_5", "case_6", "variable"}));
    EXPECT_EQ(switch6->ports[6].type_id, "std::string");
  }

  // A few ports of version 4 in detail.
  const auto parallel = *controller.findModel("Parallel");
  // The loop ended in version 4, so the models looked up from here on are that version's. The
  // lists are asserted because the lines after them index into the ports.
  ASSERT_EQ(PortNames(*parallel), (std::vector<std::string>{"failure_count", "success_count"}));
  EXPECT_EQ(parallel->ports[1].default_value, "-1");
  EXPECT_EQ(parallel->type, BT::NodeType::CONTROL);
  const auto loop = *controller.findModel("LoopInt");
  ASSERT_EQ(PortNames(*loop), (std::vector<std::string>{"value", "if_empty", "queue"}));
  EXPECT_EQ(loop->ports[0].direction, BT::PortDirection::OUTPUT);
  EXPECT_EQ(loop->ports[0].type_id, "int");
  EXPECT_EQ(loop->ports[2].direction, BT::PortDirection::INOUT);
  EXPECT_FALSE(loop->ports[1].description.empty());
  // The resource declares `_autoremap` on SubTree; the reader drops a port of
  // that reserved name, so the model comes without ports.
  const auto subtree = *controller.findModel("SubTree");
  EXPECT_EQ(subtree->type, BT::NodeType::SUBTREE);
  EXPECT_TRUE(subtree->ports.empty());
}

// Reads the resource files directly, without the controller, to check that each declares its own
// version and lists its models in order.
TEST_F(DataControllerTest, BuiltinResourcesListTheirModelsByName)
{
  for (int version : {3, 4}) {
    // %0 is replaced by the version, giving builtin_nodes_v3.xml and builtin_nodes_v4.xml. The
    // leading colon makes Qt read from the resources built into the program.
    QFile file(QString(":/resources/builtin_nodes_v%0.xml").arg(version));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    tinyxml2::XMLDocument doc;
    // Parse copies the text into the document, so the temporary byte array may go at the end of
    // this statement.
    ASSERT_EQ(doc.Parse(file.readAll().constData()), tinyxml2::XML_SUCCESS);
    EXPECT_EQ(doc.RootElement()->IntAttribute("ARBRX_format"), version);
    std::vector<std::string> names;
    for (auto* model = doc.RootElement()->FirstChildElement("TreeNodesModel")->FirstChildElement(); model;
         model = model->NextSiblingElement()) {
      names.emplace_back(model->Attribute("ID"));
    }
    // The names are compared byte by byte, so capitals sort before small letters.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << version;
  }
}

// Values other than 3 and 4 are ignored before anything is touched: the format stays, and no model
// is removed, so the library is not even reloaded.
TEST_F(DataControllerTest, OnlyFormatsThreeAndFourCanBeSet)
{
  QSignalSpy removed(&controller, &DataController::modelRemoved);
  for (uint32_t value : {0u, 7u}) {
    controller.setFormat(static_cast<BT::BTFormat>(value));
    EXPECT_EQ(controller.format(), BT::ARBRX_4);
  }
  EXPECT_EQ(removed.count(), 0);
  EXPECT_EQ(controller.instance().allModels().size(), 42);
}

// Without a user to ask, a declared format that differs but is supported is requested at once, and
// the root is returned only if the controller is in that format afterwards.
TEST_F(DataControllerTest, HeadlessFormatCheck)
{
  struct Case
  {
    BT::BTFormat current;
    const char* declared;  // null: no attribute
    bool receiverSwitches;
    bool loads;
    std::vector<int> requested;
    BT::BTFormat after;
  };
  // In the fourth row the file declares 3 and nobody answers the request: 3 is requested, the
  // controller stays in 4 and no root comes back. A missing attribute is refused in version 4 but
  // accepted in version 3, without a request in either.
  const std::vector<Case> cases = {
      {BT::ARBRX_4, "4", true, true, {}, BT::ARBRX_4},
      {BT::ARBRX_4, "3", true, true, {3}, BT::ARBRX_3},
      {BT::ARBRX_3, "4", true, true, {4}, BT::ARBRX_4},
      {BT::ARBRX_4, "3", false, false, {3}, BT::ARBRX_4},
      {BT::ARBRX_4, nullptr, true, false, {}, BT::ARBRX_4},
      {BT::ARBRX_3, nullptr, true, true, {}, BT::ARBRX_3},
      // Numbers other than 3 and 4 are refused, never switched to.
      {BT::ARBRX_4, "7", true, false, {}, BT::ARBRX_4},
      {BT::ARBRX_3, "0", true, false, {}, BT::ARBRX_3},
      {BT::ARBRX_4, "four", true, false, {}, BT::ARBRX_4},
  };
  for (const Case& c : cases) {
    controller.setFormat(c.current);
    if (!c.receiverSwitches) {
      QObject::disconnect(switcher);
    }
    QSignalSpy requests(&controller, &DataController::formatChangeRequested);
    // The explicit QByteArray makes the plus signs join byte arrays, not C pointers, and the
    // condition keeps a null attribute out of the sum.
    const QByteArray xml = c.declared ? QByteArray("<root ARBRX_format=\"") + c.declared + "\"/>" : "<root/>";
    tinyxml2::XMLDocument doc;
    EXPECT_EQ(controller.parseXMLData(xml, doc) != nullptr, c.loads) << xml.toStdString();
    std::vector<int> requested;
    for (const auto& call : requests) {
      // The signal carries the format as an enum; as an int it can be compared with the plain 3 or
      // 4 of the table.
      requested.push_back(call.at(0).toInt());
    }
    EXPECT_EQ(requested, c.requested) << xml.toStdString();
    EXPECT_EQ(controller.format(), c.after) << xml.toStdString();
    if (!c.receiverSwitches) {
      // Puts the fixture's connection back, so that the rows after this one again have a receiver
      // that switches.
      switcher = QObject::connect(&controller, &DataController::formatChangeRequested, &controller,
                                  &DataController::setFormat, Qt::DirectConnection);
    }
  }

  // the value as the file writes it, also when it is no number or too large for
  // one (the log of a headless box quotes the text, escaping its quotes)
  for (const char* declared : {"5", "99999999999", "four", " 4x"}) {
    // A new capture for each value, since exactly one message is expected. The value " 4x"
    // contains a supported number, but the attribute as a whole is not one, so it is refused like
    // the others.
    MessageCapture capture;
    tinyxml2::XMLDocument doc;
    EXPECT_EQ(controller.parseXMLData(QByteArray("<root ARBRX_format=\"") + declared + "\"/>", doc), nullptr);
    // After C++ unescaping the fragment holds a backslash before each quote, as the log does: for
    // 5 it reads ARBRX_format=\"5\".
    EXPECT_TRUE(OneMessageWith(capture, {"unsupported format", QString("ARBRX_format=\\\"%1\\\"").arg(declared)}))
        << declared;
  }
}

TEST_F(DataControllerTest, UnreadableInputIsReportedAndGivesNoRoot)
{
  struct Case
  {
    QByteArray xml;
    QString title;
    QString text;
  };
  // The last case declares a supported format, but its root has another name, and that alone is
  // enough to refuse it.
  for (const Case& c : {Case{"", "Error parsing file", "Not a valid XML file:"},
                        Case{"<root><unclosed></root>", "Error parsing file", "Not a valid XML file:"},
                        Case{"<tree ARBRX_format=\"4\"/>", "Missing tag <root>",
                             "The file does not contain the header <root>."}}) {
    MessageCapture capture;
    tinyxml2::XMLDocument doc;
    EXPECT_EQ(controller.parseXMLData(c.xml, doc), nullptr) << c.xml.toStdString();
    EXPECT_TRUE(OneMessageWith(capture, {c.title, c.text})) << c.xml.toStdString();
  }

  // The folder and what is in it are deleted when this object goes out of scope.
  QTemporaryDir folder;
  // a FIFO would block the read for good
  ASSERT_EQ(mkfifo(QFile::encodeName(folder.filePath("fifo.xml")).constData(), 0600), 0);
  for (const char* name : {"missing.xml", "fifo.xml"}) {
    MessageCapture capture;
    tinyxml2::XMLDocument doc;
    EXPECT_EQ(controller.openXMLFile(folder.filePath(name), doc), nullptr);
    EXPECT_TRUE(OneMessageWith(capture, {"Error opening the file", folder.filePath(name)})) << name;
  }

  QFile noModels(folder.filePath("trees_only.xml"));
  ASSERT_TRUE(noModels.open(QIODevice::WriteOnly));
  noModels.write(V4("<BehaviorTree ID=\"Main\"><AlwaysSuccess/></BehaviorTree>"));
  // Closing writes out what QFile still buffers; the controller opens the file by name and has to
  // find it complete.
  noModels.close();
  MessageCapture capture;
  EXPECT_FALSE(controller.loadModelsOnlyFromFile(noModels.fileName(), false));
  EXPECT_TRUE(OneMessageWith(capture, {"Missing TreeNodesModel", "The given XML doesn't contain a <TreeNodesModel>"}));
}

// Clearing drops the trees and the custom models and loads the built-in ones anew, so these are
// signalled as removed and then as added. The argument false leaves out the question.
TEST_F(DataControllerTest, ClearingWithoutPromptReloadsTheBuiltinModels)
{
  ASSERT_TRUE(load(V4("<TreeNodesModel><Action ID=\"MoveTo\"/><Action ID=\"Grab\"/></TreeNodesModel>"
                      "<BehaviorTree ID=\"Main\"><MoveTo/></BehaviorTree>")));
  QSignalSpy removed(&controller, &DataController::modelRemoved);
  QSignalSpy added(&controller, &DataController::modelAdded);
  QSignalSpy cleared(&controller, &DataController::projectCleared);
  controller.clear(false);
  EXPECT_TRUE(controller.trees().empty());
  // The two custom models MoveTo and Grab, and the 42 built-in ones.
  EXPECT_EQ(removed.count(), 2 + 42);
  EXPECT_EQ(added.count(), 42);
  EXPECT_EQ(cleared.count(), 1);
  EXPECT_EQ(controller.instance().allModels().size(), 42);
  EXPECT_TRUE(controller.instance().loadedModels().isEmpty());
}

}  // namespace
