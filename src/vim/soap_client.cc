#include "vim/soap_client.h"

#include "util/authority.h"
#include "vim/answers.h"
#include "vim/perf_answer_reader.h"
#include "vim/property_decoder.h"
#include "vim/requests.h"

namespace vim {

SoapClient::SoapClient(std::string url, std::unique_ptr<http::Client> http)
    : m_url(std::move(url)), m_shown_url(util::without_user_info(m_url)), m_http(std::move(http)) {}

Result<void> SoapClient::call(Result<std::string> body, std::string_view response,
                              AnswerHandler& handler, bool opens_session) {
  if (!body) return std::unexpected(std::move(body.error()));
  http::Request request;
  request.body = std::move(*body);
  request.opens_session = opens_session;
  AnswerReader reader(m_shown_url, response, handler);
  return exchange(request, reader);
}

Result<void> SoapClient::exchange(http::Request& request, AnswerDecoder& reader) {
  if (m_http == nullptr) return fail("no HTTP client");
  request.url = m_url;
  request.headers = {{"SOAPAction", "\"urn:vim25/6.5\""},
                     {"Content-Type", "text/xml; charset=\"utf-8\""}};

  auto transfer = m_http->perform(
      request, [&](const http::Response& head) { reader.set_status(head.status); },
      [&](std::string_view chunk) { return reader.feed(chunk); });
  // When decoding failed the transfer was cut short on purpose: that failure is the story.
  if (!transfer && !reader.failed()) return fail(transfer.error());
  if (transfer) reader.set_status(transfer->status);
  return reader.finish();
}

Result<ServiceContent> SoapClient::RetrieveServiceContent() {
  ServiceContentHandler handler;
  Result<void> r =
      call(retrieve_service_content_request(), "RetrieveServiceContentResponse", handler);
  if (!r) return std::unexpected(std::move(r.error()));
  return std::move(handler.result());
}

Result<void> SoapClient::Login(const Mor& sessionManager, std::string_view userName,
                               std::string_view password, std::string_view locale) {
  EmptyHandler handler;
  // A Login under way at a stop may finish, so that its session is then logged out.
  return call(login_request(sessionManager, userName, password, locale), "LoginResponse", handler,
              true);
}

Result<void> SoapClient::Logout(const Mor& sessionManager) {
  EmptyHandler handler;
  Result<std::string> body = logout_request(sessionManager);
  if (!body) return std::unexpected(std::move(body.error()));
  http::Request request;
  request.body = std::move(*body);
  // Sent even when the process is asked to stop: every open session is ended.
  request.ends_session = true;
  AnswerReader reader(m_shown_url, "LogoutResponse", handler);
  return exchange(request, reader);
}

Result<void> SoapClient::RetrieveProperties(const Mor& propertyCollector,
                                            const PropertyFilterSpec& spec,
                                            const ObjectSink& sink) {
  PropertiesHandler handler(sink, spec.kept_paths);
  return call(retrieve_properties_request(propertyCollector, spec), "RetrievePropertiesResponse",
              handler);
}

Result<Mor> SoapClient::CreateContainerView(const Mor& viewManager, const Mor& container,
                                            const std::vector<std::string>& type, bool recursive) {
  ReferenceHandler handler;
  Result<void> r = call(create_container_view_request(viewManager, container, type, recursive),
                        "CreateContainerViewResponse", handler);
  if (!r) return std::unexpected(std::move(r.error()));
  return std::move(handler.result());
}

Result<std::vector<OptionValue>> SoapClient::QueryOptions(const Mor& optionManager,
                                                          std::string_view name) {
  OptionsHandler handler;
  Result<void> r =
      call(query_options_request(optionManager, name), "QueryOptionsResponse", handler);
  if (!r) return std::unexpected(std::move(r.error()));
  return std::move(handler.result());
}

Result<void> SoapClient::QueryPerf(const Mor& perfManager, const std::vector<PerfQuerySpec>& specs,
                                   const RequestLimits& limits, const PerfSink& sink,
                                   const PerfRetry& retry) {
  // Each request is sent while it is written: for a large inventory the body would be the
  // biggest thing the collector holds.
  Result<std::vector<QueryPerfPart>> parts = plan_query_perf(perfManager, specs, limits);
  if (!parts) return std::unexpected(std::move(parts.error()));
  for (const QueryPerfPart& part : *parts) {
    if (Result<void> answered = query_perf_part(perfManager, part, limits, sink, retry);
        !answered) {
      return answered;
    }
  }
  return {};
}

Result<void> SoapClient::query_perf_part(const Mor& perfManager, const QueryPerfPart& part,
                                         const RequestLimits& limits, const PerfSink& sink,
                                         const PerfRetry& retry) {
  bool delivered = false;
  Result<void> answered = send_perf_parts(perfManager, {&part, 1}, sink, delivered);
  std::span<const PerfQuerySpec> sent = part.specs;
  std::vector<PerfQuerySpec> kept;  // what is sent again, which `sent` then views
  // Once part of an answer went to the sink, sending again could deliver it twice.
  for (int retries = 0; !answered && retry && !delivered; ++retries) {
    Result<std::vector<PerfQuerySpec>> again = retry(sent, answered.error(), retries);
    if (!again) return std::unexpected(std::move(again.error()));
    kept = std::move(*again);
    sent = kept;
    if (kept.empty()) return {};
    // Fewer specs than a request that fitted: one request again, which is planned for its size.
    Result<std::vector<QueryPerfPart>> parts = plan_query_perf(perfManager, kept, limits);
    if (!parts) return std::unexpected(std::move(parts.error()));
    answered = send_perf_parts(perfManager, *parts, sink, delivered);
  }
  return answered;
}

Result<void> SoapClient::send_perf_parts(const Mor& perfManager,
                                         std::span<const QueryPerfPart> parts, const PerfSink& sink,
                                         bool& delivered) {
  PerfSink noting = [&](const PerfEntityMetric& result) {
    delivered = true;
    sink(result);
  };
  for (const QueryPerfPart& part : parts) {
    QueryPerfBody body(perfManager, part);
    http::Request request;
    request.body_source = &body;
    PerfAnswerReader reader(m_shown_url, noting);
    if (Result<void> answered = exchange(request, reader); !answered) return answered;
  }
  return {};
}

void SoapClient::CloseIdleConnections() {
  if (m_http != nullptr) m_http->close_idle_connections();
}

}  // namespace vim
