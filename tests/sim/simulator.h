#pragma once

// Test fixture around vc2influx-sim, a scripted vCenter served over HTTPS on 127.0.0.1.
// The scenario format is described in tests/sim/README.md.

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct Options {
  // Serve a self-signed certificate that ca_file() does not vouch for.
  bool untrusted = false;
  // Requests past these are refused as a default vCenter refuses them; 0 turns a limit off.
  long max_request_elements = 500000;
  long max_request_bytes = 20000000;
  std::chrono::milliseconds ready_timeout{20000};
};

// One HTTP request to /sdk, as the simulator logged it.
struct LoggedRequest {
  std::string method;   // SOAP method name, empty when the body did not parse
  std::string session;  // value of the vmware_soap_session cookie, or empty
  int status = 0;       // HTTP status sent; 0 when the connection was reset unanswered
  std::string body;     // the request XML
};

// One entity the scenario created, with the identifier the server gave it.
struct InventoryObject {
  std::string type;
  std::string name;
  std::string id;
  std::string datacenter;
};

class Simulator {
 public:
  // Writes the scenario to a fresh temporary directory, starts the simulator on a free port
  // and waits until it listens. The process is stopped and the directory removed when the
  // Simulator is destroyed.
  static std::expected<Simulator, std::string> start(std::string scenario_json,
                                                     Options options = {});

  Simulator(Simulator&& other) noexcept;
  Simulator& operator=(Simulator&& other) noexcept;
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;
  ~Simulator();

  std::string hostport() const;  // "127.0.0.1:PORT"
  std::string url() const;       // "https://127.0.0.1:PORT/sdk"
  std::string ca_file() const;   // PEM of the CA that issued the server certificate
  std::string dir() const;

  std::vector<LoggedRequest> requests() const;
  int count(std::string_view method) const;

  std::vector<InventoryObject> inventory() const;
  // The identifier of the first entity of that type and name, or empty.
  std::string id_of(std::string_view type, std::string_view name) const;

 private:
  Simulator(pid_t pid, std::string dir, std::string hostport);
  void stop() noexcept;

  pid_t m_pid = -1;
  std::string m_dir;
  std::string m_hostport;
};

// Points SSL_CERT_FILE at the simulator's CA for the lifetime of the object and restores
// the previous value afterwards. The collector's HTTPS client reads its roots from there.
class ScopedCaTrust {
 public:
  explicit ScopedCaTrust(const Simulator& simulator);
  ScopedCaTrust(const ScopedCaTrust&) = delete;
  ScopedCaTrust& operator=(const ScopedCaTrust&) = delete;
  ~ScopedCaTrust();

 private:
  std::optional<std::string> m_previous;
};

// Path of a file in tests/sim/scenarios, and its text.
std::string scenario_path(std::string_view file);
std::expected<std::string, std::string> load_scenario(std::string_view file);

}  // namespace sim
