#include "collect/query.h"

namespace collect {

void Query(const config::VCenter&, const config::Configuration&, influx::Writer*,
           const util::Context&, const vcenter::ClientFactory&) {}

}  // namespace collect
