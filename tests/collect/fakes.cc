#include "fakes.h"

#include <algorithm>

#include "support/log_lines.h"

namespace collect::testing {

namespace {

std::unexpected<vim::Error> not_scripted() {
  return vim::fail(vim::Error::Kind::transport, "not scripted");
}

}  // namespace

void EventOutput::write(std::string_view text) {
  for (std::string& line : testsupport::masked_lines(text, "")) {
    m_events->push_back(m_label + ": " + line);
  }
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
