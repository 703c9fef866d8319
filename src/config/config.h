#pragma once

#include <cstdint>
#include <expected>
#include <istream>
#include <optional>
#include <string>
#include <vector>

// The records of the configuration file. Field names follow the file's keys, so a reader of
// the JSON and of the code sees the same words.
namespace config {

// A managed object reference as the file writes it: {"Type": ..., "Value": ...}.
struct Mor {
  std::string Type;
  std::string Value;
  bool operator==(const Mor&) const = default;
};

struct MetricDef {
  std::string Metric;     // group.name.rollup, e.g. cpu.usage.average
  std::string Instances;  // "" aggregate, "*" all instances, else one instance
  int32_t Key = 0;        // the server's counter key, set by counter resolution
  bool operator==(const MetricDef&) const = default;
};

struct Metric {
  std::vector<std::string> ObjectType;
  std::vector<MetricDef> Definition;
  bool operator==(const Metric&) const = default;
};

struct MetricGroup {
  std::string ObjectType;
  std::vector<MetricDef> Metrics;
  std::vector<config::Mor> Mor;
  bool operator==(const MetricGroup&) const = default;
};

// The request limits of a vCenter whose administrator changed them. A member left out keeps
// the limit of a default vCenter.
struct RequestLimits {
  std::optional<int64_t> Elements;  // XML elements of one request
  std::optional<int64_t> Bytes;     // bytes of one request's body
  bool operator==(const RequestLimits&) const = default;
};

struct VCenter {
  std::string Hostname;
  std::string Username;
  std::string Password;
  std::string PasswordFile{};  // when set, the password is read from this file instead
  // When set, a PEM file of the CAs trusted for this server instead of the system's roots.
  std::string CAFile{};
  std::vector<MetricGroup> MetricGroups;
  config::RequestLimits RequestLimits;
  bool operator==(const VCenter&) const = default;
};

struct InfluxDB {
  std::string Hostname;
  std::string Username;
  std::string Password;
  std::string PasswordFile{};  // when set, the password is read from this file instead
  std::string Token{};         // when set, sent as "Authorization: Token ..." instead of Basic
  std::string CAFile{};        // as VCenter's, for this server
  std::string Database;
  std::optional<int64_t> MaxBodySize;  // bytes of one write's body; none: InfluxDB's default
  std::string API{};                   // the write API: "v1" (also when empty), "v2" or "v3"
  std::string Org{};                   // v2's organization
  std::string Bucket{};                // v2's bucket; empty: Database
  bool Compress = false;               // write bodies sent gzip-compressed
  bool operator==(const InfluxDB&) const = default;
};

struct Configuration {
  std::vector<VCenter> VCenters;
  std::vector<Metric> Metrics;
  int64_t Interval = 0;
  // Seconds a transfer may go without receiving or sending a byte; 0 or less: 300.
  int64_t ProgressTimeout = 0;
  std::string Domain;
  config::InfluxDB InfluxDB;
  bool SelfMetrics = false;  // a point about each vCenter's part of the pass
  // The exit status of a pass that reached its end after a failure; 0: exit 0 as always.
  int FailureExitStatus = 0;
  // Every point of a run stamped with the end of its window rounded down to a multiple of
  // Interval, so that two passes in one interval write the same points.
  bool AlignTimestamps = false;
  bool ObjectIdTag = false;  // every object's points carry its managed-object id as "moid"
  // Seconds of the historical interval whose samples the groups of clusters, datastores,
  // resource pools and datacenters are read from (a positive multiple of 300); none: such
  // groups are not collected.
  std::optional<int64_t> HistoricalInterval{};
  bool DatastoreMetrics = false;  // a "datastore" point per datastore from its summary
  bool ClusterMetrics = false;    // a "clustercomputeresource" point per cluster from its summary
  bool StateFields = false;       // power, connection and health of every VM and host as fields
  bool ClusterFromHost = false;   // a VM's cluster is its host's; hosts get a "cluster" tag
  // Custom attributes of VMs and hosts that become tags, by name; names that cannot be tag
  // keys (config::tag_key_refusal) are refused while reading.
  std::vector<std::string> CustomAttributes{};
  // vSphere tag categories whose tags become tags of the points, by name; refused as
  // CustomAttributes' names are, and when CustomAttributes lists the same name.
  std::vector<std::string> TagCategories{};
  bool operator==(const Configuration&) const = default;
};

// The record is filled as far as the file allows even when an error is reported; the error is
// the first one met, or empty on success.
struct ReadResult {
  Configuration config;
  std::string error;   // empty: no error
  bool parsed = true;  // false after a syntax error, which fills nothing
  // With Problems::all: every error, each with its place, and every key that matches no field
  // (which a run skips without a word), in file order.
  std::vector<std::string> problems{};
};

enum class Problems { first, all };

ReadResult read_configuration(std::istream& in, Problems kept = Problems::first);

}  // namespace config
