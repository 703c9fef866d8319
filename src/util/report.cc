#include "util/report.h"

#include <string>

#include "util/log_texts.h"
#include "util/server_text.h"

namespace util {

void log_failure(const Logger& errlog, std::initializer_list<std::string_view> what,
                 std::string_view error) {
  errlog.log(what);
  errlog.log({kError, error});
}

void log_cause(const Logger& errlog, std::initializer_list<std::string_view> what,
               std::string_view cause) {
  errlog.log(what);
  errlog.log({cause});
}

void write_bare_failure(Output& out, std::string_view error) {
  out.write(indent_continuations(error) + "\n");
}

}  // namespace util
