package main

import (
	"encoding/json"
	"fmt"
	"strings"
	"time"

	"github.com/vmware/govmomi/simulator"
	"github.com/vmware/govmomi/simulator/vpx"
	"github.com/vmware/govmomi/vim25/mo"
	"github.com/vmware/govmomi/vim25/soap"
	"github.com/vmware/govmomi/vim25/types"
)

// The historical intervals of a vCenter. Clusters, datastores, resource pools and datacenters
// have counters only there; VMs and hosts have them in the 20-second real-time interval too.
//
// Modelled as vCenter does it:
//   - historicalInterval of the performance manager lists the intervals (300, 1800, 7200,
//     86400 unless the scenario says otherwise);
//   - a real-time query (intervalId 20 or none) naming a cluster, datastore, resource pool or
//     datacenter, or a query of an interval the list does not hold, fails with InvalidArgument
//     on querySpec.interval;
//   - historical samples lie on the interval's grid (whole multiples of it since the epoch);
//     a window holds those after its start and up to its end, and only those rolled up
//     already: a sample is there once rollup_delay_s seconds have passed since its time;
//     maxSample does not apply. Sample i of a series is the scenario's list at the sample's
//     place on the grid, so every query reads the same value for the same sample;
//   - config.vpxd.stats.maxQueryMetrics in the option manager (VpxSettings): absent (no such
//     setting, QueryOptions fails with InvalidName, and the limit is 64, the default up to
//     vCenter 6.0), a number, a text, or -1 for no limit. A historical query counted past the
//     limit fails with RestrictedByAdministrator and vCenter's text.
//
// How vCenter counts a query is not documented beyond entity x counter pairs, and it is known
// to count cluster queries higher: a query naming a few clusters with a few counters each can
// be refused. The model: every pair of a non-cluster spec counts once, and every pair of a
// cluster spec counts once for each cluster the query names (a cluster's figures are rolled up
// afresh for each cluster of the query). A query with one cluster thus counts its pairs; two
// clusters of ten counters count 40, three count 90. Real-time queries are not limited.

// HistoricalIn is the scenario's "historical" part.
type HistoricalIn struct {
	// Sampling periods of the historical intervals; empty: vCenter's four.
	Intervals []int32 `json:"intervals"`
	// Seconds after its time until a sample is rolled up and can be read; nil: 420.
	RollupDelay *int64 `json:"rollup_delay_s"`
	// The setting's value: absent, a number or a text.
	MaxQueryMetrics json.RawMessage `json:"max_query_metrics"`
	// The limit the server applies when it is not the setting's: a server that counts
	// otherwise than its clients do. 0: the setting's.
	Enforced int64 `json:"enforced_limit"`
	// The roll-ups stop when the simulator starts: passes a minute apart read the same latest
	// sample, as they do between two roll-ups.
	FrozenClock bool `json:"frozen_clock"`
	// Resource pools below a cluster's root pool ("Resources").
	Pools []PoolIn `json:"pools"`
	// More objects for large scenarios: datastores dealt round-robin over the datacenters,
	// resource pools over the clusters.
	Datastores int `json:"datastores"`
	PoolCount  int `json:"pool_count"`
}

type PoolIn struct {
	Name    string `json:"name"`
	Cluster string `json:"cluster"`
}

var vcenterIntervals = []int32{300, 1800, 7200, 86400}

const defaultRollupDelay = 420

// The limit vCenter applies without the setting.
const defaultQueryMetrics = 64

const restrictedText = "This operation is restricted by the administrator - " +
	"'vpxd.stats.maxQueryMetrics'. Contact your system administrator."

// historicalModel is what the performance manager consults for historical queries.
type historicalModel struct {
	intervals   []int32
	rollupDelay int64
	limit       int64 // -1: none
	now         func() time.Time
}

// historicalObjectTypes have counters in the historical intervals only.
var historicalObjectTypes = map[string]bool{
	"ClusterComputeResource": true, "Datastore": true, "ResourcePool": true, "Datacenter": true,
}

func checkHistorical(h *HistoricalIn) error {
	if h == nil {
		return nil
	}
	for _, i := range h.Intervals {
		if i <= 0 {
			return fmt.Errorf("scenario: historical interval %d is not positive", i)
		}
	}
	if h.RollupDelay != nil && *h.RollupDelay < 0 {
		return fmt.Errorf("scenario: historical rollup_delay_s must not be negative")
	}
	if _, _, err := queryMetricsSetting(h.MaxQueryMetrics); err != nil {
		return err
	}
	return nil
}

// queryMetricsSetting is the setting's value as the option manager holds it (nil: none) and
// the limit the server applies.
func queryMetricsSetting(raw json.RawMessage) (interface{}, int64, error) {
	if len(raw) == 0 || string(raw) == "null" {
		return nil, defaultQueryMetrics, nil
	}
	var number int32
	if err := json.Unmarshal(raw, &number); err == nil {
		return number, int64(number), nil
	}
	var text string
	if err := json.Unmarshal(raw, &text); err != nil {
		return nil, 0, fmt.Errorf("scenario: max_query_metrics is neither a number nor a text")
	}
	var limit int64
	if _, err := fmt.Sscan(strings.TrimSpace(text), &limit); err != nil {
		return nil, 0, fmt.Errorf("scenario: max_query_metrics %q is no number", text)
	}
	return text, limit, nil
}

// installHistorical sets the performance manager's intervals, the option manager's setting and
// the extra objects of the scenario.
func installHistorical(h *HistoricalIn, index *Index) error {
	if h == nil {
		h = &HistoricalIn{}
	}
	model := &historicalModel{intervals: h.Intervals, rollupDelay: defaultRollupDelay, now: time.Now}
	if len(model.intervals) == 0 {
		model.intervals = vcenterIntervals
	}
	if h.RollupDelay != nil {
		model.rollupDelay = *h.RollupDelay
	}
	value, limit, err := queryMetricsSetting(h.MaxQueryMetrics)
	if err != nil {
		return err
	}
	model.limit = limit
	if h.Enforced != 0 {
		model.limit = h.Enforced
	}
	if h.FrozenClock {
		started := time.Now()
		model.now = func() time.Time { return started }
	}

	pm := simulator.Map.Get(*vpx.ServiceContent.PerfManager).(*perfManager)
	pm.historical = model
	pm.HistoricalInterval = nil
	for i, period := range model.intervals {
		pm.HistoricalInterval = append(pm.HistoricalInterval, types.PerfInterval{
			Key: int32(i + 1), SamplingPeriod: period, Name: fmt.Sprintf("Past %ds", period),
			Length: period * 288, Level: 1, Enabled: true,
		})
	}

	om := simulator.Map.Get(*vpx.ServiceContent.Setting).(*simulator.OptionManager)
	settings := make([]types.BaseOptionValue, 0, len(vpx.Setting)+1)
	for _, s := range vpx.Setting {
		if s.GetOptionValue().Key != "config.vpxd.stats.maxQueryMetrics" {
			settings = append(settings, s)
		}
	}
	if value != nil {
		settings = append(settings, &types.OptionValue{Key: "config.vpxd.stats.maxQueryMetrics", Value: value})
	}
	om.Setting = settings
	return addHistoricalObjects(h, index)
}

func addHistoricalObjects(h *HistoricalIn, index *Index) error {
	var datacenters, clusters []InventoryObject
	for _, o := range index.Objects {
		switch o.Type {
		case "Datacenter":
			datacenters = append(datacenters, o)
		case "ClusterComputeResource":
			clusters = append(clusters, o)
		}
	}
	if h.Datastores > 0 && len(datacenters) == 0 {
		return fmt.Errorf("scenario: historical datastores need a datacenter")
	}
	for i := 0; i < h.Datastores; i++ {
		o := datacenters[i%len(datacenters)]
		ref := types.ManagedObjectReference{Type: "Datacenter", Value: o.ID}
		dc := simulator.Map.Get(ref).(*simulator.Datacenter)
		folder := simulator.Map.Get(dc.DatastoreFolder).(*simulator.Folder)
		name := fmt.Sprintf("bench-ds%04d", i)
		ds := newDatastore(folder, name)
		dc.Datastore = append(dc.Datastore, ds.Self)
		index.add(ds.Self, name, o.Datacenter)
	}
	pools := h.Pools
	for i := 0; i < h.PoolCount; i++ {
		if len(clusters) == 0 {
			return fmt.Errorf("scenario: historical pool_count needs a cluster")
		}
		pools = append(pools, PoolIn{Name: fmt.Sprintf("bench-pool%03d", i),
			Cluster: clusters[i%len(clusters)].Name})
	}
	for _, p := range pools {
		refs := index.refs(p.Cluster, "ClusterComputeResource")
		if len(refs) == 0 {
			return fmt.Errorf("scenario: historical pool %q: no cluster %q", p.Name, p.Cluster)
		}
		c := simulator.Map.Get(refs[0]).(*simulator.ClusterComputeResource)
		parent := simulator.Map.Get(*c.ResourcePool).(*simulator.ResourcePool)
		rp := &simulator.ResourcePool{}
		rp.Name = p.Name
		rp.Owner = c.Self
		rp.Summary = &types.ResourcePoolSummary{Name: p.Name}
		rp.Config = types.DefaultResourceConfigSpec()
		put(parent, rp)
		parent.ResourcePool.ResourcePool = append(parent.ResourcePool.ResourcePool, rp.Self)
		dc, _ := index.datacenterOf(refs[0])
		index.add(rp.Self, p.Name, dc)
	}
	return nil
}

// removeHistoricalObject takes a datastore, a resource pool or a cluster out of its parent's
// list and out of the registry.
func removeHistoricalObject(ref types.ManagedObjectReference) {
	obj, ok := simulator.Map.Get(ref).(mo.Entity)
	if !ok {
		return
	}
	if parent := obj.Entity().Parent; parent != nil {
		switch p := simulator.Map.Get(*parent).(type) {
		case *simulator.Folder:
			simulator.RemoveReference(&p.ChildEntity, ref)
		case *simulator.ResourcePool:
			simulator.RemoveReference(&p.ResourcePool.ResourcePool, ref)
		}
	}
	if ds, ok := obj.(*simulator.Datastore); ok {
		for _, o := range simulator.Map.All("Datacenter") {
			if dc, ok := o.(*simulator.Datacenter); ok {
				simulator.RemoveReference(&dc.Datastore, ds.Self)
			}
		}
	}
	simulator.Map.Remove(ref)
}

// datacenterOf is the datacenter the index holds for an object.
func (ix *Index) datacenterOf(ref types.ManagedObjectReference) (string, bool) {
	i, ok := ix.byRef[ref]
	if !ok {
		return "", false
	}
	return ix.Objects[i].Datacenter, true
}

// isHistorical tells a historical query: one whose specs name an interval other than the
// real-time one.
func isHistorical(req *types.QueryPerf) bool {
	for i := range req.QuerySpec {
		if id := req.QuerySpec[i].IntervalId; id != 0 && id != 20 {
			return true
		}
	}
	return false
}

func (m *historicalModel) offers(interval int32) bool {
	for _, i := range m.intervals {
		if i == interval {
			return true
		}
	}
	return false
}

// refusal is vCenter's fault for a query it does not answer, or nil.
func (m *historicalModel) refusal(req *types.QueryPerf) *soap.Fault {
	for i := range req.QuerySpec {
		qs := &req.QuerySpec[i]
		realtime := qs.IntervalId == 0 || qs.IntervalId == 20
		if (realtime && historicalObjectTypes[qs.Entity.Type]) || (!realtime && !m.offers(qs.IntervalId)) {
			return simulator.Fault("A specified parameter was not correct: querySpec.interval",
				&types.InvalidArgument{InvalidProperty: "querySpec.interval"})
		}
	}
	if !isHistorical(req) || m.limit < 0 || m.counted(req) <= m.limit {
		return nil
	}
	return simulator.Fault(restrictedText,
		&types.RestrictedByAdministrator{Details: "vpxd.stats.maxQueryMetrics"})
}

// counted is what a query counts against the limit (see the model above).
func (m *historicalModel) counted(req *types.QueryPerf) int64 {
	var pairs, clusterPairs, clusters int64
	for i := range req.QuerySpec {
		qs := &req.QuerySpec[i]
		n := int64(len(qs.MetricId))
		if qs.Entity.Type == "ClusterComputeResource" {
			clusterPairs += n
			clusters++
		} else {
			pairs += n
		}
	}
	return pairs + clusters*clusterPairs
}

// samples gives the grid positions and times of a historical spec's samples, oldest first.
func (m *historicalModel) samples(qs *types.PerfQuerySpec) ([]int64, []time.Time) {
	step := int64(qs.IntervalId)
	now := m.now().UTC().Unix()
	last := now - m.rollupDelay
	if qs.EndTime != nil && qs.EndTime.Unix() < last {
		last = qs.EndTime.Unix()
	}
	first := int64(0)
	if qs.StartTime != nil {
		first = qs.StartTime.Unix() + 1 // the start is not in the window
	} else {
		first = last - step*287 // the interval's length: a day of 5-minute samples
	}
	var positions []int64
	var times []time.Time
	for k := ceilDiv(first, step); k*step <= last; k++ {
		positions = append(positions, k)
		times = append(times, time.Unix(k*step, 0).UTC())
	}
	return positions, times
}

func ceilDiv(a, b int64) int64 {
	q := a / b
	if a%b != 0 && (a > 0) == (b > 0) {
		q++
	}
	return q
}
