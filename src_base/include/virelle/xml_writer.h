#pragma once

#include <string>

#include <tinyxml2.h>

#include "virelle/expected.h"
#include "virelle/node_instance.h"
#include "virelle/node_model.h"
#include "virelle/tree_instance.h"

namespace virelle {

struct SaveXMLParams
{
  // write each node's uid as _uid
  bool add_uid = false;
  // legacy layout: nodes of custom models as category elements with ID
  bool virelle1_syntax = false;
  // leave out port attributes whose value is empty
  bool omit_empty = false;
};

// Turns `element` into the model's declaration. A model without a category
// cannot be written: an error, and nothing is written.
Valid SaveModelToXML(const NodeModel& model, tinyxml2::XMLElement* element);

// Appends one declaration per custom model, sorted by name; built-in models
// and subtree models with remapping ports only are left out. When one of them
// cannot be written, nothing is appended.
Valid SaveModelsToXML(const NodeModelLibrary& models, tinyxml2::XMLElement* element);

// Turns `element` into the node's element, without children.
void SaveNodeToXML(const NodeInstance& node, tinyxml2::XMLElement* element, const SaveXMLParams& params);

// Turns `element` into the <BehaviorTree> element with every node reachable
// from the root below it.
void SaveTreeToXML(const TreeInstance& tree, tinyxml2::XMLElement* element, const SaveXMLParams& params);

// The document as text: the indented file layout when `custom`, else
// tinyxml2's standard layout (both write line feeds in values as "&#10;").
std::string PrintXML(const tinyxml2::XMLDocument& doc, bool custom);

// The model's declaration as text, without XML declaration.
Expected<std::string> PrintXML(const NodeModel& model, bool custom);

}  // namespace virelle
