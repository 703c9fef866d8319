#include "inventory/vanished.h"

namespace inventory {

std::vector<vim::Mor> without(std::span<const vim::Mor> refs, const MorSet& gone) {
  std::vector<vim::Mor> kept;
  kept.reserve(refs.size());
  for (const vim::Mor& ref : refs) {
    if (!gone.contains(ref)) kept.push_back(ref);
  }
  return kept;
}

}  // namespace inventory
