#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "vim/types.h"

namespace vim {
inline std::ostream& operator<<(std::ostream& os, const Mor& m) { return os << to_string(m); }
}  // namespace vim

// References and decoded values as tests write them.
namespace testsupport {

vim::Mor vm(std::string id);
vim::Mor host(std::string id);
vim::Mor cluster(std::string id);
vim::Mor datacenter(std::string id);
vim::Mor folder(std::string id);
vim::Mor datastore(std::string id);

// Pieces of decoded values.
vim::Node leaf(std::string name, std::string text);
vim::Node ref(std::string name, const vim::Mor& m);
vim::Node record(std::string name, std::vector<vim::Node> children, std::string type = {});

}  // namespace testsupport
