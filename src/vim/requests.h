#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vim/types.h"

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

}  // namespace vim
