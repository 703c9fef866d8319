#include "config/config.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "config/json_value.h"
#include "config/tag_keys.h"
#include "config/unknown_key.h"
#include "util/text.h"

namespace config {
namespace {

class Reader;

// Where one JSON value of the document goes. Every target first resets the field it fills, so
// a key given twice leaves what its last occurrence says, and a value that cannot be taken
// leaves the field empty.
class Target {
 public:
  virtual ~Target() = default;
  virtual void scalar(const JsonScalar& value) = 0;
  // False when the container is not taken; its contents are then skipped unread.
  virtual bool open(JsonKind container) = 0;
  // Inside an object: the target of the member `key` (nullptr: skipped); `field` is set to the
  // field's name, for error texts.
  virtual std::unique_ptr<Target> member(std::string_view key, std::string_view& field) {
    (void)key;
    (void)field;
    return nullptr;
  }
  // Inside an array: the target of its next element.
  virtual std::unique_ptr<Target> element() { return nullptr; }
  // Inside an object: the names of its fields, for naming the nearest to an unknown key.
  virtual std::vector<std::string_view> field_names() const { return {}; }
};

struct Field {
  std::string_view name;
  std::function<std::unique_ptr<Target>()> target;
};
using Fields = std::vector<Field>;

// Fills the records from the parser's events, holding nothing of a value that no field takes.
// Errors do not stop reading; the first one is kept, with the place of its value in the file:
// "VCenters[1].MetricGroups[0].Metrics[2].Key". Asked for every problem, it also keeps each
// error and each key that matches no field.
class Reader : public JsonEvents {
 public:
  Reader(Configuration& out, Problems kept) : m_out(out), m_kept(kept) {}

  const std::string& error() const { return m_error; }
  std::vector<std::string>& problems() { return m_problems; }

  void scalar(const JsonScalar& value) override {
    if (m_skipped_depth > 0) return;
    if (std::unique_ptr<Target> target = begin_value()) target->scalar(value);
    end_value();
  }

  void open(JsonKind container) override {
    if (m_skipped_depth > 0) {
      ++m_skipped_depth;
      return;
    }
    std::unique_ptr<Target> target = begin_value();
    if (target == nullptr || !target->open(container)) {
      m_skipped_depth = 1;
      return;
    }
    m_open.push_back(Container{std::move(target), container == JsonKind::Array, 0, nullptr, {}});
  }

  void key(std::string_view key) override {
    if (m_skipped_depth > 0) return;
    Container& object = m_open.back();
    object.field = {};
    object.member = object.target->member(key, object.field);
    if (object.member == nullptr && m_kept == Problems::all) {
      note(unknown_key_problem(key, object.target->field_names()));
    }
  }

  void close() override {
    if (m_skipped_depth > 0) {
      if (--m_skipped_depth == 0) end_value();
      return;
    }
    m_open.pop_back();
    end_value();
  }

  void fail(std::string_view what) {
    if (m_error.empty()) m_error = placed(what);
    if (m_kept == Problems::all) note(what);
  }

  Fields fields(Configuration& out);
  Fields fields(VCenter& out);
  Fields fields(RequestLimits& out);
  Fields fields(InfluxDB& out);
  Fields fields(Metric& out);
  Fields fields(MetricDef& out);
  Fields fields(MetricGroup& out);
  Fields fields(Mor& out);

 private:
  struct Container {
    std::unique_ptr<Target> target;
    bool array = false;
    size_t next_index = 0;           // arrays: the index of the next element
    std::unique_ptr<Target> member;  // objects: the target of the member whose key came last
    std::string_view field;
  };
  struct Step {
    std::string_view field;  // empty: a list element
    size_t index = 0;
  };

  std::unique_ptr<Target> top();

  // `what` after the place of the value being read: "VCenters[1].Interval: ..."
  std::string placed(std::string_view what) const {
    if (m_path.empty()) return "top level: " + std::string(what);
    std::string place;
    for (const Step& step : m_path) {
      if (step.field.empty()) {
        place += "[" + std::to_string(step.index) + "]";
      } else {
        if (!place.empty()) place += ".";
        place += step.field;
      }
    }
    return place + ": " + std::string(what);
  }
  void note(std::string_view what) { m_problems.push_back(placed(what)); }

  // The target of the value that begins now, its place pushed onto the path.
  std::unique_ptr<Target> begin_value() {
    if (m_open.empty()) return top();
    Container& container = m_open.back();
    if (container.array) {
      m_path.push_back(Step{{}, container.next_index++});
      return container.target->element();
    }
    m_path.push_back(Step{container.field, 0});
    return std::move(container.member);
  }
  void end_value() {
    if (!m_path.empty()) m_path.pop_back();
  }

  Configuration& m_out;
  Problems m_kept;
  std::vector<std::string> m_problems;
  std::vector<Container> m_open;
  std::vector<Step> m_path;
  int64_t m_skipped_depth = 0;  // > 0: inside a value no field takes
  std::string m_error;
};

class TextTarget : public Target {
 public:
  TextTarget(Reader& reader, std::string& out) : m_reader(reader), m_out(out) {}
  void scalar(const JsonScalar& value) override {
    m_out.clear();
    if (value.kind == JsonKind::String) {
      m_out = std::move(*value.text);
    } else if (value.kind != JsonKind::Null) {
      m_reader.fail(std::string("expected a string, got ") + json_type_name(value.kind));
    }
  }
  bool open(JsonKind container) override {
    m_out.clear();
    m_reader.fail(std::string("expected a string, got ") + json_type_name(container));
    return false;
  }

 private:
  Reader& m_reader;
  std::string& m_out;
};

class BooleanTarget : public Target {
 public:
  BooleanTarget(Reader& reader, bool& out) : m_reader(reader), m_out(out) {}
  void scalar(const JsonScalar& value) override {
    m_out = value.kind == JsonKind::Boolean && value.integer != 0;
    if (value.kind != JsonKind::Boolean && value.kind != JsonKind::Null) {
      m_reader.fail(std::string("expected a boolean, got ") + json_type_name(value.kind));
    }
  }
  bool open(JsonKind container) override {
    m_out = false;
    m_reader.fail(std::string("expected a boolean, got ") + json_type_name(container));
    return false;
  }

 private:
  Reader& m_reader;
  bool& m_out;
};

// Only numbers written as integers count: 6e1 and 60.0 are refused although their values are
// whole. The parser hands over integers beyond 64 bits as floats, with their literal text.
template <typename Int>
class IntegerTarget : public Target {
 public:
  IntegerTarget(Reader& reader, Int& out) : m_reader(reader), m_out(out) {}
  void scalar(const JsonScalar& value) override {
    m_out = 0;
    switch (value.kind) {
      case JsonKind::Null:
        return;
      case JsonKind::Integer:
        if (value.integer < std::numeric_limits<Int>::min() ||
            value.integer > std::numeric_limits<Int>::max()) {
          return m_reader.fail("integer out of range");
        }
        m_out = static_cast<Int>(value.integer);
        return;
      case JsonKind::Unsigned:
        return m_reader.fail("integer out of range");
      case JsonKind::Float:
        if (value.text->find('.') != std::string::npos) {
          return m_reader.fail("expected an integer, got a number with a fraction");
        }
        if (value.text->find_first_of("eE") != std::string::npos) {
          return m_reader.fail("expected an integer, got a number with an exponent");
        }
        return m_reader.fail("integer out of range");
      default:
        return m_reader.fail(std::string("expected an integer, got ") + json_type_name(value.kind));
    }
  }
  bool open(JsonKind container) override {
    m_out = 0;
    m_reader.fail(std::string("expected an integer, got ") + json_type_name(container));
    return false;
  }

 private:
  Reader& m_reader;
  Int& m_out;
};

// An integer held to a rule: IntegerTarget reads it, `accept` says whether it is taken, and one
// it refuses is reported with `expected` and leaves the field as null does (empty, or 0).
template <class Field>
class CheckedIntegerTarget : public Target {
 public:
  using Accept = bool (*)(int64_t);
  CheckedIntegerTarget(Reader& reader, Field& out, Accept accept, const char* expected)
      : m_reader(reader), m_out(out), m_accept(accept), m_expected(expected) {}
  void scalar(const JsonScalar& value) override {
    m_out = Field{};
    if (value.kind != JsonKind::Integer) {
      int64_t ignored = 0;
      IntegerTarget<int64_t>(m_reader, ignored).scalar(value);  // null, or its own report
      return;
    }
    if (!m_accept(value.integer)) {
      m_reader.fail(m_expected);
      return;
    }
    m_out = static_cast<Field>(value.integer);
  }
  bool open(JsonKind container) override {
    m_out = Field{};
    int64_t ignored = 0;
    return IntegerTarget<int64_t>(m_reader, ignored).open(container);
  }

 private:
  Reader& m_reader;
  Field& m_out;
  Accept m_accept;
  const char* m_expected;
};

// A size limit: null leaves it unset; no server has one below 1.
std::unique_ptr<Target> limit_target(Reader& reader, std::optional<int64_t>& out) {
  return std::make_unique<CheckedIntegerTarget<std::optional<int64_t>>>(
      reader, out, [](int64_t v) { return v >= 1; }, "expected a positive integer");
}

// An exit status for failed passes: 1 to 125, since the shell gives 126 and up their own
// meaning, and not 2, the command line's; 0 or null: none.
std::unique_ptr<Target> exit_status_target(Reader& reader, int& out) {
  return std::make_unique<CheckedIntegerTarget<int>>(
      reader, out, [](int64_t v) { return v == 0 || (v >= 1 && v <= 125 && v != 2); },
      "expected an exit status from 1 to 125 other than 2");
}

// vCenter's historical intervals are whole multiples of its first, 300 seconds.
std::unique_ptr<Target> historical_interval_target(Reader& reader, std::optional<int64_t>& out) {
  return std::make_unique<CheckedIntegerTarget<std::optional<int64_t>>>(
      reader, out, [](int64_t v) { return v >= 300 && v % 300 == 0; },
      "expected a positive multiple of 300");
}

// Hands each member of the object to its field, matched by name exactly or else without regard
// to ASCII letter case; members that match no field are skipped.
template <typename Record>
class RecordTarget : public Target {
 public:
  RecordTarget(Reader& reader, Record& out) : m_reader(reader), m_out(out) {}
  void scalar(const JsonScalar& value) override {
    m_out = {};
    if (value.kind != JsonKind::Null) {
      m_reader.fail(std::string("expected an object, got ") + json_type_name(value.kind));
    }
  }
  bool open(JsonKind container) override {
    m_out = {};
    if (container == JsonKind::Object) {
      m_fields = m_reader.fields(m_out);
      return true;
    }
    m_reader.fail(std::string("expected an object, got ") + json_type_name(container));
    return false;
  }
  std::unique_ptr<Target> member(std::string_view key, std::string_view& field) override {
    const Field* found = find_field(key);
    if (found == nullptr) return nullptr;
    field = found->name;
    return found->target();
  }
  std::vector<std::string_view> field_names() const override {
    std::vector<std::string_view> names;
    for (const Field& f : m_fields) names.push_back(f.name);
    return names;
  }

 private:
  const Field* find_field(std::string_view key) const {
    for (const Field& f : m_fields) {
      if (f.name == key) return &f;
    }
    for (const Field& f : m_fields) {
      if (util::equal_ignoring_ascii_case(f.name, key)) return &f;
    }
    return nullptr;
  }

  Reader& m_reader;
  Record& m_out;
  Fields m_fields;
};

std::unique_ptr<Target> target(Reader& reader, std::string& out) {
  return std::make_unique<TextTarget>(reader, out);
}
std::unique_ptr<Target> target(Reader& reader, bool& out) {
  return std::make_unique<BooleanTarget>(reader, out);
}
std::unique_ptr<Target> target(Reader& reader, int64_t& out) {
  return std::make_unique<IntegerTarget<int64_t>>(reader, out);
}
std::unique_ptr<Target> target(Reader& reader, int32_t& out) {
  return std::make_unique<IntegerTarget<int32_t>>(reader, out);
}
std::unique_ptr<Target> target(Reader& reader, std::optional<int64_t>& out) {
  return limit_target(reader, out);
}
template <typename Record>
std::unique_ptr<Target> target(Reader& reader, Record& out) {
  return std::make_unique<RecordTarget<Record>>(reader, out);
}

// An element of a list of records. A null element is dropped: every later step needs a whole
// record. Any other value becomes an element, empty when it is not an object.
template <typename Record>
class ElementTarget : public Target {
 public:
  ElementTarget(Reader& reader, std::vector<Record>& list) : m_reader(reader), m_list(list) {}
  void scalar(const JsonScalar& value) override {
    if (value.kind != JsonKind::Null) RecordTarget<Record>(m_reader, added()).scalar(value);
  }
  bool open(JsonKind container) override {
    m_record = std::make_unique<RecordTarget<Record>>(m_reader, added());
    return m_record->open(container);
  }
  std::unique_ptr<Target> member(std::string_view key, std::string_view& field) override {
    return m_record->member(key, field);
  }
  std::vector<std::string_view> field_names() const override { return m_record->field_names(); }

 private:
  // The list grows only here, after the element before has been read whole.
  Record& added() { return m_list.emplace_back(); }

  Reader& m_reader;
  std::vector<Record>& m_list;
  std::unique_ptr<RecordTarget<Record>> m_record;
};

// A null text element stays as an empty text, like any other text field given null.
template <typename T>
class ListTarget : public Target {
 public:
  ListTarget(Reader& reader, std::vector<T>& out) : m_reader(reader), m_out(out) {}
  void scalar(const JsonScalar& value) override {
    m_out.clear();
    if (value.kind != JsonKind::Null) {
      m_reader.fail(std::string("expected an array, got ") + json_type_name(value.kind));
    }
  }
  bool open(JsonKind container) override {
    m_out.clear();
    if (container == JsonKind::Array) return true;
    m_reader.fail(std::string("expected an array, got ") + json_type_name(container));
    return false;
  }
  std::unique_ptr<Target> element() override {
    if constexpr (std::is_same_v<T, std::string>) {
      return target(m_reader, m_out.emplace_back());
    } else {
      return std::make_unique<ElementTarget<T>>(m_reader, m_out);
    }
  }

 private:
  Reader& m_reader;
  std::vector<T>& m_out;
};

template <typename T>
std::unique_ptr<Target> target(Reader& reader, std::vector<T>& out) {
  return std::make_unique<ListTarget<T>>(reader, out);
}

// One name of a list of tag names: a name that cannot be a tag key is reported and dropped.
class TagNameTarget : public Target {
 public:
  TagNameTarget(Reader& reader, std::vector<std::string>& names)
      : m_reader(reader), m_names(names) {}
  void scalar(const JsonScalar& value) override {
    std::string name;
    TextTarget(m_reader, name).scalar(value);
    if (std::optional<std::string> refusal = tag_key_refusal(name)) {
      return m_reader.fail(*refusal);
    }
    m_names.push_back(std::move(name));
  }
  bool open(JsonKind container) override {
    std::string ignored;
    m_names.emplace_back();
    return TextTarget(m_reader, ignored).open(container);
  }

 private:
  Reader& m_reader;
  std::vector<std::string>& m_names;
};

class TagNamesTarget : public ListTarget<std::string> {
 public:
  TagNamesTarget(Reader& reader, std::vector<std::string>& out)
      : ListTarget<std::string>(reader, out), m_reader(reader), m_out(out) {}
  std::unique_ptr<Target> element() override {
    return std::make_unique<TagNameTarget>(m_reader, m_out);
  }

 private:
  Reader& m_reader;
  std::vector<std::string>& m_out;
};

// A list of names that become tag keys of the points (CustomAttributes and the like).
std::unique_ptr<Target> tag_names(Reader& reader, std::vector<std::string>& out) {
  return std::make_unique<TagNamesTarget>(reader, out);
}

// The whole file: an object, or null (which fills nothing).
class TopTarget : public Target {
 public:
  TopTarget(Reader& reader, Configuration& out) : m_reader(reader), m_record(reader, out) {}
  void scalar(const JsonScalar& value) override {
    if (value.kind != JsonKind::Null) {
      m_reader.fail(std::string("expected an object, got ") + json_type_name(value.kind));
    }
  }
  bool open(JsonKind container) override {
    if (container == JsonKind::Object) return m_record.open(container);
    m_reader.fail(std::string("expected an object, got ") + json_type_name(container));
    return false;
  }
  std::unique_ptr<Target> member(std::string_view key, std::string_view& field) override {
    return m_record.member(key, field);
  }
  std::vector<std::string_view> field_names() const override { return m_record.field_names(); }

 private:
  Reader& m_reader;
  RecordTarget<Configuration> m_record;
};

std::unique_ptr<Target> Reader::top() { return std::make_unique<TopTarget>(*this, m_out); }

Fields Reader::fields(Configuration& out) {
  return {
      {"VCenters", [&] { return target(*this, out.VCenters); }},
      {"Metrics", [&] { return target(*this, out.Metrics); }},
      {"Interval", [&] { return target(*this, out.Interval); }},
      {"ProgressTimeout", [&] { return target(*this, out.ProgressTimeout); }},
      {"Domain", [&] { return target(*this, out.Domain); }},
      {"InfluxDB", [&] { return target(*this, out.InfluxDB); }},
      {"SelfMetrics", [&] { return target(*this, out.SelfMetrics); }},
      {"FailureExitStatus", [&] { return exit_status_target(*this, out.FailureExitStatus); }},
      {"AlignTimestamps", [&] { return target(*this, out.AlignTimestamps); }},
      {"ObjectIdTag", [&] { return target(*this, out.ObjectIdTag); }},
      {"HistoricalInterval",
       [&] { return historical_interval_target(*this, out.HistoricalInterval); }},
      {"DatastoreMetrics", [&] { return target(*this, out.DatastoreMetrics); }},
      {"ClusterMetrics", [&] { return target(*this, out.ClusterMetrics); }},
      {"StateFields", [&] { return target(*this, out.StateFields); }},
      {"ClusterFromHost", [&] { return target(*this, out.ClusterFromHost); }},
      {"CustomAttributes", [&] { return tag_names(*this, out.CustomAttributes); }},
      {"TagCategories", [&] { return tag_names(*this, out.TagCategories); }},
  };
}

Fields Reader::fields(VCenter& out) {
  return {
      {"Hostname", [&] { return target(*this, out.Hostname); }},
      {"Username", [&] { return target(*this, out.Username); }},
      {"Password", [&] { return target(*this, out.Password); }},
      {"PasswordFile", [&] { return target(*this, out.PasswordFile); }},
      {"CAFile", [&] { return target(*this, out.CAFile); }},
      {"MetricGroups", [&] { return target(*this, out.MetricGroups); }},
      {"RequestLimits", [&] { return target(*this, out.RequestLimits); }},
  };
}

Fields Reader::fields(RequestLimits& out) {
  return {
      {"Elements", [&] { return target(*this, out.Elements); }},
      {"Bytes", [&] { return target(*this, out.Bytes); }},
  };
}

Fields Reader::fields(InfluxDB& out) {
  return {
      {"Hostname", [&] { return target(*this, out.Hostname); }},
      {"Username", [&] { return target(*this, out.Username); }},
      {"Password", [&] { return target(*this, out.Password); }},
      {"PasswordFile", [&] { return target(*this, out.PasswordFile); }},
      {"Token", [&] { return target(*this, out.Token); }},
      {"CAFile", [&] { return target(*this, out.CAFile); }},
      {"Database", [&] { return target(*this, out.Database); }},
      {"MaxBodySize", [&] { return target(*this, out.MaxBodySize); }},
      {"API", [&] { return target(*this, out.API); }},
      {"Org", [&] { return target(*this, out.Org); }},
      {"Bucket", [&] { return target(*this, out.Bucket); }},
      {"Compress", [&] { return target(*this, out.Compress); }},
  };
}

Fields Reader::fields(Metric& out) {
  return {
      {"ObjectType", [&] { return target(*this, out.ObjectType); }},
      {"Definition", [&] { return target(*this, out.Definition); }},
  };
}

Fields Reader::fields(MetricDef& out) {
  return {
      {"Metric", [&] { return target(*this, out.Metric); }},
      {"Instances", [&] { return target(*this, out.Instances); }},
      {"Key", [&] { return target(*this, out.Key); }},
  };
}

Fields Reader::fields(MetricGroup& out) {
  return {
      {"ObjectType", [&] { return target(*this, out.ObjectType); }},
      {"Metrics", [&] { return target(*this, out.Metrics); }},
      {"Mor", [&] { return target(*this, out.Mor); }},
  };
}

Fields Reader::fields(Mor& out) {
  return {
      {"Type", [&] { return target(*this, out.Type); }},
      {"Value", [&] { return target(*this, out.Value); }},
  };
}

// A tag category that CustomAttributes also lists would give two values to one tag key: it is
// refused as a built-in name is, and left out.
void refuse_shared_tag_names(ReadResult& result, Problems kept) {
  std::vector<std::string>& categories = result.config.TagCategories;
  const std::vector<std::string>& attributes = result.config.CustomAttributes;
  for (size_t i = 0; i < categories.size();) {
    if (std::ranges::find(attributes, categories[i]) == attributes.end()) {
      ++i;
      continue;
    }
    std::string problem = "TagCategories[" + std::to_string(i) +
                          "]: " + util::quote(categories[i]) +
                          " is also listed in CustomAttributes";
    if (kept == Problems::all) result.problems.push_back(problem);
    if (result.error.empty()) result.error = std::move(problem);
    categories.erase(categories.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

}  // namespace

ReadResult read_configuration(std::istream& in, Problems kept) {
  ReadResult result;
  Reader reader(result.config, kept);
  std::expected<void, std::string> parsed = parse_json_value(in, reader);
  if (!parsed) {
    // A syntax error anywhere fills nothing.
    result.config = {};
    result.parsed = false;
    result.error = parsed.error();
    if (kept == Problems::all) result.problems = {result.error};
    return result;
  }
  result.error = reader.error();
  result.problems = std::move(reader.problems());
  refuse_shared_tag_names(result, kept);
  return result;
}

}  // namespace config
