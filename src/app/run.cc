#include "app/run.h"

#include <chrono>
#include <csignal>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/check.h"
#include "app/flags.h"
#include "app/input_file.h"
#include "app/test_pass.h"
#include "app/writer_options.h"
#include "collect/phase_timer.h"
#include "collect/run.h"
#include "collect/self_metrics.h"
#include "config/config.h"
#include "config/password_file.h"
#include "http/ca_file.h"
#include "http/client.h"
#include "influx/client.h"
#include "report/forms.h"
#include "report/log_texts.h"
#include "util/logger.h"
#include "util/output.h"
#include "util/server_text.h"
#include "util/stop_signal.h"
#include "vcenter/counters.h"
#include "vcenter/rest_session.h"
#include "vcenter/session.h"
#include "vcenter/target.h"

namespace app {
namespace {

// Every failure is logged; the record holds whatever could be read, possibly nothing, and the
// error is that of the first failure.
config::ReadResult load_configuration(const std::string& path, const util::Context& ctx) {
  config::ReadResult read;
  auto file = InputFile::open(path);
  if (!file) {
    report::log_cause(ctx.errlog, {report::kCannotOpenConfiguration + path}, file.error());
    read.error = "invalid argument";  // reading without a file
  } else {
    read = config::read_configuration((*file)->stream());
    // The reader saw the input end early; the failed read is the real reason.
    if (std::string failed = (*file)->read_error(); !failed.empty()) read.error = failed;
  }
  if (!read.error.empty()) {
    report::log_cause(ctx.errlog, {report::kCannotDecodeConfiguration}, read.error);
  }
  return read;
}

// The configured password, or the content of the PasswordFile when one is named.
std::expected<std::string, std::string> influx_password(const config::InfluxDB& db) {
  if (db.PasswordFile.empty()) return db.Password;
  return config::read_password_file(db.PasswordFile);
}

// Null when the address is refused or the password or CA file cannot be used; the collection
// runs then report their writes as failed.
std::unique_ptr<influx::Writer> connect_influx(const config::InfluxDB& db, http::Settings transfers,
                                               const util::Context& ctx) {
  std::expected<std::string, std::string> password = influx_password(db);
  if (!password) {
    report::log_cause(ctx.errlog, {report::kCannotConnectInflux}, password.error());
    return nullptr;
  }
  if (!db.CAFile.empty()) {
    if (auto usable = http::check_ca_file(db.CAFile); !usable) {
      report::log_cause(ctx.errlog, {report::kCannotConnectInflux}, usable.error());
      return nullptr;
    }
    transfers.ca_file = db.CAFile;
  }
  auto options = writer_options(db, std::move(*password), transfers);
  if (!options) {
    report::log_cause(ctx.errlog, {report::kCannotConnectInflux}, options.error());
    return nullptr;
  }
  auto client = influx::make_client(std::move(*options));
  if (!client) {
    report::log_cause(ctx.errlog, {report::kCannotConnectInflux}, client.error());
    return nullptr;
  }
  ctx.stdlog.log({report::kConnectedInflux});
  return std::move(*client);
}

http::Settings transfer_settings(const config::Configuration& cfg) {
  http::Settings settings;
  if (cfg.ProgressTimeout > 0) settings.progress_timeout_s = cfg.ProgressTimeout;
  return settings;
}

// The transfers of one vCenter's sessions: its CAFile, when it names one, is all its server
// is trusted by.
http::Settings vcenter_transfers(http::Settings transfers, const std::string& ca_file) {
  transfers.ca_file = ca_file;
  return transfers;
}

// The counter step, timed with its session and logout.
std::optional<std::vector<config::MetricGroup>> resolve_counters(const config::VCenter& vc,
                                                                 const config::Configuration& cfg,
                                                                 const http::Settings& transfers,
                                                                 const util::Context& ctx,
                                                                 collect::PassFigures& figures) {
  collect::PhaseTimer phase(figures.counters_ms);
  return vcenter::resolve_counters(
      vc, cfg, ctx,
      vcenter::soap_client_factory(vcenter_transfers(transfers, vc.CAFile), &figures.soap),
      &figures.counters_missing);
}

// The vCenter as its collection run works on it: with the groups its counters were resolved
// into, or as configured when they could not be.
vcenter::Target with_resolved_counters(const config::VCenter& vc, const config::Configuration& cfg,
                                       const http::Settings& transfers, const util::Context& ctx,
                                       collect::PassFigures& figures) {
  std::optional<std::vector<config::MetricGroup>> groups =
      resolve_counters(vc, cfg, transfers, ctx, figures);
  figures.counters_resolved = groups.has_value();
  return vcenter::make_target(vc, groups ? std::move(*groups) : vc.MetricGroups);
}

// The collection run; the pass's duration is the counter step's and the run's, logout included.
void collect_vcenter(const vcenter::Target& target, const config::Configuration& cfg,
                     const http::Settings& transfers, influx::Writer* influx,
                     const util::Context& ctx, collect::PassFigures& figures) {
  figures.duration_ms = figures.counters_ms;
  collect::PhaseTimer phase(figures.duration_ms);
  collect::run(target, cfg, influx, ctx,
               vcenter::soap_client_factory(vcenter_transfers(transfers, target.login.ca_file),
                                            &figures.soap),
               figures,
               vcenter::rest_client_factory(vcenter_transfers(transfers, target.login.ca_file)));
}

// With SelfMetrics on, the figures of this vCenter's part of the pass are written after its
// run, whatever way the run went, unless a stop came. True when this part of the pass failed, that
// point included.
bool query_vcenter(const vcenter::Target& target, const config::Configuration& cfg,
                   const http::Settings& transfers, influx::Writer* influx,
                   const util::Context& ctx, collect::PassFigures& figures) {
  ctx.stdlog.log({report::kQuerying});
  collect_vcenter(target, cfg, transfers, influx, ctx, figures);
  // After a stop nothing more is sent: the run's own point would only fail, with a line more.
  if (!cfg.SelfMetrics || util::stop_signal() != 0) return collect::failed(figures);
  const bool written = collect::write_self_metrics(
      figures, target.name(), cfg, influx, ctx,
      collect::self_metrics_time_ns(figures, cfg, std::chrono::system_clock::now()));
  return collect::failed(figures) || !written;
}

// Every CA file, read now and only now: nothing opens its path again during the pass. A file
// that cannot be used is reported where its server is first contacted.
void read_ca_files(const config::Configuration& cfg) {
  for (const config::VCenter& vc : cfg.VCenters) {
    if (!vc.CAFile.empty()) (void)http::check_ca_file(vc.CAFile);
  }
  if (!cfg.InfluxDB.CAFile.empty()) (void)http::check_ca_file(cfg.InfluxDB.CAFile);
}

// With -test: where the points go instead of InfluxDB, and the summary after the pass.
struct TestPass {
  util::Output& points;
  util::Output& summary;
  const TlsFailureWatch& log;
};

// One pass: configuration, counters of every vCenter, the InfluxDB client, then one
// collection run per vCenter. Only a stop signal ends the pass early: once it came, every
// transfer fails at once (logouts aside) and no further vCenter is begun. Gives the exit status
// of a pass that reached its end: FailureExitStatus after any failure it logged (but a point
// the client refused to make), else 0; with -test 1 in place of a FailureExitStatus not set.
int run(const Flags& flags, std::string_view base, const util::Context& ctx, TestPass* test) {
  ctx.stdlog.log({report::kStarting, base});
  const config::ReadResult read = load_configuration(flags.config, ctx);
  const config::Configuration& cfg = read.config;
  bool failed = !read.error.empty();
  const http::Settings transfers = transfer_settings(cfg);
  std::vector<collect::PassFigures> figures(cfg.VCenters.size());
  read_ca_files(cfg);

  std::vector<vcenter::Target> resolved;
  for (size_t i = 0; i < cfg.VCenters.size(); ++i) {
    if (util::stop_signal() != 0) return 0;
    resolved.push_back(with_resolved_counters(cfg.VCenters[i], cfg, transfers, ctx, figures[i]));
  }

  if (util::stop_signal() != 0) return 0;
  std::unique_ptr<influx::Writer> influx = test != nullptr
                                               ? std::make_unique<PrintingWriter>(test->points)
                                               : connect_influx(cfg.InfluxDB, transfers, ctx);
  if (influx == nullptr) failed = true;

  for (size_t i = 0; i < resolved.size(); ++i) {
    if (util::stop_signal() != 0) return 0;
    if (query_vcenter(resolved[i], cfg, transfers, influx.get(), ctx, figures[i])) failed = true;
  }
  if (test == nullptr) return failed ? cfg.FailureExitStatus : 0;
  test->summary.write(test_summary(cfg.VCenters, figures, test->log.seen()));
  if (!failed) return 0;
  return cfg.FailureExitStatus != 0 ? cfg.FailureExitStatus : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader of our output that went away, or a server that closed its end of a TLS
  // connection while we were sending, must not end the pass: such writes fail with EPIPE
  // instead, like any other failed write. (libcurl leaves SIGPIPE alone with CURLOPT_NOSIGNAL.)
  std::signal(SIGPIPE, SIG_IGN);
  util::install_stop_handlers();
  const std::vector<std::string> args(argv, argv + argc);
  auto flags = parse_flags(args);
  if (!flags) {
    util::FdOutput(2).write(flags.error());
    return 2;
  }
  util::FdOutput out(1);
  util::FdOutput err(2);
  if (flags->check) {
    const std::vector<std::string> problems = check_configuration(flags->config);
    // A path or text from the file may hold a line break: it goes on indented, as in the log.
    for (const std::string& problem : problems) {
      err.write(util::indent_continuations(problem) + "\n");
    }
    return problems.empty() ? 0 : 1;
  }
  const std::string argv0 = args.empty() ? "" : args[0];
  const std::string_view base = base_name(argv0);
  int status = 0;
  if (flags->test) {
    // Standard output holds the points alone: every line of the log and each dump go to
    // standard error.
    TlsFailureWatch log(err);
    const util::Context ctx{util::Logger(log), util::Logger(log), log, flags->debug};
    TestPass test{.points = out, .summary = err, .log = log};
    status = run(*flags, base, ctx, &test);
  } else {
    const util::Context ctx{util::Logger(out), util::Logger(err), out, flags->debug};
    status = run(*flags, base, ctx, nullptr);
  }
  if (int signal = util::stop_signal(); signal != 0) {
    util::Logger(err).log({report::kStoppedBy, util::signal_name(signal)});
    return 128 + signal;
  }
  return status;
}

}  // namespace app
