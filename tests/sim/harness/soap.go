package main

import (
	"bytes"
	"encoding/xml"
	"fmt"
	"html"
	"strings"
)

// soapRequest is what the HTTP layer needs to know about a request before the simulator
// sees it.
type soapRequest struct {
	method    string
	thisType  string
	thisValue string
	userName  string
	password  string
}

type refText struct {
	Type  string `xml:"type,attr"`
	Value string `xml:",chardata"`
}

// parseRequest reads the method element inside the SOAP body and the few of its children
// the HTTP layer looks at. A body that does not parse gives an empty method; the simulator
// then answers with its own fault.
func parseRequest(body []byte) soapRequest {
	var req soapRequest
	dec := xml.NewDecoder(bytes.NewReader(body))
	depth := 0
	inBody := false
	for {
		tok, err := dec.Token()
		if err != nil {
			return req
		}
		switch t := tok.(type) {
		case xml.StartElement:
			depth++
			switch {
			case depth == 2:
				inBody = t.Name.Local == "Body"
			case depth == 3 && inBody && req.method == "":
				req.method = t.Name.Local
			case depth == 4 && inBody:
				var v refText
				if dec.DecodeElement(&v, &t) != nil {
					return req
				}
				depth--
				switch t.Name.Local {
				case "_this":
					req.thisType, req.thisValue = v.Type, v.Value
				case "userName":
					req.userName = v.Value
				case "password":
					req.password = v.Value
				}
			}
		case xml.EndElement:
			depth--
			if depth == 2 && req.method != "" {
				return req
			}
		}
	}
}

const envelopeHead = `<?xml version="1.0" encoding="UTF-8"?>` + "\n" +
	`<soapenv:Envelope xmlns:soapenc="http://schemas.xmlsoap.org/soap/encoding/"` +
	` xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/"` +
	` xmlns:xsd="http://www.w3.org/2001/XMLSchema"` +
	` xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><soapenv:Body>`

const envelopeTail = `</soapenv:Body></soapenv:Envelope>`

func esc(s string) string {
	var b bytes.Buffer
	_ = xml.EscapeText(&b, []byte(s))
	return b.String()
}

// soapFault frames a vSphere fault the way vCenter does: faultcode, faultstring and a
// typed detail element named after the fault.
func soapFault(faultstring, faultType, members string) []byte {
	return []byte(envelopeHead + `<soapenv:Fault><faultcode>ServerFaultCode</faultcode>` +
		`<faultstring>` + esc(faultstring) + `</faultstring><detail>` +
		fmt.Sprintf(`<%sFault xmlns="urn:vim25" xsi:type="%s">%s</%sFault>`,
			faultType, faultType, members, faultType) +
		`</detail></soapenv:Fault>` + envelopeTail)
}

func notAuthenticatedFault(req soapRequest) []byte {
	members := fmt.Sprintf(`<object type="%s">%s</object><privilegeId>System.View</privilegeId>`,
		html.EscapeString(req.thisType), esc(req.thisValue))
	return soapFault("The session is not authenticated.", "NotAuthenticated", members)
}

func invalidLoginFault() []byte {
	return soapFault("Cannot complete login due to an incorrect user name or password.",
		"InvalidLogin", "")
}

func injectedFault(rule *FaultRule) []byte {
	faultType := rule.FaultType
	if faultType == "" {
		faultType = "SystemError"
	}
	members := ""
	switch faultType {
	case "SystemError":
		members = `<reason>` + esc(rule.Faultstring) + `</reason>`
	case "ManagedObjectNotFound":
		if kind, id, ok := strings.Cut(rule.GoneObject, ":"); ok {
			members = `<obj type="` + html.EscapeString(kind) + `">` + esc(id) + `</obj>`
		}
	}
	return soapFault(rule.Faultstring, faultType, members)
}

const internalErrorPage = `<html><head><title>500 Internal Server Error</title></head>` +
	`<body><h1>Internal Server Error</h1><p>The server encountered an internal error.</p>` +
	`</body></html>`

var (
	stockXsiDecl   = []byte(` xmlns:XMLSchema-instance="http://www.w3.org/2001/XMLSchema-instance"`)
	stockXsiPrefix = []byte(`XMLSchema-instance:type="`)
	xsiPrefix      = []byte(`xsi:type="`)
)

// vcenterXsi rewrites the simulator's type attributes to the xsi prefix that the envelope
// already binds, as vCenter writes them. The patterns contain a double quote, which the
// encoder escapes in text and attribute values, so only markup can match.
func vcenterXsi(body []byte) []byte {
	body = bytes.ReplaceAll(body, stockXsiDecl, nil)
	return bytes.ReplaceAll(body, stockXsiPrefix, xsiPrefix)
}

// cutPoint picks a place about halfway through body that lies inside an element's tag,
// so the cut-off answer can never be mistaken for complete XML.
func cutPoint(body []byte) int {
	for i := len(body) / 2; i < len(body)-1; i++ {
		if body[i] == '<' {
			return i + 2
		}
	}
	return len(body) / 2
}
