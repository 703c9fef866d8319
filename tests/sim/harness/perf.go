package main

import (
	"bytes"
	"time"

	"github.com/vmware/govmomi/simulator"
	"github.com/vmware/govmomi/simulator/vpx"
	"github.com/vmware/govmomi/vim25/methods"
	"github.com/vmware/govmomi/vim25/soap"
	"github.com/vmware/govmomi/vim25/types"
)

// perfManager keeps the simulator's counter catalogue and answers QueryPerf the way a
// vCenter does, with samples taken from the scenario instead of random noise. It embeds
// the simulator's object by value: the property collector digs through the first field
// to the managed object, and a pointer there makes reading all properties panic.
type perfManager struct {
	simulator.PerformanceManager

	perf       *Perf
	index      *Index
	counters   map[int32]counterName
	historical *historicalModel // historical.go
}

type counterName struct {
	group string
	full  string // group.name.rollup
}

// installPerfManager replaces the registry's performance manager with the scenario-driven one.
func installPerfManager(perf *Perf, index *Index) {
	ref := *simulator.Map.Get(*vpx.ServiceContent.PerfManager).(*simulator.PerformanceManager)
	pm := &perfManager{PerformanceManager: ref, perf: perf, index: index}
	pm.counters = make(map[int32]counterName, len(pm.PerfCounter))
	for _, c := range pm.PerfCounter {
		group := c.GroupInfo.GetElementDescription().Key
		name := c.NameInfo.GetElementDescription().Key
		pm.counters[c.Key] = counterName{group, group + "." + name + "." + string(c.RollupType)}
	}
	simulator.Map.Put(pm)
}

func (p *perfManager) QueryPerf(ctx *simulator.Context, req *types.QueryPerf) soap.HasFault {
	body := &methods.QueryPerfBody{Res: &types.QueryPerfResponse{}}
	for i := range req.QuerySpec {
		if entity := req.QuerySpec[i].Entity; simulator.Map.Get(entity) == nil {
			body.Res = nil
			body.Fault_ = objectGone(entity)
			return body
		}
	}
	if fault := p.historical.refusal(req); fault != nil {
		body.Res = nil
		body.Fault_ = fault
		return body
	}
	for i := range req.QuerySpec {
		if withoutSeries[req.QuerySpec[i].Entity] {
			continue
		}
		body.Res.Returnval = append(body.Res.Returnval, p.entityMetric(&req.QuerySpec[i]))
	}
	return body
}

// sampleTimes gives one sample per interval of the window, oldest first; no maxSample
// means no limit, otherwise only the newest maxSample samples are kept.
func sampleTimes(qs *types.PerfQuerySpec) []time.Time {
	step := qs.IntervalId
	if step <= 0 {
		step = 20
	}
	end := time.Now().UTC().Truncate(time.Second)
	if qs.EndTime != nil {
		end = *qs.EndTime
	}
	var n int64 = 1 // without a start the latest sample alone
	if qs.StartTime != nil {
		n = int64(end.Sub(*qs.StartTime)/time.Second) / int64(step)
	}
	if qs.MaxSample > 0 && n > int64(qs.MaxSample) {
		n = int64(qs.MaxSample)
	}
	times := make([]time.Time, 0, max64(n, 0))
	for i := n - 1; i >= 0; i-- {
		times = append(times, end.Add(-time.Duration(i*int64(step))*time.Second))
	}
	return times
}

func max64(a, b int64) int64 {
	if a > b {
		return a
	}
	return b
}

func (p *perfManager) entityMetric(qs *types.PerfQuerySpec) *types.PerfEntityMetric {
	m := &types.PerfEntityMetric{}
	m.Entity = qs.Entity
	var positions []int64 // of the samples in the value lists
	var times []time.Time
	if id := qs.IntervalId; id != 0 && id != 20 {
		positions, times = p.historical.samples(qs)
	} else {
		times = sampleTimes(qs)
		for i := range times {
			positions = append(positions, int64(i))
		}
	}
	if len(times) == 0 {
		return m
	}
	step := qs.IntervalId
	if step <= 0 {
		step = 20
	}
	for _, t := range times {
		m.SampleInfo = append(m.SampleInfo, types.PerfSampleInfo{Timestamp: t, Interval: step})
	}
	entity, _ := p.index.name(qs.Entity)
	for _, id := range qs.MetricId {
		counter, known := p.counters[id.CounterId]
		if !known {
			continue // vCenter leaves out series of counters it does not have
		}
		for _, instance := range p.instances(qs.Entity.Type, counter.group, id.Instance) {
			values := p.values(entity, counter.full, instance)
			series := &types.PerfMetricIntSeries{Value: make([]int64, len(times))}
			series.Id = types.PerfMetricId{CounterId: id.CounterId, Instance: instance}
			for i := range times {
				series.Value[i] = values[positions[i]%int64(len(values))]
				if series.Value[i] == 0 {
					// The XML encoder leaves out zero elements of the value list
					// (omitempty); zeroSample stands in and is put back by restoreZeros.
					series.Value[i] = zeroSample
				}
			}
			m.Value = append(m.Value, series)
		}
	}
	return m
}

// zeroSample marks a zero sample while the answer is encoded; no scenario uses it.
const zeroSample int64 = -9223372036854775807

var (
	zeroSampleText = []byte("<value>-9223372036854775807</value>")
	zeroText       = []byte("<value>0</value>")
)

// restoreZeros puts back the zero samples of a QueryPerf answer.
func restoreZeros(body []byte) []byte {
	return bytes.ReplaceAll(body, zeroSampleText, zeroText)
}

// instances expands "*" into the instances the scenario lists for the counter's group
// and object type; a counter without listed instances has the aggregate series alone.
func (p *perfManager) instances(objectType, group, requested string) []string {
	if requested != "*" {
		return []string{requested}
	}
	if list, ok := p.perf.Instances[objectType][group]; ok {
		return list
	}
	return []string{""}
}

func (p *perfManager) values(entity, counter, instance string) []int64 {
	for _, o := range p.perf.Overrides {
		if (o.Entity == "" || o.Entity == entity) &&
			(o.Counter == "" || o.Counter == counter) &&
			(o.Instance == nil || *o.Instance == instance) {
			return o.Values
		}
	}
	if v, ok := p.perf.Values[counter]; ok {
		return v
	}
	return p.perf.Default
}
