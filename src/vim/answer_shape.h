#pragma once

#include <cstddef>
#include <string_view>

// The shape of the SOAP answers, as every reader of them takes it: the namespaces, the frame
// around the response element, and each limit with its reason. The general reader
// (answer_reader.h), its handlers and the QueryPerf scanner (perf_scanner.h) all read these
// here; what stands inside the QueryPerf response is perf_shape.h's.
namespace vim::answer_shape {

// The namespaces of the answers.
inline constexpr std::string_view kSoapEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr std::string_view kVimNs = "urn:vim25";
inline constexpr std::string_view kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";
// Bound to "xml" in every document; no other prefix may take it, and "xml" no other URI.
inline constexpr std::string_view kXmlNs = "http://www.w3.org/XML/1998/namespace";
// The namespace of the "xmlns" attributes themselves, which nothing may be bound to.
inline constexpr std::string_view kXmlnsNs = "http://www.w3.org/2000/xmlns/";

// The SOAP frame's elements, in the envelope's namespace.
inline constexpr std::string_view kEnvelope = "Envelope";
inline constexpr std::string_view kBody = "Body";
inline constexpr std::string_view kFault = "Fault";

// Depths in the document: <Envelope> 1, <Body> 2, the response element (<LoginResponse> and
// the like) or <Fault> 3. The handlers count from the response element's children, at 1.
inline constexpr int kEnvelopeDepth = 1;
inline constexpr int kBodyDepth = 2;
inline constexpr int kResponseDepth = 3;
inline constexpr int kFaultFieldDepth = kResponseDepth + 1;   // <faultstring>, <detail>
inline constexpr int kFaultDetailDepth = kResponseDepth + 2;  // the fault inside <detail>
inline constexpr int kFaultMemberDepth = kResponseDepth + 3;  // its members, such as <obj>
// A depth in the document as the handlers count it.
inline constexpr int below_response(int depth) { return depth - kResponseDepth; }

// The general reader.
//
// Deeper than any vSphere data object nests, and shallow enough that a handler's state per
// open element stays small.
inline constexpr int kMaxDepth = 128;
// The longest text of one element, attribute value or piece of markup taken from an answer:
// names, instances, references and samples are far shorter; a longer one fails the request
// rather than being held.
inline constexpr size_t kMaxValueBytes = 1024 * 1024;
// The most bytes read of an answer that is no success (a SOAP fault, a proxy's page): vCenter's
// faults take a few KiB, and one that goes on past this would hold the pass as long as it came.
inline constexpr size_t kMaxRefusalBytes = 1024 * 1024;

// The property answer's handler: the most one object may take decoded. The configuration of
// the largest cluster vSphere allows takes a few MiB; an answer of millions of tiny elements in
// one object fails here instead of taking many times its size.
inline constexpr size_t kMaxObjectBytes = 64 * 1024 * 1024;

// The QueryPerf scanner, which leaves everything past these limits to the general reader.
//
// The attributes of the envelope, body and response start tags: their namespace declarations.
inline constexpr int kMaxOuterAttributes = 8;
// Below the response vCenter writes at most one attribute on a start tag: a series' or an
// entity result's xsi:type, or a reference's type.
inline constexpr int kMaxInnerAttributes = 1;
// The nesting of an element the scanner passes over (<sampleInfo> is two deep).
inline constexpr int kMaxSkippedDepth = 8;
// The longest construct read at once (a leaf element with its text, a skipped element, a run
// of blanks); one that arrives in many pieces is read again from its start with each.
inline constexpr size_t kMaxUnit = 4096;
// The bytes of one entity result kept for a hand-over to the general reader; a larger entity
// goes to it at once, and it streams.
inline constexpr size_t kMaxKept = 16 * 1024 * 1024;

}  // namespace vim::answer_shape
