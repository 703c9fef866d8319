#pragma once

#include "collect/run_context.h"

namespace collect {

// With DatastoreMetrics: one point in "datastore" for every datastore discovery listed, from
// its summary, read in one request (split within the request limits, sent again without
// datastores that vanished). Tags: host, name, datacenter, datastore (its name as it stands),
// type, moid with ObjectIdTag. Fields: accessible, maintenance_mode and, for an accessible one
// (only then are its sizes valid), capacity_bytes, free_bytes, used_bytes, uncommitted_bytes,
// provisioned_bytes. A failed request is reported with the error, costs these points only and
// counts as a failed source.
void add_datastore_points(const RunContext& run);

}  // namespace collect
