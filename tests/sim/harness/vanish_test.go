package main

import (
	"strings"
	"testing"
)

func retrieveProperties(pathType, path string, report bool, objs ...string) string {
	body := `<RetrieveProperties xmlns="urn:vim25"><_this type="PropertyCollector">` +
		`propertyCollector</_this><specSet><propSet><type>` + pathType + `</type>`
	if path != "" {
		body += `<pathSet>` + path + `</pathSet>`
	}
	body += `</propSet>` + strings.Join(objs, "")
	if report {
		body += `<reportMissingObjectsInResults>true</reportMissingObjectsInResults>`
	}
	return envelope(body + `</specSet></RetrieveProperties>`)
}

func objectSpec(kind, id string) string {
	return `<objectSet><obj type="` + kind + `">` + id + `</obj></objectSet>`
}

const viewOfVms = `<CreateContainerView xmlns="urn:vim25"><_this type="ViewManager">ViewManager` +
	`</_this><container type="Folder">group-d1</container><type>VirtualMachine</type>` +
	`<type>HostSystem</type><recursive>true</recursive></CreateContainerView>`

func TestVanishedObjectsFailEveryRequestThatNamesThem(t *testing.T) {
	const start = "2026-12-20T20:46:20Z"
	cases := []struct {
		name    string
		objects []string
		gone    []string // names
		kept    []string
	}{
		{"a VM", []string{"a"}, []string{"a"}, []string{"b"}},
		{"a host with its VMs", []string{"h1"}, []string{"a", "b", "h1"}, nil},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			ts := newTestServer(t)
			// Gone once the first view has been read.
			ts.sc.Vanish = []VanishRule{{After: "RetrieveProperties",
				Match: "<type>ContainerView</type>", Objects: c.objects}}
			view := ts.post(envelope(viewOfVms), ts.session)
			viewID := between(view.Body.String(), `type="ContainerView">`, "<")
			before := ts.post(retrieveProperties("ContainerView", "view", false,
				objectSpec("ContainerView", viewID)), ts.session).Body.String()
			later := ts.post(envelope(viewOfVms), ts.session)
			laterID := between(later.Body.String(), `type="ContainerView">`, "<")
			for _, name := range c.gone {
				kind := "VirtualMachine"
				if strings.HasPrefix(name, "h") {
					kind = "HostSystem"
				}
				id := ts.ids[name]
				ref := `<obj type="` + kind + `">` + id + `</obj>`
				wantString := "<faultstring>The object &#39;vim." + kind + ":" + id +
					"&#39; has already been deleted or has not been completely created</faultstring>"
				wantDetail := `<detail><ManagedObjectNotFoundFault xmlns="urn:vim25" ` +
					`xsi:type="ManagedObjectNotFound">` + ref + `</ManagedObjectNotFoundFault></detail>`
				for what, body := range map[string]string{
					"QueryPerf": queryPerf(perfMgr, spec(kind, id, start, "")),
					"RetrieveProperties": retrieveProperties("ManagedEntity", "name", false,
						objectSpec(kind, id)),
				} {
					got := ts.post(body, ts.session)
					if got.Code != 500 || !strings.Contains(got.Body.String(), wantString) ||
						!strings.Contains(got.Body.String(), wantDetail) {
						t.Errorf("%s of %s: %d %s", what, name, got.Code, got.Body)
					}
				}
				for _, viewed := range []string{viewID, laterID} {
					members := ts.post(retrieveProperties("ContainerView", "view", false,
						objectSpec("ContainerView", viewed)), ts.session).Body.String()
					if strings.Contains(members, ">"+id+"<") {
						t.Errorf("view %s still lists %s: %s", viewed, name, members)
					}
				}
				if !strings.Contains(before, ">"+id+"<") {
					t.Errorf("the view listed %s only after it vanished: %s", name, before)
				}
				found := ts.post(retrieveProperties("ManagedEntity", "", true,
					objectSpec(kind, id), objectSpec("HostSystem", ts.ids["h1"])), ts.session)
				if found.Code != 200 || strings.Contains(found.Body.String(), ">"+id+"<") {
					t.Errorf("search with reportMissingObjectsInResults: %d %s", found.Code, found.Body)
				}
			}
			var kept []string
			for _, name := range c.kept {
				kept = append(kept, objectSpec("VirtualMachine", ts.ids[name]))
			}
			if got := ts.post(retrieveProperties("ManagedEntity", "name", false, kept...),
				ts.session); got.Code != 200 {
				t.Errorf("the others: %d %s", got.Code, got.Body)
			}
		})
	}
}

func TestVanishRulesAreChecked(t *testing.T) {
	ts := newTestServer(t)
	for _, rule := range []VanishRule{{Objects: nil}, {Objects: []string{"nobody"}},
		{Objects: []string{"a"}, Nth: -1}, {Objects: []string{"a"}, ObjectType: "HostSystem"}} {
		ts.sc.Vanish = []VanishRule{rule}
		if err := checkVanishRules(ts.sc, ts.index); err == nil {
			t.Errorf("rule %+v accepted", rule)
		}
	}
}

func between(s, from, to string) string {
	i := strings.Index(s, from)
	if i < 0 {
		return ""
	}
	s = s[i+len(from):]
	return s[:strings.Index(s, to)]
}
