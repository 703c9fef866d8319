#include "vim/date_time.h"

#include <chrono>

#include "util/text.h"

namespace vim {
namespace {

// `count` digits at `at` as a number, or -1.
int digits(std::string_view text, size_t at, size_t count) {
  if (at + count > text.size()) return -1;
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (!util::is_ascii_digit(text[i])) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool separator(std::string_view text, size_t at, char c) {
  return at < text.size() && text[at] == c;
}

}  // namespace

std::optional<Time> parse_date_time(std::string_view text) {
  text = util::trim(text);
  const int year = digits(text, 0, 4);
  const int month = digits(text, 5, 2);
  const int day = digits(text, 8, 2);
  const int hour = digits(text, 11, 2);
  const int minute = digits(text, 14, 2);
  const int second = digits(text, 17, 2);
  if (year < 1 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return {};
  if (!separator(text, 4, '-') || !separator(text, 7, '-') || !separator(text, 10, 'T') ||
      !separator(text, 13, ':') || !separator(text, 16, ':')) {
    return {};
  }
  if (hour > 23 || minute > 59 || second > 59) return {};
  const std::chrono::year_month_day date{std::chrono::year{year},
                                         std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok()) return {};
  size_t at = 19;
  if (separator(text, at, '.')) {
    const size_t fraction = ++at;
    while (at < text.size() && util::is_ascii_digit(text[at])) ++at;
    if (at == fraction) return {};
  }
  int offset_minutes = 0;
  if (separator(text, at, 'Z')) {
    ++at;
  } else if (separator(text, at, '+') || separator(text, at, '-')) {
    const int sign = text[at] == '-' ? -1 : 1;
    const int zone_hours = digits(text, at + 1, 2);
    const int zone_minutes = digits(text, at + 4, 2);
    if (zone_hours < 0 || zone_minutes < 0 || !separator(text, at + 3, ':')) return {};
    if (zone_minutes > 59 || zone_hours * 60 + zone_minutes > 14 * 60) return {};
    offset_minutes = sign * (zone_hours * 60 + zone_minutes);
    at += 6;
  }
  if (at != text.size()) return {};
  using std::chrono::hours, std::chrono::minutes, std::chrono::seconds;
  return Time{std::chrono::sys_days{date}} + hours{hour} + minutes{minute - offset_minutes} +
         seconds{second};
}

}  // namespace vim
