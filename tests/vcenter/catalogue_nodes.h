#pragma once

#include <string>
#include <vector>

#include "vim/types.h"

namespace vcenter {

struct CounterText {
  std::string key, group, name, rollup;
};

// A perfCounter value as the decoder gives it: <val> with one PerfCounterInfo per counter.
inline vim::Node counters_node(const std::vector<CounterText>& counters) {
  auto leaf = [](std::string name, std::string text) {
    vim::Node node;
    node.name = std::move(name);
    node.text = std::move(text);
    return node;
  };
  auto description = [&leaf](std::string name, std::string key) {
    vim::Node node;
    node.name = std::move(name);
    node.type = "ElementDescription";
    node.children = {leaf("label", "Label"), leaf("key", std::move(key))};
    return node;
  };
  vim::Node val;
  val.name = "val";
  val.type = "ArrayOfPerfCounterInfo";
  for (const CounterText& c : counters) {
    vim::Node info;
    info.name = "PerfCounterInfo";
    info.children = {leaf("key", c.key), description("nameInfo", c.name),
                     description("groupInfo", c.group), leaf("rollupType", c.rollup),
                     leaf("statsType", "rate")};
    val.children.push_back(std::move(info));
  }
  return val;
}

}  // namespace vcenter
