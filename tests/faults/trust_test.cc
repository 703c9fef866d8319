// CAFile: a vCenter and an InfluxDB, each with a certificate from a CA of its own that no root
// of the system and no SSL_CERT_FILE trusts, each trusted through its own CAFile and only
// there; and the CA files that cannot be used.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "faults/harness.h"
#include "sim/simulator.h"
#include "support/influx_server.h"
#include "support/process.h"
#include "support/tls_files.h"

namespace faults {
namespace {

using nlohmann::json;

constexpr const char* kScenario = R"({
  "inventory": {"datacenters": [{"name": "DC", "hosts": [{"name": "esx1"}],
                                 "vms": [{"name": "vm1", "host": "esx1"}]}]}
})";
const std::string kNotTrusted =
    "SSL peer certificate or SSH remote key was not OK: SSL certificate problem: unable to get "
    "local issuer certificate";

// The points InfluxDB holds in the database "vc".
size_t stored_series(const testsupport::InfluxServer& influx) {
  auto stored = influx.query_json("SHOW SERIES", "vc");
  EXPECT_TRUE(stored) << stored.error();
  if (!stored) return 0;
  const json& results = (*stored)["results"][0];
  if (!results.contains("series")) return 0;
  return results["series"][0]["values"].size();
}

class Trust : public testing::Test {
 protected:
  void SetUp() override {
    auto tls = testsupport::make_tls_files(m_dir.path());
    ASSERT_TRUE(tls) << tls.error();
    m_tls = *tls;
    auto vcenter = start_simulator(kScenario);
    ASSERT_TRUE(vcenter) << vcenter.error();
    m_vcenter.emplace(std::move(*vcenter));
    auto influx = testsupport::InfluxServer::start(
        {.tls_certificate = m_tls.certificate, .tls_key = m_tls.key});
    ASSERT_TRUE(influx) << influx.error();
    m_influx = std::move(*influx);
    ASSERT_TRUE(m_influx->create_database("vc"));
  }

  // Both servers, each with the CA file given; SSL_CERT_FILE is not set.
  Outcome run(const std::string& vcenter_ca, const std::string& influx_ca) {
    json vc = vcenter_entry(*m_vcenter);
    vc["CAFile"] = vcenter_ca;
    json config = base_config({vc}, m_influx->address());
    config["InfluxDB"]["CAFile"] = influx_ca;
    return run_collector(m_dir, config, {.ca_files = {}});
  }

  TempDir m_dir;
  testsupport::TlsFiles m_tls;
  std::optional<sim::Simulator> m_vcenter;
  std::unique_ptr<testsupport::InfluxServer> m_influx;
};

TEST_F(Trust, EachServerIsTrustedThroughItsOwnCaFile) {
  Outcome got = run(m_vcenter->ca_file(), m_tls.ca);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "");
  EXPECT_NE(got.out.find("sent data to Influxdb"), std::string::npos) << got.out;
  EXPECT_EQ(stored_series(*m_influx), 2u);  // the VM's point and the host's
}

TEST_F(Trust, ACaFileCountsForItsOwnServerOnly) {
  const std::string host = m_vcenter->hostport();
  Outcome got = run(m_tls.ca, m_tls.ca);
  std::vector<std::string> err;
  for (int pair = 0; pair < 4; ++pair) {  // vcenter::connect's and its caller's, for both steps
    err.insert(err.end(), {"@ Could not connect to vcenter:  " + host,
                           "@ Error:  Post \"https://" + host + "/sdk\": " + kNotTrusted});
  }
  EXPECT_TRUE(lines_match(normalised_lines(got.err), err)) << got.err;

  got = run(m_vcenter->ca_file(), m_vcenter->ca_file());
  EXPECT_TRUE(lines_match(normalised_lines(got.err),
                          {"@ Post \"" + m_influx->address() +
                           "/write?db=vc&precision=s&rp=&consistency=\": " + kNotTrusted}))
      << got.err;
  EXPECT_EQ(stored_series(*m_influx), 0u);
}

// A CA file that cannot be used fails that vCenter's sessions, naming the file, and the other
// vCenter is collected; InfluxDB's is reported at start as an unreadable password file is.
TEST_F(Trust, UnusableCaFiles) {
  const std::string host = m_vcenter->hostport();
  const std::string missing = m_dir.path() + "/missing.pem";
  json unreadable = vcenter_entry(*m_vcenter);
  unreadable["CAFile"] = missing;
  json no_certificate = vcenter_entry(*m_vcenter);
  no_certificate["CAFile"] = m_tls.key;
  json good = vcenter_entry(*m_vcenter);
  good["CAFile"] = m_vcenter->ca_file();
  json config = base_config({unreadable, no_certificate, good}, m_influx->address());
  config["InfluxDB"]["CAFile"] = m_tls.ca;
  Outcome got = run_collector(m_dir, config, {.ca_files = {}});
  EXPECT_EQ(got.status, 0);
  const std::vector<std::string> open_failed = {
      "@ Could not connect to vcenter:  " + host,
      "@ Error:  open " + missing + ": no such file or directory"};
  const std::vector<std::string> no_pem = {"@ Could not connect to vcenter:  " + host,
                                           "@ Error:  " + m_tls.key + " holds no PEM certificate"};
  std::vector<std::string> err;
  for (int step = 0; step < 2; ++step) {  // counters, then the collection run
    for (const auto* lines : {&open_failed, &open_failed, &no_pem, &no_pem}) {
      err.insert(err.end(), lines->begin(), lines->end());
    }
  }
  EXPECT_TRUE(lines_match(normalised_lines(got.err), err)) << got.err;
  EXPECT_EQ(stored_series(*m_influx), 2u);
  EXPECT_EQ(accepted_logins(*m_vcenter), 2);

  config = base_config({good}, m_influx->address());
  config["InfluxDB"]["CAFile"] = missing;
  got = run_collector(m_dir, config, {.ca_files = {}});
  EXPECT_EQ(got.status, 0);
  EXPECT_TRUE(lines_match(
      normalised_lines(got.err),
      {"@ Could not connect to InfluxDB", "@ open " + missing + ": no such file or directory",
       "@ No InfluxDB client: the points were not written"}))
      << got.err;
}

// Both CA files replaced by FIFOs once the pass began, while its first session waits on the
// server: the pass goes on with what it read at start, a second session and the write included,
// and nothing opens the FIFOs (which would wait for a writer for ever).
TEST_F(Trust, CaFilesReplacedByFifosDuringThePassAreNeverOpened) {
  json scenario = json::parse(kScenario);
  scenario["faults"] = {
      {{"method", "RetrieveProperties"}, {"nth", 1}, {"kind", "delay"}, {"delay_ms", 1500}}};
  auto vcenter = start_simulator(scenario.dump());
  ASSERT_TRUE(vcenter) << vcenter.error();
  const std::string vcenter_ca =
      m_dir.write("vcenter-ca.pem", testsupport::read_file(vcenter->ca_file()));
  const std::string influx_ca = m_dir.write("influx-ca.pem", testsupport::read_file(m_tls.ca));
  json vc = vcenter_entry(*vcenter);
  vc["CAFile"] = vcenter_ca;
  json config = base_config({vc}, m_influx->address());
  config["InfluxDB"]["CAFile"] = influx_ca;
  const std::string log = m_dir.path() + "/output.log";
  auto program = testsupport::Process::spawn(
      {VC2INFLUX_EXE, "-config", m_dir.write("config.json", config.dump(2))}, log);
  ASSERT_TRUE(program) << program.error();

  // The first session logged in: the files were read; its next request waits on the server.
  for (int i = 0; i < 400 && vcenter->count("Login") == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_EQ(vcenter->count("Login"), 1) << testsupport::read_file(log);
  std::atomic<bool> done = false;
  std::atomic<bool> opened = false;
  for (const std::string& file : {vcenter_ca, influx_ca}) {
    std::filesystem::remove(file);
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  }
  // Should the program open a FIFO to read it, this lets it go on at once, with nothing to read.
  std::thread watcher([&] {
    while (!done) {
      for (const std::string& file : {vcenter_ca, influx_ca}) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          opened = true;
          ::close(fd);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::optional<int> status = (*program)->wait(60);
  done = true;
  watcher.join();
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(opened);
  const std::string output = testsupport::read_file(log);
  EXPECT_NE(output.find("sent data to Influxdb"), std::string::npos) << output;
  EXPECT_EQ(accepted_logins(*vcenter), 2);
  EXPECT_EQ(stored_series(*m_influx), 2u);
}

}  // namespace
}  // namespace faults
