#pragma once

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
Result<std::string> query_perf_request(const Mor& perfManager,
                                       const std::vector<PerfQuerySpec>& specs);

// The bytes of query_perf_request made while they are sent, one query spec at a time: with tens
// of thousands of entities the body runs to tens of megabytes that need not stand in memory at
// once. `perfManager` and `specs` must outlive it.
class QueryPerfBody : public http::BodySource {
 public:
  QueryPerfBody(const Mor& perfManager, const std::vector<PerfQuerySpec>& specs)
      : m_perf_manager(perfManager), m_specs(specs) {}

  // Writes the body once without keeping it, to learn its size: the error of
  // query_perf_request when a text cannot be sent. Call before anything is read.
  Result<void> prepare();

  uint64_t size() const override { return m_size; }
  size_t read(char* buffer, size_t capacity) override;
  bool rewind() override;

 private:
  // Writes the next piece (the envelope's head, one query spec, its tail); false after the last.
  bool next_piece();

  const Mor& m_perf_manager;
  const std::vector<PerfQuerySpec>& m_specs;
  XmlWriter m_writer;
  size_t m_pieces = 0;  // written so far: the head, then one per spec, then the tail
  size_t m_at = 0;      // bytes of the current piece already read
  uint64_t m_size = 0;
};

}  // namespace vim
