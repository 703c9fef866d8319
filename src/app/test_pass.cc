#include "app/test_pass.h"

#include "influx/batch.h"

namespace app {
namespace {

// Lines printed in one write at the most, of a packed batch.
constexpr size_t kPrintedWindowBytes = 1 << 20;

// libcurl's text for a certificate that failed verification (CURLE_PEER_FAILED_VERIFICATION):
// an unknown CA, a host name the certificate does not name.
constexpr std::string_view kNotVerified = "SSL peer certificate or SSH remote key was not OK";

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

influx::WriteResult PrintingWriter::write(const influx::Batch& batch) {
  // Whatever its storage: a packed batch's lines come unpacked, a window at a time.
  const bool read = batch.windows(kPrintedWindowBytes, [&](std::string_view lines, size_t) {
    m_out.write(lines);
    return true;
  });
  if (!read) return std::unexpected(std::vector<std::string>{"the batch does not unpack"});
  // Points cut short on their way to a reader must not pass for points delivered.
  if (m_out.failed()) {
    return std::unexpected(
        std::vector<std::string>{"the points could not be written to standard output"});
  }
  return {};
}

void TlsFailureWatch::write(std::string_view text) {
  if (text.find(kNotVerified) != std::string_view::npos) m_seen = true;
  m_out.write(text);
}

std::string test_summary(const std::vector<config::VCenter>& vcenters,
                         const std::vector<collect::PassFigures>& figures, bool tls_failed) {
  std::string text = "Summary of the test pass (nothing was written):\n";
  for (size_t i = 0; i < vcenters.size() && i < figures.size(); ++i) {
    const collect::PassFigures& f = figures[i];
    const std::string name = "  " + vcenters[i].Hostname + ": ";
    text += name + std::to_string(f.vms) + " virtual machines, " + std::to_string(f.hosts) +
            " hosts, " + std::to_string(f.series) + " series, " + std::to_string(f.points) +
            " points" + (collect::failed(f) ? "; failed, see the log above" : "") + "\n";
    if (!f.counters_resolved) {
      text += name + "its counter catalogue could not be read\n";
    } else if (!f.counters_missing.empty()) {
      text += name +
              "counters its catalogue does not have (no field): " + joined(f.counters_missing) +
              "\n";
    }
  }
  if (tls_failed) {
    text +=
        "  A server's certificate could not be verified: name the CA that issued it in that "
        "server's CAFile (for a vCenter, its VMCA root), see doc/tls.md.\n";
  }
  return text;
}

}  // namespace app
