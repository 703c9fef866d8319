#include "vim/requests.h"

#include <algorithm>

#include "vim/xml_writer.h"

namespace vim {
namespace {

void write_query_spec(XmlWriter& w, const PerfQuerySpec& s) {
  w.open("querySpec");
  w.ref("entity", s.entity);
  w.time("startTime", s.startTime);
  w.time("endTime", s.endTime);
  for (const PerfMetricId& m : s.metricId) {
    w.open("metricId");
    w.number("counterId", m.counterId);
    w.text("instance", m.instance);
    w.close("metricId");
  }
  w.number("intervalId", s.intervalId);
  w.close("querySpec");
}

}  // namespace

Result<std::string> retrieve_service_content_request() {
  XmlWriter w;
  w.begin("RetrieveServiceContent", Mor{"ServiceInstance", "ServiceInstance"});
  return w.finish("RetrieveServiceContent");
}

Result<std::string> login_request(const Mor& sessionManager, std::string_view userName,
                                  std::string_view password, std::string_view locale) {
  XmlWriter w;
  w.begin("Login", sessionManager);
  w.text("userName", userName);
  w.text("password", password);
  if (!locale.empty()) w.text("locale", locale);
  return w.finish("Login");
}

Result<std::string> logout_request(const Mor& sessionManager) {
  XmlWriter w;
  w.begin("Logout", sessionManager);
  return w.finish("Logout");
}

Result<std::string> retrieve_properties_request(const Mor& propertyCollector,
                                                const PropertyFilterSpec& spec) {
  size_t size = 1024;
  for (const ObjectSpec& o : spec.objectSet) size += 64 + o.obj.type.size() + o.obj.value.size();
  XmlWriter w(size);
  w.begin("RetrieveProperties", propertyCollector);
  w.open("specSet");
  for (const PropertySpec& p : spec.propSet) {
    w.open("propSet");
    w.text("type", p.type);
    if (p.all) w.boolean("all", true);
    for (const std::string& path : p.pathSet) w.text("pathSet", path);
    w.close("propSet");
  }
  for (const ObjectSpec& o : spec.objectSet) {
    w.open("objectSet");
    w.ref("obj", o.obj);
    if (o.skip) w.boolean("skip", true);
    w.close("objectSet");
  }
  if (spec.reportMissingObjectsInResults) w.boolean("reportMissingObjectsInResults", true);
  w.close("specSet");
  return w.finish("RetrieveProperties");
}

Result<std::string> create_container_view_request(const Mor& viewManager, const Mor& container,
                                                  const std::vector<std::string>& type,
                                                  bool recursive) {
  XmlWriter w;
  w.begin("CreateContainerView", viewManager);
  w.ref("container", container);
  for (const std::string& t : type) w.text("type", t);
  w.boolean("recursive", recursive);
  return w.finish("CreateContainerView");
}

Result<std::string> query_options_request(const Mor& optionManager, std::string_view name) {
  XmlWriter w;
  w.begin("QueryOptions", optionManager);
  w.text("name", name);
  return w.finish("QueryOptions");
}

uint64_t within_margin(int64_t limit) {
  return static_cast<uint64_t>(std::max<int64_t>(limit, 0)) / 20 * 19;
}

Result<std::vector<QueryPerfPart>> plan_query_perf(const Mor& perfManager,
                                                   std::span<const PerfQuerySpec> specs,
                                                   const RequestLimits& limits) {
  const uint64_t most_bytes = within_margin(limits.bytes);
  const uint64_t most_elements = within_margin(limits.elements);

  XmlWriter w;
  w.begin("QueryPerf", perfManager);
  const uint64_t head_bytes = w.written().size();
  const uint64_t head_elements = w.elements();
  w.clear();
  w.end("QueryPerf");
  const uint64_t envelope_bytes = head_bytes + w.written().size();

  std::vector<QueryPerfPart> parts;
  size_t first = 0;
  uint64_t bytes = envelope_bytes;
  uint64_t elements = head_elements;
  for (size_t i = 0; i < specs.size(); ++i) {
    w.clear();
    write_query_spec(w, specs[i]);
    uint64_t spec_bytes = w.written().size();
    uint64_t spec_elements = w.elements();
    if (i > first &&
        (bytes + spec_bytes > most_bytes || elements + spec_elements > most_elements)) {
      parts.push_back({specs.subspan(first, i - first), bytes, elements});
      first = i;
      bytes = envelope_bytes;
      elements = head_elements;
    }
    bytes += spec_bytes;
    elements += spec_elements;
  }
  parts.push_back({specs.subspan(first), bytes, elements});
  if (Result<void> status = w.status(); !status) return std::unexpected(std::move(status.error()));
  return parts;
}

bool QueryPerfBody::next_piece() {
  if (m_pieces > m_specs.size() + 1) return false;
  m_writer.clear();
  m_at = 0;
  if (m_pieces == 0) {
    m_writer.begin("QueryPerf", m_perf_manager);
  } else if (m_pieces <= m_specs.size()) {
    write_query_spec(m_writer, m_specs[m_pieces - 1]);
  } else {
    m_writer.end("QueryPerf");
  }
  ++m_pieces;
  return true;
}

size_t QueryPerfBody::read(char* buffer, size_t capacity) {
  size_t done = 0;
  while (done < capacity) {
    std::string_view rest = m_writer.written().substr(m_at);
    if (rest.empty()) {
      if (!next_piece()) break;
      continue;
    }
    size_t n = std::min(rest.size(), capacity - done);
    std::copy_n(rest.data(), n, buffer + done);
    m_at += n;
    done += n;
  }
  return done;
}

bool QueryPerfBody::rewind() {
  m_writer.clear();
  m_pieces = 0;
  m_at = 0;
  return true;
}

}  // namespace vim
