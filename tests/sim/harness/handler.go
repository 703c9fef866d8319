package main

import (
	"bytes"
	"fmt"
	"io"
	"net"
	"net/http"
	"net/http/httptest"
	"strings"
	"sync"
	"time"

	"github.com/vmware/govmomi/simulator"
)

const sessionCookie = "vmware_soap_session"

// Methods that vCenter serves without a session.
var openMethods = map[string]bool{"RetrieveServiceContent": true, "Login": true}

// server sits in front of the simulator's SOAP endpoint. It keeps the sessions, injects
// the scenario's faults, frames answers as vCenter does and logs every request. Requests
// are served one at a time so that fault counters and the log follow arrival order.
type server struct {
	svc      *simulator.Service
	sc       *Scenario
	log      *requestLog
	mu       sync.Mutex
	sessions map[string]bool
	matched  []int // per fault rule: requests seen that match its method and text
	// While a file of this name exists, QueryPerf answers are composed whole before they
	// are sent, as the stock simulator does: a benchmark can then measure a client without
	// the simulator working beside it.
	composeFlag string
	limits      requestLimits
	index       *Index
	vanishSeen  []int       // per vanish rule: answered requests that match it
	rest        *restServer // the REST (vAPI) endpoint under /rest/ (tagging.go)
}

type answer struct {
	status      int
	contentType string
	body        []byte
	cookie      string // session key to hand out
	action      string // "", "cut", "drop" or "reset"
}

func newServer(svc *simulator.Service, sc *Scenario, log *requestLog) *server {
	return &server{
		svc: svc, sc: sc, log: log,
		sessions: map[string]bool{},
		matched:  make([]int, len(sc.Faults)),
		limits:   defaultRequestLimits,
	}
}

func (s *server) ServeHTTP(w http.ResponseWriter, r *http.Request) {
	rest := s.rest != nil && strings.HasPrefix(r.URL.Path, restPrefix)
	if r.URL.Path != "/sdk" && !rest {
		http.NotFound(w, r)
		return
	}
	body, err := io.ReadAll(r.Body)
	if err != nil {
		w.WriteHeader(http.StatusBadRequest)
		return
	}
	if rest {
		s.mu.Lock()
		defer s.mu.Unlock()
		s.serveRest(w, r, body)
		return
	}
	session := ""
	if c, err := r.Cookie(sessionCookie); err == nil {
		session = c.Value
	}
	req := parseRequest(body)

	s.mu.Lock()
	defer s.mu.Unlock()
	// Once the request has been answered, before the next one is read.
	defer s.vanishAfter(req.method, body)
	rule := s.pickRule(req.method, body)
	if refusal := s.limits.refusal(body, req); refusal != "" {
		s.log.write(logEntry{Method: req.method, Session: session,
			Status: http.StatusInternalServerError, Body: string(body)})
		s.send(w, xmlAnswer(http.StatusInternalServerError, requestTooLargeFault(refusal)))
		return
	}
	if query, pm := s.streamablePerfQuery(r, body, req, session, rule); query != nil {
		if rule != nil { // a delay
			time.Sleep(time.Duration(rule.DelayMs) * time.Millisecond)
		}
		s.log.write(logEntry{Method: req.method, Session: session, Status: http.StatusOK,
			Body: string(body)})
		s.streamPerf(w, pm, query)
		return
	}
	a := s.answer(r, body, req, session, rule)
	s.log.write(logEntry{Method: req.method, Session: session, Status: a.status, Body: string(body)})
	s.send(w, a)
}

// pickRule counts the request against every rule it matches and returns the first rule
// whose turn it is.
func (s *server) pickRule(method string, body []byte) *FaultRule {
	var picked *FaultRule
	for i := range s.sc.Faults {
		rule := &s.sc.Faults[i]
		if !requestMatches(rule.Method, rule.Match, method, body) {
			continue
		}
		s.matched[i]++
		if picked == nil && (rule.Nth == 0 || rule.Nth == s.matched[i]) {
			picked = rule
		}
	}
	return picked
}

// requestMatches tells whether a request is one a rule names: by its method (empty or "*":
// any) and a text its body holds (empty: any).
func requestMatches(ruleMethod, match, method string, body []byte) bool {
	return (ruleMethod == "" || ruleMethod == "*" || ruleMethod == method) &&
		(match == "" || bytes.Contains(body, []byte(match)))
}

func xmlAnswer(status int, body []byte) answer {
	return answer{status: status, contentType: "text/xml; charset=utf-8", body: body}
}

func (s *server) answer(r *http.Request, body []byte, req soapRequest, session string, rule *FaultRule) answer {
	if rule != nil {
		switch rule.Kind {
		case "soap_fault":
			return xmlAnswer(http.StatusInternalServerError, injectedFault(rule))
		case "http500_html":
			return answer{status: http.StatusInternalServerError,
				contentType: "text/html; charset=utf-8", body: []byte(internalErrorPage)}
		case "not_xml":
			return xmlAnswer(http.StatusOK, []byte("this is not xml"))
		case "reset":
			return answer{action: "reset"}
		case "delay":
			time.Sleep(time.Duration(rule.DelayMs) * time.Millisecond)
		case "missing_property":
			withheld = rule
			defer func() { withheld = nil }()
		}
	}
	if req.method != "" && !openMethods[req.method] && !s.sessions[session] {
		return xmlAnswer(http.StatusInternalServerError, notAuthenticatedFault(req))
	}
	if req.method == "Login" &&
		(req.userName != s.sc.Credentials.User || req.password != s.sc.Credentials.Password) {
		return xmlAnswer(http.StatusInternalServerError, invalidLoginFault())
	}

	rec := httptest.NewRecorder()
	inner := r.Clone(r.Context())
	inner.Body = io.NopCloser(bytes.NewReader(body))
	s.svc.ServeSDK(rec, inner)

	a := xmlAnswer(rec.Code, rec.Body.Bytes())
	if a.status == http.StatusOK {
		switch req.method {
		case "Login":
			for _, c := range rec.Result().Cookies() {
				if c.Name == sessionCookie {
					a.cookie = c.Value
					s.sessions[c.Value] = true
				}
			}
		case "Logout":
			delete(s.sessions, session)
		case "QueryPerf":
			a.body = restoreZeros(a.body)
		}
	}
	if !s.sc.StockXsiPrefix {
		a.body = vcenterXsi(a.body)
	}
	if rule != nil && (rule.Kind == "cut" || rule.Kind == "drop") {
		a.action = rule.Kind
	}
	return a
}

func (s *server) send(w http.ResponseWriter, a answer) {
	switch a.action {
	case "reset":
		abort(w, nil)
		return
	case "drop":
		// Promise the whole body, deliver half of it, then abort the connection.
		head := fmt.Sprintf("HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n",
			a.status, http.StatusText(a.status), a.contentType, len(a.body))
		abort(w, append([]byte(head), a.body[:len(a.body)/2]...))
		return
	}

	h := w.Header()
	h.Set("Cache-Control", "no-cache")
	h.Set("Content-Type", a.contentType)
	if a.cookie != "" {
		// vCenter quotes the value and marks the cookie secure.
		h.Add("Set-Cookie", sessionCookie+`="`+a.cookie+`"; Path=/; HttpOnly; Secure;`)
	}
	if a.action == "cut" {
		// A well-framed answer whose XML stops inside a tag; then the connection closes.
		a.body = a.body[:cutPoint(a.body)]
		h.Set("Content-Length", fmt.Sprint(len(a.body)))
		h.Set("Connection", "close")
		w.WriteHeader(a.status)
		_, _ = w.Write(a.body)
		return
	}
	beginChunked(w, a.status)
	_, _ = w.Write(a.body)
}

// beginChunked sends the status and headers. Flushing them before any of the body makes the
// body chunked, as vCenter sends it.
func beginChunked(w http.ResponseWriter, status int) {
	w.WriteHeader(status)
	if f, ok := w.(http.Flusher); ok {
		f.Flush()
	}
}

// abort writes raw bytes, if any, and then resets the TCP connection underneath TLS.
func abort(w http.ResponseWriter, raw []byte) {
	hj, ok := w.(http.Hijacker)
	if !ok {
		return
	}
	conn, buf, err := hj.Hijack()
	if err != nil {
		return
	}
	if len(raw) > 0 {
		_, _ = buf.Write(raw)
		_ = buf.Flush()
	}
	tcp := underlyingTCP(conn)
	if tcp != nil {
		_ = tcp.SetLinger(0)
		_ = tcp.Close()
		return
	}
	_ = conn.Close()
}

func underlyingTCP(conn net.Conn) *net.TCPConn {
	for {
		switch c := conn.(type) {
		case *net.TCPConn:
			return c
		case interface{ NetConn() net.Conn }:
			conn = c.NetConn()
		default:
			return nil
		}
	}
}
