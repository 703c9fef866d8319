package main

import (
	"fmt"
	"strings"
	"time"

	"github.com/google/uuid"
	"github.com/vmware/govmomi/simulator"
	"github.com/vmware/govmomi/simulator/vpx"
	"github.com/vmware/govmomi/vim25/mo"
	"github.com/vmware/govmomi/vim25/types"
)

// InventoryObject is one managed entity the scenario created, as written to inventory.json
// so that tests can turn names into the server-assigned identifiers.
type InventoryObject struct {
	Type       string `json:"type"`
	Name       string `json:"name"`
	ID         string `json:"id"`
	Datacenter string `json:"datacenter"`
}

type Index struct {
	Objects []InventoryObject
	byRef   map[types.ManagedObjectReference]int
}

func (ix *Index) add(ref types.ManagedObjectReference, name, datacenter string) {
	ix.byRef[ref] = len(ix.Objects)
	ix.Objects = append(ix.Objects, InventoryObject{ref.Type, name, ref.Value, datacenter})
}

func (ix *Index) name(ref types.ManagedObjectReference) (string, bool) {
	i, ok := ix.byRef[ref]
	if !ok {
		return "", false
	}
	return ix.Objects[i].Name, true
}

// builder puts the scenario's entities straight into the simulator's registry. The
// simulator's own task-based creation paths are far too slow for large inventories and
// add default objects (networks, datastores) that the scenario did not ask for.
type builder struct {
	root    *simulator.Folder
	folders map[string]*simulator.Folder
	index   *Index
	boot    time.Time
}

func buildInventory(inv *Inventory) (*Index, error) {
	b := &builder{
		root:    simulator.Map.Get(vpx.RootFolder.Self).(*simulator.Folder),
		folders: map[string]*simulator.Folder{},
		index:   &Index{byRef: map[types.ManagedObjectReference]int{}},
		boot:    time.Now().UTC().Truncate(time.Second),
	}
	for _, path := range inv.Folders {
		if _, err := b.folderPath(path); err != nil {
			return nil, err
		}
	}
	dcs := inv.Datacenters
	if inv.Generate != nil {
		dcs = append(dcs, generate(inv.Generate)...)
	}
	for i := range dcs {
		if err := b.addDatacenter(&dcs[i]); err != nil {
			return nil, err
		}
	}
	return b.index, nil
}

func put(parent mo.Entity, item mo.Entity) types.ManagedObjectReference {
	simulator.Map.PutEntity(parent, item)
	return item.Reference()
}

func newFolder(parent mo.Entity, name string, childType ...string) *simulator.Folder {
	f := &simulator.Folder{}
	f.Name = name
	f.ChildType = childType
	put(parent, f)
	return f
}

// folderPath returns the folder at a slash-separated path below the root, creating the
// missing parts; the empty path is the root folder itself.
func (b *builder) folderPath(path string) (*simulator.Folder, error) {
	if path == "" {
		return b.root, nil
	}
	parent := b.root
	prefix := ""
	for _, part := range strings.Split(path, "/") {
		if part == "" {
			return nil, fmt.Errorf("scenario: folder path %q has an empty part", path)
		}
		prefix += "/" + part
		f, ok := b.folders[prefix]
		if !ok {
			f = newFolder(parent, part, "Folder", "Datacenter")
			parent.ChildEntity = append(parent.ChildEntity, f.Self)
			b.folders[prefix] = f
			b.index.add(f.Self, part, "")
		}
		parent = f
	}
	return parent, nil
}

// dcBuild holds what one datacenter's entities need to find each other by name.
type dcBuild struct {
	b          *builder
	dc         *simulator.Datacenter
	hostFolder *simulator.Folder
	vmFolder   *simulator.Folder
	dsFolder   *simulator.Folder
	datastores map[string]*simulator.Datastore
	dsRefs     []types.ManagedObjectReference
	hosts      map[string]*simulator.HostSystem
	hostPool   map[types.ManagedObjectReference]*simulator.ResourcePool
	vms        map[string]types.ManagedObjectReference
	clusters   []*simulator.ClusterComputeResource
}

func (b *builder) addDatacenter(in *DatacenterIn) error {
	parent, err := b.folderPath(in.Folder)
	if err != nil {
		return err
	}
	dc := &simulator.Datacenter{}
	dc.Name = in.Name
	put(parent, dc)
	parent.ChildEntity = append(parent.ChildEntity, dc.Self)
	b.index.add(dc.Self, in.Name, in.Name)

	d := &dcBuild{
		b:          b,
		dc:         dc,
		datastores: map[string]*simulator.Datastore{},
		hosts:      map[string]*simulator.HostSystem{},
		hostPool:   map[types.ManagedObjectReference]*simulator.ResourcePool{},
		vms:        map[string]types.ManagedObjectReference{},
	}
	d.vmFolder = newFolder(dc, "vm", "VirtualMachine", "VirtualApp", "Folder")
	d.hostFolder = newFolder(dc, "host", "ComputeResource", "Folder")
	d.dsFolder = newFolder(dc, "datastore", "Datastore", "StoragePod", "Folder")
	network := newFolder(dc, "network", "Network", "DistributedVirtualSwitch", "Folder")
	dc.VmFolder, dc.HostFolder = d.vmFolder.Self, d.hostFolder.Self
	dc.DatastoreFolder, dc.NetworkFolder = d.dsFolder.Self, network.Self

	for i := range in.Vms {
		d.datastore(vmDatastore(&in.Vms[i]))
	}
	dc.Datastore = d.dsRefs
	for i := range in.Clusters {
		if err := d.addCluster(&in.Clusters[i]); err != nil {
			return err
		}
	}
	for i := range in.Hosts {
		if err := d.addStandaloneHost(&in.Hosts[i]); err != nil {
			return err
		}
	}
	for i := range in.Vms {
		if err := d.addVm(&in.Vms[i]); err != nil {
			return err
		}
	}
	for i := range in.Clusters {
		if err := d.fillDasVmConfig(d.clusters[i], &in.Clusters[i]); err != nil {
			return err
		}
	}
	return nil
}

func vmDatastore(vm *VmIn) string {
	if vm.Datastore == "" {
		return "datastore1"
	}
	return vm.Datastore
}

func (d *dcBuild) datastore(name string) *simulator.Datastore {
	if ds, ok := d.datastores[name]; ok {
		return ds
	}
	ds := newDatastore(d.dsFolder, name)
	d.datastores[name] = ds
	d.dsRefs = append(d.dsRefs, ds.Self)
	d.b.index.add(ds.Self, name, d.dc.Name)
	return ds
}

// newDatastore puts a datastore of that name into a datacenter's datastore folder.
func newDatastore(folder *simulator.Folder, name string) *simulator.Datastore {
	ds := &simulator.Datastore{}
	ds.Name = name
	url := "ds:///vmfs/volumes/" + name + "/"
	ds.Info = &types.VmfsDatastoreInfo{DatastoreInfo: types.DatastoreInfo{Name: name, Url: url}}
	ds.Summary = types.DatastoreSummary{
		Name: name, Url: url, Type: "VMFS", Accessible: true,
		Capacity: 1 << 40, FreeSpace: 1 << 39,
	}
	ref := put(folder, ds)
	ds.Summary.Datastore = &ref
	folder.ChildEntity = append(folder.ChildEntity, ref)
	return ds
}

func newPool(owner mo.Entity) *simulator.ResourcePool {
	rp := &simulator.ResourcePool{}
	rp.Name = "Resources"
	rp.Owner = owner.Reference()
	rp.Summary = &types.ResourcePoolSummary{Name: "Resources"}
	rp.Config = types.DefaultResourceConfigSpec()
	put(owner, rp)
	return rp
}

func (d *dcBuild) addCluster(in *ClusterIn) error {
	c := &simulator.ClusterComputeResource{}
	c.Name = in.Name
	ref := put(d.hostFolder, c)
	d.hostFolder.ChildEntity = append(d.hostFolder.ChildEntity, ref)
	d.b.index.add(ref, in.Name, d.dc.Name)
	d.clusters = append(d.clusters, c)

	pool := newPool(c)
	c.ResourcePool = &pool.Self
	c.Datastore = d.dsRefs
	for i := range in.Hosts {
		h, err := d.addHost(c, &in.Hosts[i], pool)
		if err != nil {
			return err
		}
		c.Host = append(c.Host, h.Self)
	}
	summary := &types.ClusterComputeResourceSummary{}
	summary.ComputeResourceSummary = computeSummary(len(c.Host))
	c.Summary = summary
	c.Configuration = types.ClusterConfigInfo{
		DasConfig: types.ClusterDasConfigInfo{
			Enabled:                 types.NewBool(true),
			VmMonitoring:            string(types.ClusterDasConfigInfoVmMonitoringStateVmMonitoringDisabled),
			HostMonitoring:          string(types.ClusterDasConfigInfoServiceStateEnabled),
			FailoverLevel:           1,
			AdmissionControlEnabled: types.NewBool(true),
			DefaultVmSettings: &types.ClusterDasVmSettings{
				RestartPriority:   string(types.ClusterDasVmSettingsRestartPriorityMedium),
				IsolationResponse: string(types.ClusterDasVmSettingsIsolationResponseNone),
			},
		},
		DrsConfig: types.ClusterDrsConfigInfo{
			Enabled:           types.NewBool(true),
			DefaultVmBehavior: types.DrsBehaviorFullyAutomated,
			VmotionRate:       3,
		},
	}
	return nil
}

func computeSummary(hosts int) types.ComputeResourceSummary {
	return types.ComputeResourceSummary{
		NumHosts: int32(hosts), NumEffectiveHosts: int32(hosts),
		OverallStatus: types.ManagedEntityStatusGreen,
	}
}

func (d *dcBuild) addStandaloneHost(in *HostIn) error {
	cr := &mo.ComputeResource{}
	cr.Name = in.Name
	ref := put(d.hostFolder, cr)
	d.hostFolder.ChildEntity = append(d.hostFolder.ChildEntity, ref)
	d.b.index.add(ref, in.Name, d.dc.Name)
	pool := newPool(cr)
	cr.ResourcePool = &pool.Self
	cr.Datastore = d.dsRefs
	h, err := d.addHost(cr, in, pool)
	if err != nil {
		return err
	}
	cr.Host = []types.ManagedObjectReference{h.Self}
	summary := computeSummary(1)
	cr.Summary = &summary
	return nil
}

func (d *dcBuild) addHost(parent mo.Entity, in *HostIn, pool *simulator.ResourcePool) (*simulator.HostSystem, error) {
	if _, dup := d.hosts[in.Name]; dup {
		return nil, fmt.Errorf("scenario: datacenter %q: host %q listed twice", d.dc.Name, in.Name)
	}
	h := &simulator.HostSystem{}
	h.Name = in.Name
	ref := put(parent, h)
	d.hosts[in.Name] = h
	d.hostPool[ref] = pool
	d.b.index.add(ref, in.Name, d.dc.Name)

	h.Datastore = d.dsRefs
	h.Runtime = types.HostRuntimeInfo{
		ConnectionState:   types.HostSystemConnectionStateConnected,
		PowerState:        types.HostSystemPowerStatePoweredOn,
		InMaintenanceMode: false,
		BootTime:          &d.b.boot,
	}
	runtime := h.Runtime
	h.Summary = types.HostListSummary{
		Host:    &h.Self,
		Runtime: &runtime,
		Config: types.HostConfigSummary{
			Name: in.Name,
			Port: 443,
			Product: &types.AboutInfo{
				Name: "VMware ESXi", FullName: "VMware ESXi 6.5.0 build-5969303",
				Vendor: "VMware, Inc.", Version: "6.5.0", Build: "5969303",
				OsType: "vmnix-x86", ProductLineId: "embeddedEsx",
				ApiType: "HostAgent", ApiVersion: "6.5",
			},
		},
		OverallStatus: types.ManagedEntityStatusGreen,
	}
	if in.Hardware == nil || *in.Hardware {
		cores, threads := int16(4), int16(8)
		if in.NumCpuCores != nil {
			cores = *in.NumCpuCores
		}
		if in.NumCpuThreads != nil {
			threads = *in.NumCpuThreads
		}
		id := refUUID(ref)
		h.Summary.Hardware = &types.HostHardwareSummary{
			Vendor: "VMware, Inc.", Model: "VMware Virtual Platform", Uuid: id,
			MemorySize: 4294430720, CpuModel: "Intel(R) Xeon(R) Gold 6130 CPU @ 2.10GHz",
			CpuMhz: 2100, NumCpuPkgs: 2, NumCpuCores: cores, NumCpuThreads: threads,
			NumNics: 2, NumHBAs: 3,
		}
		h.Hardware = &types.HostHardwareInfo{
			SystemInfo: types.HostSystemInfo{
				Vendor: "VMware, Inc.", Model: "VMware Virtual Platform", Uuid: id,
			},
			CpuInfo: types.HostCpuInfo{
				NumCpuPackages: 2, NumCpuCores: cores, NumCpuThreads: threads, Hz: 2100000000,
			},
			MemorySize: 4294430720,
		}
	} else if in.NumCpuCores != nil || in.NumCpuThreads != nil {
		return nil, fmt.Errorf("scenario: host %q: CPU counts given without hardware", in.Name)
	}
	return h, nil
}

func refUUID(ref types.ManagedObjectReference) string {
	return uuid.NewSHA1(uuid.NameSpaceURL, []byte(ref.Type+":"+ref.Value)).String()
}

func (d *dcBuild) addVm(in *VmIn) error {
	vm := &simulator.VirtualMachine{}
	vm.Name = in.Name
	ref := put(d.vmFolder, vm)
	d.vmFolder.ChildEntity = append(d.vmFolder.ChildEntity, ref)
	if _, dup := d.vms[in.Name]; !dup {
		d.vms[in.Name] = ref
	}
	d.b.index.add(ref, in.Name, d.dc.Name)

	ds := d.datastore(vmDatastore(in))
	ds.Vm = append(ds.Vm, ref)
	vm.Datastore = []types.ManagedObjectReference{ds.Self}
	path := in.VmPathName
	if path == "" {
		path = fmt.Sprintf("[%s] %s/%s.vmx", ds.Name, in.Name, in.Name)
	}

	power := types.VirtualMachinePowerStatePoweredOn
	if in.Template {
		power = types.VirtualMachinePowerStatePoweredOff
	}
	vm.Runtime = types.VirtualMachineRuntimeInfo{
		ConnectionState: types.VirtualMachineConnectionStateConnected,
		PowerState:      power,
	}
	if power == types.VirtualMachinePowerStatePoweredOn {
		vm.Runtime.BootTime = &d.b.boot
	}
	if in.Host != "" {
		h, ok := d.hosts[in.Host]
		if !ok {
			return fmt.Errorf("scenario: VM %q: no host %q in datacenter %q", in.Name, in.Host, d.dc.Name)
		}
		vm.Runtime.Host = &h.Self
		h.Vm = append(h.Vm, ref)
		if !in.Template {
			pool := d.hostPool[h.Self]
			pool.Vm = append(pool.Vm, ref)
			vm.ResourcePool = &pool.Self
		}
	}

	id := refUUID(ref)
	guest := string(types.VirtualMachineGuestOsIdentifierOtherGuest64)
	vm.Config = &types.VirtualMachineConfigInfo{
		Name: in.Name, Template: in.Template, GuestId: guest, GuestFullName: guest,
		Uuid: id, InstanceUuid: id, Annotation: in.Annotation,
		Files:    types.VirtualMachineFileInfo{VmPathName: path},
		Hardware: types.VirtualHardware{NumCPU: 1, MemoryMB: 32},
	}
	vm.Summary = types.VirtualMachineSummary{
		Vm:      &vm.Self,
		Runtime: vm.Runtime,
		Guest: &types.VirtualMachineGuestSummary{
			GuestId: guest, ToolsStatus: types.VirtualMachineToolsStatusToolsNotInstalled,
		},
		Config: types.VirtualMachineConfigSummary{
			Name: in.Name, Template: in.Template, VmPathName: path,
			MemorySizeMB: 32, NumCpu: 1, Uuid: id, InstanceUuid: id,
			GuestId: guest, GuestFullName: guest, Annotation: in.Annotation,
		},
		Storage: &types.VirtualMachineStorageSummary{
			Committed: 1 << 20, Timestamp: d.b.boot,
		},
		QuickStats:    types.VirtualMachineQuickStats{GuestHeartbeatStatus: types.ManagedEntityStatusGray},
		OverallStatus: types.ManagedEntityStatusGreen,
	}
	return nil
}

func (d *dcBuild) fillDasVmConfig(c *simulator.ClusterComputeResource, in *ClusterIn) error {
	for _, name := range in.DasVmConfig {
		vm, ok := d.vms[name]
		if !ok {
			return fmt.Errorf("scenario: cluster %q: no VM %q in datacenter %q", in.Name, name, d.dc.Name)
		}
		c.Configuration.DasVmConfig = append(c.Configuration.DasVmConfig, types.ClusterDasVmConfigInfo{
			Key:                 vm,
			RestartPriority:     types.DasVmPriorityHigh,
			PowerOffOnIsolation: types.NewBool(false),
			DasSettings: &types.ClusterDasVmSettings{
				RestartPriority:   string(types.ClusterDasVmSettingsRestartPriorityHigh),
				IsolationResponse: string(types.ClusterDasVmSettingsIsolationResponseNone),
			},
		})
	}
	return nil
}
