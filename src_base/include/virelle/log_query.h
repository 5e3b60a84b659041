#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "virelle/log_records.h"

namespace virelle {

// What a node query asks for. Every query takes the next uid of one
// process-wide counter (the first is 1); queries are made on the GUI thread.
struct QueryInfo
{
  enum Type : uint32_t
  {
    NodeType = 0,      // match by node model
    InstanceName = 1,  // match by instance name
  };

  inline static int uid_static = 0;

  int uid = ++uid_static;
  Type type = NodeType;
  std::string filter;

  // "Node Type", "Instance Name" or "Unknown".
  std::string typeStr() const;
  // "T", "N" or empty.
  std::string typeChar() const;
};

struct QueryTransition
{
  LogTransition transition;
  Microseconds duration{0};
};

struct QueryResults
{
  std::vector<QueryTransition> transitions;
  Microseconds running_duration{0};
  int32_t success_count = 0;
  int32_t failure_count = 0;

  void append(const QueryResults& other);
};

struct LogQuery
{
  using Ptr = std::shared_ptr<LogQuery>;

  QueryInfo info;
  QueryResults results;
  int order = -1;
  bool visible = true;
  std::string color;
};

}  // namespace virelle
