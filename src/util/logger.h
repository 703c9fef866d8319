#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "util/output.h"

namespace util {

// A line logger: "YYYY/MM/DD HH:MM:SS " in local time, the operands joined by one blank, a line
// break. A message that already ends in a line break gets a second one; one inside it is followed
// by two blanks. Each line is one write.
class Logger {
 public:
  explicit Logger(Output& out) : m_out(&out) {}
  void log(std::initializer_list<std::string_view> operands) const;

 private:
  Output* m_out;
};

// Formats one line as Logger::log writes it, without the time prefix.
std::string join_operands(std::initializer_list<std::string_view> operands);

// The process-wide outputs of a run, handed down to every step. `out` is standard output for
// text written without a time prefix (the inventory dump, some error texts).
struct Context {
  Logger stdlog;
  Logger errlog;
  Output& out;
  bool debug = false;
};

}  // namespace util
