/*
 * Turns XML elements into node models, node instances and whole trees, and hands failures back as
 * text in an Expected. ParseBehaviorTree walks the elements below a tree's tag and passes each to
 * the ParseNodeInstance overload that takes the library. That overload settles which model applies
 * and calls the one that takes a model, which sorts the attributes into port values, node
 * attributes and uid. A subtree node gets a model built from its own attributes, while other nodes
 * use the library's model.
 */
#include "virelle/xml_parsing.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "virelle/checks.h"
#include "virelle/xml_keys.h"

using tinyxml2::XMLAttribute;
using tinyxml2::XMLElement;

namespace virelle {

namespace {

struct Category
{
  std::string_view element_name;
  BT::NodeType type;
  Range num_children;
};

// Both spellings of the subtree element lead to one type. A declaration under a name not in this
// table is refused by ParseNodeModel.
constexpr std::array<Category, 6> ModelCategories = {{
    {"Action", BT::NodeType::ACTION, {0, 0}},
    {"Condition", BT::NodeType::CONDITION, {0, 0}},
    {"Control", BT::NodeType::CONTROL, {1, Range::MAX}},
    {"Decorator", BT::NodeType::DECORATOR, {1, 1}},
    {"SubTree", BT::NodeType::SUBTREE, {0, 1}},
    {"Subtree", BT::NodeType::SUBTREE, {0, 1}},
}};

struct PortElement
{
  std::string_view element_name;
  BT::PortDirection direction;
};

constexpr std::array<PortElement, 3> PortElements = {{
    {"input_port", BT::PortDirection::INPUT},
    {"output_port", BT::PortDirection::OUTPUT},
    {"inout_port", BT::PortDirection::INOUT},
}};

// For these names the element tells just the type of the node, and its ID names the model.
bool IsCategoryElement(std::string_view name)
{
  return name == "Action" || name == "Condition" || name == "Control" || name == "Decorator";
}

bool IsSubtreeElement(std::string_view name)
{
  return name == "SubTree" || name == "Subtree" || name == "SubTreePlus";
}

// tinyxml2 returns null for an absent attribute or text, and a std::string must not be built from
// null.
std::string Text(const char* text)
{
  return text ? std::string(text) : std::string();
}

// Replaces each LF marker by NewLine. The view is cut behind every marker found, so inserted text
// is not searched again, and what is left after the last marker is appended as it is.
std::string WithLineFeeds(std::string_view value)
{
  const std::string_view lf = LF;
  std::string result;
  for(size_t pos = value.find(lf); pos != std::string_view::npos; pos = value.find(lf))
  {
    result.append(value.substr(0, pos)).append(NewLine);
    value.remove_prefix(pos + lf.size());
  }
  return result.append(value);
}

// Inverts NodeAttributeKey by trying every attribute, so that reading and writing agree even where
// the key depends on the model.
std::optional<NodeAttribute> AttributeOfKey(std::string_view key, const NodeModel& model)
{
  for(const auto attribute : AllNodeAttributes())
  {
    if(key == NodeAttributeKey(attribute, model))
    {
      return attribute;
    }
  }
  return std::nullopt;
}

// A null library counts as one without the name: both give a null model.
NodeModel::Ptr FindModel(const std::shared_ptr<NodeModelLibrary>& models, const std::string& name)
{
  if(!models)
  {
    return nullptr;
  }
  auto it = models->find(name);
  return it != models->end() ? it->second : nullptr;
}

std::string PrintElement(const XMLElement& element)
{
  tinyxml2::XMLPrinter printer;
  element.Accept(&printer);
  return printer.CStr();
}

// Subtree nodes take any number of children; otherwise one child always
// passes and other counts must lie within the model's range.
bool ChildCountFits(const NodeModel& model, int count)
{
  // With a range of 0 to 0, counts 0 and 1 pass and 2 fails; with 1 to MAX, only 0 fails.
  return model.type == BT::NodeType::SUBTREE || count == 1 ||
         (model.num_children.min <= count && count <= model.num_children.max);
}

// The private model of a subtree node: the library's model of that name as
// base, plus one remapping port per further attribute that may name a port.
NodeModel::Ptr SubtreeModel(const XMLElement& element, const std::string& id, std::string_view kind,
                            const std::shared_ptr<NodeModelLibrary>& models)
{
  auto model = createSubTreeModel(id, FindModel(models, id));
  // The option must be set before the node's attributes are read, because NodeAttributeKey picks
  // the autoremap key by it.
  if(BTFormat == BT::ARBRX_3 && kind == "SubTreePlus")
  {
    model->setOption(NodeModel::SubtreePlus, true);
  }
  for(const XMLAttribute* attr = element.FirstAttribute(); attr; attr = attr->Next())
  {
    const std::string name = attr->Name();
    // Compares with the ports of the base model and with those added earlier in this loop, so that
    // no name gets a second port.
    const bool known = std::any_of(model->ports.begin(), model->ports.end(),
                                   [&](const PortModel& port) { return port.name == name; });
    // A name refused here gets no port. ParseNodeInstance later reports such an attribute as an
    // error, unless it is `name`, `ID` or begins with an underscore.
    if(!known && CheckPortName(name))
    {
      model->ports.push_back(PortModel::createSubtreeRemap(name));
    }
  }
  return model;
}

}  // namespace

// The element's name selects the type and child range from ModelCategories, and its child elements
// become ports. An unknown element name, a missing ID or a port without a name fails the whole
// model.
Expected<NodeModel::Ptr> ParseNodeModel(const XMLElement& element)
{
  const std::string_view element_name = element.Name();
  const auto category = std::find_if(ModelCategories.begin(), ModelCategories.end(),
                                     [&](const Category& c) { return c.element_name == element_name; });
  if(category == ModelCategories.end())
  {
    return Unexpected(fmt::format("NodeType not recognized: {}", element_name));
  }
  const char* id = element.Attribute("ID");
  if(!id)
  {
    return Unexpected(fmt::format("Mandatory attribute [ID] missing in {}", element_name));
  }

  auto model = std::make_shared<NodeModel>();
  model->name = id;
  model->icon_name = Text(element.Attribute("icon_name"));
  model->type = category->type;
  model->num_children = category->num_children;
  // Attribute with a second argument returns null unless the value equals it, so just the exact
  // text "true" sets the option; an absent attribute clears it.
  model->setOption(NodeModel::Editable, element.Attribute("editable", "true") != nullptr);

  for(const XMLElement* port_element = element.FirstChildElement(); port_element;
      port_element = port_element->NextSiblingElement())
  {
    const std::string_view port_kind = port_element->Name();
    const auto kind = std::find_if(PortElements.begin(), PortElements.end(),
                                   [&](const PortElement& p) { return p.element_name == port_kind; });
    // Child elements of other kinds are skipped without an error.
    if(kind == PortElements.end())
    {
      continue;
    }
    const char* name = port_element->Attribute("name");
    if(!name)
    {
      return Unexpected(fmt::format("Mandatory attribute [name] missing in {}", port_kind));
    }
    // A port whose name is refused is dropped and the model still loads, unlike a port that has no
    // name.
    if(!CheckPortName(name))
    {
      continue;
    }
    model->ports.push_back({name, kind->direction, Text(port_element->Attribute("default")),
                            Text(port_element->Attribute("type")), Text(port_element->GetText())});
  }
  return model;
}

Expected<NodeModel::Ptr> ParseNodeModel(std::string xml)
{
  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  if(doc.Parse(xml.c_str()) != tinyxml2::XML_SUCCESS)
  {
    return Unexpected(fmt::format("Error parsing the XML:\n{}", XMLErrorText(doc)));
  }
  const XMLElement* element = doc.FirstChildElement();
  // A document that holds just a comment parses without error and still has no element.
  if(!element)
  {
    return Unexpected("The XML holds no model declaration");
  }
  return ParseNodeModel(*element);
}

Expected<TreeInstance> ParseBehaviorTree(const std::shared_ptr<NodeModelLibrary>& models,
                                         const XMLElement* element)
{
  if(!element || std::string_view(element->Name()) != "BehaviorTree")
  {
    return Unexpected("Function ParseBehaviorTree expectes tag <BehaviorTree>");
  }
  const char* id = element->Attribute("ID");
  if(!id)
  {
    return Unexpected("Tag <BehaviorTree> must have attribute [ID]");
  }
  TreeInstance tree;
  tree.tree_name = id;
  tree.tree_fullpath = Text(element->Attribute("_fullpath"));
  tree.models_library = models;

  const XMLElement* root_element = element->FirstChildElement();
  if(!root_element)
  {
    return Unexpected(fmt::format("The tree '{}' is empty: <BehaviorTree> must have exactly 1 child", id));
  }

  // Depth first with an explicit stack, so that no input depth can exhaust
  // the call stack. A node's child count is checked once its subtree is read.
  struct Frame
  {
    // One frame per open element: the node made from it, the next child element to read, and how
    // many children were taken so far.
    NodeInstance::Ptr node;
    const XMLElement* next_child;
    int child_count;
  };
  auto root = ParseNodeInstance(root_element, models);
  if(!root)
  {
    return Unexpected(root.error());
  }
  // The root must go in first, since TreeInstance::root returns the front of `nodes`. The others
  // follow in document order, each parent before its children.
  tree.nodes.push_back(*root);
  std::vector<Frame> stack{{*root, root_element->FirstChildElement(), 0}};
  while(!stack.empty())
  {
    Frame& frame = stack.back();
    // All children are read, so the count is final. A Decorator from ModelCategories, with range 1
    // to 1, fails here with 0 children or with 2.
    if(!frame.next_child)
    {
      if(!ChildCountFits(*frame.node->model, frame.child_count))
      {
        return Unexpected(fmt::format("The number of children ({}) in '{}' is not consistent with its model",
                                      frame.child_count, frame.node->instance_name));
      }
      stack.pop_back();
      continue;
    }
    const XMLElement* child_element = frame.next_child;
    // The frame is advanced before the child is pushed: growing the stack may move its elements,
    // after which `frame` would dangle.
    frame.next_child = child_element->NextSiblingElement();
    frame.child_count++;
    auto child = ParseNodeInstance(child_element, models);
    if(!child)
    {
      return Unexpected(child.error());
    }
    (*child)->parent = {frame.node->uid, {}};
    // The child's parent link holds the uid alone, so TreeInstance::find resolves it by searching
    // `nodes`, while this link also carries the pointer. Both copy the uid, so it must be final by
    // now, with any `_uid` from the XML already applied.
    frame.node->children.push_back({(*child)->uid, *child});
    tree.nodes.push_back(*child);
    stack.push_back({*child, child_element->FirstChildElement(), 0});
  }
  return tree;
}

// Accepts a node in two spellings: an Action element with ID Say and an element called Say both
// look up the model Say. Subtree elements take their own path. `element` must not be null.
Expected<NodeInstance::Ptr> ParseNodeInstance(const XMLElement* element,
                                              const std::shared_ptr<NodeModelLibrary>& models)
{
  std::string kind = element->Name();
  const char* id = element->Attribute("ID");
  if(IsCategoryElement(kind) || IsSubtreeElement(kind))
  {
    if(!id)
    {
      return Unexpected("Missing attribute ID");
    }
    if(IsCategoryElement(kind))
    {
      kind = id;
    }
  }
  // A subtree node does not need a library entry, since SubtreeModel also works from a null base.
  // The tree it names may thus be unknown at this point.
  if(IsSubtreeElement(kind))
  {
    return ParseNodeInstance(element, SubtreeModel(*element, id, kind, models));
  }
  // An ID wins over the element's name, also on an element that is not a category.
  const std::string model_name = id ? std::string(id) : kind;
  if(auto model = FindModel(models, model_name))
  {
    return ParseNodeInstance(element, model);
  }
  return Unexpected(fmt::format("Not found in NodeModelLibrary: {}", PrintElement(*element)));
}

// Fills a new node from the element's attributes. `model` must not be null. An attribute without a
// leading underscore has to match a port, save for `name` and `ID`; one with an underscore may
// match nothing and is then ignored.
Expected<NodeInstance::Ptr> ParseNodeInstance(const XMLElement* element, const NodeModel::Ptr& model)
{
  auto node = std::make_shared<NodeInstance>(model);
  if(const char* name = element->Attribute("name"))
  {
    node->instance_name = name;
  }
  // One pass over the attributes: port values, node attributes and the uid.
  for(const XMLAttribute* attr = element->FirstAttribute(); attr; attr = attr->Next())
  {
    const std::string_view name = attr->Name();
    bool is_port = false;
    for(size_t i = 0; i < model->ports.size(); i++)
    {
      // `port_values` runs parallel to the model's ports, so the index of the matching port is
      // also that of its value.
      if(model->ports[i].name == name)
      {
        node->port_values[i] = WithLineFeeds(attr->Value());
        is_port = true;
      }
    }
    // Tested after the port match, so that a port called `name` or `ID` still receives its value.
    if(name == "name" || name == "ID")
    {
      continue;
    }
    if(name.empty() || name.front() != '_')
    {
      if(!is_port)
      {
        return Unexpected(ErrorAtLine(
            *element,
            fmt::format("Node '{}' contains port '{}' in the XML that doesn't match a any of the ports in the model",
                        node->instance_name, name)));
      }
      continue;
    }
    // There is no early exit for ports here: a key with an underscore can fill a port and a node
    // attribute at once.
    if(auto attribute = AttributeOfKey(name, *model))
    {
      node->attributes[*attribute] = attr->Value();
    }
    if(name == "_uid")
    {
      const auto uid = ReadUID(attr->Value());
      if(!uid)
      {
        return Unexpected(fmt::format("Node '{}' has an invalid _uid '{}': {}", node->instance_name,
                                      attr->Value(), uid.error()));
      }
      // Fresh uids must never collide with the ones a file brings.
      ReserveUID(*uid);
      node->uid = *uid;
    }
  }
  return node;
}

// Leading spaces and the sign are taken by hand, because from_chars accepts neither for an
// unsigned type. Empty text, or a number too large for 64 bits, comes back as an error from
// from_chars.
Expected<UID> ReadUID(std::string_view text)
{
  size_t pos = 0;
  // isspace is undefined for negative values, which a plain char can hold, hence the cast.
  while(pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
  {
    pos++;
  }
  bool negative = false;
  if(pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
  {
    negative = text[pos] == '-';
    pos++;
  }
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data() + pos, text.data() + text.size(), value);
  // The value is still a magnitude here: up to 2147483648 after a minus sign, up to 4294967295
  // otherwise.
  if(error != std::errc() || value > (negative ? 0x80000000ULL : 0xffffffffULL))
  {
    return Unexpected("expected a 32-bit number");
  }
  // Unsigned subtraction wraps: -1 gives 0 - 1, all bits set, of which the cast keeps as many as
  // UID holds.
  const auto uid = static_cast<UID>(negative ? 0 - value : value);
  // Compared after the conversion, so each spelling that ends up as the reserved value is refused.
  if(uid == InvalidUID)
  {
    return Unexpected(fmt::format("{} is reserved: it stands for no node", InvalidUID));
  }
  return uid;
}

// Reads the error state of `doc`, so it is meant for a document whose parse has just failed. Too
// deep nesting gets its own text with the limit in it; other errors keep tinyxml2's wording.
std::string XMLErrorText(const tinyxml2::XMLDocument& doc)
{
  if(doc.ErrorID() == tinyxml2::XML_ELEMENT_DEPTH_EXCEEDED)
  {
    return fmt::format("The elements are nested too deeply at line {}: trees nested about {} levels deep "
                       "or more cannot be read.",
                       doc.ErrorLineNum(), TINYXML2_MAX_ELEMENT_DEPTH);
  }
  return doc.ErrorStr();
}

std::string ErrorAtLine(const XMLElement& element, std::string_view text)
{
  return fmt::format("Error at line {}:\n{}", element.GetLineNum(), text);
}

}  // namespace virelle
