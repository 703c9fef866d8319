#include "config/config.h"

namespace config {

ReadResult read_configuration(std::istream&) { return {}; }

}  // namespace config
