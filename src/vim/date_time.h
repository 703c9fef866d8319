#pragma once

#include <optional>
#include <string_view>

#include "vim/types.h"

namespace vim {

// An xsd:dateTime as vCenter writes it (2027-01-04T22:05:00Z, 2027-01-04T23:05:00.5+01:00):
// the years 0001 to 9999, an optional fraction of a second (dropped), and a time zone, Z or
// +/-hh:mm (none: UTC). White space around it is allowed, as XSD collapses it. Anything else:
// nothing.
std::optional<Time> parse_date_time(std::string_view text);

}  // namespace vim
