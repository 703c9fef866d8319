package main

import (
	"fmt"

	"github.com/vmware/govmomi/simulator"
	"github.com/vmware/govmomi/vim25/methods"
	"github.com/vmware/govmomi/vim25/mo"
	"github.com/vmware/govmomi/vim25/soap"
	"github.com/vmware/govmomi/vim25/types"
)

// VanishRule deletes objects while a client works through the inventory: once the request it
// names has been answered, the objects are gone from the inventory and from every container
// view, and every request that names one of them fails with ManagedObjectNotFound. A host
// goes with the VMs registered on it, as vCenter's "Remove from inventory" does.
type VanishRule struct {
	// The request after which the objects go: its method (empty or "*": any), a text its
	// body must hold, and which of the requests matching both (1-based; 0 counts as 1).
	After string `json:"after"`
	Match string `json:"match"`
	Nth   int    `json:"nth"`
	// The objects by inventory name, optionally narrowed to one type.
	Objects    []string `json:"objects"`
	ObjectType string   `json:"object_type"`
}

func checkVanishRules(sc *Scenario, index *Index) error {
	for i, rule := range sc.Vanish {
		if rule.Nth < 0 {
			return fmt.Errorf("scenario: vanish %d: nth must not be negative", i)
		}
		if len(rule.Objects) == 0 {
			return fmt.Errorf("scenario: vanish %d: no objects", i)
		}
		for _, name := range rule.Objects {
			if len(index.refs(name, rule.ObjectType)) == 0 {
				return fmt.Errorf("scenario: vanish %d: no object %q", i, name)
			}
		}
	}
	return nil
}

// refs gives the objects of that name (and type, when given), in inventory order.
func (ix *Index) refs(name, objectType string) []types.ManagedObjectReference {
	var found []types.ManagedObjectReference
	for _, o := range ix.Objects {
		if o.Name == name && (objectType == "" || o.Type == objectType) {
			found = append(found, types.ManagedObjectReference{Type: o.Type, Value: o.ID})
		}
	}
	return found
}

// vanishAfter counts an answered request against every vanish rule and carries out those
// whose turn it was.
func (s *server) vanishAfter(method string, body []byte) {
	if len(s.sc.Vanish) == 0 {
		return
	}
	if s.vanishSeen == nil {
		s.vanishSeen = make([]int, len(s.sc.Vanish))
	}
	for i := range s.sc.Vanish {
		rule := &s.sc.Vanish[i]
		if !requestMatches(rule.After, rule.Match, method, body) {
			continue
		}
		s.vanishSeen[i]++
		nth := rule.Nth
		if nth == 0 {
			nth = 1
		}
		if s.vanishSeen[i] != nth {
			continue
		}
		for _, name := range rule.Objects {
			for _, ref := range s.index.refs(name, rule.ObjectType) {
				removeEntity(ref)
			}
		}
	}
}

// removeEntity takes a VM or a host (with its VMs), or another object (historical.go), out of
// the lists that hold it and out of the registry, whose container views drop it as well.
func removeEntity(ref types.ManagedObjectReference) {
	switch obj := simulator.Map.Get(ref).(type) {
	case *simulator.VirtualMachine:
		removeVm(obj)
	case *simulator.HostSystem:
		for _, vm := range append([]types.ManagedObjectReference(nil), obj.Vm...) {
			if v, ok := simulator.Map.Get(vm).(*simulator.VirtualMachine); ok {
				removeVm(v)
			}
		}
		if obj.Parent != nil {
			switch parent := simulator.Map.Get(*obj.Parent).(type) {
			case *simulator.ClusterComputeResource:
				simulator.RemoveReference(&parent.Host, ref)
			case *mo.ComputeResource:
				simulator.RemoveReference(&parent.Host, ref)
			}
		}
		simulator.Map.Remove(ref)
	default:
		removeHistoricalObject(ref)
	}
}

func removeVm(vm *simulator.VirtualMachine) {
	ref := vm.Self
	if vm.Parent != nil {
		if f, ok := simulator.Map.Get(*vm.Parent).(*simulator.Folder); ok {
			simulator.RemoveReference(&f.ChildEntity, ref)
		}
	}
	if vm.ResourcePool != nil {
		if rp, ok := simulator.Map.Get(*vm.ResourcePool).(*simulator.ResourcePool); ok {
			simulator.RemoveReference(&rp.Vm, ref)
		}
	}
	if vm.Runtime.Host != nil {
		if h, ok := simulator.Map.Get(*vm.Runtime.Host).(*simulator.HostSystem); ok {
			simulator.RemoveReference(&h.Vm, ref)
		}
	}
	for _, d := range vm.Datastore {
		if ds, ok := simulator.Map.Get(d).(*simulator.Datastore); ok {
			simulator.RemoveReference(&ds.Vm, ref)
		}
	}
	simulator.Map.Remove(ref)
}

// objectGone is the fault vCenter answers a request with that names an object which no
// longer exists.
func objectGone(ref types.ManagedObjectReference) *soap.Fault {
	return simulator.Fault(fmt.Sprintf("The object 'vim.%s:%s' has already been deleted or has "+
		"not been completely created", ref.Type, ref.Value), &types.ManagedObjectNotFound{Obj: ref})
}

// withVcenterText gives a property request's ManagedObjectNotFound fault vCenter's text,
// which names the object.
func withVcenterText(fault *soap.Fault) *soap.Fault {
	if fault == nil {
		return nil
	}
	if gone, ok := fault.Detail.Fault.(*types.ManagedObjectNotFound); ok {
		return objectGone(gone.Obj)
	}
	return fault
}

func (pc *propertyCollector) RetrievePropertiesEx(ctx *simulator.Context, req *types.RetrievePropertiesEx) soap.HasFault {
	res := pc.PropertyCollector.RetrievePropertiesEx(ctx, req)
	if body, ok := res.(*methods.RetrievePropertiesExBody); ok {
		body.Fault_ = withVcenterText(body.Fault_)
	}
	return res
}
