/*
 * Fills tinyxml2 elements from models, nodes and trees, and prints documents to text. The caller
 * supplies an element that belongs to a document; the functions name it, set its attributes and
 * create its children. SaveModelsToXML uses SaveModelToXML for each model it keeps, and
 * SaveTreeToXML uses SaveNodeToXML for each node it reaches. Attribute keys come from
 * NodeAttributeKey, as they do for the reader.
 */
#include "virelle/xml_writer.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "virelle/custom_xml_printer.h"
#include "virelle/xml_keys.h"

using tinyxml2::XMLElement;

namespace virelle {

namespace {

// Remapping ports belong to subtree nodes and are never declared.
const char* PortElementName(BT::PortDirection direction)
{
  switch(direction)
  {
    case BT::PortDirection::INPUT: return "input_port";
    case BT::PortDirection::OUTPUT: return "output_port";
    case BT::PortDirection::INOUT: return "inout_port";
    // Null makes SaveModelToXML leave the port out.
    default: return nullptr;
  }
}

Valid CheckWritable(const NodeModel& model)
{
  // Relies on the order of the enumerators: a type placed outside ACTION to SUBTREE cannot be
  // written.
  if(model.type < BT::NodeType::ACTION || model.type > BT::NodeType::SUBTREE)
  {
    return Unexpected(fmt::format("NodeType not recognized: {}", model.name));
  }
  return {};
}

// Also true for a model without ports.
bool HasOnlyRemapPorts(const NodeModel& model)
{
  return std::all_of(model.ports.begin(), model.ports.end(),
                     [](const PortModel& port) { return port.direction == BT::PortDirection::REMAP; });
}

std::string Print(tinyxml2::XMLPrinter&& printer, const tinyxml2::XMLDocument& doc)
{
  doc.Print(&printer);
  // CStrSize counts the terminating null, which must not end up in the string.
  return std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
}

}  // namespace

Valid SaveModelToXML(const NodeModel& model, XMLElement* element)
{
  // Checked before the element is touched, so a refused model leaves it unchanged.
  if(auto writable = CheckWritable(model); !writable)
  {
    return writable;
  }
  element->SetName(BT::toStr(model.type));
  element->SetAttribute("ID", model.name.c_str());
  if(model.hasOption(NodeModel::Editable))
  {
    element->SetAttribute("editable", "true");
  }
  if(!model.icon_name.empty())
  {
    element->SetAttribute("icon_name", model.icon_name.c_str());
  }
  for(const auto& port : model.ports)
  {
    const char* kind = PortElementName(port.direction);
    if(!kind)
    {
      continue;
    }
    XMLElement* port_element = element->InsertNewChildElement(kind);
    port_element->SetAttribute("name", port.name.c_str());
    if(!port.default_value.empty())
    {
      port_element->SetAttribute("default", port.default_value.c_str());
    }
    if(!port.type_id.empty())
    {
      port_element->SetAttribute("type", port.type_id.c_str());
    }
    if(!port.description.empty())
    {
      port_element->SetText(port.description.c_str());
    }
  }
  return {};
}

Valid SaveModelsToXML(const NodeModelLibrary& models, XMLElement* element)
{
  std::vector<std::pair<std::string, const NodeModel*>> custom;
  for(const auto& [name, model] : models)
  {
    // A subtree model with no declared ports carries nothing the reader needs: SubtreeModel
    // rebuilds its remapping ports from the attributes of the node.
    const bool bare_subtree = model->type == BT::NodeType::SUBTREE && HasOnlyRemapPorts(*model);
    if(!model->hasOption(NodeModel::Builtin) && !bare_subtree)
    {
      custom.emplace_back(name, model.get());
    }
  }
  // Sorting by name makes the output independent of the library's iteration order.
  std::sort(custom.begin(), custom.end());
  // Check them all first: a document must not be left half filled.
  for(const auto& [name, model] : custom)
  {
    if(auto writable = CheckWritable(*model); !writable)
    {
      return writable;
    }
  }
  for(const auto& [name, model] : custom)
  {
    // The empty name is a placeholder that SaveModelToXML replaces. Its result can be dropped, as
    // the loop above has checked every model.
    SaveModelToXML(*model, element->InsertNewChildElement(""));
  }
  return {};
}

// Writes one node without its children. A subtree is written as SubTree plus ID; other nodes go
// under the model's name, or under their type plus ID when `virelle1_syntax` is set and the model
// is not built in.
void SaveNodeToXML(const NodeInstance& node, XMLElement* element, const SaveXMLParams& params)
{
  const NodeModel& model = *node.model;
  if(model.type == BT::NodeType::SUBTREE)
  {
    // With true, tinyxml2 keeps the pointer instead of copying the text, so the string must live
    // as long as the document.
    element->SetName("SubTree", true);
    element->SetAttribute("ID", model.name.c_str());
  }
  else if(!params.virelle1_syntax || model.hasOption(NodeModel::Builtin))
  {
    // SaveTreeToXML makes the element with this name already; every name costs an allocation
    if(model.name != element->Name())
    {
      element->SetName(model.name.c_str());
    }
  }
  else
  {
    element->SetName(BT::toStr(model.type), true);
    element->SetAttribute("ID", model.name.c_str());
  }
  if(params.add_uid)
  {
    element->SetAttribute("_uid", node.uid);
  }
  if(!node.instance_name.empty() && node.instance_name != model.name)
  {
    element->SetAttribute("name", node.instance_name.c_str());
  }
  for(size_t i = 0; i < model.ports.size(); i++)
  {
    const std::string& value = node.port_values[i];
    // An empty value is written just when `omit_empty` is off and the port has no default. With a
    // default of "5", an empty value is left out under either setting.
    if(!value.empty() || (!params.omit_empty && model.ports[i].default_value.empty()))
    {
      element->SetAttribute(model.ports[i].name.c_str(), value.c_str());
    }
  }
  // SetAttribute replaces in place a remapping port of the same name.
  for(const auto& [attribute, value] : node.attributes)
  {
    const char* key = NodeAttributeKey(attribute, model);
    if(key && !value.empty())
    {
      element->SetAttribute(key, value.c_str());
    }
  }
}

void SaveTreeToXML(const TreeInstance& tree, XMLElement* element, const SaveXMLParams& params)
{
  element->SetName("BehaviorTree", true);
  element->SetAttribute("ID", tree.tree_name.c_str());
  auto root = tree.root();
  if(!root)
  {
    // A tree without nodes still leaves a valid element that has its ID.
    return;
  }
  // Depth first with an explicit stack: a tree's depth never weighs on the call stack.
  std::vector<std::pair<NodeInstance::Ptr, XMLElement*>> stack{{root, element}};
  while(!stack.empty())
  {
    auto [node, parent_element] = std::move(stack.back());
    stack.pop_back();
    // Each element is appended to its parent when its node is popped, so the reversed push below
    // yields children in their own order.
    XMLElement* node_element = parent_element->InsertNewChildElement(node->model->name.c_str());
    SaveNodeToXML(*node, node_element, params);
    for(auto it = node->children.rbegin(); it != node->children.rend(); ++it)
    {
      if(auto child = tree.find(*it))
      {
        stack.emplace_back(std::move(child), node_element);
      }
    }
  }
}

std::string PrintXML(const tinyxml2::XMLDocument& doc, bool custom)
{
  return custom ? Print(CustomXmlPrinter(), doc) : Print(BaseXmlPrinter(), doc);
}

Expected<std::string> PrintXML(const NodeModel& model, bool custom)
{
  tinyxml2::XMLDocument doc;
  XMLElement* element = doc.NewElement("");
  // The element is filled while attached to this local document, which also frees it if writing
  // fails.
  doc.InsertFirstChild(element);
  if(auto written = SaveModelToXML(model, element); !written)
  {
    return Unexpected(written.error());
  }
  return PrintXML(doc, custom);
}

}  // namespace virelle
