#include "support/vim_values.h"

#include <utility>

namespace testsupport {

vim::Mor vm(std::string id) { return {"VirtualMachine", std::move(id)}; }
vim::Mor host(std::string id) { return {"HostSystem", std::move(id)}; }
vim::Mor cluster(std::string id) { return {"ClusterComputeResource", std::move(id)}; }
vim::Mor datacenter(std::string id) { return {"Datacenter", std::move(id)}; }
vim::Mor folder(std::string id) { return {"Folder", std::move(id)}; }
vim::Mor datastore(std::string id) { return {"Datastore", std::move(id)}; }

vim::Node leaf(std::string name, std::string text) {
  return vim::Node{
      .name = std::move(name), .type = {}, .text = std::move(text), .ref_type = {}, .children = {}};
}
vim::Node ref(std::string name, const vim::Mor& m) {
  return vim::Node{
      .name = std::move(name), .type = {}, .text = m.value, .ref_type = m.type, .children = {}};
}
vim::Node record(std::string name, std::vector<vim::Node> children, std::string type) {
  return vim::Node{.name = std::move(name),
                   .type = std::move(type),
                   .text = {},
                   .ref_type = {},
                   .children = std::move(children)};
}

}  // namespace testsupport
