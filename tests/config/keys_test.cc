// doc/configuration-keys.txt lists every configuration key with its type and default. These
// tests hold the reader, the man page (each key's one full description), the README's key index
// (one short line a key) and the example configuration to that list, so that a key added,
// renamed or given another default in one place and not in the others fails here.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "support/process.h"

namespace config {
namespace {

using nlohmann::json;

struct Key {
  std::string path;  // VCenters[].RequestLimits.Elements
  std::string type;
  std::string default_value;  // as JSON; empty: none
  std::set<std::string> described_in;
};

std::string trimmed(std::string_view text) {
  size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return {};
  return std::string(text.substr(begin, text.find_last_not_of(' ') - begin + 1));
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t begin = 0;
  for (size_t end; (end = text.find(separator, begin)) != std::string_view::npos; begin = end + 1) {
    parts.push_back(std::string(text.substr(begin, end - begin)));
  }
  parts.push_back(std::string(text.substr(begin)));
  return parts;
}

std::string source_file(const std::string& relative) {
  return testsupport::read_file(VC2INFLUX_SOURCE_DIR "/" + relative);
}

const std::vector<Key>& keys() {
  static const std::vector<Key> all = [] {
    std::vector<Key> out;
    std::istringstream in(source_file("doc/configuration-keys.txt"));
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> cells = split(line, '|');
      EXPECT_EQ(cells.size(), 4u) << "not four cells: " << line;
      if (cells.size() != 4) continue;
      Key key{.path = trimmed(cells[0]),
              .type = trimmed(cells[1]),
              .default_value = {},
              .described_in = {}};
      if (std::string value = trimmed(cells[2]); value != "-") key.default_value = value;
      for (const std::string& place : split(trimmed(cells[3]), ' ')) {
        if (!place.empty() && place != "-") key.described_in.insert(place);
      }
      out.push_back(std::move(key));
    }
    return out;
  }();
  return all;
}

// The listed keys that `place` describes.
std::vector<Key> keys_described_in(const std::string& place) {
  std::vector<Key> out;
  for (const Key& key : keys()) {
    if (key.described_in.contains(place)) out.push_back(key);
  }
  return out;
}

// Fails for each path a document describes that the list does not give it.
template <class PathMap>
void expect_only_listed(const PathMap& described, const std::vector<Key>& listed,
                        const std::string& document) {
  std::set<std::string> paths;
  for (const Key& key : listed) paths.insert(key.path);
  for (const auto& [path, unused] : described) {
    EXPECT_TRUE(paths.contains(path)) << document << " describes " << path
                                      << ", which doc/configuration-keys.txt does not list for it";
  }
}

// "VCenters[].MetricGroups[].Mor[].Type" -> {"VCenters[]", "MetricGroups[]", "Mor[]", "Type"}
std::vector<std::string> components(const std::string& path) { return split(path, '.'); }

bool is_array(const std::string& component) { return component.ends_with("[]"); }

std::string name_of(const std::string& component) {
  return is_array(component) ? component.substr(0, component.size() - 2) : component;
}

std::string leaf_of(const std::string& path) { return name_of(components(path).back()); }

// The JSON text with `value` at `path` (every array holding one object on the way) and the
// path the reader names in its errors (VCenters[0].Hostname).
std::pair<std::string, std::string> document_with(const std::string& path, json value) {
  std::vector<std::string> steps = components(path);
  std::string error_path;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (i > 0) error_path += ".";
    error_path += name_of(steps[i]);
    if (i + 1 < steps.size() && is_array(steps[i])) error_path += "[0]";
  }
  for (size_t i = steps.size(); i-- > 0;) {
    if (i + 1 < steps.size() && is_array(steps[i])) value = json::array({value});
    value = json::object({{name_of(steps[i]), value}});
  }
  return {value.dump(), error_path};
}

// What the reader says of a value that is not of `type`.
std::string expected_text(const std::string& type) {
  if (type.starts_with("array")) return "expected an array";
  if (type == "object" || type == "integer") return "expected an " + type;
  return "expected a " + type;
}

std::string read_error(const std::string& text) {
  std::istringstream in(text);
  return read_configuration(in).error;
}

TEST(ConfigurationKeys, ListIsWellFormed) {
  const std::set<std::string> types = {"string", "integer",          "boolean",
                                       "object", "array of objects", "array of strings"};
  const std::set<std::string> places = {"readme", "man", "example"};
  ASSERT_FALSE(keys().empty());
  std::set<std::string> seen;
  for (const Key& key : keys()) {
    EXPECT_TRUE(seen.insert(key.path).second) << key.path << " is listed twice";
    EXPECT_TRUE(types.contains(key.type)) << key.path << ": unknown type " << key.type;
    for (const std::string& place : key.described_in) {
      EXPECT_TRUE(places.contains(place)) << key.path << ": unknown place " << place;
    }
    if (!key.default_value.empty()) {
      EXPECT_TRUE(json::accept(key.default_value)) << key.path << ": default is not JSON";
    }
    EXPECT_EQ(key.described_in.contains("readme"), key.described_in.contains("man"))
        << key.path << ": a key the man page describes has its line in the README's index, and "
        << "only such a key";
  }
}

TEST(ConfigurationKeys, ReaderKnowsEveryKeyWithItsType) {
  for (const Key& key : keys()) {
    json wrong = key.type == "boolean" ? json("x") : json(true);
    auto [text, error_path] = document_with(key.path, wrong);
    EXPECT_TRUE(read_error(text).starts_with(error_path + ": " + expected_text(key.type)))
        << text << " gave \"" << read_error(text) << "\"";
    if (key.type.starts_with("array of ")) {
      std::string element = key.type.substr(std::string_view("array of ").size());
      element.pop_back();  // "objects" -> "object"
      std::tie(text, error_path) = document_with(key.path, json::array({wrong}));
      EXPECT_TRUE(read_error(text).starts_with(error_path + "[0]: " + expected_text(element)))
          << text << " gave \"" << read_error(text) << "\"";
    }
  }
}

// The reader's key tables are lines of the form {"Name", [&] { ... }} in src/config.
TEST(ConfigurationKeys, ReaderReadsNoKeyOutsideTheList) {
  std::set<std::string> listed;
  for (const Key& key : keys()) {
    for (const std::string& step : components(key.path)) listed.insert(name_of(step));
  }
  std::string code = source_file("src/config/config.cc");
  const std::regex field(R"re(\{"([A-Za-z0-9_]+)", \[&\])re");
  size_t found = 0;
  for (auto it = std::sregex_iterator(code.begin(), code.end(), field);
       it != std::sregex_iterator(); ++it, ++found) {
    EXPECT_TRUE(listed.contains((*it)[1].str()))
        << "the reader reads \"" << (*it)[1].str()
        << "\", which doc/configuration-keys.txt does not list";
  }
  EXPECT_GE(found, listed.size()) << "the reader's key tables were not found in config.cc";
}

// The text of a document with the thousands separators of its numbers taken out.
std::string without_digit_commas(std::string text) {
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == ',' && std::isdigit(static_cast<unsigned char>(text[i - 1])) &&
        std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
      text.erase(i, 1);
    }
  }
  return text;
}

// Whether `word` stands in `text` with no letter, digit or underscore either side.
bool mentions(const std::string& text, const std::string& word) {
  auto is_word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    bool starts = at == 0 || !is_word(text[at - 1]);
    bool ends = at + word.size() == text.size() || !is_word(text[at + word.size()]);
    if (starts && ends) return true;
  }
  return false;
}

struct ReadmeRow {
  std::string type;
  std::string default_value;  // as the list writes it: "-" for none
  std::string summary;
};

// The key index of the README's "Configuration" section: `Key` | type | default | summary.
std::map<std::string, ReadmeRow> readme_rows() {
  std::map<std::string, ReadmeRow> rows;
  std::istringstream in(source_file("README.md"));
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("## ")) inside = line == "## Configuration";
    if (!inside || !line.starts_with("| `")) continue;
    std::vector<std::string> cells = split(line, '|');
    if (cells.size() < 5) continue;
    std::string key = trimmed(cells[1]);
    std::string summary;
    for (size_t i = 4; i < cells.size(); ++i) summary += cells[i];
    rows[key.substr(1, key.size() - 2)] = {trimmed(cells[2]),
                                           without_digit_commas(trimmed(cells[3])),
                                           trimmed(summary)};
  }
  return rows;
}

// The index is no second manual: a row longer than this holds a description that belongs in
// the man page.
constexpr size_t kMostReadmeSummary = 140;

TEST(ConfigurationKeys, ReadmeIndexHasAShortRowPerKeyWithItsTypeAndDefault) {
  std::map<std::string, ReadmeRow> rows = readme_rows();
  ASSERT_FALSE(rows.empty()) << "no key index in the README's Configuration section";
  std::vector<Key> listed = keys_described_in("readme");
  for (const Key& key : listed) {
    auto row = rows.find(key.path);
    if (row == rows.end()) {
      ADD_FAILURE() << "the README's key index has no row for " << key.path;
      continue;
    }
    EXPECT_EQ(row->second.type, key.type) << key.path;
    EXPECT_EQ(row->second.default_value, key.default_value.empty() ? "-" : key.default_value)
        << "the README's row of " << key.path << " does not give its default";
    EXPECT_LE(row->second.summary.size(), kMostReadmeSummary)
        << "the README's row of " << key.path << " is more than an index line: describe the key "
        << "in doc/vc2influx.1 and keep one short line here";
  }
  expect_only_listed(rows, listed, "README.md");
}

// The man page's CONFIGURATION section, one line each.
std::vector<std::string> man_configuration_lines() {
  std::vector<std::string> lines;
  std::istringstream in(source_file("doc/vc2influx.1"));
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(".SH")) inside = line == ".SH CONFIGURATION";
    if (inside) lines.push_back(line);
  }
  return lines;
}

bool breaks_paragraph(const std::string& line) {
  return line.starts_with(".TP") || line.starts_with(".PP") || line.starts_with(".RS") ||
         line.starts_with(".RE") || line.starts_with(".SH");
}

bool names_in_bold(const std::string& line, const std::string& word) {
  bool bold_macro = line.starts_with(".B ") || line.starts_with(".BR ") ||
                    line.starts_with(".RB ") || line.starts_with(".BI ");
  return (bold_macro && mentions(line, word)) ||
         line.find("\\fB" + word + "\\fP") != std::string::npos;
}

// The lines [begin, end) of the entry of a top-level key: from its .TP to the next one at the
// same depth; {0, 0} when there is none.
std::pair<size_t, size_t> man_entry(const std::vector<std::string>& lines, const std::string& top) {
  size_t begin = 0;
  bool inside = false;
  int depth = 0;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].starts_with(".RS")) ++depth;
    if (lines[i].starts_with(".RE")) --depth;
    if (depth != 0 || !lines[i].starts_with(".TP")) continue;
    if (inside) return {begin, i};
    if (names_in_bold(lines[i + 1], top)) {
      begin = i;
      inside = true;
    }
  }
  return inside ? std::pair{begin, lines.size()} : std::pair<size_t, size_t>{0, 0};
}

// The paragraph that names the key in bold inside the entry of its top-level key; empty when
// there is none.
std::string man_paragraph(const std::vector<std::string>& lines, const std::string& path) {
  auto [begin, end] = man_entry(lines, name_of(components(path).front()));
  std::string leaf = leaf_of(path);
  for (size_t i = begin; i < end; ++i) {
    if (!names_in_bold(lines[i], leaf)) continue;
    size_t first = i;
    while (first > begin && !breaks_paragraph(lines[first])) --first;
    std::string paragraph;
    for (size_t j = first + 1; j < end && (j == i || !breaks_paragraph(lines[j])); ++j) {
      paragraph += lines[j] + "\n";
    }
    return paragraph;
  }
  return {};
}

TEST(ConfigurationKeys, ManPageDescribesEveryKeyWithItsDefault) {
  std::vector<std::string> lines = man_configuration_lines();
  ASSERT_FALSE(lines.empty()) << "no CONFIGURATION section in doc/vc2influx.1";
  for (const Key& key : keys_described_in("man")) {
    std::string paragraph = man_paragraph(lines, key.path);
    if (paragraph.empty()) {
      ADD_FAILURE() << "doc/vc2influx.1 does not name " << leaf_of(key.path)
                    << " in bold in the entry of " << components(key.path).front();
      continue;
    }
    if (!key.default_value.empty()) {
      EXPECT_TRUE(mentions(paragraph, key.default_value))
          << "doc/vc2influx.1 does not give the default " << key.default_value << " of " << key.path
          << " beside it:\n"
          << paragraph;
    }
  }
}

// Every key path in a JSON value with the first value found at it.
void collect_paths(const json& value, const std::string& path, std::map<std::string, json>& out) {
  if (value.is_object()) {
    for (const auto& [name, member] : value.items()) {
      std::string at = path.empty() ? name : path + "." + name;
      out.emplace(at, member);
      collect_paths(member, at, out);
    }
  } else if (value.is_array()) {
    for (const json& element : value) collect_paths(element, path + "[]", out);
  }
}

TEST(ConfigurationKeys, ExampleHoldsTheKeysListedForItAtTheirDefaults) {
  std::map<std::string, json> paths;
  collect_paths(json::parse(source_file("examples/vc2influx.json")), "", paths);
  std::vector<Key> listed = keys_described_in("example");
  for (const Key& key : listed) {
    auto found = paths.find(key.path);
    if (found == paths.end()) {
      ADD_FAILURE() << "examples/vc2influx.json lacks " << key.path;
    } else if (!key.default_value.empty()) {
      EXPECT_EQ(found->second, json::parse(key.default_value))
          << "examples/vc2influx.json does not give " << key.path << " its default";
    }
  }
  expect_only_listed(paths, listed, "examples/vc2influx.json");
}

// The sample file of the README's Configuration section.
json readme_sample() {
  std::istringstream in(source_file("README.md"));
  bool inside = false;
  bool sample = false;
  std::string text;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("## ")) inside = line == "## Configuration";
    if (!inside) continue;
    if (sample && line == "```") break;
    if (sample) text += line + "\n";
    if (line == "```json") sample = true;
  }
  return json::parse(text, nullptr, false);
}

TEST(ConfigurationKeys, ReadmeSampleUsesOnlyListedKeys) {
  json sample = readme_sample();
  ASSERT_TRUE(sample.is_object()) << "no JSON sample in the README's Configuration section";
  std::map<std::string, json> paths;
  collect_paths(sample, "", paths);
  expect_only_listed(paths, keys(), "the README's sample configuration");
}

}  // namespace
}  // namespace config
