#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/config.h"
#include "util/logger.h"
#include "vcenter/session.h"
#include "vim/types.h"

// The opening of a collection run: its session, the inventory and the per-run tables that
// label the points. Every function reports its own failures; an empty optional (or false)
// means the run ends here.
namespace inventory {

template <class T>
using MorMap = std::unordered_map<vim::Mor, T, vim::MorHash>;
using TagMap = std::map<std::string, std::string>;
using FieldMap = std::map<std::string, int64_t>;

// The lists of one run, in the order the server listed the objects.
struct Discovery {
  std::vector<vim::Mor> datacenters;
  std::vector<std::string> objectTypes;
  std::vector<vim::Mor> mors;
  std::vector<vim::Mor> vm_refs;
  std::vector<vim::Mor> host_refs;
  std::vector<vim::Mor> cluster_refs;
  std::vector<vim::Mor> new_mors;
};

// What later steps read of the summaries (vmmo and hsmo), kept small on purpose.
struct VmRecord {
  vim::Mor ref;
  std::string config_text;  // the rendered configuration summary
  vim::Mor host;            // summary.runtime.host; empty when the VM has none
};
struct HostRecord {
  vim::Mor ref;
  std::string name;                     // summary.config.name
  std::optional<int16_t> numCpuThreads;  // absent when the summary has no hardware part
};

struct Summaries {
  std::vector<VmRecord> vmmo;
  std::vector<HostRecord> hsmo;
};

struct Tables {
  MorMap<std::string> vmToCluster;
  MorMap<TagMap> host_summary;
  MorMap<FieldMap> host_extra_metrics;
  MorMap<TagMap> vm_summary;
  MorMap<std::string> morToName;
};

// Announces the run and opens its own session (no session after a failed Connect).
std::optional<vcenter::Session> open_run(const config::VCenter& vc, const util::Context& ctx,
                                         const vcenter::ClientFactory& factory);

// View manager, root folder, one container view per datacenter, the dump, the classification
// and the summaries.
std::optional<std::pair<Discovery, Summaries>> discover(vcenter::Session& session,
                                                        const config::VCenter& vc,
                                                        const util::Context& ctx);

// vmToCluster, host_summary, host_extra_metrics and vm_summary.
std::optional<Tables> build_tag_tables(vcenter::Session& session, const Discovery& found,
                                       const Summaries& summaries, const util::Context& ctx);

// morToName, filled into `tables`.
bool fetch_names(vcenter::Session& session, const Discovery& found, const config::VCenter& vc,
                 const util::Context& ctx, Tables& tables);

}  // namespace inventory
