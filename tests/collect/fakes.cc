#include "fakes.h"

#include "support/log_lines.h"

namespace collect::testing {

void EventOutput::write(std::string_view text) {
  for (std::string& line : testsupport::masked_lines(text)) {
    m_events->push_back(m_label + ": " + line);
  }
}

influx::WriteResult FakeWriter::write(const influx::Batch& batch) {
  m_events->push_back("write");
  writes.push_back({batch.body(), batch.size()});
  if (failure) return std::unexpected(std::vector{*failure});
  return {};
}

}  // namespace collect::testing
