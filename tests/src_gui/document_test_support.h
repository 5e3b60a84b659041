/*
 * Makes node models by hand and turns the XML of one tree into a shared TreeInstance, throwing on
 * unusable text so that a mistake in a test's input stops that test at once.
 */
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <tinyxml2.h>

#include <virelle/node_model.h>
#include <virelle/tree_instance.h>
#include <virelle/xml_parsing.h>

// Small builders for the tests of the document layer.

inline virelle::NodeModel::Ptr MakeModel(const std::string& name, BT::NodeType type,
                                         std::vector<virelle::PortModel> ports = {})
{
  auto model = std::make_shared<virelle::NodeModel>();
  model->name = name;
  model->type = type;
  // A control node takes one child or more and a decorator exactly one. The remaining types,
  // SUBTREE among them, take none.
  model->num_children = type == BT::NodeType::CONTROL     ? virelle::Range{1, virelle::Range::MAX}
                        : type == BT::NodeType::DECORATOR ? virelle::Range{1, 1}
                                                          : virelle::Range{0, 0};
  model->ports = std::move(ports);
  return model;
}

inline virelle::PortModel InputPort(const std::string& name)
{
  return {name, BT::PortDirection::INPUT, "", "", ""};
}

// One <BehaviorTree> element as text, read with the models of `models`.
inline virelle::TreeInstance::Ptr ParseTree(const std::shared_ptr<virelle::NodeModelLibrary>& models,
                                            const std::string& xml)
{
  tinyxml2::XMLDocument doc;
  // Catches malformed XML; a well-formed element that is no valid tree is caught after
  // ParseBehaviorTree.
  if (doc.Parse(xml.c_str()) != tinyxml2::XML_SUCCESS) {
    throw std::runtime_error("bad test XML: " + xml);
  }
  auto tree = virelle::ParseBehaviorTree(models, doc.FirstChildElement());
  if (!tree) {
    throw std::runtime_error(tree.error());
  }
  auto result = std::make_shared<virelle::TreeInstance>(std::move(*tree));
  // Comes last, so the hash covers the finished tree.
  result->updateHash();
  return result;
}
