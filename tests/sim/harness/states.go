package main

import (
	"fmt"

	"github.com/vmware/govmomi/simulator"
	"github.com/vmware/govmomi/vim25/mo"
	"github.com/vmware/govmomi/vim25/types"
)

// StatesIn sets the summaries of datastores and clusters and the state of VMs and hosts, each
// object by its inventory name (narrowed to one datacenter when given). What an entry leaves
// out keeps the builder's fixed default, never the simulator's, which reads the machine's own
// file systems.
type StatesIn struct {
	Datastores []DatastoreStateIn `json:"datastores"`
	Clusters   []ClusterStateIn   `json:"clusters"`
	Vms        []VmStateIn        `json:"vms"`
	Hosts      []HostStateIn      `json:"hosts"`
}

type DatastoreStateIn struct {
	Name       string `json:"name"`
	Datacenter string `json:"datacenter"`
	Type       string `json:"type"`
	Capacity   *int64 `json:"capacity"`
	FreeSpace  *int64 `json:"free_space"`
	// Absent: left out of the summary, as NFS datastores do.
	Uncommitted     *int64 `json:"uncommitted"`
	Accessible      *bool  `json:"accessible"`
	MaintenanceMode string `json:"maintenance_mode"`
}

type ClusterStateIn struct {
	Name       string `json:"name"`
	Datacenter string `json:"datacenter"`
	// Members of ClusterComputeResourceSummary; MB values in MB as vSphere gives them.
	TotalCpu          *int32 `json:"total_cpu"`
	TotalMemory       *int64 `json:"total_memory"`
	NumCpuCores       *int16 `json:"num_cpu_cores"`
	NumCpuThreads     *int16 `json:"num_cpu_threads"`
	EffectiveCpu      *int32 `json:"effective_cpu"`
	EffectiveMemory   *int64 `json:"effective_memory"`
	NumHosts          *int32 `json:"num_hosts"`
	NumEffectiveHosts *int32 `json:"num_effective_hosts"`
	NumVmotions       *int32 `json:"num_vmotions"`
	OverallStatus     string `json:"overall_status"`
	// DRS's usage summary; absent: none, as without DRS.
	Usage *ClusterUsageIn `json:"usage"`
}

type ClusterUsageIn struct {
	CpuDemandMhz      int32 `json:"cpu_demand_mhz"`
	MemDemandMB       int32 `json:"mem_demand_mb"`
	CpuEntitledMhz    int32 `json:"cpu_entitled_mhz"`
	MemEntitledMB     int32 `json:"mem_entitled_mb"`
	TotalVmCount      int32 `json:"total_vm_count"`
	PoweredOffVmCount int32 `json:"powered_off_vm_count"`
}

type VmStateIn struct {
	Name            string `json:"name"`
	Datacenter      string `json:"datacenter"`
	PowerState      string `json:"power_state"`
	ConnectionState string `json:"connection_state"`
	// guestToolsRunning, guestToolsNotRunning, ...; absent: left out, as without tools.
	ToolsRunningStatus string `json:"tools_running_status"`
	UptimeSeconds      *int32 `json:"uptime_seconds"`
	OverallStatus      string `json:"overall_status"`
	// Left out of every QueryPerf answer, as vCenter leaves out a machine without samples
	// (a powered-off one).
	NoSeries bool `json:"no_series"`
}

type HostStateIn struct {
	Name              string `json:"name"`
	Datacenter        string `json:"datacenter"`
	PowerState        string `json:"power_state"`
	ConnectionState   string `json:"connection_state"`
	InMaintenanceMode *bool  `json:"in_maintenance_mode"`
	Uptime            *int32 `json:"uptime"`
	OverallStatus     string `json:"overall_status"`
}

// withoutSeries holds the VMs that the performance manager leaves out of its answers.
var withoutSeries = map[types.ManagedObjectReference]bool{}

// forEach calls set for each object of one type and name, in one datacenter when given; none
// is an error.
func forEach(index *Index, kind, name, datacenter string, set func(mo.Reference)) error {
	found := false
	for _, o := range index.Objects {
		if o.Type == kind && o.Name == name && (datacenter == "" || o.Datacenter == datacenter) {
			set(simulator.Map.Get(types.ManagedObjectReference{Type: o.Type, Value: o.ID}))
			found = true
		}
	}
	if !found {
		return fmt.Errorf("scenario: states: no %s %q", kind, name)
	}
	return nil
}

func installStates(states *StatesIn, index *Index) error {
	if states == nil {
		return nil
	}
	for i := range states.Datastores {
		in := &states.Datastores[i]
		if err := forEach(index, "Datastore", in.Name, in.Datacenter, func(o mo.Reference) {
			setDatastoreState(o.(*simulator.Datastore), in)
		}); err != nil {
			return err
		}
	}
	for i := range states.Clusters {
		in := &states.Clusters[i]
		if err := forEach(index, "ClusterComputeResource", in.Name, in.Datacenter, func(o mo.Reference) {
			setClusterState(o.(*simulator.ClusterComputeResource), in)
		}); err != nil {
			return err
		}
	}
	for i := range states.Vms {
		in := &states.Vms[i]
		if err := forEach(index, "VirtualMachine", in.Name, in.Datacenter, func(o mo.Reference) {
			setVmState(o.(*simulator.VirtualMachine), in)
		}); err != nil {
			return err
		}
	}
	for i := range states.Hosts {
		in := &states.Hosts[i]
		if err := forEach(index, "HostSystem", in.Name, in.Datacenter, func(o mo.Reference) {
			setHostState(o.(*simulator.HostSystem), in)
		}); err != nil {
			return err
		}
	}
	return nil
}

func setDatastoreState(ds *simulator.Datastore, in *DatastoreStateIn) {
	s := &ds.Summary
	if in.Type != "" {
		s.Type = in.Type
	}
	if in.Capacity != nil {
		s.Capacity = *in.Capacity
	}
	if in.FreeSpace != nil {
		s.FreeSpace = *in.FreeSpace
	}
	s.Uncommitted = 0 // omitempty: left out unless given
	if in.Uncommitted != nil {
		s.Uncommitted = *in.Uncommitted
	}
	if in.Accessible != nil {
		s.Accessible = *in.Accessible
	}
	s.MaintenanceMode = in.MaintenanceMode
}

func setClusterState(c *simulator.ClusterComputeResource, in *ClusterStateIn) {
	summary := c.Summary.(*types.ClusterComputeResourceSummary)
	s := &summary.ComputeResourceSummary
	setInt32(&s.TotalCpu, in.TotalCpu)
	if in.TotalMemory != nil {
		s.TotalMemory = *in.TotalMemory
	}
	if in.NumCpuCores != nil {
		s.NumCpuCores = *in.NumCpuCores
	}
	if in.NumCpuThreads != nil {
		s.NumCpuThreads = *in.NumCpuThreads
	}
	setInt32(&s.EffectiveCpu, in.EffectiveCpu)
	if in.EffectiveMemory != nil {
		s.EffectiveMemory = *in.EffectiveMemory
	}
	setInt32(&s.NumHosts, in.NumHosts)
	setInt32(&s.NumEffectiveHosts, in.NumEffectiveHosts)
	setInt32(&summary.NumVmotions, in.NumVmotions)
	if in.OverallStatus != "" {
		s.OverallStatus = types.ManagedEntityStatus(in.OverallStatus)
	}
	if in.Usage != nil {
		u := in.Usage
		summary.UsageSummary = &types.ClusterUsageSummary{
			CpuDemandMhz: u.CpuDemandMhz, MemDemandMB: u.MemDemandMB,
			CpuEntitledMhz: u.CpuEntitledMhz, MemEntitledMB: u.MemEntitledMB,
			TotalVmCount: u.TotalVmCount, PoweredOffVmCount: u.PoweredOffVmCount,
		}
	}
}

func setInt32(to *int32, from *int32) {
	if from != nil {
		*to = *from
	}
}

func setVmState(vm *simulator.VirtualMachine, in *VmStateIn) {
	if in.PowerState != "" {
		vm.Runtime.PowerState = types.VirtualMachinePowerState(in.PowerState)
	}
	if in.ConnectionState != "" {
		vm.Runtime.ConnectionState = types.VirtualMachineConnectionState(in.ConnectionState)
	}
	vm.Summary.Runtime = vm.Runtime
	if in.ToolsRunningStatus != "" {
		vm.Summary.Guest.ToolsRunningStatus = in.ToolsRunningStatus
	}
	setInt32(&vm.Summary.QuickStats.UptimeSeconds, in.UptimeSeconds)
	if in.OverallStatus != "" {
		vm.Summary.OverallStatus = types.ManagedEntityStatus(in.OverallStatus)
	}
	if in.NoSeries {
		withoutSeries[vm.Self] = true
	}
}

func setHostState(h *simulator.HostSystem, in *HostStateIn) {
	if in.PowerState != "" {
		h.Runtime.PowerState = types.HostSystemPowerState(in.PowerState)
	}
	if in.ConnectionState != "" {
		h.Runtime.ConnectionState = types.HostSystemConnectionState(in.ConnectionState)
	}
	if in.InMaintenanceMode != nil {
		h.Runtime.InMaintenanceMode = *in.InMaintenanceMode
	}
	runtime := h.Runtime
	h.Summary.Runtime = &runtime
	setInt32(&h.Summary.QuickStats.Uptime, in.Uptime)
	if in.OverallStatus != "" {
		h.Summary.OverallStatus = types.ManagedEntityStatus(in.OverallStatus)
	}
}
