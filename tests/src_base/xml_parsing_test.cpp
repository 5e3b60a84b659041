/*
 * Checks the reading of node models and behavior trees from XML, both the results and the exact
 * error texts. Model tests hand a text to ParseNodeModel. Tree tests go through ReadTree, or
 * through ReadNode when one node is enough, which parse the text into a document and resolve
 * element names against a model library. The tests for uids depend on the process-wide uid
 * counter, so they compare with freshly drawn values instead of fixed ones.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "virelle/xml_parsing.h"
#include "xml_test_support.h"

using namespace virelle;
using namespace virelle::test;
using BT::NodeType;
using BT::PortDirection;

namespace {

// Reads the <BehaviorTree> in `xml` against the test library.
Expected<TreeInstance> ReadTree(const std::string& xml,
                                const std::shared_ptr<NodeModelLibrary>& models = TestLibrary())
{
  // The document ends with this function, so the returned tree must not keep pointers into it.
  tinyxml2::XMLDocument doc;
  ParseInto(doc, xml);
  return ParseBehaviorTree(models, doc.FirstChildElement());
}

// The single node of `<BehaviorTree ID="T">node</BehaviorTree>`.
Expected<NodeInstance::Ptr> ReadNode(const std::string& node_xml,
                                     const std::shared_ptr<NodeModelLibrary>& models = TestLibrary())
{
  auto tree = ReadTree("<BehaviorTree ID=\"T\">" + node_xml + "</BehaviorTree>", models);
  if(!tree)
  {
    // The error text is passed on unchanged, so tests can compare it as if they had read the whole
    // tree.
    return Unexpected(tree.error());
  }
  // Just the root outlives this call. The tree owned the other nodes, so child links of the
  // returned node no longer lead anywhere.
  return tree->root();
}

std::vector<std::string> PortNames(const NodeModel& model)
{
  std::vector<std::string> names;
  for(const auto& port : model.ports)
  {
    names.push_back(port.name);
  }
  return names;
}

TEST(ParseNodeModel, ReadsADeclaration)
{
  auto model = ParseNodeModel(std::string(R"(
    <Action ID="MoveTo" icon_name="arrow.svg" editable="true" colour="ignored">
      <input_port name="goal" default="0;0" type="Pose">Where to go</input_port>
      <output_port name="reached"/>
      <inout_port name="path" type="Path"/>
      <input_port name="2fast"/>
      <metadata name="ignored"/>
    </Action>)"));
  // The text after << is evaluated on failure alone, so error() is not called on a result that
  // holds a value.
  ASSERT_TRUE(model) << model.error();
  // The first star opens the result, the second the shared pointer inside it.
  const NodeModel& m = **model;
  EXPECT_EQ(m.name, "MoveTo");
  EXPECT_EQ(m.icon_name, "arrow.svg");
  EXPECT_EQ(m.type, NodeType::ACTION);
  // The unknown attribute "colour" and the unknown child element above are passed over without an
  // error.
  EXPECT_EQ(m.options, NodeModel::Editable);
  // the port whose name the port-name check refuses is dropped silently
  ASSERT_EQ(PortNames(m), (std::vector<std::string>{"goal", "reached", "path"}));
  EXPECT_EQ(m.ports[0].direction, PortDirection::INPUT);
  EXPECT_EQ(m.ports[0].default_value, "0;0");
  EXPECT_EQ(m.ports[0].type_id, "Pose");
  EXPECT_EQ(m.ports[0].description, "Where to go");
  EXPECT_EQ(m.ports[1].direction, PortDirection::OUTPUT);
  // An element without text gives an empty description.
  EXPECT_EQ(m.ports[1].description, "");
  EXPECT_EQ(m.ports[2].direction, PortDirection::INOUT);
  EXPECT_EQ(m.ports[2].type_id, "Path");

  // The comparison with "true" is exact, so a capital letter leaves the model without the option.
  auto not_editable = ParseNodeModel(std::string(R"(<Action ID="A" editable="True"/>)"));
  ASSERT_TRUE(not_editable);
  EXPECT_EQ((*not_editable)->options, NodeModel::NoOption);
}

TEST(ParseNodeModel, CategoryGivesTypeAndChildRange)
{
  struct Case
  {
    const char* element;
    NodeType type;
    int min, max;
  };
  // A control node needs at least one child and has no upper limit, a decorator takes exactly one,
  // and both spellings of the subtree element mean the same kind.
  for(const Case& c : {Case{"Action", NodeType::ACTION, 0, 0}, Case{"Condition", NodeType::CONDITION, 0, 0},
                       Case{"Control", NodeType::CONTROL, 1, Range::MAX},
                       Case{"Decorator", NodeType::DECORATOR, 1, 1}, Case{"SubTree", NodeType::SUBTREE, 0, 1},
                       Case{"Subtree", NodeType::SUBTREE, 0, 1}})
  {
    auto model = ParseNodeModel(std::string("<") + c.element + " ID=\"M\"/>");
    ASSERT_TRUE(model) << c.element;
    EXPECT_EQ((*model)->type, c.type) << c.element;
    EXPECT_EQ((*model)->num_children.min, c.min) << c.element;
    EXPECT_EQ((*model)->num_children.max, c.max) << c.element;
  }
}

TEST(ParseNodeModel, Errors)
{
  struct Case
  {
    std::string xml;
    std::string message;
  };
  // The last three rows fail at different points: a lone comment is valid XML without an element,
  // while the unclosed element and the empty text are already refused by the XML parser.
  const std::vector<Case> cases = {
      {"<Foo ID=\"A\"/>", "NodeType not recognized: Foo"},
      {"<Action name=\"A\"/>", "Mandatory attribute [ID] missing in Action"},
      {"<Control ID=\"A\"><output_port type=\"int\"/></Control>", "Mandatory attribute [name] missing in output_port"},
      {"<!-- nothing but a comment -->", "The XML holds no model declaration"},
      {"<Action ID=\"A\">", "Error parsing the XML:\n"},
      {"", "Error parsing the XML:\n"},
  };
  for(const auto& c : cases)
  {
    auto model = ParseNodeModel(c.xml);
    ASSERT_FALSE(model) << c.xml;
    // Just the start is compared, because what follows "Error parsing the XML:" is worded by the
    // XML library.
    EXPECT_EQ(model.error().substr(0, c.message.size()), c.message) << c.xml;
  }
}

TEST(ParseNodeModel, TooDeepANestingIsNamedPlainly)
{
  std::string xml = "<Action ID=\"A\">";
  // The elements are never closed, but the parser meets its depth limit on the way down, before it
  // could miss an end tag. 150 levels lie well beyond the 100 or so in the message.
  for(int i = 0; i < 150; i++)
  {
    xml += "<x>";
  }
  auto model = ParseNodeModel(xml);
  ASSERT_FALSE(model);
  EXPECT_EQ(model.error(),
            "Error parsing the XML:\nThe elements are nested too deeply at line 1: trees nested about 100 levels "
            "deep or more cannot be read.");
}

TEST(ParseBehaviorTree, BothLayoutsReadAlike)
{
  // Here the element name is the model name. In the second text the element gives the category and
  // ID gives the model, and both must lead to the same nodes.
  auto v4 = ReadTree(R"(<BehaviorTree ID="Main" _fullpath="dir/Main">
      <Sequence name="seq">
        <Act goal="5"/>
        <!-- a comment is no node -->
        <Inverter><IsReady who="me"/></Inverter>
      </Sequence>
    </BehaviorTree>)");
  auto v3 = ReadTree(R"(<BehaviorTree ID="Main" _fullpath="dir/Main">
      <Control ID="Sequence" name="seq">
        <Action ID="Act" goal="5"/>
        <Decorator ID="Inverter"><Condition ID="IsReady" who="me"/></Decorator>
      </Control>
    </BehaviorTree>)");
  ASSERT_TRUE(v4) << v4.error();
  ASSERT_TRUE(v3) << v3.error();
  // The two readings draw different uids, which do not count for the hash. The full path does not
  // count either and is therefore checked on its own below.
  EXPECT_EQ(v4->updateHash(), v3->updateHash());

  const TreeInstance& tree = *v4;
  EXPECT_EQ(tree.tree_name, "Main");
  EXPECT_EQ(tree.tree_fullpath, "dir/Main");
  ASSERT_EQ(tree.nodes.size(), 4u);  // preorder, root first
  EXPECT_EQ(tree.nodes[0]->instance_name, "seq");
  EXPECT_EQ(tree.nodes[1]->model->name, "Act");
  // The model has three ports, and the values come in model order, not in the order of the XML
  // attributes.
  EXPECT_EQ(tree.nodes[1]->port_values, (std::vector<std::string>{"5", "", ""}));
  EXPECT_EQ(tree.nodes[2]->model->name, "Inverter");
  EXPECT_EQ(tree.nodes[3]->instance_name, "IsReady");
  // the library's model is shared, not copied
  EXPECT_EQ(tree.nodes[1]->model, tree.models_library->at("Act"));

  const auto& root = tree.nodes[0];
  ASSERT_EQ(root->children.size(), 2u);
  EXPECT_EQ(root->children[1].uid, tree.nodes[2]->uid);
  EXPECT_EQ(root->children[1].ptr.lock(), tree.nodes[2]);
  EXPECT_EQ(tree.nodes[2]->parent.uid, root->uid);
  // Reading fills in just the uid of the parent, not its pointer, so the way up goes through a
  // search in the tree. The way down, checked above, has both.
  EXPECT_TRUE(tree.nodes[2]->parent.ptr.expired());
  EXPECT_EQ(root->parent.uid, InvalidUID);
}

TEST(ParseBehaviorTree, AnIDOnAModelElementNamesTheModel)
{
  // "Whatever" is neither a category nor a known model. The ID decides, and the element name is
  // not looked at further.
  auto node = ReadNode(R"(<Whatever ID="AlwaysSuccess"/>)");
  ASSERT_TRUE(node) << node.error();
  EXPECT_EQ((*node)->model->name, "AlwaysSuccess");
}

TEST(ParseBehaviorTree, PortValuesAttributesAndUnknownAttributes)
{
  // The speed value reaches the reader as the characters "&#10;", because the XML parser only
  // undoes "&amp;", and the reader turns them into line feeds. In the description the parser
  // itself makes the line feed.
  auto node = ReadNode(R"(<Act name="" speed="a&amp;#10;b&amp;#10;c" _description="says &#10; what" _skipIf=""
                            _while="x &gt; 1" _private="dropped" _autoremap="true"/>)");
  ASSERT_TRUE(node) << node.error();
  const NodeInstance& n = **node;
  // An empty name that is written out is kept; the model's name is taken when the attribute is
  // absent.
  EXPECT_EQ(n.instance_name, "");
  // an absent port takes its default, "&#10;" in a value becomes a line feed
  EXPECT_EQ(n.port_values, (std::vector<std::string>{"1", "a\nb\nc", ""}));
  // The empty _skipIf is kept as an entry, so "written but empty" differs from "not written". The
  // unknown _private is dropped because of its leading underscore; without one it would be
  // reported as an unknown port.
  const std::map<NodeAttribute, std::string> attributes = {{NodeAttribute::comment, "says \n what"},
                                                           {NodeAttribute::pre_skipIf, ""},
                                                           {NodeAttribute::pre_whileDo, "x > 1"},
                                                           {NodeAttribute::sub_autoremap, "true"}};
  EXPECT_EQ(n.attributes, attributes);
}

TEST(ParseBehaviorTree, Errors)
{
  struct Case
  {
    std::string xml;
    std::string message;
  };
  // A node is called by its instance name where it has one and by its model name otherwise, hence
  // 'go' and 'Act' for the same model. "bad-key" cannot be a port name, so even a subtree, which
  // turns other attributes into ports, refuses it.
  const std::vector<Case> cases = {
      {R"(<Tree ID="T"><Act/></Tree>)", "Function ParseBehaviorTree expectes tag <BehaviorTree>"},
      {R"(<BehaviorTree><Act/></BehaviorTree>)", "Tag <BehaviorTree> must have attribute [ID]"},
      {R"(<BehaviorTree ID="T"><!-- no node --></BehaviorTree>)",
       "The tree 'T' is empty: <BehaviorTree> must have exactly 1 child"},
      {R"(<BehaviorTree ID="T"><Action name="x"/></BehaviorTree>)", "Missing attribute ID"},
      {R"(<BehaviorTree ID="T"><SubTree target="x"/></BehaviorTree>)", "Missing attribute ID"},
      {R"(<BehaviorTree ID="T"><Sequence><Act gaol="2"/></Sequence></BehaviorTree>)",
       "Error at line 1:\nNode 'Act' contains port 'gaol' in the XML that doesn't match a any of the ports in the model"},
      {R"(<BehaviorTree ID="T"><Act name="go" color="red"/></BehaviorTree>)",
       "Error at line 1:\nNode 'go' contains port 'color' in the XML that doesn't match a any of the ports in the model"},
      {R"(<BehaviorTree ID="T"><SubTree ID="Sub" bad-key="x"/></BehaviorTree>)",
       "Error at line 1:\nNode 'Sub' contains port 'bad-key' in the XML that doesn't match a any of the ports in the model"},
      {R"(<BehaviorTree ID="T"><Sequence name="s"/></BehaviorTree>)",
       "The number of children (0) in 's' is not consistent with its model"},
      {R"(<BehaviorTree ID="T"><Inverter name="i"><Act/><Act/></Inverter></BehaviorTree>)",
       "The number of children (2) in 'i' is not consistent with its model"},
      // an error inside a child comes before its parent's child count
      {"<BehaviorTree ID=\"T\">\n<Inverter name=\"i\">\n<Act/>\n<Act speed=\"1\" x=\"2\"/></Inverter></BehaviorTree>",
       "Error at line 4:\nNode 'Act' contains port 'x' in the XML that doesn't match a any of the ports in the model"},
  };
  for(const auto& c : cases)
  {
    auto tree = ReadTree(c.xml);
    ASSERT_FALSE(tree) << c.xml;
    // Compared whole, line number included. In the last row the wrong attribute sits on the fourth
    // line, and its error wins although the Inverter also has one child too many.
    EXPECT_EQ(tree.error(), c.message) << c.xml;
  }
}

TEST(ParseBehaviorTree, ChildCountsThatPass)
{
  // An Act with a child and a subtree with three are accepted here, while Sequence and Inverter
  // are held to their child ranges, as the errors above show.
  for(const char* xml : {R"(<Act><Act/></Act>)", R"(<Sequence><Act/><Act/><Act/></Sequence>)",
                         R"(<SubTree ID="Sub"><Act/><Act/><Act/></SubTree>)", R"(<Inverter><Act/></Inverter>)"})
  {
    auto node = ReadNode(xml);
    EXPECT_TRUE(node) << xml << ": " << node.error();
  }
}

TEST(ParseBehaviorTree, MissingModelMessageHoldsTheElementForTheImporter)
{
  auto tree = ReadTree(R"(<BehaviorTree ID="T"><Nope a="1" b="x&amp;y"><Act/></Nope></BehaviorTree>)");
  ASSERT_FALSE(tree);
  // What follows the colon is the complete element as XML, children included and "&" escaped
  // again, so it can be parsed once more to work out the lacking model.
  EXPECT_EQ(tree.error(), "Not found in NodeModelLibrary: <Nope a=\"1\" b=\"x&amp;y\">\n    <Act/>\n</Nope>\n");
}

TEST(ParseBehaviorTree, SubtreeNodes)
{
  // no base model: Editable, one remapping port per attribute that may name a port
  auto bare = ReadNode(R"(<SubTree ID="Elsewhere" name="sub" goal="{g}" _fullpath="a/b" _skipIf="x"
                                  __shared_blackboard="true" _uid="31"/>)");
  ASSERT_TRUE(bare) << bare.error();
  const NodeInstance& b = **bare;
  EXPECT_EQ(b.model->name, "Elsewhere");
  EXPECT_EQ(b.model->type, NodeType::SUBTREE);
  EXPECT_EQ(b.model->num_children.max, 0);
  EXPECT_EQ(b.model->options, NodeModel::Editable);
  // _skipIf and __shared_blackboard are no ports, but _fullpath and _uid are, although they also
  // have a meaning of their own.
  EXPECT_EQ(PortNames(*b.model), (std::vector<std::string>{"goal", "_fullpath", "_uid"}));
  EXPECT_EQ(b.model->ports[0].direction, PortDirection::REMAP);
  EXPECT_EQ(b.port_values, (std::vector<std::string>{"{g}", "a/b", "31"}));
  // The path is held twice, as the value of the port above and as an attribute; the same goes for
  // the uid 31 further down.
  EXPECT_EQ(b.attributes.at(NodeAttribute::sub_fullpath), "a/b");
  EXPECT_EQ(b.attributes.at(NodeAttribute::pre_skipIf), "x");
  EXPECT_EQ(b.uid, 31u);

  // with a base model its ports stay and only the other attributes are added
  auto models = TestLibrary();
  auto based = ReadNode(R"(<SubTree ID="Sub" target="t" extra="e"/>)", models);
  ASSERT_TRUE(based) << based.error();
  EXPECT_EQ(PortNames(*(*based)->model), (std::vector<std::string>{"target", "extra"}));
  EXPECT_EQ((*based)->port_values, (std::vector<std::string>{"t", "e"}));
  // The port that came from the base keeps its direction and does not turn into a remapping port.
  EXPECT_EQ((*based)->model->ports[0].direction, PortDirection::INPUT);
  EXPECT_NE((*based)->model, models->at("Sub"));  // private to the node
  // The added port went into the node's private copy, so the next node that uses "Sub" starts from
  // one port again.
  EXPECT_EQ(models->at("Sub")->ports.size(), 1u);

  // a category element whose ID is "SubTree" is a subtree node
  auto category = ReadNode(R"(<Action ID="SubTree" x="1"/>)");
  ASSERT_TRUE(category) << category.error();
  EXPECT_EQ((*category)->model->type, NodeType::SUBTREE);
}

TEST(ParseBehaviorTree, AutoremapKeysFollowTheFormat)
{
  struct Case
  {
    BT::BTFormat format;
    const char* xml;
    const char* autoremap;  // null: not read
    bool subtree_plus;
  };
  // Which key counts depends on both the format and the element. Rows with two keys give the wrong
  // one the value "no", so a mix-up shows in the result. The value is kept as written: "1" does
  // not become "true".
  const std::vector<Case> cases = {
      {BT::ARBRX_3, R"(<SubTreePlus ID="S" __autoremap="true" _autoremap="no"/>)", "true", true},
      {BT::ARBRX_3, R"(<SubTreePlus ID="S" __shared_blackboard="true"/>)", nullptr, true},
      {BT::ARBRX_3, R"(<SubTree ID="S" __shared_blackboard="1" _autoremap="no"/>)", "1", false},
      {BT::ARBRX_4, R"(<SubTree ID="S" _autoremap="1" __shared_blackboard="no"/>)", "1", false},
      {BT::ARBRX_4, R"(<SubTreePlus ID="S" __autoremap="no"/>)", nullptr, false},
  };
  for(const auto& c : cases)
  {
    // A local of the loop body, so it ends before the next case sets its own format.
    FormatScope format(c.format);
    auto node = ReadNode(c.xml);
    ASSERT_TRUE(node) << c.xml << ": " << node.error();
    const auto& attributes = (*node)->attributes;
    // A null entry means that the attribute must be absent, which is not the same as present and
    // empty.
    if(c.autoremap)
    {
      ASSERT_TRUE(attributes.contains(NodeAttribute::sub_autoremap)) << c.xml;
      EXPECT_EQ(attributes.at(NodeAttribute::sub_autoremap), c.autoremap) << c.xml;
    }
    else
    {
      EXPECT_FALSE(attributes.contains(NodeAttribute::sub_autoremap)) << c.xml;
    }
    EXPECT_EQ((*node)->model->hasOption(NodeModel::SubtreePlus), c.subtree_plus) << c.xml;
  }
}

TEST(ParseBehaviorTree, LoadedUidsMoveTheCounter)
{
  // Far enough ahead that the few uids drawn while reading would stay below it if the counter were
  // not moved.
  const UID loaded = GetUID() + 500;
  // The number is read leniently: a leading space, a plus sign and trailing letters are accepted.
  auto tree = ReadTree("<BehaviorTree ID=\"T\"><Sequence _uid=\" +" + std::to_string(loaded) +
                       "xyz\"><Act/></Sequence></BehaviorTree>");
  ASSERT_TRUE(tree) << tree.error();
  EXPECT_EQ(tree->nodes[0]->uid, loaded);
  // the node read without _uid, and every later one, lies above the loaded uid
  EXPECT_GT(tree->nodes[1]->uid, loaded);
  EXPECT_GT(GetUID(), tree->nodes[1]->uid);

  // A uid below the counter is taken as it stands and does not pull the counter back.
  auto low = ReadNode(R"(<Act _uid="42"/>)");
  ASSERT_TRUE(low);
  EXPECT_EQ((*low)->uid, 42u);
  EXPECT_GT(GetUID(), loaded);
}

TEST(ParseBehaviorTree, InvalidUidsAreRefused)
{
  struct Case
  {
    const char* uid;
    const char* reason;
  };
  const char* const number = "expected a 32-bit number";
  const char* const reserved = "4294967295 is reserved: it stands for no node";
  // The numbers lie just outside the limits: 4294967296 is 2 to the power of 32, and -2147483649
  // is one below the lowest signed 32-bit value. -1 does fit, but as an unsigned value it is
  // 4294967295, the uid that stands for no node.
  for(const Case& c : {Case{"", number}, Case{"abc", number}, Case{"- 5", number}, Case{"4294967296", number},
                       Case{"99999999999999999999999", number}, Case{"-2147483649", number}, Case{"-1", reserved},
                       Case{"4294967295", reserved}})
  {
    auto node = ReadNode(std::string("<Act name=\"a\" _uid=\"") + c.uid + "\"/>");
    ASSERT_FALSE(node) << c.uid;
    // The message quotes the attribute as written, so "-1" appears as "-1" and not as the number
    // it turns into.
    EXPECT_EQ(node.error(), std::string("Node 'a' has an invalid _uid '") + c.uid + "': " + c.reason);
  }
}

TEST(ParseBehaviorTree, DeepestChainTheXmlLibraryAccepts)
{
  // <root> and <BehaviorTree> take two of the levels the XML library allows
  int depth = 0;
  std::string xml;
  // The limit is measured, not written down, so the test follows the XML library it is built with.
  // The text grows by one level per pass, and the last accepted one stays in `xml`.
  for(;; depth++)
  {
    std::string candidate = "<root><BehaviorTree ID=\"T\">";
    for(int i = 0; i <= depth; i++)
    {
      candidate += "<Inverter>";
    }
    candidate += "<Act/>";
    for(int i = 0; i <= depth; i++)
    {
      candidate += "</Inverter>";
    }
    candidate += "</BehaviorTree></root>";
    tinyxml2::XMLDocument probe;
    if(probe.Parse(candidate.c_str()) != tinyxml2::XML_SUCCESS)
    {
      // Any other error would mean that the text is malformed, not that it is too deep.
      EXPECT_EQ(probe.ErrorID(), tinyxml2::XML_ELEMENT_DEPTH_EXCEEDED);
      break;
    }
    xml = candidate;
  }
  // Guards against a probe that stops early, which would leave a shallow text and prove nothing
  // about depth.
  ASSERT_GT(depth, 90);
  tinyxml2::XMLDocument doc;
  ParseInto(doc, xml);
  // The tree sits below <root> here, so the reader is given the child of the top element.
  auto tree = ParseBehaviorTree(TestLibrary(), doc.RootElement()->FirstChildElement());
  ASSERT_TRUE(tree) << tree.error();
  // A text built at depth d has d + 1 Inverters. If 97 is refused, the kept text is from 96 and
  // has 97 Inverters and one Act: 98 nodes, which is depth + 1.
  EXPECT_EQ(tree->nodes.size(), static_cast<size_t>(depth + 1));
}

}  // namespace
