#pragma once

#include <string>
#include <string_view>

#include "util/output.h"

namespace testsupport {

// An output that keeps what is written, for tests to read.
class StringOutput : public util::Output {
 public:
  void write(std::string_view text) override { m_text.append(text); }
  const std::string& text() const { return m_text; }
  void clear() { m_text.clear(); }

 private:
  std::string m_text;
};

}  // namespace testsupport
