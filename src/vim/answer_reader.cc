#include "vim/answer_reader.h"

#include <algorithm>
#include <climits>
#include <new>

namespace vim {
namespace {

using answer_shape::kMaxDepth;
using answer_shape::kMaxValueBytes;

std::string_view reason_phrase(long status) {
  switch (status) {
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 307:
      return "Temporary Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

// The errors that say the document stops before its end. Only these: expat may look at a
// token that came in small pieces only at the end, and then finds what is wrong with it there.
bool ends_early(XML_Error error) {
  return error == XML_ERROR_NO_ELEMENTS || error == XML_ERROR_UNCLOSED_TOKEN ||
         error == XML_ERROR_PARTIAL_CHAR || error == XML_ERROR_UNCLOSED_CDATA_SECTION;
}

}  // namespace

AnswerReader::AnswerReader(std::string_view url, std::string_view response, AnswerHandler& handler)
    : m_url(url),
      m_response(response),
      m_handler(handler),
      // The plain parser: namespaces are followed here, more cheaply than expat's own
      // processing, which spells out every name with its URI.
      m_parser(XML_ParserCreate(nullptr)) {
  if (m_parser == nullptr) {
    stop("out of memory for the XML parser");
    return;
  }
  XML_SetUserData(m_parser, this);
  XML_SetElementHandler(m_parser, on_start, on_end);
  XML_SetCharacterDataHandler(m_parser, on_text);
}

AnswerReader::~AnswerReader() {
  if (m_parser != nullptr) XML_ParserFree(m_parser);
}

bool AnswerReader::feed(std::string_view chunk) {
  m_bytes += chunk.size();
  while (!m_failed && !chunk.empty()) {
    int length = static_cast<int>(std::min<size_t>(chunk.size(), INT_MAX));
    m_unread_bytes += static_cast<size_t>(length);
    if (XML_Parse(m_parser, chunk.data(), length, XML_FALSE) == XML_STATUS_ERROR) {
      if (!m_failed) xml_error(false);
    }
    // Expat holds a start tag, comment or the like whole until it ends.
    if (!m_failed && m_unread_bytes > kMaxValueBytes) stop_too_long("markup");
    chunk.remove_prefix(static_cast<size_t>(length));
  }
  // A fault read whole before that says what it says (finish() tells it).
  if (!m_failed && m_status != 0 && m_status != 200 && m_bytes > answer_shape::kMaxRefusalBytes) {
    stop("invalid answer from " + m_url + ": an HTTP " + std::to_string(m_status) +
         " answer longer than " + std::to_string(answer_shape::kMaxRefusalBytes) + " bytes");
  }
  return !m_failed;
}

// Expat may keep a token that came in small pieces back until more bytes arrive (which
// spares it reading a long one again with each piece); asked now, it reads what it kept, so
// that the bytes so far are judged alike whatever pieces they came in. An expat without
// reparse deferral has read all it could already.
bool AnswerReader::failed() {
#ifdef VC2INFLUX_EXPAT_REPARSE_DEFERRAL
  if (!m_failed && m_bytes > 0 && m_unread_bytes > 0) {
    XML_SetReparseDeferralEnabled(m_parser, XML_FALSE);
    if (XML_ParseBuffer(m_parser, 0, XML_FALSE) == XML_STATUS_ERROR && !m_failed) {
      xml_error(false);
    }
    XML_SetReparseDeferralEnabled(m_parser, XML_TRUE);
  }
#endif
  return m_failed;
}

Result<void> AnswerReader::finish() {
  if (!m_failed && XML_Parse(m_parser, "", 0, XML_TRUE) == XML_STATUS_ERROR && !m_failed) {
    xml_error(true);
  }
  if (m_failed) {
    if (m_handler_failed && !m_handler.error_is_about_answer()) {
      return std::unexpected(m_handler.error());
    }
    // A fault read in full says more than whatever broke after it.
    if (m_fault_done) return fault_error();
    if (m_status != 200) return http_error();
    return fail(m_failure);
  }
  if (m_fault_done) return fault_error();
  if (m_status != 200) return http_error();
  if (!m_seen_response) {
    return fail("invalid answer from " + m_url + ": its SOAP body has no <" + m_response + ">");
  }
  if (!m_handler.done()) {
    if (!m_handler.error_is_about_answer()) return std::unexpected(m_handler.error());
    return fail("invalid answer from " + m_url + ": " + m_handler.error().text);
  }
  return {};
}

std::unexpected<Error> AnswerReader::fault_error() const {
  Error error;
  if (!m_faultstring.empty()) {
    error.text = m_faultstring.text();
  } else if (!m_fault_type.empty()) {
    error.text = m_fault_type;
  } else {
    error.text = "SOAP fault without a text from " + m_url;
  }
  error.fault = m_fault_type;
  // A reference cut short or without its type names no object.
  if (!m_fault_object_type.empty() && !m_fault_object_value.empty() &&
      !m_fault_object_value.cut()) {
    error.gone_object = Mor{m_fault_object_type, m_fault_object_value.text()};
  }
  return std::unexpected(std::move(error));
}

std::unexpected<Error> AnswerReader::http_error() const {
  std::string text = "HTTP " + std::to_string(m_status);
  std::string_view reason = reason_phrase(m_status);
  if (!reason.empty()) text += " " + std::string(reason);
  return fail(text + " from " + m_url);
}

// Expat calls the handlers from C: nothing may unwind through it, and memory running out must
// read as such.
template <typename Work>
void AnswerReader::guarded(Work&& work) noexcept {
  try {
    work();
  } catch (const std::bad_alloc&) {
    give_up("out of memory while reading the answer from ");
  } catch (...) {
    give_up("the reader failed on the answer from ");
  }
}

void AnswerReader::on_start(void* self, const XML_Char* name, const XML_Char** attributes) {
  auto* reader = static_cast<AnswerReader*>(self);
  reader->m_unread_bytes = 0;
  reader->m_text_bytes = 0;
  reader->guarded([&] {
    if (reader->starts_leaf(name, attributes)) {
      reader->m_in_leaf = true;
      ++reader->m_depth;
      reader->m_leaf_text.clear();
      return;
    }
    reader->start(name, attributes);
  });
}

void AnswerReader::on_end(void* self, const XML_Char*) {
  auto* reader = static_cast<AnswerReader*>(self);
  reader->m_unread_bytes = 0;
  reader->m_text_bytes = 0;
  reader->guarded([&] {
    if (reader->m_in_leaf && !reader->m_failed) {
      reader->m_in_leaf = false;
      --reader->m_depth;
      if (!reader->m_handler.leaf(reader->m_leaf_text)) reader->stop_for_handler();
      return;
    }
    reader->end();
  });
}

void AnswerReader::on_text(void* self, const XML_Char* data, int length) {
  auto* reader = static_cast<AnswerReader*>(self);
  reader->m_unread_bytes = 0;
  if (reader->m_failed) return;
  std::string_view text(data, static_cast<size_t>(length));
  reader->guarded([&] {
    if (reader->m_in_leaf || reader->m_zone == Zone::response) {
      reader->m_text_bytes += text.size();
      if (reader->m_text_bytes > kMaxValueBytes) return reader->stop_too_long("a text value");
    }
    if (reader->m_in_leaf) {
      reader->m_leaf_text.append(text);
    } else if (reader->m_zone == Zone::response) {
      reader->m_handler.text(text);
    } else if (reader->m_in_faultstring) {
      reader->m_faultstring.append(text);
    } else if (reader->m_in_fault_object) {
      reader->m_fault_object_value.append(text);
    }
  });
}

// A leaf the handler asked for: the name alone, unprefixed, directly below the element that
// asked, and no attributes (so no declarations and nothing to resolve).
bool AnswerReader::starts_leaf(const XML_Char* name, const XML_Char** attributes) const {
  if (m_leaf_parent != m_depth || m_leaf_parent == 0 || m_in_leaf || m_failed) return false;
  if (*attributes != nullptr || m_depth >= kMaxDepth) return false;
  for (char c : m_leaf_name) {
    if (*name++ != c) return false;
  }
  return *name == '\0';
}

// An element inside what began as a leaf: the handler gets that leaf's start and text after
// all, and the element then goes the general way.
void AnswerReader::replay_leaf() {
  m_in_leaf = false;
  // A leaf is unprefixed, without declarations, below an element whose default namespace is
  // vim25's (see start).
  Element leaf{m_leaf_name, {}, {}, true};
  if (!m_handler.start(answer_shape::below_response(m_depth), leaf)) return stop_for_handler();
  if (!m_leaf_text.empty()) m_handler.text(m_leaf_text);
}

void AnswerReader::start(const XML_Char* name, const XML_Char** attributes) {
  if (m_in_leaf && !m_failed) replay_leaf();
  if (m_failed) return;
  if (++m_depth > kMaxDepth) {
    stop("invalid answer from " + m_url + ": elements nested deeper than " +
         std::to_string(kMaxDepth));
    return;
  }
  Element element;
  std::string_view prefix = split_qname(name, element.name);
  if (*attributes != nullptr) {
    if (XML_Error error = m_namespaces.enter(m_depth, attributes); error != XML_ERROR_NONE) {
      return refuse(error);
    }
    if (XML_Error error = read_attributes(attributes, element); error != XML_ERROR_NONE) {
      return refuse(error);
    }
    if (m_failed) return;
  }
  if (!prefix.empty() && m_namespaces.find(prefix) == nullptr) {
    return refuse(XML_ERROR_UNBOUND_PREFIX);
  }
  switch (m_zone) {
    case Zone::response:
      element.in_vim = m_namespaces.binds(prefix, answer_shape::kVimNs);
      if (!m_handler.start(answer_shape::below_response(m_depth), element)) {
        return stop_for_handler();
      }
      if (!m_handler.m_leaves.empty()) {
        m_leaf_name = m_handler.m_leaves;
        m_handler.m_leaves = {};
        // The leaves are unprefixed: vim25's only where it is the default namespace.
        if (m_namespaces.binds("", answer_shape::kVimNs)) m_leaf_parent = m_depth;
      }
      return;
    case Zone::fault:
      if (m_depth == answer_shape::kFaultFieldDepth) {
        m_in_faultstring = element.name == "faultstring";
      } else if (m_depth == answer_shape::kFaultDetailDepth && m_fault_type.empty()) {
        // The first element of <detail> names the fault.
        m_fault_type = element.xsi_type.empty() ? element.name : element.xsi_type;
        m_fault_not_found = m_fault_type == "ManagedObjectNotFound" &&
                            m_namespaces.binds(prefix, answer_shape::kVimNs);
      } else if (m_depth == answer_shape::kFaultMemberDepth && m_fault_not_found &&
                 element.name == "obj" && m_namespaces.binds(prefix, answer_shape::kVimNs)) {
        m_in_fault_object = true;
        m_fault_object_type = element.ref_type;
        m_fault_not_found = false;  // the first <obj> counts
      }
      return;
    case Zone::skipped:
      return;
    case Zone::outside:
    case Zone::envelope:
    case Zone::body:
      return enter_frame(element, prefix);
  }
}

// The frame's elements, from the outside in. Any other element in the envelope or the body is
// skipped with its content; outside the envelope none may stand.
const AnswerReader::FrameElement AnswerReader::kFrame[] = {
    {Zone::outside, answer_shape::kEnvelope, answer_shape::kSoapEnvelopeNs, Zone::envelope},
    {Zone::envelope, answer_shape::kBody, answer_shape::kSoapEnvelopeNs, Zone::body},
    {Zone::body, answer_shape::kFault, answer_shape::kSoapEnvelopeNs, Zone::fault},
    {Zone::body, {}, answer_shape::kVimNs, Zone::response},
};

void AnswerReader::enter_frame(const Element& element, std::string_view prefix) {
  Zone inside = Zone::skipped;
  for (const FrameElement& frame : kFrame) {
    std::string_view name = frame.name.empty() ? std::string_view(m_response) : frame.name;
    if (frame.at == m_zone && element.name == name && m_namespaces.binds(prefix, frame.uri)) {
      inside = frame.inside;
      break;
    }
  }
  if (m_zone == Zone::outside) {
    m_seen_root = true;
    if (inside == Zone::skipped) {
      return stop("invalid answer from " + m_url + ": <" + std::string(element.name) +
                  "> is not a SOAP envelope");
    }
  }
  if (inside == Zone::response) m_seen_response = true;
  if (inside == Zone::skipped) m_skipped_depth = m_depth;
  m_zone = inside;
}

// Picks out the attributes the handlers read. Refuses, as a namespace-aware expat does, a
// prefix nothing binds and a second attribute of one namespace and local name.
XML_Error AnswerReader::read_attributes(const XML_Char** attributes, Element& element) {
  std::string_view first_uri;
  std::string_view first_local;
  int prefixed = 0;
  for (; *attributes != nullptr; attributes += 2) {
    if (std::string_view(attributes[1]).size() > kMaxValueBytes) {
      stop_too_long("an attribute value");
      return XML_ERROR_NONE;
    }
    std::string_view local;
    std::string_view prefix = split_qname(attributes[0], local);
    if (prefix.empty()) {
      if (local == "type") element.ref_type = attributes[1];
      continue;
    }
    if (prefix == "xmlns") continue;
    const std::string* uri = m_namespaces.find(prefix);
    if (uri == nullptr) return XML_ERROR_UNBOUND_PREFIX;
    // Nearly every element has one such attribute at most: the set is for the rare others.
    if (++prefixed == 1) {
      first_uri = *uri;
      first_local = local;
    } else {
      if (prefixed == 2) {
        m_expanded_names.clear();
        m_expanded_names.insert(expanded_name(first_uri, first_local));
      }
      if (!m_expanded_names.insert(expanded_name(*uri, local)).second) {
        return XML_ERROR_DUPLICATE_ATTRIBUTE;
      }
    }
    if (local == "type" && *uri == answer_shape::kXsiNs) {
      std::string_view value = attributes[1];
      size_t colon = value.rfind(':');
      element.xsi_type = colon == std::string_view::npos ? value : value.substr(colon + 1);
    }
  }
  return XML_ERROR_NONE;
}

// "local|uri": a local name holds no "|".
std::string AnswerReader::expanded_name(std::string_view uri, std::string_view local) {
  std::string name(local);
  name += '|';
  name += uri;
  return name;
}

void AnswerReader::refuse(XML_Error error) {
  stop("invalid XML answer from " + m_url + ": " + XML_ErrorString(error) + " at line " +
       std::to_string(XML_GetCurrentLineNumber(m_parser)));
}

void AnswerReader::end() {
  if (m_failed) return;
  int depth = m_depth--;
  m_namespaces.leave(depth);
  if (depth == m_leaf_parent) m_leaf_parent = 0;
  // A skipped header's children end at the depth where a body's children would.
  if (m_zone == Zone::skipped && depth > m_skipped_depth) return;
  if (depth > answer_shape::kResponseDepth) {
    if (m_zone == Zone::response) {
      if (!m_handler.end(answer_shape::below_response(depth))) stop_for_handler();
    } else if (m_zone == Zone::fault && depth == answer_shape::kFaultFieldDepth) {
      m_in_faultstring = false;
    } else if (m_zone == Zone::fault && depth == answer_shape::kFaultMemberDepth) {
      m_in_fault_object = false;
    }
    return;
  }
  // The element that opened the current zone has ended: the zone it stands in follows, by its
  // depth from the envelope's on.
  static constexpr Zone kZoneAround[] = {Zone::outside, Zone::envelope, Zone::body};
  static_assert(std::size(kZoneAround) ==
                answer_shape::kResponseDepth - answer_shape::kEnvelopeDepth + 1);
  if (m_zone == Zone::fault) m_fault_done = true;
  m_zone = kZoneAround[depth - answer_shape::kEnvelopeDepth];
}

void AnswerReader::stop(std::string text) {
  m_failed = true;
  m_failure = std::move(text);
  if (m_parser != nullptr) XML_StopParser(m_parser, XML_FALSE);
}

// Stops without needing memory for it, should the text not fit either.
void AnswerReader::give_up(const char* reason) noexcept {
  m_failed = true;
  try {
    m_failure = reason + m_url;
  } catch (...) {
    m_failure.clear();
  }
  XML_StopParser(m_parser, XML_FALSE);
}

void AnswerReader::stop_too_long(std::string_view what) {
  stop("invalid answer from " + m_url + ": " + std::string(what) + " longer than " +
       std::to_string(kMaxValueBytes) + " bytes");
}

void AnswerReader::stop_for_handler() {
  m_handler_failed = true;
  stop("invalid answer from " + m_url + ": " + m_handler.error().text);
}

void AnswerReader::xml_error(bool at_end) {
  std::string line = std::to_string(XML_GetCurrentLineNumber(m_parser));
  if (m_bytes == 0) {
    stop("empty answer from " + m_url);
  } else if (at_end && m_seen_root && ends_early(XML_GetErrorCode(m_parser))) {
    stop("truncated answer from " + m_url + " (it ends at line " + line + ")");
  } else {
    // After the root element anything but blanks, comments and processing instructions is
    // junk; expat calls a name there "invalid token" or "junk" by where a piece ends.
    XML_Error error =
        m_seen_root && m_depth == 0 ? XML_ERROR_JUNK_AFTER_DOC_ELEMENT : XML_GetErrorCode(m_parser);
    stop("invalid XML answer from " + m_url + ": " + XML_ErrorString(error) + " at line " + line);
  }
}

}  // namespace vim
