#pragma once

#include <memory>
#include <string>

#include "http/client.h"
#include "vim/answer_reader.h"
#include "vim/client.h"
#include "vim/requests.h"

namespace vim {

// vim::Client over SOAP: builds each request envelope, posts it through an http::Client and
// decodes the answer while it arrives.
class SoapClient : public Client {
 public:
  // `url` is where every request goes (https://host[:port]/sdk).
  SoapClient(std::string url, std::unique_ptr<http::Client> http);

  Result<ServiceContent> RetrieveServiceContent() override;
  Result<void> Login(const Mor& sessionManager, std::string_view userName,
                     std::string_view password, std::string_view locale) override;
  Result<void> Logout(const Mor& sessionManager) override;
  Result<void> RetrieveProperties(const Mor& propertyCollector, const PropertyFilterSpec& spec,
                                  const ObjectSink& sink) override;
  Result<Mor> CreateContainerView(const Mor& viewManager, const Mor& container,
                                  const std::vector<std::string>& type, bool recursive) override;
  Result<std::vector<OptionValue>> QueryOptions(const Mor& optionManager,
                                                std::string_view name) override;
  Result<void> QueryPerf(const Mor& perfManager, const std::vector<PerfQuerySpec>& specs,
                         const RequestLimits& limits, const PerfSink& sink,
                         const PerfRetry& retry) override;
  void CloseIdleConnections() override;

 private:
  Result<void> call(Result<std::string> body, std::string_view response, AnswerHandler& handler,
                    bool opens_session = false);
  // Posts `request` (its body already set) and decodes the answer.
  Result<void> exchange(http::Request& request, AnswerDecoder& decoder);
  // One request of a QueryPerf, sent again as `retry` says while it fails before any of its
  // answer was read.
  Result<void> query_perf_part(const Mor& perfManager, const QueryPerfPart& part,
                               const RequestLimits& limits, const PerfSink& sink,
                               const PerfRetry& retry);
  // The requests of `parts`, in order, up to the first that fails; `delivered` is set once an
  // entity result has gone to `sink`.
  Result<void> send_perf_parts(const Mor& perfManager, std::span<const QueryPerfPart> parts,
                               const PerfSink& sink, bool& delivered);

  std::string m_url;
  std::string m_shown_url;  // m_url without user information, for messages
  std::unique_ptr<http::Client> m_http;
};

}  // namespace vim
