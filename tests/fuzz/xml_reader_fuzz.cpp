// Arbitrary bytes through the tree XML code as a file load takes them: parse,
// merge the file's model declarations into the built-in models, verify, build
// and hash every tree, then write everything back with both printers. The
// whole input is also read as a model text, as undo snapshots are. The error
// reported is the first one of the file load.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <tinyxml2.h>

#include "virelle/xml_parsing.h"
#include "virelle/xml_verifier.h"
#include "virelle/xml_writer.h"

#include "fuzz_entry.h"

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

std::string FuzzInputError(const uint8_t* data, size_t size)
{
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)ParseNodeModel(text);

  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  if(doc.Parse(text.c_str()) != tinyxml2::XML_SUCCESS)
  {
    return XMLErrorText(doc);
  }
  std::string first_error;
  const auto keep = [&first_error](const std::string& error) {
    if(first_error.empty())
    {
      first_error = error;
    }
  };
  const tinyxml2::XMLElement* root = doc.RootElement();
  FormatOfFile format(root);
  auto models = BuiltinModels();
  if(const auto* section = root ? root->FirstChildElement("TreeNodesModel") : nullptr)
  {
    for(auto* element = section->FirstChildElement(); element; element = element->NextSiblingElement())
    {
      auto model = ParseNodeModel(*element);
      if(!model)
      {
        keep(model.error());
      }
      else if(!models->contains((*model)->name))
      {
        (*models)[(*model)->name] = *model;
      }
    }
  }
  (void)PrintXML(doc, true);
  if(auto valid = VerifyXML(root, models); !valid)
  {
    keep(valid.error());
    return first_error;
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
    if(!tree)
    {
      keep(tree.error());
      continue;
    }
    tree->updateHash();
    SaveTreeToXML(*tree, out_root->InsertNewChildElement("BehaviorTree"), params);
  }
  (void)SaveModelsToXML(*models, out_root->InsertNewChildElement("TreeNodesModel"));
  (void)PrintXML(out, false);
  (void)PrintXML(out, true);
  return first_error;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  (void)FuzzInputError(data, size);
  return 0;
}
