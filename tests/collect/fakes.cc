#include "fakes.h"

#include <algorithm>

namespace collect::testing {

namespace {

constexpr size_t kTimePrefix = sizeof("2026/12/20 20:47:21 ") - 1;

bool has_time_prefix(std::string_view line) {
  if (line.size() < kTimePrefix) return false;
  for (size_t i = 0; i < kTimePrefix; ++i) {
    char expected = "dddd/dd/dd dd:dd:dd "[i];
    bool ok = expected == 'd' ? line[i] >= '0' && line[i] <= '9' : line[i] == expected;
    if (!ok) return false;
  }
  return true;
}

std::unexpected<vim::Error> not_scripted() {
  return vim::fail(vim::Error::Kind::transport, "not scripted");
}

}  // namespace

std::vector<std::string> log_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    lines.emplace_back(has_time_prefix(line) ? line.substr(kTimePrefix) : line);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

void EventOutput::write(std::string_view text) {
  for (std::string& line : log_lines(text)) m_events->push_back(m_label + ": " + line);
}

vim::Result<vim::ServiceContent> FakeVimClient::RetrieveServiceContent() {
  if (!m_inner) return not_scripted();
  return m_inner->RetrieveServiceContent();
}

vim::Result<void> FakeVimClient::Login(const vim::Mor& sessionManager, std::string_view userName,
                                       std::string_view password, std::string_view locale) {
  if (!m_inner) return not_scripted();
  return m_inner->Login(sessionManager, userName, password, locale);
}

vim::Result<void> FakeVimClient::Logout(const vim::Mor& sessionManager) {
  ++m_perf->logout_calls;
  m_perf->events->push_back("Logout");
  if (!m_inner) return {};
  return m_inner->Logout(sessionManager);
}

vim::Result<void> FakeVimClient::RetrieveProperties(const vim::Mor& propertyCollector,
                                                    const vim::PropertyFilterSpec& spec,
                                                    const vim::ObjectSink& sink) {
  if (!m_inner) return not_scripted();
  return m_inner->RetrieveProperties(propertyCollector, spec, sink);
}

vim::Result<vim::Mor> FakeVimClient::CreateContainerView(const vim::Mor& viewManager,
                                                         const vim::Mor& container,
                                                         const std::vector<std::string>& type,
                                                         bool recursive) {
  if (!m_inner) return not_scripted();
  return m_inner->CreateContainerView(viewManager, container, type, recursive);
}

vim::Result<void> FakeVimClient::QueryPerf(const vim::Mor& perfManager,
                                           const std::vector<vim::PerfQuerySpec>& querySpecs,
                                           const vim::PerfSink& sink) {
  ++m_perf->query_perf_calls;
  m_perf->events->push_back("QueryPerf");
  m_perf->perf_manager = perfManager;
  m_perf->specs = querySpecs;
  for (const vim::PerfEntityMetric& result : m_perf->results) sink(result);
  if (m_perf->failure) return std::unexpected(*m_perf->failure);
  return {};
}

std::expected<void, influx::Error> FakeWriter::write(const influx::Batch& batch) {
  m_events->push_back("write");
  writes.push_back({batch.database(), batch.precision(), batch.body(), batch.size()});
  if (failure) return std::unexpected(influx::Error{*failure});
  return {};
}

}  // namespace collect::testing
