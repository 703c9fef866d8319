#pragma once

// The managed-object type names the collector sends and compares, each written once. A
// reference's type is compared with them as a whole, case-sensitively.
namespace vim {

inline constexpr char kVirtualMachine[] = "VirtualMachine";
inline constexpr char kHostSystem[] = "HostSystem";
inline constexpr char kClusterComputeResource[] = "ClusterComputeResource";
inline constexpr char kDatastore[] = "Datastore";
inline constexpr char kDatacenter[] = "Datacenter";
inline constexpr char kResourcePool[] = "ResourcePool";
// The base type of every inventory object: one property spec of it covers objects of any type.
inline constexpr char kManagedEntity[] = "ManagedEntity";

}  // namespace vim
