#include "report/forms.h"

#include <string>

#include "report/log_texts.h"
#include "util/server_text.h"

namespace report {

void log_failure(const util::Logger& errlog, std::initializer_list<std::string_view> what,
                 std::string_view error) {
  errlog.log(what);
  errlog.log({kError, error});
}

void log_cause(const util::Logger& errlog, std::initializer_list<std::string_view> what,
               std::string_view cause) {
  errlog.log(what);
  errlog.log({cause});
}

void write_bare_failure(util::Output& out, std::string_view error) {
  out.write(util::indent_continuations(error) + "\n");
}

}  // namespace report
