#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "collect/pass_figures.h"
#include "config/config.h"
#include "influx/writer.h"
#include "util/output.h"

// What -test puts in place of InfluxDB and adds to a pass.
namespace app {

// Writes each batch to `out` as the body a write would send, instead of to InfluxDB.
class PrintingWriter : public influx::Writer {
 public:
  explicit PrintingWriter(util::Output& out) : m_out(out) {}
  influx::WriteResult write(const influx::Batch& batch) override;

 private:
  util::Output& m_out;
};

// Passes on what is written to `out`, noting whether a line told of a server certificate that
// could not be verified.
class TlsFailureWatch : public util::Output {
 public:
  explicit TlsFailureWatch(util::Output& out) : m_out(out) {}
  void write(std::string_view text) override;
  bool seen() const { return m_seen; }

 private:
  util::Output& m_out;
  bool m_seen = false;
};

// The lines that end a -test pass: per vCenter the objects it found, the points it made and the
// configured counters its catalogue does not have; after a certificate that could not be
// verified, what to do about it.
std::string test_summary(const std::vector<config::VCenter>& vcenters,
                         const std::vector<collect::PassFigures>& figures, bool tls_failed);

}  // namespace app
