#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/vim_values.h"
#include "vcenter/session.h"
#include "vim/client.h"

namespace testsupport {

// The one fake vCenter of the tests: a small model of a server behind vim::Client, with the
// objects and their properties, what each datacenter holds, the performance manager's answer,
// and a record of every request, one line each. It outlives every client it makes, so a test
// can read the record after the session is gone.
//
// The record's lines: "RetrieveServiceContent", "Login <session manager> user=U password=P
// locale=L", "Logout <session manager>", "RetrieveProperties <type>(all) <object>..." or
// "RetrieveProperties <type>[<paths>] <object>...", "CreateContainerView <view manager>
// <container> [<types>] recursive", "QueryOptions <option manager> <name>", "QueryPerf <perf
// manager>", and of the client itself
// "CloseIdleConnections" and "~Client".
struct FakeVCenter {
  vim::ServiceContent content;
  std::map<std::string, vim::ObjectContent> objects;         // by "Type:value"
  std::map<std::string, std::vector<vim::Mor>> datacenters;  // members, by "Type:value"
  std::set<std::string> unlisted;  // objects the server leaves out of its answers
  // A request whose line starts with the text fails with the error; the first match counts.
  std::vector<std::pair<std::string, vim::Error>> failures;

  // What QueryPerf answers: these results, then `perf_failure` when there is one.
  std::vector<vim::PerfEntityMetric> perf_results;
  std::optional<vim::Error> perf_failure;

  // The settings QueryOptions answers from, by key; another name fails with InvalidName.
  std::map<std::string, std::string> options;

  bool make_no_client = false;  // the factory gives back nullptr

  std::vector<std::string> requests;
  std::vector<std::string> urls;               // one per client the factory was asked for
  std::vector<vim::PerfQuerySpec> perf_specs;  // those of the last QueryPerf
  int logouts = 0;
  int query_perf_calls = 0;
  int views_made = 0;
  // When set, also gets "QueryPerf" and "Logout" as they happen, for tests that put the
  // requests in order with other events.
  std::vector<std::string>* events = nullptr;

  FakeVCenter();
  vcenter::ClientFactory factory();
  std::unique_ptr<vim::Client> client();
  // A session on a new client, as connect would have opened it.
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
  void fail(std::string request_prefix, std::string text);
};

}  // namespace testsupport
