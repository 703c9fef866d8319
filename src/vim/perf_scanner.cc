#include "vim/perf_scanner.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "util/text.h"
#include "vim/perf_decoder.h"

namespace vim {
namespace {

using answer_shape::kMaxInnerAttributes;
using answer_shape::kMaxOuterAttributes;
using answer_shape::kMaxUnit;

// Byte classes. Names are ASCII here: anything else is left to the general parser.
enum : uint8_t {
  kNameStart = 1,   // A-Z a-z _
  kNameChar = 2,    // and 0-9 . - :
  kBlank = 4,       // space, tab, line feed ('\r' is left to the general parser)
  kPlainText = 8,   // character data taken as it is
  kPlainValue = 16  // attribute value bytes taken as they are (quotes are checked apart)
};

constexpr std::array<uint8_t, 256> make_classes() {
  std::array<uint8_t, 256> c{};
  for (int b = 0x20; b < 0x7f; ++b) {
    c[b] |= kPlainText | kPlainValue;
  }
  for (int b = 'A'; b <= 'Z'; ++b) c[b] |= kNameStart | kNameChar;
  for (int b = 'a'; b <= 'z'; ++b) c[b] |= kNameStart | kNameChar;
  for (int b = '0'; b <= '9'; ++b) c[b] |= kNameChar;
  c['_'] |= kNameStart | kNameChar;
  c['.'] |= kNameChar;
  c['-'] |= kNameChar;
  c[':'] |= kNameChar;
  c[' '] |= kBlank;
  c['\t'] |= kBlank | kPlainText;
  c['\n'] |= kBlank | kPlainText;
  for (int b : {'<', '&', '>'}) c[b] &= ~kPlainText;
  for (int b : {'<', '&', '"', '\''}) c[b] &= ~kPlainValue;
  return c;
}
constexpr std::array<uint8_t, 256> kClasses = make_classes();

bool has(char c, uint8_t what) { return (kClasses[static_cast<unsigned char>(c)] & what) != 0; }

// Each reader below leaves `p` where it was unless it returns ok.

std::string_view prefix_of(std::string_view name) {
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

ScanOutcome read_name(const char*& p, const char* end, std::string_view& name) {
  const char* q = p;
  if (q == end) return ScanOutcome::more;
  if (!has(*q, kNameStart)) return ScanOutcome::bad;
  while (q != end && has(*q, kNameChar)) ++q;
  if (q == end) return ScanOutcome::more;
  name = std::string_view(p, static_cast<size_t>(q - p));
  p = q;
  return ScanOutcome::ok;
}

void skip_blanks(const char*& p, const char* end) {
  while (p != end && has(*p, kBlank)) ++p;
}

// One UTF-8 sequence of a character XML allows (no surrogates, no U+FFFE or U+FFFF).
ScanOutcome check_utf8(const char*& p, const char* end) {
  auto byte = [](const char* at) { return static_cast<unsigned char>(*at); };
  unsigned lead = byte(p);
  int length = 0;
  unsigned low = 0x80, high = 0xbf;  // the range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return ScanOutcome::bad;
  }
  for (int i = 1; i < length; ++i) {
    if (p + i == end) return ScanOutcome::more;
    unsigned b = byte(p + i);
    if (i == 1 ? b < low || b > high : b < 0x80 || b > 0xbf) return ScanOutcome::bad;
  }
  if (lead == 0xef && byte(p + 1) == 0xbf && byte(p + 2) >= 0xbe) return ScanOutcome::bad;
  p += length;
  return ScanOutcome::ok;
}

bool is_xml_char(uint32_t c) {
  return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) ||
         (c >= 0xe000 && c <= 0xfffd) || (c >= 0x10000 && c <= 0x10ffff);
}

// &name; of the five predefined entities, or &#N; / &#xH;. `p` is at the '&'.
ScanOutcome read_reference(const char*& p, const char* end, std::string* out) {
  const char* q = p + 1;
  if (q == end) return ScanOutcome::more;
  if (*q == '#') {
    ++q;
    if (q == end) return ScanOutcome::more;
    uint32_t base = 10;
    if (*q == 'x') {
      base = 16;
      ++q;
    }
    uint32_t value = 0;
    const char* digits = q;
    for (;; ++q) {
      if (q == end) return ScanOutcome::more;
      char c = *q;
      if (c == ';') break;
      uint32_t d;
      if (c >= '0' && c <= '9') {
        d = static_cast<uint32_t>(c - '0');
      } else if (base == 16 && c >= 'a' && c <= 'f') {
        d = static_cast<uint32_t>(c - 'a' + 10);
      } else if (base == 16 && c >= 'A' && c <= 'F') {
        d = static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return ScanOutcome::bad;
      }
      value = value * base + d;
      if (value > 0x10ffff) return ScanOutcome::bad;
    }
    if (q == digits || !is_xml_char(value)) return ScanOutcome::bad;
    if (out != nullptr) util::append_utf8(*out, value);
    p = q + 1;
    return ScanOutcome::ok;
  }
  static constexpr struct {
    std::string_view name;
    char c;
  } kEntities[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
  std::string_view have(q, static_cast<size_t>(end - q));
  bool partial = false;
  for (const auto& e : kEntities) {
    if (have.starts_with(e.name)) {
      if (out != nullptr) out->push_back(e.c);
      p = q + e.name.size();
      return ScanOutcome::ok;
    }
    partial = partial || e.name.starts_with(have);
  }
  return partial ? ScanOutcome::more : ScanOutcome::bad;
}

// Character data up to the next '<', which stays unread: checked, its references replaced,
// appended to `out` unless that is null.
ScanOutcome read_text(const char*& p, const char* end, std::string* out) {
  const char* q = p;
  const char* run = q;  // plain bytes not yet appended
  auto flush = [&] {
    if (out != nullptr) out->append(run, static_cast<size_t>(q - run));
  };
  while (q != end) {
    char c = *q;
    if (has(c, kPlainText)) {
      ++q;
      continue;
    }
    flush();
    if (c == '<') {
      p = q;
      return ScanOutcome::ok;
    }
    if (c == '>') {
      if (q - p >= 2 && q[-1] == ']' && q[-2] == ']') return ScanOutcome::bad;  // "]]>"
      if (out != nullptr) out->push_back('>');
      run = ++q;
      continue;
    }
    const char* at = q;
    ScanOutcome got = c == '&'                                ? read_reference(q, end, out)
                      : static_cast<unsigned char>(c) >= 0x80 ? check_utf8(q, end)
                                                              : ScanOutcome::bad;
    if (got != ScanOutcome::ok) return got;
    if (c != '&' && out != nullptr) out->append(at, static_cast<size_t>(q - at));
    run = q;
  }
  return ScanOutcome::more;
}

// </name>, `p` at its '<'.
ScanOutcome read_end_tag(const char*& p, const char* end, std::string_view name) {
  const char* q = p + 2;
  size_t have = static_cast<size_t>(end - q);
  if (have < name.size()) {
    return std::memcmp(q, name.data(), have) == 0 ? ScanOutcome::more : ScanOutcome::bad;
  }
  if (std::memcmp(q, name.data(), name.size()) != 0) return ScanOutcome::bad;
  q += name.size();
  skip_blanks(q, end);
  if (q == end) return ScanOutcome::more;
  if (*q != '>') return ScanOutcome::bad;
  p = q + 1;
  return ScanOutcome::ok;
}

// An integer leaf's text up to the next '<', which stays unread, as XSD reads an integer
// (util::parse_integer). Anything else, references included, is left to the general reader,
// which refuses it with its own text.
template <class Int>
ScanOutcome read_integer(const char*& p, const char* end, Int& out) {
  const auto* q = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
  if (q == nullptr) return ScanOutcome::more;
  std::string_view text(p, static_cast<size_t>(q - p));
  // White space around it may hold a '\r', which the general reader counts as a line break.
  if ((text.empty() || !util::is_ascii_digit(text.front()) || !util::is_ascii_digit(text.back())) &&
      text.find('\r') != text.npos) {
    return ScanOutcome::bad;
  }
  auto value = util::parse_integer<Int>(text);
  if (!value) return ScanOutcome::bad;
  out = *value;
  p = q;
  return ScanOutcome::ok;
}

}  // namespace

PerfScanner::Step PerfScanner::scan(std::string_view data, size_t& pos) {
  const char* const begin = data.data();
  const char* const end = begin + data.size();
  const char* p = begin + pos;
  for (;;) {
    const char* unit = p;
    ScanOutcome got = p == end ? ScanOutcome::more : step(p, end);
    if (got == ScanOutcome::bad) return Step::stopped;
    if (got == ScanOutcome::more) {
      pos = static_cast<size_t>(unit - begin);
      return static_cast<size_t>(end - unit) > kMaxUnit ? Step::stopped : Step::more;
    }
    if (m_entity_done) {
      m_entity_done = false;
      pos = static_cast<size_t>(p - begin);
      return Step::entity;
    }
    // Long values are the general parser's, with its limits, also when they came whole.
    if (static_cast<size_t>(p - unit) > kMaxUnit) return Step::stopped;
  }
}

std::string PerfScanner::replay(size_t lines) const {
  std::string text = m_open_tags[0] + m_open_tags[1] + m_open_tags[2];
  text.insert(text.size() - 1, lines, '\n');
  return text;
}

ScanOutcome PerfScanner::step(const char*& p, const char* end) {
  if (*p != '<') {
    // Blanks between elements; any other text is not in the shape read here.
    if (m_place == Place::start) m_place = Place::prolog;
    const char* q = p;
    skip_blanks(q, end);
    if (q == p) return ScanOutcome::bad;
    p = q;
    return ScanOutcome::ok;
  }
  if (p + 1 == end) return ScanOutcome::more;
  char next = p[1];
  if (next == '?' && m_place == Place::start) return read_declaration(p, end);
  if (next == '!' || next == '?') return ScanOutcome::bad;
  switch (m_place) {
    case Place::series:
      return in_series(p, end);
    case Place::id:
      return in_id(p, end);
    case Place::entity:
      return in_entity(p, end);
    case Place::response:
      return in_response(p, end);
    case Place::start:
      m_place = Place::prolog;
      [[fallthrough]];
    case Place::prolog:
    case Place::envelope:
    case Place::body:
      return open_outer(p, end);
    case Place::after_response:
    case Place::after_body:
      return close_outer(p, end);
    case Place::epilog:
      break;
  }
  return ScanOutcome::bad;
}

ScanOutcome PerfScanner::read_declaration(const char*& p, const char* end) {
  static constexpr std::string_view kDeclarations[] = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>",
      "<?xml version=\"1.0\"?>",
      "<?xml version='1.0' encoding='UTF-8'?>",
      "<?xml version='1.0' encoding='utf-8'?>",
      "<?xml version='1.0'?>",
  };
  std::string_view have(p, static_cast<size_t>(end - p));
  bool partial = false;
  for (std::string_view declaration : kDeclarations) {
    if (have.starts_with(declaration)) {
      p += declaration.size();
      m_place = Place::prolog;
      return ScanOutcome::ok;
    }
    partial = partial || declaration.starts_with(have);
  }
  return partial ? ScanOutcome::more : ScanOutcome::bad;
}

namespace {

// A start tag, `p` at its '<'.
ScanOutcome read_start_tag(const char*& p, const char* end, ScannedTag& tag, int max_attributes) {
  const char* q = p + 1;
  if (ScanOutcome got = read_name(q, end, tag.name); got != ScanOutcome::ok) return got;
  tag.count = 0;
  tag.empty = false;
  for (;;) {
    char c = *q;
    if (c == '>') {
      p = q + 1;
      return ScanOutcome::ok;
    }
    if (c == '/') {
      if (q + 1 == end) return ScanOutcome::more;
      if (q[1] != '>') return ScanOutcome::bad;
      tag.empty = true;
      p = q + 2;
      return ScanOutcome::ok;
    }
    if (!has(c, kBlank)) return ScanOutcome::bad;
    skip_blanks(q, end);
    if (q == end) return ScanOutcome::more;
    if (*q == '>' || *q == '/') continue;
    if (tag.count == max_attributes) return ScanOutcome::bad;
    auto& attribute = tag.attributes[tag.count++];
    if (ScanOutcome got = read_name(q, end, attribute.name); got != ScanOutcome::ok) return got;
    skip_blanks(q, end);
    if (q == end) return ScanOutcome::more;
    if (*q++ != '=') return ScanOutcome::bad;
    skip_blanks(q, end);
    if (q == end) return ScanOutcome::more;
    char quote = *q++;
    if (quote != '"' && quote != '\'') return ScanOutcome::bad;
    const char* value = q;
    while (q != end && *q != quote) {
      if (!has(*q, kPlainValue) && *q != '"' && *q != '\'') return ScanOutcome::bad;
      ++q;
    }
    if (q == end) return ScanOutcome::more;
    attribute.value = std::string_view(value, static_cast<size_t>(q - value));
    if (++q == end) return ScanOutcome::more;
  }
}

}  // namespace

// The envelope, body and response start tags: their declarations are taken, their names
// resolved and checked.
ScanOutcome PerfScanner::open_outer(const char*& p, const char* end) {
  if (p[1] == '/') return ScanOutcome::bad;
  ScannedTag tag;
  const char* q = p;
  if (ScanOutcome got = read_start_tag(q, end, tag, kMaxOuterAttributes); got != ScanOutcome::ok)
    return got;
  int level = m_place == Place::prolog ? 0 : m_place == Place::envelope ? 1 : 2;
  if (tag.empty || !declare(tag, level)) return ScanOutcome::bad;
  std::string_view name = tag.name;
  std::string_view prefix = prefix_of(name);
  std::string_view local = prefix.empty() ? name : name.substr(prefix.size() + 1);
  if ((!prefix.empty() && prefix.size() + 1 == name.size()) || local.find(':') != local.npos) {
    return ScanOutcome::bad;
  }
  static constexpr std::string_view kLocal[] = {"Envelope", "Body", "QueryPerfResponse"};
  static constexpr std::string_view kUri[] = {answer_shape::kSoapEnvelopeNs,
                                              answer_shape::kSoapEnvelopeNs, answer_shape::kVimNs};
  if (local != kLocal[level] || !m_namespaces.binds(prefix, kUri[level])) return ScanOutcome::bad;
  // The names below the response are unprefixed (others are left to the general reader): they
  // are vim25's only where it is the default namespace.
  if (level == 2 && !m_namespaces.binds("", answer_shape::kVimNs)) return ScanOutcome::bad;
  std::string& open = m_open_tags[level];
  open.assign(p, static_cast<size_t>(q - p));
  for (char& c : open) {
    if (c == '\n') c = ' ';
  }
  m_names[level] = name;
  m_place = level == 0 ? Place::envelope : level == 1 ? Place::body : Place::response;
  p = q;
  return ScanOutcome::ok;
}

// xmlns and xmlns:p, each once, none empty; any other attribute is not taken here.
bool PerfScanner::declare(const ScannedTag& tag, int level) {
  for (int i = 0; i < tag.count; ++i) {
    std::string_view name = tag.attributes[i].name;
    std::string_view value = tag.attributes[i].value;
    std::string_view prefix;
    if (name.starts_with("xmlns:")) {
      prefix = name.substr(6);
      if (prefix.empty() || prefix.find(':') != prefix.npos) return false;
    } else if (name != "xmlns") {
      return false;
    }
    // An undeclared default namespace is the general reader's, as is what the namespaces of
    // XML forbid, which it refuses.
    if (value.empty() || check_declaration(prefix, value) != XML_ERROR_NONE) return false;
    for (int j = 0; j < i; ++j) {
      if (tag.attributes[j].name == name) return false;
    }
    m_namespaces.add(prefix, value, level);
  }
  return true;
}

ScanOutcome PerfScanner::close_outer(const char*& p, const char* end) {
  if (p[1] != '/') return ScanOutcome::bad;
  bool body = m_place == Place::after_response;
  ScanOutcome got = read_end_tag(p, end, m_names[body ? 1 : 0]);
  if (got == ScanOutcome::ok) m_place = body ? Place::after_body : Place::epilog;
  return got;
}

// No attribute, or one: an unprefixed "type" (a reference's, ignored here) or a bound p:type,
// which, when p is the XML Schema instance namespace, must name `type`.
bool PerfScanner::typed_as(const ScannedTag& tag, std::string_view type) {
  if (tag.count == 0) return true;
  if (tag.count > 1) return false;
  const ScannedAttribute& attribute = tag.attributes[0];
  std::string_view name = attribute.name;
  if (name == "type") return true;
  std::string_view prefix = prefix_of(name);
  if (prefix.empty() || name.substr(prefix.size()) != ":type") return false;
  if (!m_namespaces.binds(prefix, answer_shape::kXsiNs)) {
    return m_namespaces.find(prefix) != nullptr;  // another namespace's "type"
  }
  std::string_view value = attribute.value;
  size_t colon = value.rfind(':');
  return (colon == value.npos ? value : value.substr(colon + 1)) == type;
}

ScanOutcome PerfScanner::in_response(const char*& p, const char* end) {
  if (p[1] == '/') {
    ScanOutcome got = read_end_tag(p, end, m_names[2]);
    if (got == ScanOutcome::ok) m_place = Place::after_response;
    return got;
  }
  ScannedTag tag;
  const char* q = p;
  if (ScanOutcome got = read_start_tag(q, end, tag, kMaxInnerAttributes); got != ScanOutcome::ok)
    return got;
  if (tag.name != "returnval") return skip_element(p, end, tag, q);
  if (!typed_as(tag, "PerfEntityMetric")) return ScanOutcome::bad;
  begin_entity(m_metric, m_spare);
  if (tag.empty) {
    deliver();
  } else {
    m_place = Place::entity;
  }
  p = q;
  return ScanOutcome::ok;
}

ScanOutcome PerfScanner::in_entity(const char*& p, const char* end) {
  if (p[1] == '/') {
    ScanOutcome got = read_end_tag(p, end, "returnval");
    if (got == ScanOutcome::ok) deliver();
    return got;
  }
  ScannedTag tag;
  const char* q = p;
  if (ScanOutcome got = read_start_tag(q, end, tag, kMaxInnerAttributes); got != ScanOutcome::ok)
    return got;
  if (tag.name == "entity") return read_entity(p, end, tag, q);
  if (tag.name != "value") return skip_element(p, end, tag, q);
  if (!typed_as(tag, "PerfMetricIntSeries")) return ScanOutcome::bad;
  begin_series(m_metric, m_spare);
  if (!tag.empty) m_place = Place::series;
  p = q;
  return ScanOutcome::ok;
}

ScanOutcome PerfScanner::in_series(const char*& p, const char* end) {
  if (p[1] == '/') {
    ScanOutcome got = read_end_tag(p, end, "value");
    if (got == ScanOutcome::ok) m_place = Place::entity;
    return got;
  }
  // The samples: nearly all of the answer.
  static constexpr std::string_view kSample = "<value>";
  if (static_cast<size_t>(end - p) >= kSample.size() &&
      std::memcmp(p, kSample.data(), kSample.size()) == 0) {
    const char* q = p + kSample.size();
    int64_t sample = 0;
    if (ScanOutcome got = read_integer(q, end, sample); got != ScanOutcome::ok) return got;
    static constexpr std::string_view kSampleEnd = "</value>";
    if (static_cast<size_t>(end - q) >= kSampleEnd.size() &&
        std::memcmp(q, kSampleEnd.data(), kSampleEnd.size()) == 0) {
      q += kSampleEnd.size();
    } else {
      if (q + 1 == end) return ScanOutcome::more;
      if (q[1] != '/') return ScanOutcome::bad;
      if (ScanOutcome got = read_end_tag(q, end, "value"); got != ScanOutcome::ok) return got;
    }
    m_metric.value.back().value.push_back(sample);
    p = q;
    return ScanOutcome::ok;
  }
  ScannedTag tag;
  const char* q = p;
  if (ScanOutcome got = read_start_tag(q, end, tag, kMaxInnerAttributes); got != ScanOutcome::ok)
    return got;
  if (tag.name == "value") return ScanOutcome::bad;  // a sample in another form
  if (tag.name != "id") return skip_element(p, end, tag, q);
  if (tag.count != 0) return ScanOutcome::bad;
  if (!tag.empty) m_place = Place::id;
  p = q;
  return ScanOutcome::ok;
}

ScanOutcome PerfScanner::in_id(const char*& p, const char* end) {
  if (p[1] == '/') {
    ScanOutcome got = read_end_tag(p, end, "id");
    if (got == ScanOutcome::ok) m_place = Place::series;
    return got;
  }
  static constexpr std::string_view kCounter = "<counterId>";
  if (static_cast<size_t>(end - p) >= kCounter.size() &&
      std::memcmp(p, kCounter.data(), kCounter.size()) == 0) {
    const char* q = p + kCounter.size();
    int32_t counter = 0;
    if (ScanOutcome got = read_integer(q, end, counter); got != ScanOutcome::ok) return got;
    if (q + 1 == end) return ScanOutcome::more;
    if (q[1] != '/') return ScanOutcome::bad;
    if (ScanOutcome got = read_end_tag(q, end, "counterId"); got != ScanOutcome::ok) return got;
    m_metric.value.back().id.counterId = counter;
    p = q;
    return ScanOutcome::ok;
  }
  ScannedTag tag;
  const char* q = p;
  if (ScanOutcome got = read_start_tag(q, end, tag, kMaxInnerAttributes); got != ScanOutcome::ok)
    return got;
  if (tag.name == "instance") return read_instance(p, end, tag, q);
  if (tag.name == "counterId") return ScanOutcome::bad;  // in another form
  return skip_element(p, end, tag, q);
}

// <entity type="T">value</entity>, its start tag read up to `after`.
ScanOutcome PerfScanner::read_entity(const char*& p, const char* end, const ScannedTag& tag,
                                     const char* after) {
  if (tag.count == 1 && tag.attributes[0].name != "type") return ScanOutcome::bad;
  Mor& entity = m_metric.entity;
  entity.type.assign(tag.count == 1 ? tag.attributes[0].value : std::string_view());
  entity.value.clear();
  const char* q = after;
  if (!tag.empty) {
    if (ScanOutcome got = read_text(q, end, &entity.value); got != ScanOutcome::ok) return got;
    if (q + 1 == end) return ScanOutcome::more;
    if (q[1] != '/') return ScanOutcome::bad;
    if (ScanOutcome got = read_end_tag(q, end, "entity"); got != ScanOutcome::ok) return got;
  }
  p = q;
  return ScanOutcome::ok;
}

ScanOutcome PerfScanner::read_instance(const char*& p, const char* end, const ScannedTag& tag,
                                       const char* after) {
  if (tag.count != 0) return ScanOutcome::bad;
  std::string& instance = m_metric.value.back().id.instance;
  instance.clear();
  const char* q = after;
  if (!tag.empty) {
    if (ScanOutcome got = read_text(q, end, &instance); got != ScanOutcome::ok) return got;
    if (q + 1 == end) return ScanOutcome::more;
    if (q[1] != '/') return ScanOutcome::bad;
    if (ScanOutcome got = read_end_tag(q, end, "instance"); got != ScanOutcome::ok) return got;
  }
  p = q;
  return ScanOutcome::ok;
}

// An element the collector does not read (sampleInfo and the like), checked to its end: plain
// names, no attributes, a few levels deep.
ScanOutcome PerfScanner::skip_element(const char*& p, const char* end, const ScannedTag& tag,
                                      const char* after) {
  constexpr int kMaxDepth = answer_shape::kMaxSkippedDepth;
  auto plain = [](const ScannedTag& t) {
    return t.count == 0 && t.name.find(':') == std::string_view::npos;
  };
  if (!plain(tag)) return ScanOutcome::bad;
  std::string_view open[kMaxDepth];
  int depth = 0;
  if (!tag.empty) open[depth++] = tag.name;
  const char* q = after;
  while (depth > 0) {
    if (q == end) return ScanOutcome::more;
    if (*q != '<') {
      if (ScanOutcome got = read_text(q, end, nullptr); got != ScanOutcome::ok) return got;
      continue;
    }
    if (q + 1 == end) return ScanOutcome::more;
    if (q[1] == '/') {
      if (ScanOutcome got = read_end_tag(q, end, open[depth - 1]); got != ScanOutcome::ok)
        return got;
      --depth;
      continue;
    }
    if (q[1] == '!' || q[1] == '?') return ScanOutcome::bad;
    ScannedTag inner;
    if (ScanOutcome got = read_start_tag(q, end, inner, kMaxInnerAttributes);
        got != ScanOutcome::ok)
      return got;
    if (!plain(inner)) return ScanOutcome::bad;
    if (inner.empty) continue;
    if (depth == kMaxDepth) return ScanOutcome::bad;
    open[depth++] = inner.name;
  }
  p = q;
  return ScanOutcome::ok;
}

void PerfScanner::deliver() {
  m_sink(m_metric);
  m_place = Place::response;
  m_entity_done = true;
}

}  // namespace vim
