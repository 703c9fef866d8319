#pragma once

#include <string>
#include <vector>

// Names and values that line protocol must carry without breaking a line, shared by the
// encoder test (exact bytes) and the server test (what InfluxDB reads back).
namespace influx_test {

struct HostileText {
  std::string text;
  std::string in_key;          // as written for a tag key, tag value or field key
  std::string in_measurement;  // as written for a measurement
  std::string read_back;       // as the server gives it back
};

inline const std::vector<HostileText>& hostile_texts() {
  static const std::vector<HostileText> texts = {
      {"plain", "plain", "plain", "plain"},
      {"a b", "a\\ b", "a\\ b", "a b"},
      {" lead", "\\ lead", "\\ lead", " lead"},
      {"trail ", "trail\\ ", "trail\\ ", "trail "},
      {"a,b", "a\\,b", "a\\,b", "a,b"},
      {"a=b", "a\\=b", "a=b", "a=b"},
      {"a\"b\"", "a\"b\"", "a\"b\"", "a\"b\""},
      {"dom\\user", "dom\\user", "dom\\user", "dom\\user"},
      {"a\\\\b", "a\\\\b", "a\\\\b", "a\\\\b"},
      // A backslash that would escape what follows is written as a slash.
      {"trail\\", "trail/", "trail/", "trail/"},
      {"\\\\", "\\/", "\\/", "\\/"},
      {"a\\ b", "a/\\ b", "a/\\ b", "a/ b"},
      {"a\\,b", "a/\\,b", "a/\\,b", "a/,b"},
      {"a\\=b", "a/\\=b", "a/=b", "a/=b"},
      {"a\\\"b", "a/\"b", "a/\"b", "a/\"b"},
      {"x\\ y\\=z\"w", "x/\\ y/\\=z\"w", "x/\\ y/=z\"w", "x/ y/=z\"w"},
      // Line breaks become blanks, so no text can end a line or start a point.
      {"a\nb", "a\\ b", "a\\ b", "a b"},
      {"a\rb", "a\\ b", "a\\ b", "a b"},
      {"a\\\nb", "a/\\ b", "a/\\ b", "a/ b"},
      {"x\r\nm,t=1 f=1i 1", "x\\ \\ m\\,t\\=1\\ f\\=1i\\ 1", "x\\ \\ m\\,t=1\\ f=1i\\ 1",
       "x  m,t=1 f=1i 1"},
      {"Grüße ✓ 東京", "Grüße\\ ✓\\ 東京", "Grüße\\ ✓\\ 東京", "Grüße ✓ 東京"},
  };
  return texts;
}

}  // namespace influx_test
