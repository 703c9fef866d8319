#pragma once

#include <string>
#include <vector>

#include "support/string_output.h"
#include "util/logger.h"

namespace testsupport {

// Standard output and standard error of a test and the context that writes to them; stdlog and
// the raw output share one stream, as they do in the program.
struct LogCapture {
  StringOutput out;
  StringOutput err;
  util::Context ctx{util::Logger(out), util::Logger(err), out, false};

  // The lines of each, a logged line's time prefix replaced by "@ " (see log_lines.h); a line
  // written without one, such as the inventory dump, stays as it is.
  std::vector<std::string> out_lines() const;
  std::vector<std::string> err_lines() const;
};

}  // namespace testsupport
