#pragma once

#include <memory>

#include <tinyxml2.h>

#include "virelle/expected.h"
#include "virelle/node_model.h"

namespace virelle {

// Checks the structure of a tree document before any tree is built: the
// <root> element, one <TreeNodesModel> at most, the mandatory IDs, the child
// counts of each category and that no `_uid` is used twice in the document.
// Every message but the first names a line.
// `root` may be null; `models` gives the category of nodes named after a model.
Valid VerifyXML(const tinyxml2::XMLElement* root, const std::shared_ptr<NodeModelLibrary>& models);

}  // namespace virelle
