#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <tinyxml2.h>

#include "virelle/expected.h"
#include "virelle/node_instance.h"
#include "virelle/node_model.h"
#include "virelle/tree_instance.h"

namespace virelle {

// A model declaration (a child of <TreeNodesModel>).
Expected<NodeModel::Ptr> ParseNodeModel(const tinyxml2::XMLElement& element);

// XML text whose first element is a model declaration.
Expected<NodeModel::Ptr> ParseNodeModel(std::string xml);

// A <BehaviorTree> element: the nodes in preorder, root first. The hash is
// left for the caller to compute.
Expected<TreeInstance> ParseBehaviorTree(const std::shared_ptr<NodeModelLibrary>& models,
                                         const tinyxml2::XMLElement* element);

// One node element, without parent or children, its model found in `models`
// (either node layout; subtree nodes get a private model).
Expected<NodeInstance::Ptr> ParseNodeInstance(const tinyxml2::XMLElement* element,
                                              const std::shared_ptr<NodeModelLibrary>& models);

// One node element of the given model, without parent or children.
Expected<NodeInstance::Ptr> ParseNodeInstance(const tinyxml2::XMLElement* element,
                                              const NodeModel::Ptr& model);

// A `_uid` value: white space, an optional sign, then digits up to the first
// non-digit; a negative value stands for its 32-bit two's complement. The
// error says why a value is refused (too large, no number, or InvalidUID).
Expected<UID> ReadUID(std::string_view text);

// The parse error of `doc` for the user; too deep a nesting is said plainly.
std::string XMLErrorText(const tinyxml2::XMLDocument& doc);

// `text` as an error found at `element`: "Error at line {}:\n{}".
std::string ErrorAtLine(const tinyxml2::XMLElement& element, std::string_view text);

}  // namespace virelle
