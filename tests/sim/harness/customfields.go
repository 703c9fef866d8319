package main

import (
	"fmt"

	"github.com/vmware/govmomi/simulator"
	"github.com/vmware/govmomi/simulator/vpx"
	"github.com/vmware/govmomi/vim25/types"
)

// CustomAttributeIn is one custom attribute definition of the scenario and the objects that
// have a value for it.
type CustomAttributeIn struct {
	Name string `json:"name"`
	// The managed object type the definition is for; empty: every type, as vCenter's global
	// attributes.
	Type   string          `json:"type"`
	Values []CustomValueIn `json:"values"`
}

// CustomValueIn is the value of an attribute on every VM or host of that name (narrowed by
// type when given).
type CustomValueIn struct {
	Object     string `json:"object"`
	ObjectType string `json:"object_type"`
	Value      string `json:"value"`
}

// The first key a vCenter gives an attribute definition.
const firstCustomFieldKey = 101

// installCustomAttributes puts the definitions into the custom fields manager and the values
// into summary.customValue (and customValue) of the objects, as vCenter reports them.
func installCustomAttributes(attributes []CustomAttributeIn, index *Index) error {
	manager := simulator.Map.Get(*vpx.ServiceContent.CustomFieldsManager).(*simulator.CustomFieldsManager)
	for i, attribute := range attributes {
		key := int32(firstCustomFieldKey + i)
		manager.Field = append(manager.Field, types.CustomFieldDef{
			Key: key, Name: attribute.Name, Type: "string", ManagedObjectType: attribute.Type,
		})
		for _, v := range attribute.Values {
			value := &types.CustomFieldStringValue{
				CustomFieldValue: types.CustomFieldValue{Key: key}, Value: v.Value,
			}
			found := 0
			for _, object := range index.Objects {
				if object.Name != v.Object || (v.ObjectType != "" && v.ObjectType != object.Type) {
					continue
				}
				ref := types.ManagedObjectReference{Type: object.Type, Value: object.ID}
				switch entity := simulator.Map.Get(ref).(type) {
				case *simulator.VirtualMachine:
					entity.Summary.CustomValue = append(entity.Summary.CustomValue, value)
					entity.CustomValue = append(entity.CustomValue, value)
				case *simulator.HostSystem:
					entity.Summary.CustomValue = append(entity.Summary.CustomValue, value)
					entity.CustomValue = append(entity.CustomValue, value)
				default:
					continue
				}
				found++
			}
			if found == 0 {
				return fmt.Errorf("scenario: custom attribute %q: no VM or host %q", attribute.Name, v.Object)
			}
		}
	}
	return nil
}
