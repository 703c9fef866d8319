#include "vim/xml_writer.h"

#include <charconv>

#include "util/text.h"

namespace vim {
namespace {

constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body>";
constexpr std::string_view kTail = "</soapenv:Body></soapenv:Envelope>\n";

// The UTF-8 sequence at the start of `s`, its length into `length`: bad_utf8 when it is no
// valid one, bad_char when it encodes a character XML does not allow (U+FFFE, U+FFFF).
EscapeStatus classify_encoded_char(std::string_view s, size_t& length) {
  util::Utf8Char c = util::decode_utf8(s);
  if (c.length == 0) return EscapeStatus::bad_utf8;
  length = c.length;
  if (!util::is_xml_char(c.code_point)) return EscapeStatus::bad_char;
  return EscapeStatus::ok;
}

// The reference that stands for `c` in a document, empty when `c` goes as it is.
std::string_view reference_for(unsigned char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&apos;";
    case '\t':
      return "&#9;";
    case '\n':
      return "&#10;";
    case '\r':
      return "&#13;";
    default:
      return {};
  }
}

void append_two_digits(std::string& out, unsigned value) {
  out += static_cast<char>('0' + value / 10);
  out += static_cast<char>('0' + value % 10);
}

}  // namespace

EscapeStatus append_escaped(std::string& out, std::string_view text) {
  size_t run = 0;  // start of the bytes not yet copied
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      size_t length = 0;
      if (EscapeStatus status = classify_encoded_char(text.substr(i), length);
          status != EscapeStatus::ok) {
        return status;
      }
      i += length;
      continue;
    }
    std::string_view reference = reference_for(c);
    if (reference.empty()) {
      if (c < 0x20) return EscapeStatus::bad_char;
      ++i;
      continue;
    }
    out.append(text.substr(run, i - run));
    out.append(reference);
    run = ++i;
  }
  out.append(text.substr(run));
  return EscapeStatus::ok;
}

XmlWriter::XmlWriter(size_t reserve) { m_out.reserve(reserve); }

void XmlWriter::begin(std::string_view method, const Mor& target) {
  m_out.append(kHead);
  m_elements += 3;  // the envelope, its body and the method
  m_out += '<';
  m_out.append(method);
  m_out.append(" xmlns=\"urn:vim25\">");
  ref("_this", target);
}

void XmlWriter::open(std::string_view tag) {
  ++m_elements;
  m_out += '<';
  m_out.append(tag);
  m_out += '>';
}

void XmlWriter::close(std::string_view tag) {
  m_out.append("</");
  m_out.append(tag);
  m_out += '>';
}

void XmlWriter::text(std::string_view tag, std::string_view value) {
  open(tag);
  escaped(tag, value, false);
  close(tag);
}

void XmlWriter::ref(std::string_view tag, const Mor& m) {
  ++m_elements;
  m_out += '<';
  m_out.append(tag);
  m_out.append(" type=\"");
  escaped(tag, m.type, true);
  m_out.append("\">");
  escaped(tag, m.value, false);
  close(tag);
}

void XmlWriter::number(std::string_view tag, int64_t value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  open(tag);
  m_out.append(digits, static_cast<size_t>(end - digits));
  close(tag);
}

void XmlWriter::boolean(std::string_view tag, bool value) {
  open(tag);
  m_out.append(value ? "true" : "false");
  close(tag);
}

void XmlWriter::time(std::string_view tag, Time value) {
  auto day = std::chrono::floor<std::chrono::days>(value);
  std::chrono::year_month_day ymd{day};
  std::chrono::hh_mm_ss hms{value - day};
  int year = static_cast<int>(ymd.year());
  open(tag);
  if (year < 0 || year > 9999) {
    problem("cannot send <" + std::string(tag) + ">: its year lies outside 0 to 9999");
  } else {
    auto y = static_cast<unsigned>(year);
    append_two_digits(m_out, y / 100);
    append_two_digits(m_out, y % 100);
    m_out += '-';
    append_two_digits(m_out, static_cast<unsigned>(ymd.month()));
    m_out += '-';
    append_two_digits(m_out, static_cast<unsigned>(ymd.day()));
    m_out += 'T';
    append_two_digits(m_out, static_cast<unsigned>(hms.hours().count()));
    m_out += ':';
    append_two_digits(m_out, static_cast<unsigned>(hms.minutes().count()));
    m_out += ':';
    append_two_digits(m_out, static_cast<unsigned>(hms.seconds().count()));
    m_out += 'Z';
  }
  close(tag);
}

void XmlWriter::escaped(std::string_view tag, std::string_view value, bool attribute) {
  EscapeStatus status = append_escaped(m_out, value);
  if (status == EscapeStatus::ok) return;
  // The text itself may be a password: name only where it was to go.
  std::string where =
      attribute ? "the type of <" + std::string(tag) + ">" : "<" + std::string(tag) + ">";
  problem("cannot send " + where +
          (status == EscapeStatus::bad_utf8
               ? ": its text is not valid UTF-8"
               : ": its text holds a character that XML 1.0 cannot carry"));
}

void XmlWriter::problem(std::string text) {
  if (m_problem.empty()) m_problem = std::move(text);
}

void XmlWriter::end(std::string_view method) {
  close(method);
  m_out.append(kTail);
}

Result<void> XmlWriter::status() const {
  if (!m_problem.empty()) return fail(m_problem);
  return {};
}

Result<std::string> XmlWriter::finish(std::string_view method) {
  end(method);
  if (!m_problem.empty()) return fail(std::move(m_problem));
  return std::move(m_out);
}

}  // namespace vim
