package main

import (
	"encoding/json"
	"testing"
	"time"

	"github.com/vmware/govmomi/vim25/types"
)

func historicalSpec(entityType string, interval int32, counters int) types.PerfQuerySpec {
	qs := types.PerfQuerySpec{Entity: types.ManagedObjectReference{Type: entityType, Value: "x"},
		IntervalId: interval}
	for i := 0; i < counters; i++ {
		qs.MetricId = append(qs.MetricId, types.PerfMetricId{CounterId: int32(i + 1)})
	}
	return qs
}

// What vCenter refuses: real-time queries of the objects without real-time data, intervals it
// does not keep, historical queries counted past the limit (clusters counted once per cluster
// of the query); real-time queries have no limit.
func TestHistoricalRefusals(t *testing.T) {
	model := &historicalModel{intervals: vcenterIntervals, limit: 64}
	const interval = "InvalidArgument"
	const restricted = "RestrictedByAdministrator"
	spec := historicalSpec
	cases := []struct {
		name  string
		specs []types.PerfQuerySpec
		limit int64
		want  string
	}{
		{"a datastore in real time", []types.PerfQuerySpec{spec("Datastore", 20, 1)}, 64, interval},
		{"a datacenter without an interval", []types.PerfQuerySpec{spec("Datacenter", 0, 1)}, 64, interval},
		{"an interval not kept", []types.PerfQuerySpec{spec("Datastore", 600, 1)}, 64, interval},
		{"a VM in real time past any limit", []types.PerfQuerySpec{spec("VirtualMachine", 20, 100)}, 64, ""},
		{"pairs at the limit", []types.PerfQuerySpec{spec("Datastore", 300, 32), spec("ResourcePool", 300, 32)}, 64, ""},
		{"one pair past it", []types.PerfQuerySpec{spec("Datastore", 300, 32), spec("ResourcePool", 300, 33)}, 64, restricted},
		{"no limit", []types.PerfQuerySpec{spec("Datastore", 300, 5000)}, -1, ""},
		{"one cluster counts its pairs", []types.PerfQuerySpec{spec("ClusterComputeResource", 300, 60), spec("Datastore", 300, 4)}, 64, ""},
		{"two clusters count theirs twice", []types.PerfQuerySpec{spec("ClusterComputeResource", 300, 10), spec("ClusterComputeResource", 300, 10), spec("Datastore", 300, 24)}, 64, ""},
		{"three small clusters are refused", []types.PerfQuerySpec{spec("ClusterComputeResource", 300, 10), spec("ClusterComputeResource", 300, 10), spec("ClusterComputeResource", 300, 10)}, 64, restricted},
	}
	for _, c := range cases {
		model.limit = c.limit
		fault := model.refusal(&types.QueryPerf{QuerySpec: c.specs})
		got := ""
		if fault != nil {
			switch fault.Detail.Fault.(type) {
			case *types.InvalidArgument:
				got = interval
			case *types.RestrictedByAdministrator:
				got = restricted
				if fault.String != restrictedText {
					t.Errorf("%s: faultstring %q", c.name, fault.String)
				}
			}
		}
		if got != c.want {
			t.Errorf("%s: got %q, want %q", c.name, got, c.want)
		}
	}
}

// Historical samples lie on the grid, after the window's start and up to its end, and only
// once rolled up; maxSample does not apply.
func TestHistoricalSamples(t *testing.T) {
	now := time.Date(2027, 1, 4, 22, 0, 10, 0, time.UTC)
	model := &historicalModel{intervals: vcenterIntervals, rollupDelay: 420,
		now: func() time.Time { return now }}
	at := func(h, m int) time.Time { return time.Date(2027, 1, 4, h, m, 0, 0, time.UTC) }
	cases := []struct {
		name       string
		start, end time.Time
		interval   int32
		maxSample  int32
		want       []time.Time
	}{
		{"the start is left out, the end kept", at(21, 30), at(21, 45), 300, 0,
			[]time.Time{at(21, 35), at(21, 40), at(21, 45)}},
		{"not yet rolled up", at(21, 40), at(22, 0), 300, 0,
			[]time.Time{at(21, 45), at(21, 50)}},
		{"maxSample is ignored", at(21, 30), at(21, 45), 300, 1,
			[]time.Time{at(21, 35), at(21, 40), at(21, 45)}},
		{"half-hour grid", at(20, 0), at(22, 0), 1800, 0,
			[]time.Time{at(20, 30), at(21, 0), at(21, 30)}},
		{"between two samples", at(21, 31), at(21, 34), 300, 0, nil},
	}
	for _, c := range cases {
		qs := historicalSpec("Datastore", c.interval, 1)
		qs.StartTime, qs.EndTime, qs.MaxSample = &c.start, &c.end, c.maxSample
		positions, times := model.samples(&qs)
		if len(times) != len(c.want) {
			t.Errorf("%s: got %v, want %v", c.name, times, c.want)
			continue
		}
		for i := range times {
			if !times[i].Equal(c.want[i]) || positions[i]*int64(c.interval) != times[i].Unix() {
				t.Errorf("%s: sample %d at %v (position %d), want %v", c.name, i, times[i],
					positions[i], c.want[i])
			}
		}
	}
}

func TestQueryMetricsSetting(t *testing.T) {
	cases := []struct {
		raw   string
		value interface{}
		limit int64
		bad   bool
	}{
		{"", nil, 64, false},
		{"256", int32(256), 256, false},
		{`"-1"`, "-1", -1, false},
		{`" 64"`, " 64", 64, false},
		{`"many"`, nil, 0, true},
		{"true", nil, 0, true},
	}
	for _, c := range cases {
		value, limit, err := queryMetricsSetting(json.RawMessage(c.raw))
		if (err != nil) != c.bad || value != c.value || limit != c.limit {
			t.Errorf("%q: got %v %d %v", c.raw, value, limit, err)
		}
	}
}
