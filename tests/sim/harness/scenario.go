package main

import (
	"bytes"
	"encoding/json"
	"fmt"
	"os"
)

// Scenario is the whole description of one simulated vCenter: who may log in, what the
// inventory holds, how the performance manager answers and which requests go wrong.
type Scenario struct {
	Credentials    Credentials `json:"credentials"`
	StockXsiPrefix bool        `json:"stock_xsi_prefix"`
	Inventory      Inventory   `json:"inventory"`
	Perf           Perf        `json:"perf"`
	Faults         []FaultRule `json:"faults"`
	// Custom attribute definitions and their values on VMs and hosts (customfields.go).
	CustomAttributes []CustomAttributeIn `json:"custom_attributes"`
	// Objects deleted part-way through a client's work (vanish.go).
	Vanish []VanishRule `json:"vanish"`
	// Historical intervals, maxQueryMetrics and the objects only they cover (historical.go).
	Historical *HistoricalIn `json:"historical"`
	// Summaries of datastores and clusters, states of VMs and hosts (states.go).
	States *StatesIn `json:"states"`
	// vSphere tags behind the REST endpoint, and its faults (tagging.go).
	TagCategories []TagCategoryIn `json:"tag_categories"`
	TagGenerate   *TagGenerate    `json:"tag_generate"`
	RestFaults    []RestFaultRule `json:"rest_faults"`
}

type Credentials struct {
	User     string `json:"user"`
	Password string `json:"password"`
}

type Inventory struct {
	// Folders below the root folder that exist even when no datacenter is inside them,
	// written as paths such as "Europe/West".
	Folders     []string       `json:"folders"`
	Datacenters []DatacenterIn `json:"datacenters"`
	Generate    *Generate      `json:"generate"`
}

type DatacenterIn struct {
	Name string `json:"name"`
	// Folder path below the root folder; empty puts the datacenter at the root.
	Folder   string      `json:"folder"`
	Clusters []ClusterIn `json:"clusters"`
	Hosts    []HostIn    `json:"hosts"`
	Vms      []VmIn      `json:"vms"`
}

type ClusterIn struct {
	Name  string   `json:"name"`
	Hosts []HostIn `json:"hosts"`
	// Names of the VMs that get an HA per-VM entry (configuration.dasVmConfig).
	DasVmConfig []string `json:"dasVmConfig"`
}

type HostIn struct {
	Name          string `json:"name"`
	NumCpuThreads *int16 `json:"numCpuThreads"`
	NumCpuCores   *int16 `json:"numCpuCores"`
	// false leaves summary.hardware (and the hardware property) out entirely.
	Hardware *bool `json:"hardware"`
}

type VmIn struct {
	Name string `json:"name"`
	// Name of the host the VM runs on; empty leaves summary.runtime.host out.
	Host       string `json:"host"`
	Datastore  string `json:"datastore"`
	VmPathName string `json:"vmPathName"`
	Annotation string `json:"annotation"`
	Template   bool   `json:"template"`
}

// Generate describes a large regular inventory for benchmarks.
type Generate struct {
	Vms             int `json:"vms"`
	Datacenters     int `json:"datacenters"`
	HostsPerCluster int `json:"hosts_per_cluster"`
	Hosts           int `json:"hosts"` // 0: one per 20 VMs
	// Datastores over all datacenters, dealt to them as the hosts are (0: four per datacenter).
	Datastores int `json:"datastores"`
}

type Perf struct {
	// Samples per counter full name (group.name.rollup); sample i is list[i % len].
	Values map[string][]int64 `json:"values"`
	// Samples of counters not named in Values or Overrides.
	Default []int64 `json:"default"`
	// Instances that "*" expands to: object type -> counter group -> instance names.
	Instances map[string]map[string][]string `json:"instances"`
	// More specific value lists; the first one whose given fields all match wins.
	Overrides []PerfOverride `json:"overrides"`
}

type PerfOverride struct {
	Entity   string  `json:"entity"`
	Counter  string  `json:"counter"`
	Instance *string `json:"instance"`
	Values   []int64 `json:"values"`
}

type FaultRule struct {
	Method string `json:"method"`
	Match  string `json:"match"`
	Nth    int    `json:"nth"`
	Kind   string `json:"kind"`

	Faultstring string `json:"faultstring"`
	FaultType   string `json:"fault_type"`
	DelayMs     int    `json:"delay_ms"`
	// soap_fault of fault_type ManagedObjectNotFound: the object its detail names, as
	// "Type:id" (empty: none).
	GoneObject string `json:"gone_object"`

	// missing_property: the object (by inventory name, optionally narrowed by type)
	// and the property path that the server withholds.
	Object           string `json:"object"`
	ObjectType       string `json:"object_type"`
	Path             string `json:"path"`
	LocalizedMessage string `json:"localized_message"`
}

var faultKinds = map[string]bool{
	"soap_fault": true, "http500_html": true, "cut": true, "not_xml": true,
	"drop": true, "reset": true, "delay": true, "missing_property": true,
}

func loadScenario(path string) (*Scenario, error) {
	data, err := os.ReadFile(path)
	if err != nil {
		return nil, err
	}
	return parseScenario(data)
}

func parseScenario(data []byte) (*Scenario, error) {
	dec := json.NewDecoder(bytes.NewReader(data))
	// A misspelt key would silently change the scenario; refuse it instead.
	dec.DisallowUnknownFields()
	var sc Scenario
	if err := dec.Decode(&sc); err != nil {
		return nil, fmt.Errorf("scenario: %v", err)
	}
	if len(sc.Perf.Default) == 0 {
		sc.Perf.Default = []int64{1, 2, 3}
	}
	for name, values := range sc.Perf.Values {
		if len(values) == 0 {
			return nil, fmt.Errorf("scenario: perf value list of %q is empty", name)
		}
	}
	for i, o := range sc.Perf.Overrides {
		if len(o.Values) == 0 {
			return nil, fmt.Errorf("scenario: perf override %d has no values", i)
		}
	}
	for i, rule := range sc.Faults {
		if !faultKinds[rule.Kind] {
			return nil, fmt.Errorf("scenario: fault %d: unknown kind %q", i, rule.Kind)
		}
		if rule.Nth < 0 {
			return nil, fmt.Errorf("scenario: fault %d: nth must not be negative", i)
		}
		if rule.Kind == "missing_property" && (rule.Object == "" || rule.Path == "") {
			return nil, fmt.Errorf("scenario: fault %d: missing_property needs object and path", i)
		}
	}
	if err := checkHistorical(sc.Historical); err != nil {
		return nil, err
	}
	if err := checkTagging(&sc); err != nil {
		return nil, err
	}
	return &sc, nil
}
