#pragma once

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/vim_values.h"
#include "util/logger.h"
#include "util/output.h"
#include "vcenter/session.h"
#include "vim/client.h"

namespace inventory {

using testsupport::cluster;
using testsupport::datacenter;
using testsupport::datastore;
using testsupport::folder;
using testsupport::host;
using testsupport::leaf;
using testsupport::record;
using testsupport::ref;
using testsupport::vm;

// A small model of a vCenter: objects with their properties, what each datacenter holds, and
// the requests it was sent, each written as one line of text.
struct FakeServer {
  vim::ServiceContent content;
  std::map<std::string, vim::ObjectContent> objects;         // by "Type:value"
  std::map<std::string, std::vector<vim::Mor>> datacenters;  // members, by "Type:value"
  std::set<std::string> unlisted;  // objects the server leaves out of its answers
  // A request whose text starts with a key fails with that error (the first key that fits).
  std::vector<std::pair<std::string, vim::Error>> failures;
  std::vector<std::string> requests;
  int logouts = 0;
  int views_made = 0;

  FakeServer();
  vcenter::ClientFactory factory();
  std::unique_ptr<vim::Client> client();
  vcenter::Session session();

  void set_root(std::vector<vim::Mor> children);
  void add_datacenter(const vim::Mor& dc, std::vector<vim::Mor> members);
  void add_vm(const std::string& id, const std::string& name, const std::string& path,
              std::optional<vim::Mor> runtime_host = std::nullopt,
              const std::string& annotation = {});
  void add_host(const std::string& id, const std::string& name, std::optional<std::string> threads);
  void add_cluster(const std::string& id, const std::string& name,
                   const std::vector<vim::Mor>& das_vms);
  void set_property(const vim::Mor& m, std::string name, vim::Node val);
  void set_missing(const vim::Mor& m, std::string path, std::string fault);
  void fail(std::string request_prefix, std::string text,
            vim::Error::Kind kind = vim::Error::Kind::fault);
};

// Standard output and standard error of a run. stdlog and the raw output share one stream, as
// they do in the program.
struct Streams {
  util::StringOutput out;
  util::StringOutput err;
  util::Context ctx{util::Logger(out), util::Logger(err), out, false};

  // The lines of each, a logged line's time prefix replaced by "@ ".
  std::vector<std::string> out_lines() const;
  std::vector<std::string> err_lines() const;
};

}  // namespace inventory
