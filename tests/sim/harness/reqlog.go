package main

import (
	"bytes"
	"encoding/json"
	"os"
)

type logEntry struct {
	Method  string `json:"method"`
	Session string `json:"session"`
	Status  int    `json:"status"`
	Body    string `json:"body"`
}

// requestLog appends one JSON line per request. Each line goes out in a single unbuffered
// write before the answer is sent, so a client that has its answer finds the line.
type requestLog struct {
	f *os.File
}

func openRequestLog(path string) (*requestLog, error) {
	f, err := os.OpenFile(path, os.O_CREATE|os.O_TRUNC|os.O_WRONLY|os.O_APPEND, 0o644)
	if err != nil {
		return nil, err
	}
	return &requestLog{f}, nil
}

func (l *requestLog) write(e logEntry) {
	var b bytes.Buffer
	enc := json.NewEncoder(&b)
	enc.SetEscapeHTML(false)
	_ = enc.Encode(e) // Encode ends the line
	_, _ = l.f.Write(b.Bytes())
}
