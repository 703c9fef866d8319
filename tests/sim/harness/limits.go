package main

import (
	"bytes"
	"fmt"
	"strings"
)

// requestLimits are the sizes past which vCenter refuses a request before it looks at it:
// by default 500,000 XML elements and 20,000,000 bytes of body. Zero turns a limit off.
type requestLimits struct {
	elements int
	bytes    int
}

var defaultRequestLimits = requestLimits{elements: 500000, bytes: 20000000}

// refusal is vCenter's faultstring for a request past the limits, or "" when it is within them.
func (l requestLimits) refusal(body []byte, req soapRequest) string {
	if l.bytes > 0 && len(body) > l.bytes {
		return fmt.Sprintf("Length of HTTP request body exceeds configured maximum; %d > %d",
			len(body), l.bytes)
	}
	if l.elements <= 0 {
		return ""
	}
	offset, found := elementPast(body, l.elements)
	if !found {
		return ""
	}
	line := 1 + bytes.Count(body[:offset], []byte{'\n'})
	column := offset - (bytes.LastIndexByte(body[:offset], '\n') + 1)
	method, object := vmodlNames(req)
	return fmt.Sprintf("XML document element count exceeds configured maximum %d\n\n"+
		"while parsing HTTP request for method %s\non object of type %s\nat line %d, column %d",
		l.elements, method, object, line, column)
}

// elementPast finds the start tag of element number max+1 and gives the offset just after its
// name, where a parser counting elements stops. Start tags are the '<' that open neither an
// end tag, a declaration, a comment nor CDATA: the escaping of text and attributes leaves no
// other '<' in a document.
func elementPast(body []byte, max int) (int, bool) {
	count := 0
	for at := 0; ; {
		i := bytes.IndexByte(body[at:], '<')
		if i < 0 || at+i+1 >= len(body) {
			return 0, false
		}
		at += i + 1
		if c := body[at]; c == '/' || c == '?' || c == '!' {
			continue
		}
		count++
		if count > max {
			end := at
			for end < len(body) && !strings.ContainsRune(" \t\r\n/>", rune(body[end])) {
				end++
			}
			return end, true
		}
	}
}

// vmodlNames gives the names vCenter's fault uses for a request: the method's internal name
// and the type of the object it addresses.
func vmodlNames(req soapRequest) (string, string) {
	switch req.method {
	case "QueryPerf":
		return "queryStats", "vim.PerformanceManager"
	case "RetrieveProperties":
		return "retrieveContents", "vmodl.query.PropertyCollector"
	}
	method := req.method
	if method != "" {
		method = strings.ToLower(method[:1]) + method[1:]
	}
	return method, "vim." + req.thisType
}

// requestTooLargeFault frames the refusal as vCenter does: a SOAP fault with HTTP 500.
func requestTooLargeFault(faultstring string) []byte {
	return soapFault(faultstring, "InvalidRequest", "")
}
