package main

import (
	"github.com/vmware/govmomi/simulator"
	"github.com/vmware/govmomi/simulator/vpx"
	"github.com/vmware/govmomi/vim25/methods"
	"github.com/vmware/govmomi/vim25/soap"
	"github.com/vmware/govmomi/vim25/types"
)

// The simulator makes a fresh, zero-valued property collector for every session through
// reflection, so the collector cannot carry its settings in fields. The HTTP layer sets
// withheld while it serves one request (requests are served one at a time).
var (
	withheld       *FaultRule
	withheldLookup *Index
)

// propertyCollector withholds one property of one object, reporting it in missingSet
// with a NoPermission fault, as vCenter does for a property the user may not read.
type propertyCollector struct {
	simulator.PropertyCollector
}

func installPropertyCollector(index *Index) {
	withheldLookup = index
	pc := &propertyCollector{}
	pc.Self = vpx.ServiceContent.PropertyCollector
	simulator.Map.Put(pc)
}

func (pc *propertyCollector) RetrieveProperties(ctx *simulator.Context, req *types.RetrieveProperties) soap.HasFault {
	res := pc.PropertyCollector.RetrieveProperties(ctx, req)
	body, ok := res.(*methods.RetrievePropertiesBody)
	if ok {
		body.Fault_ = withVcenterText(body.Fault_)
	}
	if !ok || body.Res == nil || withheld == nil {
		return res
	}
	rule := withheld
	for i := range body.Res.Returnval {
		oc := &body.Res.Returnval[i]
		if !withheldMatches(rule, oc.Obj) {
			continue
		}
		kept := oc.PropSet[:0]
		for _, p := range oc.PropSet {
			if p.Name != rule.Path {
				kept = append(kept, p)
			}
		}
		oc.PropSet = kept
		oc.MissingSet = append(oc.MissingSet, types.MissingProperty{
			Path: rule.Path,
			Fault: types.LocalizedMethodFault{
				Fault:            &types.NoPermission{Object: oc.Obj, PrivilegeId: "System.Read"},
				LocalizedMessage: rule.LocalizedMessage,
			},
		})
	}
	return body
}

func withheldMatches(rule *FaultRule, ref types.ManagedObjectReference) bool {
	if rule.ObjectType != "" && rule.ObjectType != ref.Type {
		return false
	}
	name, ok := withheldLookup.name(ref)
	return ok && name == rule.Object
}
