/*
 * Reads tree files, writes them back and compares the text with fixtures or literal strings, for
 * whole files, model sections, single nodes and both printer layouts. Load builds a model library
 * and tree instances from text, and Save turns them into a document and prints it, so the round
 * trip tests chain the two. The narrower tests build their input with Model and print one node
 * through NodeText. The BT format is global state, so a test for version 3 holds a FormatScope
 * while it loads and saves.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "virelle/xml_parsing.h"
#include "virelle/xml_verifier.h"
#include "virelle/xml_writer.h"
#include "xml_test_support.h"

using namespace virelle;
using namespace virelle::test;
using BT::NodeType;
using BT::PortDirection;

namespace {

struct LoadedFile
{
  std::shared_ptr<NodeModelLibrary> models;
  std::vector<TreeInstance> trees;
};

// Reads a tree file as the program does: the file's models on top of the
// built-in ones, the verifier, then every tree.
LoadedFile Load(const std::string& text)
{
  // The base set is marked Builtin. A model of the same name in the file replaces it in the map,
  // since the loop below assigns by name.
  LoadedFile file{TestLibrary(true), {}};
  tinyxml2::XMLDocument doc;
  ParseInto(doc, text);
  const tinyxml2::XMLElement* root = doc.RootElement();
  if(auto* section = root->FirstChildElement("TreeNodesModel"))
  {
    for(auto* element = section->FirstChildElement(); element; element = element->NextSiblingElement())
    {
      auto model = ParseNodeModel(*element);
      EXPECT_TRUE(model) << model.error();
      (*file.models)[(*model)->name] = *model;
    }
  }
  // The file's models have to be in the library by now, as both the verifier and the tree parser
  // are given it to judge the elements.
  auto verified = VerifyXML(root, file.models);
  EXPECT_TRUE(verified) << verified.error();
  for(auto* element = root->FirstChildElement("BehaviorTree"); element;
      element = element->NextSiblingElement("BehaviorTree"))
  {
    auto tree = ParseBehaviorTree(file.models, element);
    EXPECT_TRUE(tree) << tree.error();
    file.trees.push_back(std::move(*tree));
  }
  return file;
}

// Writes the trees and custom models back in a frame like the Editor's.
std::string Save(const LoadedFile& file, const std::string& format, const SaveXMLParams& params, bool custom)
{
  tinyxml2::XMLDocument doc;
  doc.InsertEndChild(doc.NewDeclaration());
  tinyxml2::XMLElement* root = doc.NewElement("root");
  doc.InsertEndChild(root);
  // The format goes into the file as plain text and does not touch BTFormat, so a caller that
  // saves version 3 needs a FormatScope as well.
  root->SetAttribute("ARBRX_format", format.c_str());
  root->SetAttribute("main_tree_to_execute", "Main");
  for(const auto& tree : file.trees)
  {
    SaveTreeToXML(tree, root->InsertNewChildElement("BehaviorTree"), params);
  }
  // The models come after the trees. The byte comparisons rely on this order and on the main tree
  // being called Main.
  auto saved = SaveModelsToXML(*file.models, root->InsertNewChildElement("TreeNodesModel"));
  EXPECT_TRUE(saved) << saved.error();
  return PrintXML(doc, custom);
}

std::vector<uint64_t> Hashes(LoadedFile& file)
{
  std::vector<uint64_t> hashes;
  for(auto& tree : file.trees)
  {
    hashes.push_back(tree.updateHash());
  }
  return hashes;
}

TEST(XmlRoundTrip, Version4FileIsWrittenBackByteForByte)
{
  const std::string text = ReadDataFile("tree_v4.xml");
  auto file = Load(text);
  ASSERT_EQ(file.trees.size(), 2u);
  EXPECT_EQ(Save(file, "4", {}, true), text);

  // read, write in the other layout, read again: the same trees
  auto again = Load(Save(file, "4", {}, false));
  EXPECT_EQ(Hashes(again), Hashes(file));
  // Looks at values directly as well: a line break in an attribute, and a line break with an
  // ampersand in element text, must both come back unescaped.
  EXPECT_EQ(again.trees[0].nodes[1]->port_values[1], "fast\nthen slow");
  EXPECT_EQ(again.models->at("MoveTo")->ports[0].description, "Where\nto go & stop");
}

TEST(XmlRoundTrip, WhiteSpaceInValuesSurvivesEverySave)
{
  struct Case
  {
    std::string value;
    std::string written;
  };
  // Tab, line feed and carriage return are written as numeric references with the decimal codes 9,
  // 10 and 13, while a space stays a space. Written raw, a carriage return would not survive,
  // because XML parsers turn it, alone or before a line feed, into one line feed: the third value
  // would be read back with a line feed only.
  const std::vector<Case> cases = {
      {"a\tb", "a&#9;b"},
      {"a\rb", "a&#13;b"},
      {"a\r\nb", "a&#13;&#10;b"},
      {"\t\r\n x", "&#9;&#13;&#10; x"},
  };
  for(const auto& c : cases)
  {
    SCOPED_TRACE(c.written);
    auto file = Load(ReadDataFile("tree_v4.xml"));
    file.trees[0].nodes[1]->port_values[1] = c.value;
    file.models->at("MoveTo")->ports[0].description = c.value;
    const std::string first = Save(file, "4", {}, true);
    EXPECT_NE(first.find("speed=\"" + c.written + "\""), std::string::npos);
    EXPECT_NE(first.find(">" + c.written + "</input_port>"), std::string::npos);
    // two rounds of reading back and saving again leave the value and the file as they were
    auto again = Load(first);
    EXPECT_EQ(again.trees[0].nodes[1]->port_values[1], c.value);
    EXPECT_EQ(again.models->at("MoveTo")->ports[0].description, c.value);
    const std::string second = Save(again, "4", {}, true);
    EXPECT_EQ(second, first);
    EXPECT_EQ(Save(Load(second), "4", {}, false), Save(file, "4", {}, false));
  }
}

TEST(XmlRoundTrip, Version3LegacyFileIsWrittenBackByteForByte)
{
  // Held for the whole test, so the reads and saves below run under version 3 and the previous
  // format returns even if an ASSERT leaves early.
  FormatScope format(BT::ARBRX_3);
  const std::string text = ReadDataFile("tree_v3.xml");
  auto file = Load(text);
  ASSERT_EQ(file.trees.size(), 2u);
  EXPECT_EQ(file.trees[0].nodes[4]->attributes.at(NodeAttribute::sub_autoremap), "true");
  SaveXMLParams legacy;
  legacy.virelle1_syntax = true;
  EXPECT_EQ(Save(file, "3", legacy, false), text);

  auto again = Load(Save(file, "3", {}, true));
  EXPECT_EQ(Hashes(again), Hashes(file));
}

TEST(XmlPrinters, GoldenFiles)
{
  tinyxml2::XMLDocument doc;
  ParseInto(doc, ReadDataFile("printer_input.xml"));
  EXPECT_EQ(PrintXML(doc, false), ReadDataFile("printed_base.xml"));
  EXPECT_EQ(PrintXML(doc, true), ReadDataFile("printed_custom.xml"));
}

NodeModel::Ptr Model(const std::string& name, NodeType type, std::vector<PortModel> ports,
                     NodeModel::ModelOption options = NodeModel::NoOption)
{
  auto model = std::make_shared<NodeModel>();
  model->name = name;
  model->type = type;
  model->ports = std::move(ports);
  model->options = options;
  return model;
}

TEST(SaveModelsToXML, GoldenFile)
{
  NodeModelLibrary models;
  auto add = [&](NodeModel::Ptr model) { models[model->name] = model; };
  add(Model("zeta", NodeType::CONDITION, {}));
  add(Model("Zeta", NodeType::DECORATOR, {}, NodeModel::Editable));
  // Has one port of each direction. A REMAP port is not declared in the output, as the read-back
  // test below shows with the same stray port.
  add(Model("Move", NodeType::ACTION,
            {{"goal", PortDirection::INPUT, "0;0", "Pose", "where\nto"},
             {"done", PortDirection::OUTPUT, "", "bool", "set on arrival"},
             {"path", PortDirection::INOUT, "", "", ""},
             {"stray", PortDirection::REMAP, "", "", ""}}));
  add(Model("Sequence", NodeType::CONTROL, {}, NodeModel::Builtin));
  add(Model("Bare", NodeType::SUBTREE, {PortModel::createSubtreeRemap("x")}));
  add(Model("Empty", NodeType::SUBTREE, {}));
  add(Model("Typed", NodeType::SUBTREE, {{"in", PortDirection::INPUT, "", "", ""}}));
  models["Loop"] = Model("Loop", NodeType::CONTROL, {});
  models["Loop"]->icon_name = "loop.svg";

  tinyxml2::XMLDocument doc;
  auto* root = doc.NewElement("root");
  doc.InsertEndChild(root);
  ASSERT_TRUE(SaveModelsToXML(models, root->InsertNewChildElement("TreeNodesModel")));
  EXPECT_EQ(PrintXML(doc, false), ReadDataFile("models.xml"));
}

TEST(SaveModelsToXML, AModelWithoutCategoryIsAnErrorAndNothingIsWritten)
{
  // A is valid and B is not, so this also shows that a failure leaves no half-written section: an
  // element for A must not stay behind.
  NodeModelLibrary models;
  models["A"] = Model("A", NodeType::ACTION, {});
  models["B"] = Model("B", NodeType::UNDEFINED, {});
  tinyxml2::XMLDocument doc;
  auto* section = doc.NewElement("TreeNodesModel");
  doc.InsertEndChild(section);
  auto saved = SaveModelsToXML(models, section);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "NodeType not recognized: B");
  EXPECT_TRUE(section->NoChildren());

  auto printed = PrintXML(*models["B"], false);
  ASSERT_FALSE(printed);
  EXPECT_EQ(printed.error(), "NodeType not recognized: B");
}

TEST(PrintXML, AModelAsTextReadsBack)
{
  auto model = Model("Move", NodeType::ACTION,
                     {{"done", PortDirection::OUTPUT, "", "bool", "set on arrival"},
                      {"stray", PortDirection::REMAP, "", "", ""}},
                     NodeModel::Editable);
  auto text = PrintXML(*model, true);
  ASSERT_TRUE(text);
  // In this layout a further attribute goes on its own line under the first one. The name starts
  // after 8 characters in the Action line and after 15 in the output_port line, hence the 8 and 15
  // spaces.
  EXPECT_EQ(*text, "<Action ID=\"Move\"\n        editable=\"true\">\n"
                   "  <output_port name=\"done\"\n               type=\"bool\">set on arrival</output_port>\n"
                   "</Action>\n");
  auto back = ParseNodeModel(*text);
  ASSERT_TRUE(back) << back.error();
  model->ports.pop_back();  // remapping ports are never declared
  EXPECT_TRUE((*back)->isSame(*model));
  EXPECT_EQ((*back)->options, NodeModel::Editable);
}

// The element of one node, printed on one line.
std::string NodeText(const NodeInstance& node, const SaveXMLParams& params = {})
{
  tinyxml2::XMLDocument doc;
  auto* element = doc.NewElement("");
  doc.InsertEndChild(element);
  SaveNodeToXML(node, element, params);
  std::string text = PrintXML(doc, false);
  // Drops the line break the printer puts at the end, so that callers can compare with a one-line
  // string.
  text.pop_back();
  return text;
}

TEST(SaveNodeToXML, ElementNameIdAndAttributeOrder)
{
  auto act = Model("Act", NodeType::ACTION,
                   {{"goal", PortDirection::INPUT, "1", "", ""}, {"speed", PortDirection::INPUT, "", "", ""}});
  auto builtin = Model("Wait", NodeType::ACTION, {}, NodeModel::Builtin);
  auto sub = Model("Sub", NodeType::SUBTREE, {PortModel::createSubtreeRemap("_uid")},
                   NodeModel::SubtreePlus);

  NodeInstance node(act);
  node.uid = 77;
  node.instance_name = "go";
  // The expected text has the comment, as _description, before _onSuccess although it is listed
  // after it here, and the pre_skipIf with an empty value is left out.
  node.attributes = {{NodeAttribute::post_onSuccess, "done"}, {NodeAttribute::comment, "c"},
                     {NodeAttribute::pre_skipIf, ""}};
  SaveXMLParams with_uid;
  with_uid.add_uid = true;
  EXPECT_EQ(NodeText(node, with_uid),
            R"(<Act _uid="77" name="go" goal="1" speed="" _description="c" _onSuccess="done"/>)");
  SaveXMLParams legacy;
  legacy.virelle1_syntax = true;
  EXPECT_EQ(NodeText(node, legacy), R"(<Action ID="Act" name="go" goal="1" speed="" _description="c" _onSuccess="done"/>)");
  EXPECT_EQ(NodeText(NodeInstance(builtin), legacy), "<Wait/>");

  // a subtree node is always SubTree with ID; its remapping port _uid replaces the uid in place
  NodeInstance subtree(sub);
  subtree.uid = 5;
  subtree.port_values = {"31"};
  // With add_uid alone the element would carry 5, but the port named _uid holds 31 and wins. The
  // legacy save below does not ask for a uid, so there 31 comes from the port alone.
  EXPECT_EQ(NodeText(subtree, with_uid), R"(<SubTree ID="Sub" _uid="31"/>)");
  EXPECT_EQ(NodeText(subtree, legacy), R"(<SubTree ID="Sub" _uid="31"/>)");
}

TEST(SaveNodeToXML, NamesAndEmptyPortValues)
{
  auto act = Model("Act", NodeType::ACTION,
                   {{"goal", PortDirection::INPUT, "1", "", ""}, {"speed", PortDirection::INPUT, "", "", ""}});
  NodeInstance node(act);
  node.port_values = {"", ""};
  SaveXMLParams omit;
  omit.omit_empty = true;
  // Both values are empty, yet only speed is written: goal has the default 1 and its empty value
  // is left out, while speed has no default. With omit_empty neither is written.
  EXPECT_EQ(NodeText(node), R"(<Act speed=""/>)");
  EXPECT_EQ(NodeText(node, omit), "<Act/>");
  node.instance_name = "";
  node.port_values = {"2", "fast\nslow"};
  EXPECT_EQ(NodeText(node, omit), R"(<Act goal="2" speed="fast&#10;slow"/>)");
}

TEST(SaveNodeToXML, AutoremapKeyFollowsTheFormat)
{
  struct Case
  {
    BT::BTFormat format;
    NodeModel::ModelOption options;
    const char* expected;
  };
  // Version 3 picks the key by the model's option, __autoremap for SubtreePlus and
  // __shared_blackboard for a model without it. Version 4 is expected to use _autoremap.
  for(const Case& c : {Case{BT::ARBRX_3, NodeModel::SubtreePlus, R"(<SubTree ID="S" __autoremap="true"/>)"},
                       Case{BT::ARBRX_3, NodeModel::NoOption, R"(<SubTree ID="S" __shared_blackboard="true"/>)"},
                       Case{BT::ARBRX_4, NodeModel::SubtreePlus, R"(<SubTree ID="S" _autoremap="true"/>)"}})
  {
    FormatScope format(c.format);
    NodeInstance node(Model("S", NodeType::SUBTREE, {}, c.options));
    node.attributes[NodeAttribute::sub_autoremap] = "true";
    EXPECT_EQ(NodeText(node), c.expected);
  }
}

TEST(SaveTreeToXML, SkipsChildrenThatDoNotResolve)
{
  auto seq = Model("Seq", NodeType::CONTROL, {});
  auto act = Model("Act", NodeType::ACTION, {});
  TreeInstance tree;
  tree.tree_name = "T";
  tree.tree_fullpath = "not/written";
  auto root = std::make_shared<NodeInstance>(seq);
  auto child = std::make_shared<NodeInstance>(act);
  // Children refer to nodes by uid and are looked up among tree.nodes. InvalidUID - 1 is meant to
  // match neither node, so that link is dropped from the output without an error.
  root->children = {{child->uid, {}}, {InvalidUID - 1, {}}};
  child->instance_name = "kept";
  tree.nodes = {root, child};

  tinyxml2::XMLDocument doc;
  auto* element = doc.NewElement("x");
  doc.InsertEndChild(element);
  SaveTreeToXML(tree, element, {});
  EXPECT_EQ(PrintXML(doc, false), "<BehaviorTree ID=\"T\">\n    <Seq>\n        <Act name=\"kept\"/>\n    </Seq>\n"
                                  "</BehaviorTree>\n");
}

}  // namespace
