#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "support/process.h"

// Debian's VictoriaMetrics (/usr/bin/victoria-metrics), which takes InfluxDB's line protocol on
// /write and /api/v2/write (ignoring org and bucket), gzip bodies too, on 127.0.0.1 on a free
// port, with its data in a fresh directory; stopped and removed when destroyed.
namespace testsupport {

// A stored sample as its export shows it: "<measurement>_<field>", one tag's value, the value.
struct VictoriaSample {
  std::string metric;
  std::string name;  // the "name" tag
  int64_t value = 0;
  int64_t time_s = 0;
  auto operator<=>(const VictoriaSample&) const = default;
};

class VictoriaServer {
 public:
  static std::expected<std::unique_ptr<VictoriaServer>, std::string> start();
  std::string address() const { return "http://127.0.0.1:" + std::to_string(m_port); }
  // Every sample stored so far whose metric starts with `prefix`, sorted.
  std::expected<std::vector<VictoriaSample>, std::string> samples(const std::string& prefix) const;

 private:
  VictoriaServer() = default;
  std::unique_ptr<TempDir> m_dir;
  std::unique_ptr<Process> m_process;
  int m_port = 0;
};

}  // namespace testsupport
