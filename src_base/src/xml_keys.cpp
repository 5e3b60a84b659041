/*
 * Maps a node attribute to its XML key; under ARBRX_3 the autoremap key depends on the model's
 * SubtreePlus option.
 */
#include "virelle/xml_keys.h"

namespace virelle {

const char* NodeAttributeKey(NodeAttribute attribute, const NodeModel& model)
{
  if(attribute == NodeAttribute::sub_autoremap && BTFormat == BT::ARBRX_3)
  {
    return model.hasOption(NodeModel::SubtreePlus) ? "__autoremap" : "__shared_blackboard";
  }
  return toStr(attribute);
}

}  // namespace virelle
