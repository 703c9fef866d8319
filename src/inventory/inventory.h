#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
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

// A VM's tags. The values are shared between the VMs that have the same one (vm_tags.h); a
// null one is a tag the VM does not have.
struct VmTags {
  using Value = std::shared_ptr<const std::string>;
  Value cluster;  // null when the VM is in no cluster
  Value datastore;
  Value esx;
};

// A custom attribute of an object as a tag: the name as configured and the object's value.
// Both are shared between the objects that have the same one (vm_tags.h).
struct AttributeTag {
  VmTags::Value name;
  VmTags::Value value;
};
using AttributeTags = std::vector<AttributeTag>;

// The tables that label the points, keyed by object.
struct Tables {
  MorMap<TagMap> host_tags;      // a host's "name" tag
  MorMap<FieldMap> host_fields;  // cpu_corecount_total of the hosts that report one
  MorMap<VmTags> vm_tags;        // a VM's datastore, cluster and esx tags
  MorMap<std::string> names;     // the name of every VM and host
  // The configured custom attributes of the VMs and hosts that have one with a value.
  MorMap<AttributeTags> attribute_tags;
};

struct Inventory {
  std::vector<vim::Mor> entities;      // the VMs and hosts to query, in the order listed
  std::vector<vim::Mor> cluster_refs;  // the clusters, whose HA entries name their VMs
  Tables tables;
  int64_t skipped_datacenters = 0;  // whose container view could not be had
};

}  // namespace inventory
