#pragma once

#include <initializer_list>
#include <string_view>

#include "util/logger.h"
#include "util/output.h"

// The forms in which the collector reports a failure, one for each kind. The lines they write
// are read by people and log scrapers, so each kind keeps the form it has always had.
namespace report {

// A failed step of a vCenter's part of the pass: the line `what`, then "Error: " and `error` as
// two operands.
void log_failure(const util::Logger& errlog, std::initializer_list<std::string_view> what,
                 std::string_view error);

// A configuration or an InfluxDB the program cannot use: the line `what`, then `cause` alone.
void log_cause(const util::Logger& errlog, std::initializer_list<std::string_view> what,
               std::string_view cause);

// A failed read of the tag tables: `error` alone on the untimed output, as it has always been
// written, its continuation lines indented.
void write_bare_failure(util::Output& out, std::string_view error);

}  // namespace report
