/*
 * Labels the two query kinds with a name and a one-letter tag, and merges the results of separate
 * queries.
 */
#include "virelle/log_query.h"

namespace virelle {

std::string QueryInfo::typeStr() const
{
  switch(type)
  {
    case NodeType: return "Node Type";
    case InstanceName: return "Instance Name";
  }
  return "Unknown";
}

std::string QueryInfo::typeChar() const
{
  switch(type)
  {
    case NodeType: return "T";
    case InstanceName: return "N";
  }
  return "";
}

// Nothing is sorted: the merged transitions keep the order of the append calls.
void QueryResults::append(const QueryResults& other)
{
  transitions.insert(transitions.end(), other.transitions.begin(), other.transitions.end());
  running_duration += other.running_duration;
  success_count += other.success_count;
  failure_count += other.failure_count;
}

}  // namespace virelle
