package main

import "fmt"

// generate lays out a regular inventory for benchmarks: g.Vms VMs spread over g.Hosts hosts
// (one per 20 VMs unless given), hosts grouped into clusters whose HA entries list the VMs of their hosts, and the
// hosts dealt round-robin over the datacenters.
func generate(g *Generate) []DatacenterIn {
	ndc := g.Datacenters
	if ndc <= 0 {
		ndc = 4
	}
	perCluster := g.HostsPerCluster
	if perCluster <= 0 {
		perCluster = 10
	}
	nhosts := g.Hosts
	if nhosts <= 0 {
		nhosts = g.Vms / 20
	}
	if nhosts < 1 {
		nhosts = 1
	}

	// The datastore of VM v: one of four per datacenter, or with g.Datastores that many over
	// all datacenters (the first ones one more where they do not divide), each holding VMs.
	datastoreOf := func(v, dc int) int {
		if g.Datastores <= 0 {
			return v % 4
		}
		n := g.Datastores / ndc
		if dc < g.Datastores%ndc {
			n++
		}
		if n < 1 {
			n = 1
		}
		return (v / ndc) % n
	}
	dcs := make([]DatacenterIn, ndc)
	for i := range dcs {
		dcs[i].Name = fmt.Sprintf("bench-dc%d", i)
	}
	// Where host h lives: its datacenter, and its cluster index inside that datacenter.
	type place struct{ dc, cluster int }
	places := make([]place, nhosts)
	for h := 0; h < nhosts; h++ {
		dc := &dcs[h%ndc]
		nth := h / ndc // position of the host inside its datacenter
		if nth%perCluster == 0 {
			dc.Clusters = append(dc.Clusters, ClusterIn{
				Name: fmt.Sprintf("%s-cl%d", dc.Name, len(dc.Clusters)),
			})
		}
		c := len(dc.Clusters) - 1
		dc.Clusters[c].Hosts = append(dc.Clusters[c].Hosts, HostIn{
			Name: fmt.Sprintf("esx%05d.bench.local", h),
		})
		places[h] = place{h % ndc, c}
	}
	for v := 0; v < g.Vms; v++ {
		h := v % nhosts
		p := places[h]
		dc := &dcs[p.dc]
		vm := VmIn{
			Name:      fmt.Sprintf("vm%05d", v),
			Host:      fmt.Sprintf("esx%05d.bench.local", h),
			Datastore: fmt.Sprintf("%s-ds%d", dc.Name, datastoreOf(v, p.dc)),
		}
		if v%10 == 0 {
			vm.Annotation = "generated\nsecond line"
		}
		dc.Vms = append(dc.Vms, vm)
		dc.Clusters[p.cluster].DasVmConfig = append(dc.Clusters[p.cluster].DasVmConfig, vm.Name)
	}
	return dcs
}
