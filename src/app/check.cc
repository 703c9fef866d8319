#include "app/check.h"

#include <expected>
#include <memory>
#include <string_view>

#include "app/input_file.h"
#include "app/writer_options.h"
#include "config/config.h"
#include "config/password_file.h"
#include "http/ca_file.h"
#include "influx/api.h"
#include "influx/client.h"
#include "vcenter/login.h"

namespace app {
namespace {

// The lines of the check, each "PLACE: WHAT".
class Problems {
 public:
  explicit Problems(std::vector<std::string> lines) : m_lines(std::move(lines)) {}
  void add(std::string_view place, std::string_view what) {
    m_lines.push_back(std::string(place) + ": " + std::string(what));
  }
  // A value a pass cannot do without; one of the wrong type is reported already.
  void require(const std::string& place, const std::string& value, std::string_view key) {
    if (value.empty() && !reported(place + "." + std::string(key))) {
      add(place, "missing key \"" + std::string(key) + "\"");
    }
  }
  bool reported(const std::string& place) const {
    for (const std::string& line : m_lines) {
      if (line.starts_with(place + ":")) return true;
    }
    return false;
  }
  // The files a pass reads besides the configuration, as it reads them.
  void check_files(const std::string& place, const std::string& password_file,
                   const std::string& ca_file) {
    if (!password_file.empty()) {
      if (auto read = config::read_password_file(password_file); !read) {
        add(place + ".PasswordFile", read.error());
      }
    }
    if (!ca_file.empty()) {
      if (auto usable = http::check_ca_file(ca_file); !usable)
        add(place + ".CAFile", usable.error());
    }
  }
  std::vector<std::string> take() { return std::move(m_lines); }

 private:
  std::vector<std::string> m_lines;
};

void check_vcenters(const config::Configuration& cfg, Problems& problems) {
  if (cfg.VCenters.empty() && !problems.reported("VCenters")) {
    problems.add("VCenters", "no vCenter to collect from");
  }
  for (size_t i = 0; i < cfg.VCenters.size(); ++i) {
    const config::VCenter& vc = cfg.VCenters[i];
    const std::string place = "VCenters[" + std::to_string(i) + "]";
    problems.require(place, vc.Hostname, "Hostname");
    problems.require(place, vc.Username, "Username");
    if (!vc.Hostname.empty()) {
      if (auto address = vcenter::parse_login_address(vcenter::login_of(vc)); !address) {
        problems.add(place, address.error());
      }
    }
    problems.check_files(place, vc.PasswordFile, vc.CAFile);
  }
}

void check_influx(const config::InfluxDB& db, Problems& problems) {
  problems.require("InfluxDB", db.Hostname, "Hostname");
  auto options = writer_options(db, db.Password, {});
  if (!options) {
    problems.add("InfluxDB", options.error());
  } else {
    // API v2 may name a Bucket instead; the writer says what it lacks.
    if (options->api != influx::Api::kV2) problems.require("InfluxDB", db.Database, "Database");
    // The writer checks its options as the pass makes it, and sends nothing.
    if (!db.Hostname.empty()) {
      if (auto writer = influx::make_client(std::move(*options)); !writer) {
        problems.add("InfluxDB", writer.error());
      }
    }
  }
  problems.check_files("InfluxDB", db.PasswordFile, db.CAFile);
}

}  // namespace

std::vector<std::string> check_configuration(const std::string& path) {
  auto file = InputFile::open(path);
  if (!file) return {file.error()};
  config::ReadResult read = config::read_configuration((*file)->stream(), config::Problems::all);
  if (std::string failed = (*file)->read_error(); !failed.empty()) return {failed};
  // After a syntax error nothing was read that could be checked further.
  if (!read.parsed) return read.problems;
  Problems problems(std::move(read.problems));
  check_vcenters(read.config, problems);
  if (read.config.Interval <= 0 && !problems.reported("Interval")) {
    problems.add("Interval", "missing or not a positive number of seconds");
  }
  check_influx(read.config.InfluxDB, problems);
  return problems.take();
}

}  // namespace app
