#pragma once

#include <memory>
#include <string>

#include "http/client.h"
#include "vim/answer_reader.h"
#include "vim/client.h"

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
  Result<void> QueryPerf(const Mor& perfManager, const std::vector<PerfQuerySpec>& specs,
                         const RequestLimits& limits, const PerfSink& sink) override;
  void CloseIdleConnections() override;

 private:
  Result<void> call(Result<std::string> body, std::string_view response, AnswerHandler& handler,
                    bool opens_session = false);
  // Posts `request` (its body already set) and decodes the answer.
  Result<void> exchange(http::Request& request, AnswerDecoder& decoder);

  std::string m_url;
  std::string m_shown_url;  // m_url without user information, for messages
  std::unique_ptr<http::Client> m_http;
};

}  // namespace vim
