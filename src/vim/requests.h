#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "http/client.h"
#include "vim/types.h"
#include "vim/xml_writer.h"

// The SOAP request bodies of the vSphere calls, byte for byte as they go on the wire.
namespace vim {

Result<std::string> retrieve_service_content_request();
Result<std::string> login_request(const Mor& sessionManager, std::string_view userName,
                                  std::string_view password, std::string_view locale);
Result<std::string> logout_request(const Mor& sessionManager);
Result<std::string> retrieve_properties_request(const Mor& propertyCollector,
                                                const PropertyFilterSpec& spec);
Result<std::string> create_container_view_request(const Mor& viewManager, const Mor& container,
                                                  const std::vector<std::string>& type,
                                                  bool recursive);
Result<std::string> query_options_request(const Mor& optionManager, std::string_view name);

// One request of a QueryPerf: a run of consecutive specs and the size of its body.
struct QueryPerfPart {
  std::span<const PerfQuerySpec> specs;
  uint64_t bytes = 0;
  uint64_t elements = 0;  // as a server counts them: every element begun
};

// What a planned request may use of a limit: nineteen twentieths of it (none of a negative
// one). Our count of elements and bytes is exact; the margin allows for a server that counts a
// little differently (attributes, the declaration).
uint64_t within_margin(int64_t limit);

// The requests a QueryPerf for `specs` takes: as few as keep each within_margin of `limits`,
// in order. One when everything fits; a spec that alone passes the limits goes
// alone. Writes every request once without keeping it; the writer's error when a text cannot
// be sent.
Result<std::vector<QueryPerfPart>> plan_query_perf(const Mor& perfManager,
                                                   std::span<const PerfQuerySpec> specs,
                                                   const RequestLimits& limits);

// The request body of one part, made while it is sent, one query spec at a time: with tens of
// thousands of entities the body runs to tens of megabytes that need not stand in memory at
// once. `perfManager` and the specs must outlive it.
class QueryPerfBody : public http::BodySource {
 public:
  QueryPerfBody(const Mor& perfManager, const QueryPerfPart& part)
      : m_perf_manager(perfManager), m_specs(part.specs), m_size(part.bytes) {}

  uint64_t size() const override { return m_size; }
  size_t read(char* buffer, size_t capacity) override;
  bool rewind() override;

 private:
  // Writes the next piece (the envelope's head, one query spec, its tail); false after the last.
  bool next_piece();

  const Mor& m_perf_manager;
  std::span<const PerfQuerySpec> m_specs;
  XmlWriter m_writer;
  size_t m_pieces = 0;  // written so far: the head, then one per spec, then the tail
  size_t m_at = 0;      // bytes of the current piece already read
  uint64_t m_size = 0;
};

}  // namespace vim
