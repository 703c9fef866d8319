#pragma once

#include "util/logger.h"
#include "vcenter/session.h"
#include "vim/types.h"

namespace collect {

// The retry of a QueryPerf: a request naming an object deleted since discovery goes again
// without the objects that are gone, for the same window (inventory/vanished.h). The session
// and the context must outlive it.
vim::PerfRetry resend_without_vanished(vcenter::Session& session, const util::Context& ctx);

}  // namespace collect
