/*
 * Checks a parsed document against structural rules and returns the first breach found, changing
 * neither the document nor the models. VerifyXML looks at the root and the models section, then
 * gives each BehaviorTree to CheckTree. That walks the elements and applies CheckElement, then
 * CheckUIDOnce, to each. The map of uids is shared by all trees of the document, so a uid repeated
 * in another tree is also found.
 */
#include "virelle/xml_verifier.h"

#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "virelle/xml_parsing.h"

using tinyxml2::XMLElement;

namespace virelle {

namespace {

bool IsCategoryName(std::string_view name)
{
  return name == "Action" || name == "Condition" || name == "Control" || name == "Decorator" ||
         name == "SubTree";
}

Valid ErrorAt(const XMLElement& element, std::string_view text)
{
  return Unexpected(ErrorAtLine(element, text));
}

// UNDEFINED stands for a missing library as well as an unknown name. It matches none of the type
// rules in CheckElement, which then go by the element's name alone.
BT::NodeType ModelType(const std::shared_ptr<NodeModelLibrary>& models, const char* name)
{
  if(!models)
  {
    return BT::NodeType::UNDEFINED;
  }
  auto it = models->find(name);
  return it != models->end() ? it->second->type : BT::NodeType::UNDEFINED;
}

// Counts child elements only; text and comments between them do not add to it.
int ChildElementCount(const XMLElement& element)
{
  int count = 0;
  for(const XMLElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement())
  {
    count++;
  }
  return count;
}

// The rules of one element; the first whose condition holds decides.
Valid CheckElement(const XMLElement& element, const std::shared_ptr<NodeModelLibrary>& models)
{
  const std::string_view name = element.Name();
  const int count = ChildElementCount(element);
  if(IsCategoryName(name) && !element.Attribute("ID"))
  {
    return ErrorAt(element, fmt::format("When using <{}>, the attribute [ID] is mandatory", name));
  }
  // The lookup uses the element's name, not its ID. An element named after its model is thus held
  // to the model's type, while a generic one such as Action is matched by the name tests below.
  const BT::NodeType type = ModelType(models, element.Name());
  if(name == "Decorator" || type == BT::NodeType::DECORATOR)
  {
    return count == 1 ? Valid() : ErrorAt(element, "A Decorator node must have exactly 1 child");
  }
  if(name == "Action" || type == BT::NodeType::ACTION)
  {
    return count == 0 ? Valid() : ErrorAt(element, "An Action node must not have any child");
  }
  if(name == "Condition" || type == BT::NodeType::CONDITION)
  {
    return count == 0 ? Valid() : ErrorAt(element, "A Condition node must not have any child");
  }
  if(name == "Control" || type == BT::NodeType::CONTROL)
  {
    return count > 0 ? Valid() : ErrorAt(element, "A Control node must have at least 1 child");
  }
  if(name == "BehaviorTree")
  {
    return count == 1 ? Valid() : ErrorAt(element, "The node <BehaviorTree> must have exactly 1 child");
  }
  // The test for a positive count also ensures that FirstChildElement is not null below.
  if((name == "SubTree" || name == "SubTreePlus") && count > 0)
  {
    const bool remap = std::string_view(element.FirstChildElement()->Name()) == "remap";
    return ErrorAt(element, remap ? "<remap> was deprecated" : "<SubTree> should not have any child");
  }
  // An element that matches no rule passes, even if no model has its name; ParseNodeInstance
  // reports that case when it reads the node.
  return {};
}

// The line of the node that first used each `_uid` of the document.
using FirstUses = std::unordered_map<UID, int>;

// Two nodes of one file with one uid would make parent links find the wrong
// node, and a copy of the tree a cycle.
Valid CheckUIDOnce(const XMLElement& element, FirstUses& first_uses)
{
  const char* text = element.Attribute("_uid");
  // An absent attribute is turned into an error value, so that it leaves by the same branch as a
  // malformed one.
  const auto uid = text ? ReadUID(text) : Expected<UID>(Unexpected(""));
  if(!uid)
  {
    return {};  // the reader reports a malformed value
  }
  const auto [first, added] = first_uses.emplace(*uid, element.GetLineNum());
  if(added)
  {
    return {};
  }
  return ErrorAt(element, fmt::format("The _uid {} is used twice: this node has the uid of the node at line {}",
                                      *uid, first->second));
}

// Depth first in document order, a parent before its children, with an
// explicit stack so that no input depth can exhaust the call stack.
Valid CheckTree(const XMLElement& tree, const std::shared_ptr<NodeModelLibrary>& models, FirstUses& first_uses)
{
  // The BehaviorTree element itself is on the stack too, so its child count is checked like that
  // of the nodes.
  std::vector<const XMLElement*> stack{&tree};
  while(!stack.empty())
  {
    const XMLElement* element = stack.back();
    stack.pop_back();
    if(auto result = CheckElement(*element, models); !result)
    {
      return result;
    }
    if(auto result = CheckUIDOnce(*element, first_uses); !result)
    {
      return result;
    }
    // Pushed from last to first, so that elements are popped in document order. CheckUIDOnce needs
    // this to blame the later of two nodes.
    for(const XMLElement* child = element->LastChildElement(); child; child = child->PreviousSiblingElement())
    {
      stack.push_back(child);
    }
  }
  return {};
}

}  // namespace

Valid VerifyXML(const XMLElement* root, const std::shared_ptr<NodeModelLibrary>& models)
{
  if(!root || std::string_view(root->Name()) != "root")
  {
    return Unexpected("The XML must have a root node called <root>");
  }
  const XMLElement* models_element = root->FirstChildElement("TreeNodesModel");
  if(models_element)
  {
    if(const XMLElement* second = models_element->NextSiblingElement("TreeNodesModel"))
    {
      return ErrorAt(*second, "XML should have contain only one node called <TreeNodesModel>");
    }
    for(const XMLElement* child = root->FirstChildElement(); child; child = child->NextSiblingElement())
    {
      if(IsCategoryName(child->Name()) && !child->Attribute("ID"))
      {
        return ErrorAt(*child, "The attribute [ID] is mandatory");
      }
    }
  }
  // Must outlive the loop: one map per tree would miss a uid shared by two trees.
  FirstUses first_uses;
  for(const XMLElement* tree = root->FirstChildElement("BehaviorTree"); tree;
      tree = tree->NextSiblingElement("BehaviorTree"))
  {
    if(auto result = CheckTree(*tree, models, first_uses); !result)
    {
      return result;
    }
  }
  return {};
}

}  // namespace virelle
