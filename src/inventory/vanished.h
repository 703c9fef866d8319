#pragma once

#include <span>
#include <unordered_set>
#include <vector>

#include "util/logger.h"
#include "vcenter/session.h"
#include "vim/types.h"

// Objects deleted while a pass runs. A request that names one is refused as a whole with
// ManagedObjectNotFound, which would cost every other object of the request its data; such a
// request is sent again without the objects that are gone, at most twice.
namespace inventory {

using MorSet = std::unordered_set<vim::Mor, vim::MorHash>;

// How often one request is sent again without the objects that vanished: once for those deleted
// before it was first sent, once more for those deleted while the search for them and the resend
// ran. Objects still vanishing after that are being deleted faster than a request is answered
// (a cluster or folder being torn down); each further try would cost two more requests and
// likely fail the same way, so the request's failure is reported instead.
inline constexpr int kMostResendsWithoutVanished = 2;

// After a request naming `refs` failed with `error`, having been sent again `resends` times
// already: the objects of `refs` that are gone, found with one request (objects absent from
// its answer are gone) and each logged on ctx.errlog. `error` itself when the request is not
// to be sent again: past the bound, a failure that names no object of `refs`, a search that
// fails or finds none gone.
vim::Result<MorSet> find_vanished(vcenter::Session& session, std::span<const vim::Mor> refs,
                                  const vim::Error& error, int resends, const util::Context& ctx);

// `refs` without those in `gone`, in order.
std::vector<vim::Mor> without(std::span<const vim::Mor> refs, const MorSet& gone);

}  // namespace inventory
