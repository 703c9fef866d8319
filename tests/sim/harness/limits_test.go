package main

import (
	"net/http"
	"strings"
	"testing"
)

func TestRequestLimits(t *testing.T) {
	// 4 elements in the envelope and the method, 2 per spec here.
	body := func(specs int) string {
		return strings.Replace(queryPerf(perfMgr, strings.Repeat(
			`<querySpec><entity type="VirtualMachine">vm-1</entity></querySpec>`, specs)),
			"?>", "?>\n", 1)
	}
	req := soapRequest{method: "QueryPerf", thisType: "PerformanceManager"}
	cases := []struct {
		name   string
		limits requestLimits
		body   string
		want   string
	}{
		{"elements at the limit", requestLimits{elements: 8}, body(2), ""},
		{"one element past it", requestLimits{elements: 8}, body(3),
			"XML document element count exceeds configured maximum 8\n\n" +
				"while parsing HTTP request for method queryStats\n" +
				"on object of type vim.PerformanceManager\nat line 2, column 309"},
		{"bytes at the limit", requestLimits{bytes: len(body(2))}, body(2), ""},
		{"one byte past it", requestLimits{bytes: len(body(2)) - 1}, body(2),
			"Length of HTTP request body exceeds configured maximum; 384 > 383"},
		{"the size is checked first", requestLimits{elements: 1, bytes: 10}, body(0),
			"Length of HTTP request body exceeds configured maximum; 252 > 10"},
		{"no limits", requestLimits{}, body(1000), ""},
	}
	for _, c := range cases {
		got := c.limits.refusal([]byte(c.body), req)
		if got != c.want {
			t.Errorf("%s: got %q, want %q", c.name, got, c.want)
		}
	}
}

func TestRequestPastLimitsIsRefusedAsVCenterDoes(t *testing.T) {
	ts := newTestServer(t)
	ts.limits = requestLimits{elements: 5, bytes: 1 << 20}
	rec := ts.post(queryPerf(perfMgr, spec("VirtualMachine", ts.ids["a"], "", "")), ts.session)
	if rec.Code != http.StatusInternalServerError {
		t.Fatalf("status %d", rec.Code)
	}
	got := rec.Body.String()
	for _, want := range []string{"<faultcode>ServerFaultCode</faultcode>",
		"<faultstring>XML document element count exceeds configured maximum 5&#xA;&#xA;" +
			"while parsing HTTP request for method queryStats&#xA;"} {
		if !strings.Contains(got, want) {
			t.Errorf("answer %q lacks %q", got, want)
		}
	}
	if logged := ts.lastLogged(t); logged.Method != "QueryPerf" || logged.Status != 500 {
		t.Errorf("logged %+v", logged)
	}
}
