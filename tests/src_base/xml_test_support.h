#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <tinyxml2.h>

#include "virelle/xml_parsing.h"

namespace virelle::test {

// Sets the format in force for one test and puts the previous one back.
class FormatScope
{
public:
  explicit FormatScope(BT::BTFormat format) : _previous(BTFormat) { BTFormat = format; }
  ~FormatScope() { BTFormat = _previous; }
  FormatScope(const FormatScope&) = delete;
  FormatScope& operator=(const FormatScope&) = delete;

private:
  BT::BTFormat _previous;
};

// The fixture folder from VIRELLE_TEST_DATA, else found from this file's place.
inline std::string DataPath(const std::string& name)
{
  const char* root = std::getenv("VIRELLE_TEST_DATA");
  const std::filesystem::path data =
      root ? std::filesystem::path(root) : std::filesystem::path(__FILE__).parent_path().parent_path() / "data";
  return (data / "xml" / name).string();
}

inline std::string ReadDataFile(const std::string& name)
{
  std::ifstream file(DataPath(name), std::ios::binary);
  EXPECT_TRUE(file) << "missing fixture " << name;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Parses as a file load does: entities processed, white space kept.
inline void ParseInto(tinyxml2::XMLDocument& doc, const std::string& text)
{
  ASSERT_EQ(doc.Parse(text.c_str()), tinyxml2::XML_SUCCESS) << doc.ErrorStr();
}

// The models declared in `xml`, the children of one <TreeNodesModel>;
// `builtin` marks them as the format's own set.
inline std::shared_ptr<NodeModelLibrary> Library(const std::string& xml, bool builtin = false)
{
  auto models = std::make_shared<NodeModelLibrary>();
  tinyxml2::XMLDocument doc;
  doc.Parse(xml.c_str());
  EXPECT_FALSE(doc.Error()) << doc.ErrorStr();
  const tinyxml2::XMLElement* section = doc.FirstChildElement("TreeNodesModel");
  for(auto* element = section ? section->FirstChildElement() : nullptr; element;
      element = element->NextSiblingElement())
  {
    auto model = ParseNodeModel(*element);
    EXPECT_TRUE(model) << model.error();
    if(model)
    {
      (*model)->setOption(NodeModel::Builtin, builtin);
      (*models)[(*model)->name] = *model;
    }
  }
  return models;
}

// A small library: controls, a decorator, actions with ports, a condition
// and a subtree model; `builtin` as for Library().
inline std::shared_ptr<NodeModelLibrary> TestLibrary(bool builtin = false)
{
  return Library(R"(<TreeNodesModel>
    <Control ID="Sequence"/>
    <Control ID="Fallback"/>
    <Decorator ID="Inverter"/>
    <Action ID="AlwaysSuccess"/>
    <Action ID="Act">
      <input_port name="goal" default="1"/>
      <input_port name="speed"/>
      <output_port name="result"/>
    </Action>
    <Condition ID="IsReady">
      <input_port name="who"/>
    </Condition>
    <SubTree ID="Sub">
      <input_port name="target"/>
    </SubTree>
  </TreeNodesModel>)",
                 builtin);
}

}  // namespace virelle::test
