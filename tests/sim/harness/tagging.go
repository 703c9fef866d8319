package main

import (
	"bytes"
	"encoding/base64"
	"encoding/json"
	"fmt"
	"io"
	"net/http"
	"net/http/httptest"
	"net/url"
	"strings"
	"time"

	vapi "github.com/vmware/govmomi/vapi/simulator"
)

// TagCategoryIn is one vSphere tag category of the scenario with its tags.
type TagCategoryIn struct {
	Name string `json:"name"`
	// "SINGLE" (one tag of the category per object) or "MULTIPLE"; empty: "MULTIPLE".
	Cardinality string  `json:"cardinality"`
	Tags        []TagIn `json:"tags"`
}

// TagIn is a tag and the inventory objects (VMs, hosts, clusters, datastores, ... by name)
// it is attached to.
type TagIn struct {
	Name    string      `json:"name"`
	Objects []string    `json:"objects"`
	refs    []objectRef // objects named by reference (generated tags)
}

type objectRef struct {
	Type string `json:"type"`
	ID   string `json:"id"`
}

// TagGenerate deals `tags` tags over `categories` categories ("gen-catI", tags
// "gen-catI-tagJ"); every VM and host gets one tag of each category, object n the tag
// n mod (tags per category), in inventory order.
type TagGenerate struct {
	Categories int `json:"categories"`
	Tags       int `json:"tags"`
}

// RestFaultRule changes the answer to a request of the REST (vAPI) endpoint.
type RestFaultRule struct {
	// Text the request's label must contain, e.g. "GET /rest/com/vmware/cis/tagging/tag/"
	// or "~action=list-attached-objects-on-tags"; empty: any.
	Request string `json:"request"`
	Match   string `json:"match"` // text the body must contain; empty: any
	Nth     int    `json:"nth"`   // 1-based occurrence among matching requests; 0: every one
	// "status": answer `status` with `body` (default: a vAPI error of that status);
	// "delay": the real answer after delay_ms; "cut": the real answer promised whole, half of
	// it sent, then the connection closed; "reset": TCP reset before any answer.
	Kind    string `json:"kind"`
	Status  int    `json:"status"`
	Body    string `json:"body"`
	DelayMs int    `json:"delay_ms"`
}

var restFaultKinds = map[string]bool{"status": true, "delay": true, "cut": true, "reset": true}

const (
	restPrefix      = "/rest/"
	restSessionPath = "/rest/com/vmware/cis/session"
	restSessionID   = "vmware-api-session-id"
)

// restServer is the simulator library's vAPI endpoint behind the harness's front: the
// scenario's tags installed through its own API, logins checked against the scenario's
// credentials, faults injected and every request logged.
type restServer struct {
	vapi    http.Handler
	matched []int // per rule of sc.RestFaults
}

func checkTagging(sc *Scenario) error {
	for i, rule := range sc.RestFaults {
		if !restFaultKinds[rule.Kind] {
			return fmt.Errorf("scenario: rest fault %d: unknown kind %q", i, rule.Kind)
		}
		if rule.Nth < 0 {
			return fmt.Errorf("scenario: rest fault %d: nth must not be negative", i)
		}
	}
	for _, c := range sc.TagCategories {
		if c.Cardinality != "" && c.Cardinality != "SINGLE" && c.Cardinality != "MULTIPLE" {
			return fmt.Errorf("scenario: tag category %q: cardinality %q", c.Name, c.Cardinality)
		}
	}
	return nil
}

// newRestServer makes the vAPI endpoint holding the scenario's categories, tags and
// attachments.
func newRestServer(sc *Scenario, index *Index) (*restServer, error) {
	_, handler := vapi.New(&url.URL{Scheme: "https", Host: "127.0.0.1", Path: "/sdk"}, nil)
	rs := &restServer{vapi: handler, matched: make([]int, len(sc.RestFaults))}
	categories := append([]TagCategoryIn(nil), sc.TagCategories...)
	if sc.TagGenerate != nil {
		categories = append(categories, generatedTags(sc.TagGenerate, index)...)
	}
	if len(categories) == 0 {
		return rs, nil
	}
	installer := vapiInstaller{handler: handler}
	if err := installer.login(); err != nil {
		return nil, err
	}
	for _, c := range categories {
		if err := installer.category(c, index); err != nil {
			return nil, err
		}
	}
	return rs, installer.logout()
}

func generatedTags(g *TagGenerate, index *Index) []TagCategoryIn {
	if g.Categories <= 0 || g.Tags <= 0 {
		return nil
	}
	perCategory := (g.Tags + g.Categories - 1) / g.Categories
	var out []TagCategoryIn
	for c := 0; c < g.Categories; c++ {
		cat := TagCategoryIn{Name: fmt.Sprintf("gen-cat%d", c), Cardinality: "SINGLE"}
		for t := 0; t < perCategory && c*perCategory+t < g.Tags; t++ {
			cat.Tags = append(cat.Tags, TagIn{Name: fmt.Sprintf("gen-cat%d-tag%d", c, t)})
		}
		out = append(out, cat)
	}
	n := 0
	for _, o := range index.Objects {
		if o.Type != "VirtualMachine" && o.Type != "HostSystem" {
			continue
		}
		for c := range out {
			tag := &out[c].Tags[n%len(out[c].Tags)]
			tag.refs = append(tag.refs, objectRef{o.Type, o.ID})
		}
		n++
	}
	return out
}

// vapiInstaller fills the vAPI endpoint through its own requests, as an administrator would.
type vapiInstaller struct {
	handler http.Handler
	session string
}

func (v *vapiInstaller) call(method, path string, body interface{}, out interface{}) error {
	var data []byte
	if body != nil {
		var err error
		if data, err = json.Marshal(body); err != nil {
			return err
		}
	}
	r := httptest.NewRequest(method, path, bytes.NewReader(data))
	if v.session == "" {
		r.Header.Set("Authorization", "Basic "+base64.StdEncoding.EncodeToString([]byte("setup:setup")))
	} else {
		r.Header.Set(restSessionID, v.session)
	}
	rec := httptest.NewRecorder()
	v.handler.ServeHTTP(rec, r)
	if rec.Code != http.StatusOK {
		return fmt.Errorf("scenario: tagging setup: %s %s: status %d: %s", method, path, rec.Code,
			rec.Body.String())
	}
	if out == nil {
		return nil
	}
	value := struct {
		Value interface{} `json:"value"`
	}{out}
	return json.Unmarshal(rec.Body.Bytes(), &value)
}

func (v *vapiInstaller) login() error {
	return v.call(http.MethodPost, restSessionPath, nil, &v.session)
}

func (v *vapiInstaller) logout() error {
	return v.call(http.MethodDelete, restSessionPath, nil, nil)
}

// objectRefs resolves the names of a tag's objects: every object of each name.
func objectRefs(t TagIn, index *Index) ([]objectRef, error) {
	refs := append([]objectRef(nil), t.refs...)
	for _, name := range t.Objects {
		found := 0
		for _, o := range index.Objects {
			if o.Name == name {
				refs = append(refs, objectRef{o.Type, o.ID})
				found++
			}
		}
		if found == 0 {
			return nil, fmt.Errorf("scenario: tag %q: no object %q", t.Name, name)
		}
	}
	return refs, nil
}

func (v *vapiInstaller) category(c TagCategoryIn, index *Index) error {
	cardinality := c.Cardinality
	if cardinality == "" {
		cardinality = "MULTIPLE"
	}
	var categoryID string
	spec := map[string]interface{}{"create_spec": map[string]interface{}{
		"name": c.Name, "cardinality": cardinality, "description": "",
		"associable_types": []string{}}}
	if err := v.call(http.MethodPost, "/rest/com/vmware/cis/tagging/category", spec, &categoryID); err != nil {
		return err
	}
	for _, t := range c.Tags {
		var tagID string
		spec := map[string]interface{}{"create_spec": map[string]interface{}{
			"name": t.Name, "category_id": categoryID, "description": ""}}
		if err := v.call(http.MethodPost, "/rest/com/vmware/cis/tagging/tag", spec, &tagID); err != nil {
			return err
		}
		refs, err := objectRefs(t, index)
		if err != nil {
			return err
		}
		if len(refs) == 0 {
			continue
		}
		attach := map[string]interface{}{"object_ids": refs}
		path := "/rest/com/vmware/cis/tagging/tag-association/id:" + tagID +
			"?~action=attach-tag-to-multiple-objects"
		if err := v.call(http.MethodPost, path, attach, nil); err != nil {
			return err
		}
	}
	return nil
}

// restLabel names a REST request in the log and for the fault rules: the HTTP method, the
// path and the query, e.g. "POST /rest/com/vmware/cis/tagging/tag-association?~action=...".
func restLabel(r *http.Request) string {
	label := r.Method + " " + r.URL.Path
	if r.URL.RawQuery != "" {
		label += "?" + r.URL.RawQuery
	}
	return label
}

func restSession(r *http.Request) string {
	if id := r.Header.Get(restSessionID); id != "" {
		return id
	}
	if c, err := r.Cookie(restSessionID); err == nil {
		return c.Value
	}
	return ""
}

// vapiError is the body of a vAPI error as vCenter's /rest endpoint sends it.
func vapiError(kind, message string) []byte {
	body, _ := json.Marshal(map[string]interface{}{
		"type": "com.vmware.vapi.std.errors." + kind,
		"value": map[string]interface{}{"messages": []map[string]interface{}{{
			"args": []string{}, "default_message": message,
			"id": "vapi.std.errors." + kind}}}})
	return body
}

func statusError(status int) []byte {
	switch status {
	case http.StatusUnauthorized:
		return vapiError("unauthenticated", "Authentication required.")
	case http.StatusForbidden:
		return vapiError("unauthorized", "Unable to authorize user")
	case http.StatusNotFound:
		return vapiError("not_found", "Not found.")
	case http.StatusServiceUnavailable:
		return vapiError("service_unavailable", "Service unavailable.")
	}
	return vapiError("internal_server_error", http.StatusText(status))
}

// pickRestRule counts the request against every rule it matches and returns the first rule
// whose turn it is.
func (s *server) pickRestRule(label string, body []byte) *RestFaultRule {
	var picked *RestFaultRule
	for i := range s.sc.RestFaults {
		rule := &s.sc.RestFaults[i]
		if !strings.Contains(label, rule.Request) || !bytes.Contains(body, []byte(rule.Match)) {
			continue
		}
		s.rest.matched[i]++
		if picked == nil && (rule.Nth == 0 || rule.Nth == s.rest.matched[i]) {
			picked = rule
		}
	}
	return picked
}

// serveRest answers one request of the REST endpoint. Called with s.mu held, which a delay
// lets go of while it waits.
func (s *server) serveRest(w http.ResponseWriter, r *http.Request, body []byte) {
	label := restLabel(r)
	session := restSession(r)
	rule := s.pickRestRule(label, body)
	a := s.restAnswer(r, body, rule)
	s.log.write(logEntry{Method: label, Session: session, Status: a.status, Body: string(body)})
	s.send(w, a)
}

func jsonAnswer(status int, body []byte) answer {
	return answer{status: status, contentType: "application/json", body: body}
}

func (s *server) restAnswer(r *http.Request, body []byte, rule *RestFaultRule) answer {
	if rule != nil {
		switch rule.Kind {
		case "status":
			text := []byte(rule.Body)
			if rule.Body == "" {
				text = statusError(rule.Status)
			}
			return jsonAnswer(rule.Status, text)
		case "reset":
			return answer{action: "reset"}
		case "delay":
			// Other requests go on meanwhile, as on a server that is slow to answer, not busy.
			s.mu.Unlock()
			time.Sleep(time.Duration(rule.DelayMs) * time.Millisecond)
			s.mu.Lock()
		}
	}
	// The library's endpoint takes any non-empty user and password; vCenter only the right ones.
	if r.Method == http.MethodPost && r.URL.Path == restSessionPath && r.URL.RawQuery == "" {
		user, password, ok := r.BasicAuth()
		if !ok || user != s.sc.Credentials.User || password != s.sc.Credentials.Password {
			return jsonAnswer(http.StatusUnauthorized, statusError(http.StatusUnauthorized))
		}
	}
	rec := httptest.NewRecorder()
	inner := r.Clone(r.Context())
	inner.Body = io.NopCloser(bytes.NewReader(body))
	s.rest.vapi.ServeHTTP(rec, inner)
	a := jsonAnswer(rec.Code, rec.Body.Bytes())
	if a.status == http.StatusUnauthorized && len(a.body) == 0 {
		a.body = statusError(http.StatusUnauthorized)
	}
	if rule != nil && rule.Kind == "cut" {
		a.action = "drop"
	}
	return a
}
