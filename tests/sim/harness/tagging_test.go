package main

import (
	"encoding/json"
	"net/http"
	"net/http/httptest"
	"path/filepath"
	"sort"
	"strings"
	"testing"
)

const taggingScenario = `{
  "credentials": {"user": "u", "password": "p"},
  "inventory": {"datacenters": [{
    "name": "dc",
    "clusters": [{"name": "cl", "hosts": [{"name": "h1"}]}],
    "vms": [{"name": "a", "host": "h1"}, {"name": "b", "host": "h1"}]
  }]},
  "tag_categories": [
    {"name": "Env", "cardinality": "SINGLE", "tags": [{"name": "prod", "objects": ["a", "h1", "cl"]}]},
    {"name": "App", "tags": [{"name": "web", "objects": ["a", "b"]}, {"name": "db", "objects": ["a"]},
                             {"name": "unused"}]}
  ]
}`

type restTest struct {
	*testServer
	token string
}

func newRestTest(t *testing.T, scenario string) *restTest {
	t.Helper()
	sc, err := parseScenario([]byte(scenario))
	if err != nil {
		t.Fatal(err)
	}
	svc, index, err := newService(sc)
	if err != nil {
		t.Fatal(err)
	}
	reqlog, err := openRequestLog(filepath.Join(t.TempDir(), "requests.jsonl"))
	if err != nil {
		t.Fatal(err)
	}
	ts := &testServer{server: newServer(svc, sc, reqlog), ids: map[string]string{}}
	ts.logPath = reqlog.f.Name()
	if ts.rest, err = newRestServer(sc, index); err != nil {
		t.Fatal(err)
	}
	for _, o := range index.Objects {
		ts.ids[o.Name] = o.ID
	}
	return &restTest{testServer: ts}
}

func (rt *restTest) do(method, path, body string, user, password string) *httptest.ResponseRecorder {
	r := httptest.NewRequest(method, path, strings.NewReader(body))
	if user != "" {
		r.SetBasicAuth(user, password)
	}
	if rt.token != "" {
		r.Header.Set(restSessionID, rt.token)
	}
	rec := httptest.NewRecorder()
	rt.ServeHTTP(rec, r)
	return rec
}

func (rt *restTest) login(t *testing.T) {
	t.Helper()
	rec := rt.do(http.MethodPost, restSessionPath, "", "u", "p")
	var v struct{ Value string }
	if rec.Code != http.StatusOK || json.Unmarshal(rec.Body.Bytes(), &v) != nil || v.Value == "" {
		t.Fatalf("login: %d %s", rec.Code, rec.Body)
	}
	rt.token = v.Value
}

func value(t *testing.T, rec *httptest.ResponseRecorder, out interface{}) {
	t.Helper()
	if rec.Code != http.StatusOK {
		t.Fatalf("status %d: %s", rec.Code, rec.Body)
	}
	v := struct {
		Value interface{} `json:"value"`
	}{out}
	if err := json.Unmarshal(rec.Body.Bytes(), &v); err != nil {
		t.Fatalf("%v: %s", err, rec.Body)
	}
}

// The calls a client makes to read the tags of some categories: the categories, their tags,
// and the objects of all those tags at once.
func TestTagsAreServedThroughTheRestCalls(t *testing.T) {
	rt := newRestTest(t, taggingScenario)
	rt.login(t)
	var categoryIDs []string
	value(t, rt.do(http.MethodGet, "/rest/com/vmware/cis/tagging/category", "", "", ""), &categoryIDs)
	names := map[string]string{} // tag id -> "category/tag"
	cardinality := map[string]string{}
	var tagIDs []string
	for _, id := range categoryIDs {
		var c struct{ Name, Cardinality string }
		value(t, rt.do(http.MethodGet, "/rest/com/vmware/cis/tagging/category/id:"+id, "", "", ""), &c)
		cardinality[c.Name] = c.Cardinality
		var ids []string
		value(t, rt.do(http.MethodPost, "/rest/com/vmware/cis/tagging/tag/id:"+id+
			"?~action=list-tags-for-category", "", "", ""), &ids)
		for _, tag := range ids {
			var tg struct{ Name string }
			value(t, rt.do(http.MethodGet, "/rest/com/vmware/cis/tagging/tag/id:"+tag, "", "", ""), &tg)
			names[tag] = c.Name + "/" + tg.Name
			tagIDs = append(tagIDs, tag)
		}
	}
	if cardinality["Env"] != "SINGLE" || cardinality["App"] != "MULTIPLE" {
		t.Errorf("cardinalities %v", cardinality)
	}
	body, _ := json.Marshal(map[string][]string{"tag_ids": tagIDs})
	var attached []struct {
		TagID     string                      `json:"tag_id"`
		ObjectIDs []struct{ Type, ID string } `json:"object_ids"`
	}
	value(t, rt.do(http.MethodPost, "/rest/com/vmware/cis/tagging/tag-association"+
		"?~action=list-attached-objects-on-tags", string(body), "", ""), &attached)
	var got []string
	for _, a := range attached {
		for _, o := range a.ObjectIDs {
			got = append(got, names[a.TagID]+" "+o.Type+":"+o.ID)
		}
	}
	sort.Strings(got)
	want := []string{
		"App/db VirtualMachine:" + rt.ids["a"],
		"App/web VirtualMachine:" + rt.ids["a"],
		"App/web VirtualMachine:" + rt.ids["b"],
		"Env/prod ClusterComputeResource:" + rt.ids["cl"],
		"Env/prod HostSystem:" + rt.ids["h1"],
		"Env/prod VirtualMachine:" + rt.ids["a"],
	}
	if strings.Join(got, "\n") != strings.Join(want, "\n") {
		t.Errorf("attachments\n%s\nwant\n%s", strings.Join(got, "\n"), strings.Join(want, "\n"))
	}
	if rec := rt.do(http.MethodDelete, restSessionPath, "", "", ""); rec.Code != http.StatusOK {
		t.Errorf("logout: %d", rec.Code)
	}
	if rec := rt.do(http.MethodGet, "/rest/com/vmware/cis/tagging/category", "", "", ""); rec.Code != http.StatusUnauthorized {
		t.Errorf("after logout: %d", rec.Code)
	}
	if e := rt.lastLogged(t); e.Method != "GET /rest/com/vmware/cis/tagging/category" ||
		e.Session != rt.token || e.Status != http.StatusUnauthorized {
		t.Errorf("logged %+v", e)
	}
}

func TestRestLoginTakesOnlyTheScenarioCredentials(t *testing.T) {
	rt := newRestTest(t, taggingScenario)
	for _, c := range []struct{ user, password string }{{"u", "wrong"}, {"other", "p"}, {"", ""}} {
		rec := rt.do(http.MethodPost, restSessionPath, "", c.user, c.password)
		if rec.Code != http.StatusUnauthorized ||
			!strings.Contains(rec.Body.String(), "com.vmware.vapi.std.errors.unauthenticated") {
			t.Errorf("%q/%q: %d %s", c.user, c.password, rec.Code, rec.Body)
		}
	}
}

func TestRestFaultRules(t *testing.T) {
	scenario := strings.Replace(taggingScenario, `"tag_categories"`, `"rest_faults": [
    {"request": "tagging/tag/id:", "nth": 2, "kind": "status", "status": 503},
    {"request": "GET /rest/com/vmware/cis/tagging/category", "kind": "status", "status": 500,
     "body": "{\"type\": \"x\"}"}
  ], "tag_categories"`, 1)
	rt := newRestTest(t, scenario)
	rt.login(t)
	rec := rt.do(http.MethodGet, "/rest/com/vmware/cis/tagging/category", "", "", "")
	if rec.Code != 500 || rec.Body.String() != `{"type": "x"}` {
		t.Errorf("category list: %d %s", rec.Code, rec.Body)
	}
	codes := []int{}
	for i := 0; i < 3; i++ {
		codes = append(codes, rt.do(http.MethodGet, "/rest/com/vmware/cis/tagging/tag/id:none", "", "", "").Code)
	}
	if codes[0] != 404 || codes[1] != 503 || codes[2] != 404 {
		t.Errorf("tag gets: %v", codes)
	}
	if _, err := parseScenario([]byte(`{"rest_faults": [{"kind": "slow"}]}`)); err == nil {
		t.Error("an unknown kind was taken")
	}
}

func TestGeneratedTagsCoverEveryVmAndHost(t *testing.T) {
	rt := newRestTest(t, `{"credentials": {"user": "u", "password": "p"},
	  "inventory": {"generate": {"vms": 40, "hosts": 4}},
	  "tag_generate": {"categories": 2, "tags": 10}}`)
	rt.login(t)
	var categoryIDs []string
	value(t, rt.do(http.MethodGet, "/rest/com/vmware/cis/tagging/category", "", "", ""), &categoryIDs)
	var tagIDs []string
	value(t, rt.do(http.MethodGet, "/rest/com/vmware/cis/tagging/tag", "", "", ""), &tagIDs)
	body, _ := json.Marshal(map[string][]string{"tag_ids": tagIDs})
	var attached []struct {
		ObjectIDs []struct{ Type, ID string } `json:"object_ids"`
	}
	value(t, rt.do(http.MethodPost, "/rest/com/vmware/cis/tagging/tag-association"+
		"?~action=list-attached-objects-on-tags", string(body), "", ""), &attached)
	n := 0
	for _, a := range attached {
		n += len(a.ObjectIDs)
	}
	if len(categoryIDs) != 2 || len(tagIDs) != 10 || n != 2*(40+4) {
		t.Errorf("%d categories, %d tags, %d attachments", len(categoryIDs), len(tagIDs), n)
	}
}
