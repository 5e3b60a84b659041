// Arbitrary bytes through the tree XML code as a file load takes them: parse,
// merge the file's model declarations into the built-in models, verify, build
// and hash every tree, then write everything back with both printers. The
// whole input is also read as a model text, as undo snapshots are.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <tinyxml2.h>

#include "virelle/xml_parsing.h"
#include "virelle/xml_verifier.h"
#include "virelle/xml_writer.h"

using namespace virelle;

namespace {

const char* const BuiltinModelsXML = R"(<TreeNodesModel>
  <Control ID="Sequence"/>
  <Control ID="Fallback"/>
  <Control ID="Parallel"><input_port name="success_count" default="-1"/></Control>
  <Decorator ID="Inverter"/>
  <Decorator ID="Repeat"><input_port name="num_cycles"/></Decorator>
  <Action ID="AlwaysSuccess"/>
  <Action ID="Script"><input_port name="code"/></Action>
  <Action ID="SetBlackboard"><input_port name="value"/><inout_port name="output_key"/></Action>
  <Condition ID="ScriptCondition"><input_port name="code"/></Condition>
</TreeNodesModel>)";

std::shared_ptr<NodeModelLibrary> BuiltinModels()
{
  auto models = std::make_shared<NodeModelLibrary>();
  tinyxml2::XMLDocument doc;
  doc.Parse(BuiltinModelsXML);
  for(auto* element = doc.RootElement()->FirstChildElement(); element; element = element->NextSiblingElement())
  {
    auto model = *ParseNodeModel(*element);
    model->setOption(NodeModel::Builtin, true);
    (*models)[model->name] = model;
  }
  return models;
}

// The format a file declares is the one in force while it loads.
class FormatOfFile
{
public:
  explicit FormatOfFile(const tinyxml2::XMLElement* root) : _previous(BTFormat)
  {
    BTFormat = (root && root->IntAttribute("ARBRX_format", 4) == 3) ? BT::ARBRX_3 : BT::ARBRX_4;
  }
  ~FormatOfFile() { BTFormat = _previous; }
  FormatOfFile(const FormatOfFile&) = delete;
  FormatOfFile& operator=(const FormatOfFile&) = delete;

private:
  BT::BTFormat _previous;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)ParseNodeModel(text);

  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  if(doc.Parse(text.c_str()) != tinyxml2::XML_SUCCESS)
  {
    (void)XMLErrorText(doc);
    return 0;
  }
  const tinyxml2::XMLElement* root = doc.RootElement();
  FormatOfFile format(root);
  auto models = BuiltinModels();
  if(const auto* section = root ? root->FirstChildElement("TreeNodesModel") : nullptr)
  {
    for(auto* element = section->FirstChildElement(); element; element = element->NextSiblingElement())
    {
      auto model = ParseNodeModel(*element);
      if(model && !models->contains((*model)->name))
      {
        (*models)[(*model)->name] = *model;
      }
    }
  }
  (void)PrintXML(doc, true);
  if(!VerifyXML(root, models))
  {
    return 0;
  }

  // The first byte picks the writer's options, so the corpus covers them all.
  SaveXMLParams params;
  params.add_uid = data[0] & 1;
  params.virelle1_syntax = data[0] & 2;
  params.omit_empty = data[0] & 4;
  tinyxml2::XMLDocument out;
  auto* out_root = out.NewElement("root");
  out.InsertEndChild(out_root);
  for(auto* element = root->FirstChildElement("BehaviorTree"); element;
      element = element->NextSiblingElement("BehaviorTree"))
  {
    auto tree = ParseBehaviorTree(models, element);
    if(tree)
    {
      tree->updateHash();
      SaveTreeToXML(*tree, out_root->InsertNewChildElement("BehaviorTree"), params);
    }
  }
  (void)SaveModelsToXML(*models, out_root->InsertNewChildElement("TreeNodesModel"));
  (void)PrintXML(out, false);
  (void)PrintXML(out, true);
  return 0;
}
