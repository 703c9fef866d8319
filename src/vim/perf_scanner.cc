#include "vim/perf_scanner.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "util/text.h"
#include "vim/date_time.h"
#include "vim/perf_decoder.h"
#include "vim/perf_shape.h"

namespace vim {
namespace {

using answer_shape::kMaxInnerAttributes;
using answer_shape::kMaxOuterAttributes;
using answer_shape::kMaxSkippedDepth;
using answer_shape::kMaxUnit;

// Byte classes. Names are ASCII here: anything else is left to the general parser.
enum : uint8_t {
  kNameStart = 1,     // A-Z a-z _
  kNameChar = 2,      // and 0-9 . - :
  kBlank = 4,         // space, tab, line feed ('\r' is left to the general parser)
  kPlainText = 8,     // character data taken as it is
  kPlainValue = 16,   // attribute value bytes taken as they are (quotes are checked apart)
  kIntegerText = 32,  // the bytes of an integer leaf's text: digits, signs, blanks
  kTimeText = 64      // the bytes of a timestamp as vCenter writes it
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
  for (int b = '0'; b <= '9'; ++b) c[b] |= kIntegerText;
  for (int b : {'+', '-', ' ', '\t', '\n'}) c[b] |= kIntegerText;
  for (int b = '0'; b <= '9'; ++b) c[b] |= kTimeText;
  for (int b : {'-', ':', '.', '+', 'T', 'Z'}) c[b] |= kTimeText;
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

// One UTF-8 sequence (not overlong, no surrogate, nothing past U+10FFFF) of a character XML
// allows, `p` at its lead byte; more when the bytes end inside it, as a piece of the answer may.
ScanOutcome scan_encoded_char(const char*& p, const char* end) {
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
  char32_t c = lead & (0x7fu >> length);
  for (int i = 1; i < length; ++i) {
    if (p + i == end) return ScanOutcome::more;
    unsigned b = byte(p + i);
    if (i == 1 ? b < low || b > high : b < 0x80 || b > 0xbf) return ScanOutcome::bad;
    c = (c << 6) | (b & 0x3f);
  }
  if (!util::is_xml_char(c)) return ScanOutcome::bad;
  p += length;
  return ScanOutcome::ok;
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
      const int d = util::hex_digit_value(c);
      if (d < 0 || static_cast<uint32_t>(d) >= base) return ScanOutcome::bad;
      value = value * base + static_cast<uint32_t>(d);
      if (value > 0x10ffff) return ScanOutcome::bad;
    }
    if (q == digits || !util::is_xml_char(value)) return ScanOutcome::bad;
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
                      : static_cast<unsigned char>(c) >= 0x80 ? scan_encoded_char(q, end)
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
  // Stops at the first byte no integer holds ('\r' included, which the general reader counts
  // as a line break), so that a byte expat refuses is refused as it comes.
  const char* q = p;
  while (q != end && has(*q, kIntegerText)) ++q;
  if (q == end) return ScanOutcome::more;
  if (*q != '<') return ScanOutcome::bad;
  std::string_view text(p, static_cast<size_t>(q - p));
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
  if (m_place == Place::start) m_place = Place::prolog;
  if (next == '/') return leave(p, end);
  switch (m_place) {
    case Place::series:
      return in_series(p, end);
    case Place::id:
      return in_id(p, end);
    case Place::entity:
      return in_entity(p, end);
    case Place::response:
      return in_response(p, end);
    case Place::prolog:
    case Place::envelope:
    case Place::body:
      return open_outer(p, end);
    default:
      return ScanOutcome::bad;
  }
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

// The elements of the answer's fixed shape, outermost first: the place inside each, and the
// place its end tag leads to. The envelope, body and response take one element each, so after
// it their own end tag must follow.
const PerfScanner::ShapeElement PerfScanner::kElements[] = {
    {answer_shape::kEnvelope, Place::envelope, Place::epilog},
    {answer_shape::kBody, Place::body, Place::after_body},
    {perf_shape::kResponse, Place::response, Place::after_response},
    {perf_shape::kEntityResult, Place::entity, Place::response},
    {perf_shape::kSeries, Place::series, Place::entity},
    {perf_shape::kSeriesId, Place::id, Place::series},
};

// The transitions, one row per place in Place's order: the element of kElements read into from it,
// and the one it is inside, whose end tag leaves it (kNone: none). Leaves (entity, counter ids,
// instances, samples) are read whole where they stand, and other elements below the response passed
// over.
const PerfScanner::Transition PerfScanner::kTransitions[] = {
    {Place::start, kNone, kNone},
    {Place::prolog, kEnvelope, kNone},
    {Place::envelope, kBody, kNone},
    {Place::body, kResponse, kNone},
    {Place::response, kEntityResult, kResponse},
    {Place::entity, kSeries, kEntityResult},
    {Place::series, kSeriesId, kSeries},
    {Place::id, kNone, kSeriesId},
    {Place::after_response, kNone, kBody},
    {Place::after_body, kNone, kEnvelope},
    {Place::epilog, kNone, kNone},
};

const PerfScanner::Transition& PerfScanner::transition() const {
  return kTransitions[static_cast<int>(m_place)];
}

// The start tag of the element read at this place has been read up to `after`.
ScanOutcome PerfScanner::enter(const char*& p, const char* after, const ScannedTag& tag) {
  if (!tag.empty) m_place = kElements[transition().opens].inside;
  p = after;
  return ScanOutcome::ok;
}

// The end tag of the element this place is inside, `p` at its '<'.
ScanOutcome PerfScanner::leave(const char*& p, const char* end) {
  int element = transition().closes;
  if (element == kNone) return ScanOutcome::bad;
  // The outer elements' names are the prefixed ones they were read with.
  std::string_view name =
      element <= kResponse ? std::string_view(m_names[element]) : kElements[element].name;
  ScanOutcome got = read_end_tag(p, end, name);
  if (got != ScanOutcome::ok) return got;
  m_place = kElements[element].after_end;
  if (element == kEntityResult) deliver();
  return ScanOutcome::ok;
}

// The envelope, body and response start tags: their declarations are taken, their names
// resolved and checked.
ScanOutcome PerfScanner::open_outer(const char*& p, const char* end) {
  ScannedTag tag;
  const char* q = p;
  if (ScanOutcome got = read_start_tag(q, end, tag, kMaxOuterAttributes); got != ScanOutcome::ok)
    return got;
  int element = transition().opens;
  if (tag.empty || !declare(tag, element)) return ScanOutcome::bad;
  std::string_view name = tag.name;
  std::string_view prefix = prefix_of(name);
  std::string_view local = prefix.empty() ? name : name.substr(prefix.size() + 1);
  if ((!prefix.empty() && prefix.size() + 1 == name.size()) || local.find(':') != local.npos) {
    return ScanOutcome::bad;
  }
  std::string_view uri =
      element == kResponse ? answer_shape::kVimNs : answer_shape::kSoapEnvelopeNs;
  if (local != kElements[element].name || !m_namespaces.binds(prefix, uri)) {
    return ScanOutcome::bad;
  }
  // The names below the response are unprefixed (others are left to the general reader): they
  // are vim25's only where it is the default namespace.
  if (element == kResponse && !m_namespaces.binds("", answer_shape::kVimNs)) {
    return ScanOutcome::bad;
  }
  std::string& open = m_open_tags[element];
  open.assign(p, static_cast<size_t>(q - p));
  for (char& c : open) {
    if (c == '\n') c = ' ';
  }
  m_names[element] = name;
  return enter(p, q, tag);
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

// Between entity results: the next one, or another element passed over.
ScanOutcome PerfScanner::in_response(const char*& p, const char* end) {
  ScannedTag tag;
  const char* q = p;
  if (ScanOutcome got = read_start_tag(q, end, tag, kMaxInnerAttributes); got != ScanOutcome::ok)
    return got;
  if (tag.name != perf_shape::kEntityResult) return skip_element(p, end, tag, q);
  if (!typed_as(tag, perf_shape::kEntityResultType)) return ScanOutcome::bad;
  begin_entity(m_metric, m_spare);
  if (tag.empty) deliver();
  return enter(p, q, tag);
}

// Inside an entity result: its entity and its series.
ScanOutcome PerfScanner::in_entity(const char*& p, const char* end) {
  ScannedTag tag;
  const char* q = p;
  if (ScanOutcome got = read_start_tag(q, end, tag, kMaxInnerAttributes); got != ScanOutcome::ok)
    return got;
  if (tag.name == perf_shape::kEntity) {
    // A reference: its one attribute is its type.
    if (tag.count == 1 && tag.attributes[0].name != "type") return ScanOutcome::bad;
    Mor& entity = m_metric.entity;
    entity.type.assign(tag.count == 1 ? tag.attributes[0].value : std::string_view());
    return read_text_leaf(p, end, tag, q, entity.value);
  }
  if (tag.name == perf_shape::kSampleInfo) return read_sample_info(p, end, tag, q);
  if (tag.name != perf_shape::kSeries) return skip_element(p, end, tag, q);
  if (!typed_as(tag, perf_shape::kSeriesType)) return ScanOutcome::bad;
  begin_series(m_metric, m_spare);
  return enter(p, q, tag);
}

// Inside a series: its samples, nearly all of the answer, and its id.
ScanOutcome PerfScanner::in_series(const char*& p, const char* end) {
  static constexpr LeafTags kSample{perf_shape::kStartTag<perf_shape::kSample>,
                                    perf_shape::kEndTag<perf_shape::kSample>};
  int64_t sample = 0;
  ScanOutcome got = read_integer_leaf(p, end, kSample, sample);
  if (got == ScanOutcome::ok) m_metric.value.back().value.push_back(sample);
  if (got != ScanOutcome::bad) return got;
  ScannedTag tag;
  const char* q = p;
  if (got = read_start_tag(q, end, tag, kMaxInnerAttributes); got != ScanOutcome::ok) return got;
  if (tag.name == perf_shape::kSample) return ScanOutcome::bad;  // a sample in another form
  if (tag.name != perf_shape::kSeriesId) return skip_element(p, end, tag, q);
  if (tag.count != 0) return ScanOutcome::bad;
  return enter(p, q, tag);
}

// Inside a series' id: its counter id and instance.
ScanOutcome PerfScanner::in_id(const char*& p, const char* end) {
  static constexpr LeafTags kCounter{perf_shape::kStartTag<perf_shape::kCounterId>,
                                     perf_shape::kEndTag<perf_shape::kCounterId>};
  ScanOutcome got = read_integer_leaf(p, end, kCounter, m_metric.value.back().id.counterId);
  if (got != ScanOutcome::bad) return got;
  ScannedTag tag;
  const char* q = p;
  if (got = read_start_tag(q, end, tag, kMaxInnerAttributes); got != ScanOutcome::ok) return got;
  if (tag.name == perf_shape::kCounterId) return ScanOutcome::bad;  // in another form
  if (tag.name != perf_shape::kInstance) return skip_element(p, end, tag, q);
  if (tag.count != 0) return ScanOutcome::bad;
  return read_text_leaf(p, end, tag, q, m_metric.value.back().id.instance);
}

// An integer leaf in the one form vCenter writes, <name>text</name>, `p` at its '<': bad for
// any other form (the caller reads that as a start tag), and for a text util::parse_integer
// refuses, which the general reader then refuses with its own text.
template <class Int>
ScanOutcome PerfScanner::read_integer_leaf(const char*& p, const char* end, const LeafTags& tags,
                                           Int& out) {
  auto starts = [&](const char* at, std::string_view text) {
    return static_cast<size_t>(end - at) >= text.size() &&
           std::memcmp(at, text.data(), text.size()) == 0;
  };
  if (!starts(p, tags.open)) return ScanOutcome::bad;
  const char* q = p + tags.open.size();
  Int value{};
  if (ScanOutcome got = read_integer(q, end, value); got != ScanOutcome::ok) return got;
  if (starts(q, tags.close)) {
    q += tags.close.size();
  } else {
    // The end tag with blanks before its '>', or cut off.
    std::string_view name = tags.open.substr(1, tags.open.size() - 2);
    if (q + 1 == end) return ScanOutcome::more;
    if (q[1] != '/') return ScanOutcome::bad;
    if (ScanOutcome got = read_end_tag(q, end, name); got != ScanOutcome::ok) return got;
  }
  out = value;
  p = q;
  return ScanOutcome::ok;
}

// A text leaf (an entity, an instance), its start tag `tag` read up to `after`: its text, its
// references replaced, into `out`.
ScanOutcome PerfScanner::read_text_leaf(const char*& p, const char* end, const ScannedTag& tag,
                                        const char* after, std::string& out) {
  out.clear();
  const char* q = after;
  if (!tag.empty) {
    if (ScanOutcome got = read_text(q, end, &out); got != ScanOutcome::ok) return got;
    if (q + 1 == end) return ScanOutcome::more;
    if (q[1] != '/') return ScanOutcome::bad;
    if (ScanOutcome got = read_end_tag(q, end, tag.name); got != ScanOutcome::ok) return got;
  }
  p = q;
  return ScanOutcome::ok;
}

namespace {

// The literal markup `text` at `p`.
ScanOutcome expect(const char*& p, const char* end, std::string_view text) {
  const size_t have = static_cast<size_t>(end - p);
  if (have < text.size()) {
    return std::memcmp(p, text.data(), have) == 0 ? ScanOutcome::more : ScanOutcome::bad;
  }
  if (std::memcmp(p, text.data(), text.size()) != 0) return ScanOutcome::bad;
  p += text.size();
  return ScanOutcome::ok;
}

}  // namespace

// A sampleInfo in the one form vCenter writes, its start tag `tag` read up to `after`:
// <timestamp>T</timestamp><interval>N</interval></sampleInfo>, its time kept.
ScanOutcome PerfScanner::read_sample_info(const char*& p, const char* end, const ScannedTag& tag,
                                          const char* after) {
  if (tag.count != 0 || tag.empty) return ScanOutcome::bad;
  const char* q = after;
  if (ScanOutcome got = expect(q, end, perf_shape::kStartTag<perf_shape::kTimestamp>);
      got != ScanOutcome::ok)
    return got;
  const char* stamp = q;
  while (q != end && has(*q, kTimeText)) ++q;
  if (q == end) return ScanOutcome::more;
  const std::string_view text(stamp, static_cast<size_t>(q - stamp));
  int32_t interval = 0;
  ScanOutcome got = expect(q, end, perf_shape::kEndTag<perf_shape::kTimestamp>);
  if (got == ScanOutcome::ok) got = expect(q, end, perf_shape::kStartTag<perf_shape::kInterval>);
  if (got == ScanOutcome::ok) got = read_integer(q, end, interval);
  if (got == ScanOutcome::ok) got = expect(q, end, perf_shape::kEndTag<perf_shape::kInterval>);
  if (got == ScanOutcome::ok) got = expect(q, end, perf_shape::kEndTag<perf_shape::kSampleInfo>);
  if (got != ScanOutcome::ok) return got;
  m_metric.sampleTimes.push_back(parse_date_time(text).value_or(kUnknownTime));
  p = q;
  return ScanOutcome::ok;
}

// An element the collector does not read, checked to its end: plain
// names, no attributes, a few levels deep.
ScanOutcome PerfScanner::skip_element(const char*& p, const char* end, const ScannedTag& tag,
                                      const char* after) {
  auto plain = [](const ScannedTag& t) {
    return t.count == 0 && t.name.find(':') == std::string_view::npos;
  };
  if (!plain(tag)) return ScanOutcome::bad;
  std::string_view open[kMaxSkippedDepth];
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
    if (depth == kMaxSkippedDepth) return ScanOutcome::bad;
    open[depth++] = inner.name;
  }
  p = q;
  return ScanOutcome::ok;
}

void PerfScanner::deliver() {
  m_sink(m_metric);
  m_entity_done = true;
}

}  // namespace vim
