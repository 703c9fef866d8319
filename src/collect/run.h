#pragma once

#include "collect/pass_figures.h"
#include "collect/points.h"
#include "config/config.h"
#include "influx/writer.h"
#include "util/logger.h"
#include "vcenter/rest_session.h"
#include "vcenter/session.h"
#include "vcenter/target.h"

namespace collect {

// One collection run of one vCenter: its own session, discovery, tag and name tables, the
// performance query and one batch written through `influx` (which may be null when it could
// not be made). Every step reports its own failure, which ends the run; the session's end logs
// it out. What the run did goes into `figures`: its phases' times, the objects,
// series and points, whether the batch was written. `rest` makes the client of the REST session
// that reads TagCategories' tags; a failed tag read costs the tags, not the run.
void run(const vcenter::Target& target, const config::Configuration& cfg, influx::Writer* influx,
         const util::Context& ctx, const vcenter::ClientFactory& factory, PassFigures& figures,
         const vcenter::RestFactory& rest = {});

// The same with the wall clock handed in.
void run(const vcenter::Target& target, const config::Configuration& cfg, influx::Writer* influx,
         const util::Context& ctx, const vcenter::ClientFactory& factory, const Clock& now,
         PassFigures& figures, const vcenter::RestFactory& rest = {});

}  // namespace collect
