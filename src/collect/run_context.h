#pragma once

#include "collect/pass_figures.h"
#include "collect/points.h"
#include "config/config.h"
#include "influx/batch.h"
#include "inventory/inventory.h"
#include "util/logger.h"
#include "vcenter/session.h"
#include "vcenter/target.h"

namespace collect {

// What a collection run hands each of its point sources. The run owns the batch: every source
// adds its points to it, in the order the run calls them, and the run writes it once all have.
// A source that fails reports its failure, counts it in the figures and costs only its own
// points. A new source is one file in this folder and one call in run.cc.
struct RunContext {
  vcenter::Session& session;
  inventory::Inventory& inventory;
  const vcenter::Target& target;
  const config::Configuration& cfg;
  const util::Context& ctx;
  PassFigures& figures;
  // The run's window (figures.window) is set before the first source is called.
  const Window& window;
  // The time of each point as it is made: the wall clock, or with AlignTimestamps the
  // window's aligned end.
  const Clock& point_time;
  influx::Batch& batch;
};

}  // namespace collect
