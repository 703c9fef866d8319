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
    util::Utf8Char c = util::decode_utf8(text.substr(i));
    if (c.length == 0) {
      out.push_back(text[i]);
      ++i;
      continue;
    }
    util::append_utf8(out, to_lower(c.code_point));
    i += c.length;
  }
}

}  // namespace collect
