/*
 * Runs a table of small XML documents through VerifyXML and compares the exact error text, or
 * expects a pass where the text is empty. ParseInto turns a row into a document, and the models of
 * TestLibrary give element names such as Sequence, Inverter, Act, IsReady and Sub their category,
 * while a name like Mystery stays unknown. The line breaks inside the strings matter, since the
 * expected messages name lines counted from them. A separate test passes a null root, which a
 * table row of well-formed XML cannot produce.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "virelle/xml_verifier.h"
#include "xml_test_support.h"

using namespace virelle;
using namespace virelle::test;

namespace {

// One row of the table. The message is compared as a whole, so rewording an error in the verifier
// breaks the rows that quote it.
struct Case
{
  const char* what;
  std::string xml;
  std::string message;  // empty: the document passes
};

std::string AtLine(int line, const std::string& text)
{
  return "Error at line " + std::to_string(line) + ":\n" + text;
}

// Each document's offending element sits on the line the message names.
const std::vector<Case> Cases = {
    {"root element of another name", "<Root/>", "The XML must have a root node called <root>"},
    {"second model section", "<root>\n<TreeNodesModel/>\n<BehaviorTree ID=\"T\"><Act/></BehaviorTree>\n"
                             "<TreeNodesModel/>\n</root>",
     AtLine(4, "XML should have contain only one node called <TreeNodesModel>")},
    {"category element without ID under root", "<root>\n<TreeNodesModel/>\n\n<Action name=\"x\"/>\n</root>",
     AtLine(4, "The attribute [ID] is mandatory")},
    {"declaration without ID inside the model section",
     "<root>\n<TreeNodesModel><Action/></TreeNodesModel>\n</root>", ""},
    {"category element under root without a model section", "<root>\n<Action/>\n</root>", ""},
    {"tree with two roots", "<root>\n<BehaviorTree ID=\"T\">\n<Act/><Act/></BehaviorTree>\n</root>",
     AtLine(2, "The node <BehaviorTree> must have exactly 1 child")},
    {"tree without a root", "<root>\n\n<BehaviorTree ID=\"T\"><!-- none --></BehaviorTree>\n</root>",
     AtLine(3, "The node <BehaviorTree> must have exactly 1 child")},
    {"control model without child", "<root><BehaviorTree ID=\"T\">\n<Sequence/>\n</BehaviorTree></root>",
     AtLine(2, "A Control node must have at least 1 child")},
    {"control category without child",
     "<root><BehaviorTree ID=\"T\">\n<Control ID=\"Sequence\">\n</Control></BehaviorTree></root>",
     AtLine(2, "A Control node must have at least 1 child")},
    {"decorator with two children",
     "<root><BehaviorTree ID=\"T\"><Sequence>\n<Inverter><Act/>\n<Act/></Inverter></Sequence></BehaviorTree></root>",
     AtLine(2, "A Decorator node must have exactly 1 child")},
    {"decorator category without child", "<root><BehaviorTree ID=\"T\">\n<Decorator ID=\"X\"/></BehaviorTree></root>",
     AtLine(2, "A Decorator node must have exactly 1 child")},
    {"action with a child", "<root><BehaviorTree ID=\"T\">\n\n<Act><Act/></Act></BehaviorTree></root>",
     AtLine(3, "An Action node must not have any child")},
    {"condition with a child", "<root><BehaviorTree ID=\"T\">\n<IsReady><Act/></IsReady></BehaviorTree></root>",
     AtLine(2, "A Condition node must not have any child")},
    {"category element without ID, with a child",
     "<root><BehaviorTree ID=\"T\">\n<Action><Act/></Action></BehaviorTree></root>",
     AtLine(2, "When using <Action>, the attribute [ID] is mandatory")},
    {"subtree with a remap child",
     "<root><BehaviorTree ID=\"T\"><Sequence>\n<SubTree ID=\"S\"><remap/></SubTree></Sequence></BehaviorTree></root>",
     AtLine(2, "<remap> was deprecated")},
    {"subtree with another child",
     "<root><BehaviorTree ID=\"T\">\n<SubTreePlus ID=\"S\"><Act/></SubTreePlus></BehaviorTree></root>",
     AtLine(2, "<SubTree> should not have any child")},
    {"subtree without child", "<root><BehaviorTree ID=\"T\"><SubTree ID=\"S\"/></BehaviorTree></root>", ""},
    {"unknown elements pass, their children are checked",
     "<root><BehaviorTree ID=\"T\"><Mystery><Subtree>\n<Sequence/></Subtree></Mystery></BehaviorTree></root>",
     AtLine(2, "A Control node must have at least 1 child")},
    {"a subtree model's node only has its children checked",
     "<root><BehaviorTree ID=\"T\"><Sub><Act/><Act/></Sub></BehaviorTree></root>", ""},
    {"the first faulty tree is named",
     "<root><BehaviorTree ID=\"A\"><Sequence>\n<Act><Act/></Act></Sequence></BehaviorTree>\n"
     "<BehaviorTree ID=\"B\"><Sequence/></BehaviorTree></root>",
     AtLine(2, "An Action node must not have any child")},
    {"a parent's rule before its children's",
     "<root><BehaviorTree ID=\"T\">\n<Inverter><Sequence/><Act/></Inverter></BehaviorTree></root>",
     AtLine(2, "A Decorator node must have exactly 1 child")},
    {"depth first in document order",
     "<root><BehaviorTree ID=\"T\"><Sequence><Sequence>\n<Inverter/></Sequence>\n<Act><Act/></Act>"
     "</Sequence></BehaviorTree></root>",
     AtLine(2, "A Decorator node must have exactly 1 child")},
    {"a uid used twice in one file, the second time in another tree and written otherwise",
     "<root><BehaviorTree ID=\"A\"><Sequence _uid=\"7\">\n<Act _uid=\"8\"/></Sequence></BehaviorTree>\n"
     "<BehaviorTree ID=\"B\">\n<Act _uid=\" +7\"/></BehaviorTree></root>",
     AtLine(4, "The _uid 7 is used twice: this node has the uid of the node at line 1")},
    {"distinct uids, and malformed ones left to the reader",
     "<root><BehaviorTree ID=\"T\"><Sequence _uid=\"7\"><Act _uid=\"x\"/><Act _uid=\"x\"/><Act _uid=\"9\"/>"
     "</Sequence></BehaviorTree></root>",
     ""},
};

TEST(VerifyXML, Messages)
{
  const auto models = TestLibrary();
  for(const auto& c : Cases)
  {
    tinyxml2::XMLDocument doc;
    // A fatal failure in ParseInto returns from that helper only and not from this test, so a
    // malformed row is reported and still reaches the verifier. Keep the rows well-formed.
    ParseInto(doc, c.xml);
    // Just one error comes back per document. Rows with two faults therefore fix the order of the
    // checks: tree A before tree B, a parent before its children, and an earlier sibling's subtree
    // before the next sibling.
    const auto result = VerifyXML(doc.RootElement(), models);
    if(c.message.empty())
    {
      EXPECT_TRUE(result) << c.what << ": " << result.error();
    }
    else
    {
      // ASSERT because the next check reads the error. It ends the whole test, so rows after the
      // first one that wrongly passes are not run.
      ASSERT_FALSE(result) << c.what;
      EXPECT_EQ(result.error(), c.message) << c.what;
    }
  }
}

TEST(VerifyXML, NoRootElement)
{
  // The expected text is the same as for a root of another name, and it has no line prefix in
  // either case.
  EXPECT_EQ(VerifyXML(nullptr, TestLibrary()).error(), "The XML must have a root node called <root>");
}

}  // namespace
