#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "influx/writer.h"
#include "util/logger.h"
#include "util/output.h"
#include "vim/client.h"

namespace collect::testing {

// What happened, in order, across the fakes of one test: "QueryPerf", "write", "Logout",
// "stdout: <line>" and "stderr: <line>" (lines without the time prefix of a log line).
using Events = std::vector<std::string>;

// Records each line written as an event.
class EventOutput : public util::Output {
 public:
  EventOutput(Events& events, std::string label) : m_events(&events), m_label(std::move(label)) {}
  void write(std::string_view text) override;

 private:
  Events* m_events;
  std::string m_label;
};

// The QueryPerf side of a fake vCenter: the scripted answer and what the requests carried.
struct PerfServer {
  explicit PerfServer(Events& e) : events(&e) {}

  Events* events;
  std::vector<vim::PerfEntityMetric> results;
  std::optional<vim::Error> failure;  // after all results

  int query_perf_calls = 0;
  vim::Mor perf_manager;
  std::vector<vim::PerfQuerySpec> specs;
  int logout_calls = 0;
};

// Answers QueryPerf from a PerfServer and hands every other request to `inner` (when there is
// none, they fail).
class FakeVimClient : public vim::Client {
 public:
  explicit FakeVimClient(PerfServer& perf, std::unique_ptr<vim::Client> inner = nullptr)
      : m_perf(&perf), m_inner(std::move(inner)) {}

  vim::Result<vim::ServiceContent> RetrieveServiceContent() override;
  vim::Result<void> Login(const vim::Mor& sessionManager, std::string_view userName,
                          std::string_view password, std::string_view locale) override;
  vim::Result<void> Logout(const vim::Mor& sessionManager) override;
  vim::Result<void> RetrieveProperties(const vim::Mor& propertyCollector,
                                       const vim::PropertyFilterSpec& spec,
                                       const vim::ObjectSink& sink) override;
  vim::Result<vim::Mor> CreateContainerView(const vim::Mor& viewManager, const vim::Mor& container,
                                            const std::vector<std::string>& type,
                                            bool recursive) override;
  vim::Result<void> QueryPerf(const vim::Mor& perfManager,
                              const std::vector<vim::PerfQuerySpec>& querySpecs,
                              const vim::PerfSink& sink) override;
  void CloseIdleConnections() override {}

 private:
  PerfServer* m_perf;
  std::unique_ptr<vim::Client> m_inner;
};

// Keeps what each write carried and answers with `failure` when set.
class FakeWriter : public influx::Writer {
 public:
  explicit FakeWriter(Events& events) : m_events(&events) {}

  struct Written {
    std::string database, precision, body;
    size_t points = 0;
  };
  std::vector<Written> writes;
  std::optional<std::string> failure;

  std::expected<void, influx::Error> write(const influx::Batch& batch) override;

 private:
  Events* m_events;
};

// The fakes of one test, all recording into one event list.
struct Fakes {
  Events events;
  EventOutput out{events, "stdout"};
  EventOutput err{events, "stderr"};
  util::Context ctx{util::Logger(out), util::Logger(err), out};
  PerfServer perf{events};
  FakeWriter writer{events};
};

}  // namespace collect::testing
