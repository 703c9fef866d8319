#include "http/traffic.h"

#include <utility>

namespace http {
namespace {

class CountingClient : public Client {
 public:
  CountingClient(std::unique_ptr<Client> inner, Traffic& traffic)
      : m_inner(std::move(inner)), m_traffic(traffic) {}

  std::expected<Response, std::string> perform(const Request& request, const HeadSink& head,
                                               const BodySink& body) override {
    ++m_traffic.requests;
    return m_inner->perform(request, head, [&](std::string_view chunk) {
      m_traffic.bytes_received += static_cast<int64_t>(chunk.size());
      return body(chunk);
    });
  }
  void perform_together(std::span<Exchange> exchanges, size_t parallel) override {
    m_traffic.requests += static_cast<int64_t>(exchanges.size());
    for (Exchange& e : exchanges) {
      e.body = [this, inner = std::move(e.body)](std::string_view chunk) {
        m_traffic.bytes_received += static_cast<int64_t>(chunk.size());
        return inner(chunk);
      };
    }
    m_inner->perform_together(exchanges, parallel);
  }
  void close_idle_connections() override { m_inner->close_idle_connections(); }

 private:
  std::unique_ptr<Client> m_inner;
  Traffic& m_traffic;
};

}  // namespace

std::unique_ptr<Client> counting_client(std::unique_ptr<Client> inner, Traffic& traffic) {
  return std::make_unique<CountingClient>(std::move(inner), traffic);
}

}  // namespace http
