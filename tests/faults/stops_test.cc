// A stop at each point of a pass: during a write cut into many parts, and during the Login of
// either session. What the stop left undone is said once, every session that was opened (or
// was being opened) is logged out, and the exit status is 128 + the signal.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "faults/harness.h"
#include "sim/simulator.h"
#include "support/capture_server.h"

namespace faults {
namespace {

using nlohmann::json;
using testsupport::Answer;
using testsupport::CaptureServer;

// 60 VMs with two NICs each: some hundred lines, a few dozen parts of 1,000 bytes.
constexpr const char* kScenario = R"({
  "inventory": {"generate": {"vms": 60, "datacenters": 1}},
  "perf": {"instances": {"VirtualMachine": {"net": ["4000", "4001"]}}}
})";

// The program started on `config`, its two outputs in one file.
class StoppedPass {
 public:
  StoppedPass(const sim::Simulator& vcenter, const json& config) {
    const std::string path = m_dir.write("config.json", config.dump(2));
    sim::ScopedCaTrust trust(vcenter);
    auto program = testsupport::Process::spawn({VC2INFLUX_EXE, "-config", path}, log_path());
    EXPECT_TRUE(program) << program.error();
    if (program) m_program = std::move(*program);
  }

  // Waits (at most 20 s) until `ready` holds, then sends `signal`; false when it never held.
  bool stop_when(const std::function<bool()>& ready, int signal) {
    for (int i = 0; i < 400 && !ready(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ready() || !m_program) return false;
    m_before_signal = output().size();
    kill(m_program->pid(), signal);
    return true;
  }

  std::optional<int> wait() { return m_program ? m_program->wait(30) : std::nullopt; }
  std::string output() const { return testsupport::read_file(log_path()); }
  // The lines written after the signal, time prefixes masked.
  std::vector<std::string> lines_after_signal() const {
    return normalised_lines(output().substr(m_before_signal));
  }

 private:
  std::string log_path() const { return m_dir.path() + "/output.log"; }
  TempDir m_dir;
  std::unique_ptr<testsupport::Process> m_program;
  size_t m_before_signal = 0;
};

// A stop during the first POST of a batch cut into dozens: that POST's failure and one line for
// the rest, then the last line; no point of the run's own (SelfMetrics) is sent after it.
TEST(Stop, DuringTheFirstOfManyWritePartsSaysOnceWhatWasNotSent) {
  struct Case {
    int signal;
    const char* name;
    int status;
  } cases[] = {{SIGTERM, "SIGTERM", 143}, {SIGHUP, "SIGHUP", 129}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto vcenter = start_simulator(kScenario);
    ASSERT_TRUE(vcenter) << vcenter.error();
    // The first POST is answered three seconds late; the signal comes while it waits.
    auto influx =
        CaptureServer::start({.answers = {Answer{.pieces = 2, .piece_gap_ms = 3000}, Answer{}}});
    ASSERT_TRUE(influx) << influx.error();
    json config = base_config({vcenter_entry(*vcenter)}, (*influx)->url());
    config["Metrics"][0]["Definition"].push_back(
        {{"Metric", "net.usage.average"}, {"Instances", "*"}});
    config["InfluxDB"]["MaxBodySize"] = 1000;
    config["SelfMetrics"] = true;
    StoppedPass pass(*vcenter, config);
    ASSERT_TRUE(pass.stop_when([&] { return (*influx)->request_count() == 1; }, c.signal));
    std::optional<int> status = pass.wait();
    ASSERT_TRUE(status) << pass.output();
    EXPECT_EQ(*status, c.status);
    const std::string stopped = std::string("Stopped by ") + c.name;
    EXPECT_TRUE(
        lines_match(pass.lines_after_signal(),
                    {"@ Post \"" + (*influx)->url() +
                         "/write?db=vc&precision=s&rp=&consistency=\": stopped by " + c.name,
                     "@ " + stopped + ": {E} write parts ({E} points) not sent", "@ " + stopped},
                    "[1-9][0-9]+"))
        << pass.output();
    EXPECT_EQ((*influx)->request_count(), 1u);
    EXPECT_EQ(logouts(*vcenter), 2);
  }
}

// A stop while a Login waits for its answer: the Login may finish, and its session is then
// logged out; nothing more is asked.
TEST(Stop, DuringALoginLetsItFinishAndLogsItsSessionOut) {
  struct Case {
    const char* name;
    int login;     // which Login of the pass is held back two seconds
    int sessions;  // sessions opened in all, each to be logged out
  } cases[] = {{.name = "the counter session", .login = 1, .sessions = 1},
               {.name = "the collection session", .login = 2, .sessions = 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json scenario = json::parse(kScenario);
    scenario["faults"] = {
        {{"method", "Login"}, {"nth", c.login}, {"kind", "delay"}, {"delay_ms", 2000}}};
    auto vcenter = start_simulator(scenario.dump());
    ASSERT_TRUE(vcenter) << vcenter.error();
    auto influx = CaptureServer::start();
    ASSERT_TRUE(influx) << influx.error();
    StoppedPass pass(*vcenter, base_config({vcenter_entry(*vcenter)}, (*influx)->url()));
    // The Login follows its session's RetrieveServiceContent at once.
    auto login_under_way = [&] {
      if (vcenter->count("RetrieveServiceContent") < c.login) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      return true;
    };
    ASSERT_TRUE(pass.stop_when(login_under_way, SIGTERM));
    std::optional<int> status = pass.wait();
    ASSERT_TRUE(status) << pass.output();
    EXPECT_EQ(*status, 143) << pass.output();
    EXPECT_EQ(accepted_logins(*vcenter), c.sessions) << pass.output();
    EXPECT_EQ(logouts(*vcenter), c.sessions) << pass.output();
    EXPECT_EQ(vcenter->count("Login"), c.sessions);
    EXPECT_EQ((*influx)->request_count(), 0u);
    EXPECT_TRUE(pass.output().ends_with(" Stopped by SIGTERM\n")) << pass.output();
  }
}

}  // namespace
}  // namespace faults
