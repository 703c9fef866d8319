#include "util/logger.h"

#include <ctime>

#include "util/server_text.h"

namespace util {

std::string join_operands(std::initializer_list<std::string_view> operands) {
  std::string line;
  bool first = true;
  for (std::string_view op : operands) {
    if (!first) line.push_back(' ');
    line.append(op);
    first = false;
  }
  // A line break inside an operand (a server's text) continues the line indented: it cannot
  // start a line of its own that looks like one of ours.
  line = indent_continuations(line);
  line.push_back('\n');
  return line;
}

void Logger::log(std::initializer_list<std::string_view> operands) const {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char prefix[32];
  size_t n = std::strftime(prefix, sizeof prefix, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line(prefix, n);
  line += join_operands(operands);
  m_out->write(line);
}

}  // namespace util
