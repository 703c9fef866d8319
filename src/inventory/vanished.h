#pragma once

#include <span>
#include <unordered_set>
#include <vector>

#include "vim/types.h"

// Objects deleted while a pass runs, which the requests that follow leave out (retrieve.h finds
// them).
namespace inventory {

using MorSet = std::unordered_set<vim::Mor, vim::MorHash>;

// `refs` without those in `gone`, in order.
std::vector<vim::Mor> without(std::span<const vim::Mor> refs, const MorSet& gone);

}  // namespace inventory
