#include "collect/lowercase.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>

#include "util/text.h"

namespace collect {

namespace {

// glibc's C.UTF-8 carries the Unicode case tables; made once, kept for the process.
locale_t utf8_locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return locale;
}

uint8_t byte_at(std::string_view text, size_t i) { return static_cast<uint8_t>(text[i]); }

// Decodes the character at `i`; gives its length, or 0 when the bytes there are not valid
// UTF-8 (truncated, overlong, a surrogate or beyond U+10FFFF).
size_t decode(std::string_view text, size_t i, char32_t& out) {
  uint8_t lead = byte_at(text, i);
  size_t length;
  char32_t min;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, min = 0x80, out = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, min = 0x800, out = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, min = 0x10000, out = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    uint8_t b = byte_at(text, i + k);
    if ((b & 0xC0) != 0x80) return 0;
    out = (out << 6) | (b & 0x3F);
  }
  if (out < min || out > 0x10FFFF || (out >= 0xD800 && out <= 0xDFFF)) return 0;
  return length;
}

char32_t to_lower(char32_t c) {
  locale_t locale = utf8_locale();
  if (locale == locale_t{}) return c;
  wint_t lower = towlower_l(static_cast<wint_t>(c), locale);
  // A mapping into the surrogates or out of range would make the output invalid UTF-8.
  if (lower > 0x10FFFF || (lower >= 0xD800 && lower <= 0xDFFF)) return c;
  return static_cast<char32_t>(lower);
}

}  // namespace

std::string lowercase(std::string_view text) {
  std::string out;
  append_lowercase(out, text);
  return out;
}

void append_lowercase(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  size_t i = 0;
  while (i < text.size()) {
    uint8_t b = byte_at(text, i);
    if (b < 0x80) {
      out.push_back(util::ascii_lower(text[i]));
      ++i;
      continue;
    }
    char32_t c;
    size_t length = decode(text, i, c);
    if (length == 0) {
      out.push_back(text[i]);
      ++i;
      continue;
    }
    util::append_utf8(out, to_lower(c));
    i += length;
  }
}

}  // namespace collect
