package main

import (
	"bytes"
	"encoding/json"
	"fmt"
	"net/http"
	"net/http/httptest"
	"net/url"
	"os"
	"path/filepath"
	"strings"
	"testing"
)

const streamScenario = `{
  "credentials": {"user": "u", "password": "p"},
  "inventory": {"datacenters": [{
    "name": "dc",
    "clusters": [{"name": "cl", "hosts": [{"name": "h1"}]}],
    "vms": [{"name": "a", "host": "h1"}, {"name": "b", "host": "h1"}]
  }]},
  "perf": {
    "default": [0],
    "values": {"cpu.usage.average": [0, 5, -1], "mem.usage.average": [7]},
    "instances": {"VirtualMachine": {"cpu": ["0", "1", ""]}, "HostSystem": {"net": ["vmnic0"]}}
  }
}`

type testServer struct {
	*server
	ids     map[string]string // entity name -> id
	logPath string
	session string
}

func newTestServer(t *testing.T) *testServer {
	t.Helper()
	sc, err := parseScenario([]byte(streamScenario))
	if err != nil {
		t.Fatal(err)
	}
	svc, index, err := newService(sc)
	if err != nil {
		t.Fatal(err)
	}
	svc.Listen = &url.URL{Scheme: "https", Host: "127.0.0.1:1", Path: "/sdk",
		User: url.UserPassword("u", "p")}
	ts := &testServer{ids: map[string]string{},
		logPath: filepath.Join(t.TempDir(), "requests.jsonl")}
	reqlog, err := openRequestLog(ts.logPath)
	if err != nil {
		t.Fatal(err)
	}
	ts.server = newServer(svc, sc, reqlog)
	ts.server.index = index
	for _, o := range index.Objects {
		ts.ids[o.Name] = o.ID
	}
	login := ts.post(envelope(`<Login xmlns="urn:vim25"><_this type="SessionManager">`+
		`SessionManager</_this><userName>u</userName><password>p</password></Login>`), "")
	for _, c := range login.Result().Cookies() {
		if c.Name == sessionCookie {
			ts.session = c.Value
		}
	}
	if ts.session == "" {
		t.Fatalf("no session from Login: %d %s", login.Code, login.Body)
	}
	return ts
}

func (ts *testServer) request(body, session string) *http.Request {
	r := httptest.NewRequest(http.MethodPost, "/sdk", strings.NewReader(body))
	if session != "" {
		r.AddCookie(&http.Cookie{Name: sessionCookie, Value: session})
	}
	return r
}

func (ts *testServer) post(body, session string) *httptest.ResponseRecorder {
	rec := httptest.NewRecorder()
	ts.ServeHTTP(rec, ts.request(body, session))
	return rec
}

// composed is the answer as the simulator composes it whole.
func (ts *testServer) composed(body, session string) answer {
	return ts.answer(ts.request(body, session), []byte(body), parseRequest([]byte(body)),
		session, nil)
}

func (ts *testServer) lastLogged(t *testing.T) logEntry {
	t.Helper()
	data, err := os.ReadFile(ts.logPath)
	if err != nil {
		t.Fatal(err)
	}
	lines := bytes.Split(bytes.TrimSpace(data), []byte("\n"))
	var e logEntry
	if err := json.Unmarshal(lines[len(lines)-1], &e); err != nil {
		t.Fatal(err)
	}
	return e
}

func envelope(inner string) string {
	return `<?xml version="1.0" encoding="UTF-8"?><soapenv:Envelope ` +
		`xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/"><soapenv:Body>` + inner +
		`</soapenv:Body></soapenv:Envelope>`
}

func queryPerf(this string, specs ...string) string {
	return envelope(`<QueryPerf xmlns="urn:vim25">` + this + strings.Join(specs, "") +
		`</QueryPerf>`)
}

const perfMgr = `<_this type="PerformanceManager">PerfMgr</_this>`

// spec asks for a minute of samples; counter 2 is cpu.usage.average, 24 mem.usage.average,
// 143 net.usage.average and 999999 is not in the catalogue.
func spec(kind, id, start, extra string) string {
	return fmt.Sprintf(`<querySpec><entity type="%s">%s</entity><startTime>%s</startTime>`+
		`<endTime>2026-12-20T20:47:20Z</endTime>%s<metricId><counterId>2</counterId>`+
		`<instance>*</instance></metricId><metricId><counterId>999999</counterId><instance>`+
		`</instance></metricId><metricId><counterId>24</counterId><instance></instance>`+
		`</metricId><metricId><counterId>143</counterId><instance>*</instance></metricId>`+
		`<intervalId>20</intervalId></querySpec>`, kind, id, start, extra)
}

func TestStreamedQueryPerfIsTheComposedAnswer(t *testing.T) {
	ts := newTestServer(t)
	const start = "2026-12-20T20:46:20Z"
	var specs []string
	// More specs than one piece holds, with an empty window and a maxSample among them.
	for i := 0; i < specsPerPiece+3; i++ {
		specs = append(specs, spec("VirtualMachine", ts.ids["a"], start, ""),
			spec("HostSystem", ts.ids["h1"], start, "<maxSample>2</maxSample>"))
	}
	specs = append(specs, spec("VirtualMachine", ts.ids["b"], "2026-12-20T20:47:20Z", ""))
	cases := []struct {
		name  string
		body  string
		stock bool
		delay bool
	}{
		{"many specs", queryPerf(perfMgr, specs...), false, false},
		{"many specs, stock xsi prefix", queryPerf(perfMgr, specs...), true, false},
		{"one spec after a delay", queryPerf(perfMgr, specs[0]), false, true},
		{"no specs", queryPerf(perfMgr), false, false},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			ts.sc.StockXsiPrefix = c.stock
			ts.sc.Faults = nil
			if c.delay {
				ts.sc.Faults = []FaultRule{{Method: "QueryPerf", Kind: "delay", DelayMs: 1}}
			}
			ts.matched = make([]int, len(ts.sc.Faults))
			want := ts.composed(c.body, ts.session)
			if want.status != http.StatusOK {
				t.Fatalf("composed answer: %d %s", want.status, want.body)
			}
			got := ts.post(c.body, ts.session)
			if got.Code != want.status || !bytes.Equal(got.Body.Bytes(), want.body) {
				t.Errorf("streamed %d (%d bytes), composed %d (%d bytes)\nstreamed: %s\ncomposed: %s",
					got.Code, got.Body.Len(), want.status, len(want.body), got.Body, want.body)
			}
			if ct := got.Header().Get("Content-Type"); ct != "text/xml; charset=utf-8" {
				t.Errorf("Content-Type %q", ct)
			}
			if e := ts.lastLogged(t); e.Method != "QueryPerf" || e.Status != 200 ||
				e.Session != ts.session || e.Body != c.body {
				t.Errorf("logged %+v", e)
			}
		})
	}
	// The case the pieces exist for: zero samples, "*" and a missing counter all present.
	body := ts.post(queryPerf(perfMgr, specs[0]), ts.session).Body.String()
	for _, part := range []string{
		`<id><counterId>2</counterId><instance>1</instance></id><value>0</value>` +
			`<value>5</value><value>-1</value></value>`,
		`<id><counterId>24</counterId><instance></instance></id><value>7</value>`,
	} {
		if !strings.Contains(body, part) {
			t.Errorf("answer lacks %s:\n%s", part, body)
		}
	}
	if strings.Contains(body, "999999") {
		t.Errorf("answer has a series of the missing counter:\n%s", body)
	}
}

func TestQueryPerfFaultsAreAnsweredAsBefore(t *testing.T) {
	ts := newTestServer(t)
	const start = "2026-12-20T20:46:20Z"
	a := spec("VirtualMachine", ts.ids["a"], start, "")
	cases := []struct {
		name    string
		body    string
		session string
		rule    *FaultRule
		status  int
		part    string
	}{
		{"unknown entity", queryPerf(perfMgr, a, spec("VirtualMachine", "vm-999999", start, "")),
			ts.session, nil, 500, "<faultstring>The object &#39;vim.VirtualMachine:vm-999999&#39; " +
				"has already been deleted or has not been completely created</faultstring>"},
		{"no session", queryPerf(perfMgr, a), "", nil, 500,
			"<faultstring>The session is not authenticated.</faultstring>"},
		{"not the performance manager",
			queryPerf(`<_this type="SessionManager">SessionManager</_this>`, a), ts.session,
			nil, 500, "SessionManager does not implement: QueryPerf"},
		{"does not decode", queryPerf(perfMgr, "<querySpec><entity>"), ts.session, nil, 500,
			"<faultstring>xml.Unmarshal: "},
		{"cut", queryPerf(perfMgr, a), ts.session, &FaultRule{Kind: "cut"}, 200,
			`<returnval xsi:type="PerfEntityMetric"><entity type="VirtualMachine">`},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			ts.sc.Faults = nil
			if c.rule != nil {
				ts.sc.Faults = []FaultRule{*c.rule}
			}
			ts.matched = make([]int, len(ts.sc.Faults))
			got := ts.post(c.body, c.session)
			if got.Code != c.status || !strings.Contains(got.Body.String(), c.part) {
				t.Errorf("got %d %s", got.Code, got.Body)
			}
			if e := ts.lastLogged(t); e.Status != c.status {
				t.Errorf("logged status %d", e.Status)
			}
			if c.rule != nil && got.Header().Get("Content-Length") == "" {
				t.Errorf("cut answer without Content-Length")
			}
		})
	}
}

func TestComposeFlagFileTurnsStreamingOff(t *testing.T) {
	ts := newTestServer(t)
	ts.composeFlag = filepath.Join(t.TempDir(), "compose")
	body := queryPerf(perfMgr, spec("VirtualMachine", ts.ids["a"], "2026-12-20T20:46:20Z", ""))
	streams := func() bool {
		query, _ := ts.streamablePerfQuery(ts.request(body, ts.session), []byte(body),
			parseRequest([]byte(body)), ts.session, nil)
		return query != nil
	}
	if !streams() {
		t.Fatal("no streaming without the flag file")
	}
	streamed := ts.post(body, ts.session).Body.String()
	if err := os.WriteFile(ts.composeFlag, nil, 0o644); err != nil {
		t.Fatal(err)
	}
	if streams() {
		t.Fatal("streaming although the flag file exists")
	}
	if composed := ts.post(body, ts.session).Body.String(); composed != streamed {
		t.Errorf("composed answer differs:\n%s\n%s", composed, streamed)
	}
}
