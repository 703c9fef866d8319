#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vim/types.h"

// What a collection run knows of one vCenter's objects: discovery lists them (discovery.h),
// the tag tables and the names fill in what labels their points (tag_tables.h, names.h).
namespace inventory {

template <class T>
using MorMap = std::unordered_map<vim::Mor, T, vim::MorHash>;
using TagMap = std::map<std::string, std::string>;
using FieldMap = std::map<std::string, int64_t>;

// A tag of an object's points: its key and value. Many objects have the same tag (a cluster's
// or a host's name labels every VM in it), so they share one copy of each distinct pair: tens of
// thousands of copies would be a large part of a run's memory, and one pointer a tag rather than
// one for the key and one for the value keeps 40,000 VMs' labels 1.5 MiB smaller (labels.h makes
// them).
struct TagText {
  std::string key;
  std::string value;
};
using Tag = std::shared_ptr<const TagText>;
// A field an object's entity point carries beside its counters; it replaces a counter's field
// of the same name. The key is a text of the program's own (a literal), which lives as long as
// it does; a pointer, not a view, for the 8 bytes that 40,000 VMs' state fields would add each.
struct Field {
  const char* key = "";
  int64_t value = 0;
};
// What labels one object's points, whatever finds it: the summaries, the clusters, the custom
// attributes. Every tag key and field key stands once (labels.h sets them).
struct Labels {
  std::vector<Tag> tags;
  std::vector<Field> fields;
};

// The tables that label the points, keyed by object.
struct Tables {
  // The tags and fields of every VM and host: a VM's datastore, cluster and esx, a host's
  // "name" (its summary's, in place of the inventory name) and cpu_corecount_total, the
  // configured custom attributes that have a value.
  MorMap<Labels> labels;
  MorMap<std::string> names;  // the name of every VM and host
};

// An object the views listed that is neither a VM nor a host, and the datacenter it is in.
struct PlacedObject {
  vim::Mor ref;
  size_t datacenter = 0;  // its index in Inventory::datacenters
};

// A cluster as its own point shows it (ClusterMetrics): its name as the server gives it and the
// fields of its summary.
struct ClusterSummary {
  vim::Mor ref;
  std::string name;
  Labels labels;
};

struct Inventory {
  std::vector<vim::Mor> entities;        // the VMs and hosts to query, in the order listed
  std::vector<vim::Mor> cluster_refs;    // the clusters, whose HA entries name their VMs
  std::vector<vim::Mor> datacenters;     // those at the top of the inventory
  std::vector<PlacedObject> others;      // the clusters and the objects of other types
  std::vector<ClusterSummary> clusters;  // with ClusterMetrics, in the order of the answer
  Tables tables;
  int64_t skipped_datacenters = 0;  // whose container view could not be had
  int64_t label_reads_failed = 0;   // custom attribute definitions or vSphere tags not read
};

}  // namespace inventory
