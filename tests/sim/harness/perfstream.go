package main

import (
	"bytes"
	"errors"
	"net/http"
	"os"
	"reflect"
	"strings"

	"github.com/vmware/govmomi/simulator"
	"github.com/vmware/govmomi/vim25/types"
	"github.com/vmware/govmomi/vim25/xml"
)

// A QueryPerf answer is by far the largest one (about 170 MB at 20,000 VMs). vCenter sends
// it as it composes it, so the client decodes while the server still works; the simulator
// would only hand it over whole. The successful answer is therefore written here, a few
// entity results at a time, with the same encoder and the same fix-ups as the whole one.

// specsPerPiece is how many entity results are encoded and written at a time.
const specsPerPiece = 16

var (
	perfAnswerOpen  = []byte(`<QueryPerfResponse xmlns="urn:vim25">`)
	perfAnswerClose = []byte(`</QueryPerfResponse>`)
)

var vimTypes = types.TypeFunc()

// vimType resolves type names in requests as the simulator's /sdk endpoint does, including
// names the decoder left prefixed, such as "ns1:TraversalSpec".
func vimType(name string) (reflect.Type, bool) {
	if t, ok := vimTypes(name); ok {
		return t, true
	}
	if i := strings.IndexByte(name, ':'); i >= 0 {
		return vimTypes(name[i+1:])
	}
	return nil, false
}

// streamablePerfQuery returns the decoded QueryPerf and the performance manager that
// answers it when the simulator would answer it successfully and no fault rule other than
// a delay changes the answer. Everything else, faults included, is answered whole.
func (s *server) streamablePerfQuery(r *http.Request, body []byte, req soapRequest,
	session string, rule *FaultRule) (*types.QueryPerf, *perfManager) {
	if req.method != "QueryPerf" || r.Method != http.MethodPost || !s.sessions[session] ||
		(rule != nil && rule.Kind != "delay") || s.composing() {
		return nil, nil
	}
	method, err := simulator.UnmarshalBody(vimType, body)
	if err != nil {
		return nil, nil
	}
	query, ok := method.Body.(*types.QueryPerf)
	if !ok {
		return nil, nil
	}
	pm, ok := simulator.Map.Get(query.This).(*perfManager)
	if !ok {
		return nil, nil
	}
	for i := range query.QuerySpec {
		if simulator.Map.Get(query.QuerySpec[i].Entity) == nil {
			return nil, nil // answered with ManagedObjectNotFound
		}
	}
	if pm.historical.refusal(query) != nil {
		return nil, nil // answered with its fault
	}
	return query, pm
}

// streamPerf writes the successful answer to query piece by piece. A piece that does not
// encode aborts the connection, so the client cannot take a short answer for a whole one.
func (s *server) streamPerf(w http.ResponseWriter, pm *perfManager, query *types.QueryPerf) {
	fix := func(piece []byte) []byte {
		piece = restoreZeros(piece)
		if !s.sc.StockXsiPrefix {
			piece = vcenterXsi(piece)
		}
		return piece
	}
	w.Header().Set("Cache-Control", "no-cache")
	w.Header().Set("Content-Type", "text/xml; charset=utf-8")
	beginChunked(w, http.StatusOK)
	head := append([]byte(envelopeHead), perfAnswerOpen...)
	if _, err := w.Write(fix(head)); err != nil {
		return
	}
	enc := newPerfEncoder()
	metrics := make([]types.BasePerfEntityMetricBase, 0, specsPerPiece)
	for start := 0; start < len(query.QuerySpec); start += specsPerPiece {
		end := start + specsPerPiece
		if end > len(query.QuerySpec) {
			end = len(query.QuerySpec)
		}
		metrics = metrics[:0]
		for i := start; i < end; i++ {
			if !withoutSeries[query.QuerySpec[i].Entity] {
				metrics = append(metrics, pm.entityMetric(&query.QuerySpec[i]))
			}
		}
		piece, err := enc.encode(metrics)
		if err != nil {
			panic(http.ErrAbortHandler)
		}
		if _, err := w.Write(fix(piece)); err != nil {
			return // the client went away
		}
	}
	tail := append(append([]byte{}, perfAnswerClose...), envelopeTail...)
	_, _ = w.Write(fix(tail))
}

// perfEncoder encodes entity results exactly as they appear inside the whole answer: as
// the members of a QueryPerfResponse, whose own tags are then left off.
type perfEncoder struct {
	buf bytes.Buffer
	enc *xml.Encoder
	res types.QueryPerfResponse
}

func newPerfEncoder() *perfEncoder {
	e := &perfEncoder{}
	e.enc = xml.NewEncoder(&e.buf)
	return e
}

var errPerfWrapper = errors.New("QueryPerfResponse encoded with unexpected tags")

// encode returns the encoded metrics; the bytes are valid until the next call.
func (e *perfEncoder) encode(metrics []types.BasePerfEntityMetricBase) ([]byte, error) {
	e.buf.Reset()
	e.res.Returnval = metrics
	start := xml.StartElement{Name: xml.Name{Space: "urn:vim25", Local: "QueryPerfResponse"}}
	err := e.enc.EncodeElement(&e.res, start)
	e.res.Returnval = nil
	if err == nil {
		err = e.enc.Flush()
	}
	if err != nil {
		return nil, err
	}
	b := e.buf.Bytes()
	if !bytes.HasPrefix(b, perfAnswerOpen) || !bytes.HasSuffix(b, perfAnswerClose) {
		return nil, errPerfWrapper
	}
	return b[len(perfAnswerOpen) : len(b)-len(perfAnswerClose)], nil
}

// composing tells whether answers are to be composed whole for now.
func (s *server) composing() bool {
	if s.composeFlag == "" {
		return false
	}
	_, err := os.Stat(s.composeFlag)
	return err == nil
}
