#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collect/run_context.h"
#include "influx/writer.h"
#include "support/fake_vcenter.h"
#include "util/logger.h"
#include "util/output.h"

namespace collect::testing {

// What happened, in order, across the fakes of one test: "QueryPerf", "write", "Logout",
// "stdout: <line>" and "stderr: <line>" (a logged line's time prefix replaced by "@ ", as
// support/log_lines.h masks it).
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

// Keeps what each write carried and answers with `failure` when set.
class FakeWriter : public influx::Writer {
 public:
  explicit FakeWriter(Events& events) : m_events(&events) {}

  struct Written {
    std::string body;
    size_t points = 0;
  };
  std::vector<Written> writes;
  std::optional<std::string> failure;

  influx::WriteResult write(const influx::Batch& batch) override;

 private:
  Events* m_events;
};

// The fakes of one test, all recording into one event list.
struct Fakes {
  Fakes() { server.events = &events; }
  Fakes(const Fakes&) = delete;
  Fakes& operator=(const Fakes&) = delete;

  Events events;
  EventOutput out{events, "stdout"};
  EventOutput err{events, "stderr"};
  util::Context ctx{util::Logger(out), util::Logger(err), out};
  testsupport::FakeVCenter server;
  FakeWriter writer{events};
};

// What a run hands a point source, owned in one place: a test sets the parts it needs and
// hands context() to the source. Points are made at the epoch unless point_time says otherwise.
struct SourceRun {
  SourceRun(testsupport::FakeVCenter& server, const util::Context& context)
      : session(server.session()), ctx(&context) {}
  SourceRun(const SourceRun&) = delete;
  SourceRun& operator=(const SourceRun&) = delete;

  RunContext context() {
    return {.session = session,
            .inventory = inventory,
            .target = target,
            .cfg = cfg,
            .ctx = *ctx,
            .figures = figures,
            .window = window,
            .point_time = point_time,
            .batch = batch};
  }

  vcenter::Session session;
  const util::Context* ctx;
  inventory::Inventory inventory;
  vcenter::Target target;
  config::Configuration cfg;
  PassFigures figures;
  Window window{};
  Clock point_time = [] { return std::chrono::system_clock::time_point{}; };
  influx::Batch batch;
};

}  // namespace collect::testing
