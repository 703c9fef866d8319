#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The vSphere data the collector sends and reads, and nothing more.
namespace vim {

struct ManagedObjectReference {
  std::string type;
  std::string value;
  bool operator==(const ManagedObjectReference&) const = default;
  bool empty() const { return type.empty() && value.empty(); }
};
using Mor = ManagedObjectReference;

struct MorHash {
  size_t operator()(const Mor& m) const noexcept {
    size_t h = std::hash<std::string>{}(m.type);
    return h ^ (std::hash<std::string>{}(m.value) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

// "Type:value", as dumps and messages show a reference.
inline std::string to_string(const Mor& m) { return m.type + ":" + m.value; }

// What a request can fail with: a transport error, an HTTP error, a server fault or an answer
// that does not decode, told apart by `text`, which is what gets logged. Callers branch on
// nothing else but `gone_object` and `fault`, so nothing else is kept.
struct Error {
  Error() = default;
  explicit Error(std::string text_of, ManagedObjectReference gone = {})
      : text(std::move(text_of)), gone_object(std::move(gone)) {}

  std::string text;
  // The object a ManagedObjectNotFound fault names: it was deleted after the request was
  // written. Empty for every other error, and for such a fault that names none.
  ManagedObjectReference gone_object;
  // The type of a SOAP fault's detail (RestrictedByAdministrator, InvalidName, ...); empty
  // for every other error.
  std::string fault{};
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text) {
  return std::unexpected(Error{std::move(text)});
}

struct ServiceContent {
  Mor rootFolder;
  Mor propertyCollector;
  Mor viewManager;
  Mor sessionManager;
  Mor perfManager;
  Mor customFieldsManager{};  // empty on a server without custom attributes
  Mor setting{};              // the server's settings (an OptionManager)
};

// One entry of OptionManager.QueryOptions: the setting's key and its value as written,
// whatever its xsi:type.
struct OptionValue {
  std::string key;
  std::string value;
};

struct PerfCounterInfo {
  int32_t key = 0;
  std::string groupInfo_key;  // groupInfo.key, e.g. cpu
  std::string nameInfo_key;   // nameInfo.key, e.g. usage
  std::string rollupType;     // average, maximum, minimum, latest, summation, none
};

// RetrieveProperties request.
struct PropertySpec {
  std::string type;
  bool all = false;
  std::vector<std::string> pathSet;
};
struct ObjectSpec {
  Mor obj;
  bool skip = false;
};
struct PropertyFilterSpec {
  std::vector<PropertySpec> propSet;
  std::vector<ObjectSpec> objectSet;
  // Not sent: the parts of each property value the caller reads, as dotted paths of element
  // names below <val> ("config", "runtime.host"); the value's other elements are not kept.
  // Empty: all of it.
  std::vector<std::string> kept_paths;
  // Set: an object that no longer exists is left out of the answer instead of failing it.
  bool reportMissingObjectsInResults = false;
};

// A decoded property value: a small tree of the XML below one <val> (or below a nested
// element). Leaves carry their text; `type` is the xsi:type when the server gave one.
struct Node {
  std::string name;      // local element name
  std::string type;      // xsi:type local name, or empty
  std::string text;      // character data of a leaf
  std::string ref_type;  // the "type" attribute of a managed object reference
  std::vector<Node> children;

  // The first child with this local name, or nullptr.
  const Node* child(std::string_view child_name) const;
  // The text of that child, or empty when there is none.
  std::string_view child_text(std::string_view child_name) const;
  // Follows a dotted path of child names ("config.name").
  const Node* path(std::string_view dotted) const;
};

struct DynamicProperty {
  std::string name;
  Node val;
};

struct MissingProperty {
  std::string path;
  std::string fault;  // text of the fault: its localized message, else its type name
};

struct ObjectContent {
  Mor obj;
  std::vector<DynamicProperty> propSet;
  std::vector<MissingProperty> missingSet;

  // The first property of that name, or nullptr.
  const DynamicProperty* prop(std::string_view name) const;
  DynamicProperty* prop(std::string_view name);
};

// Receives each object of an answer as soon as it has been read. An error stops the decoding
// and becomes the request's error.
using ObjectSink = std::function<Result<void>(ObjectContent&&)>;

// QueryPerf request and answer.
using Time = std::chrono::sys_seconds;

struct PerfMetricId {
  int32_t counterId = 0;
  std::string instance;
};

// A list of metric ids that copies share instead of duplicating: the specs of one object type
// all ask for the same metrics, and a large inventory has tens of thousands of specs.
class MetricIds {
 public:
  MetricIds() = default;
  MetricIds(std::initializer_list<PerfMetricId> ids) : MetricIds(std::vector<PerfMetricId>(ids)) {}
  MetricIds(std::vector<PerfMetricId> ids)  // NOLINT(google-explicit-constructor): a list
      : m_ids(std::make_shared<const std::vector<PerfMetricId>>(std::move(ids))) {}

  const std::vector<PerfMetricId>& list() const { return m_ids ? *m_ids : empty_list(); }
  auto begin() const { return list().begin(); }
  auto end() const { return list().end(); }
  size_t size() const { return list().size(); }
  bool empty() const { return list().empty(); }
  const PerfMetricId& operator[](size_t i) const { return list()[i]; }

 private:
  static const std::vector<PerfMetricId>& empty_list() {
    static const std::vector<PerfMetricId> kEmpty;
    return kEmpty;
  }
  std::shared_ptr<const std::vector<PerfMetricId>> m_ids;
};

// The intervalId of the real-time statistics: their sampling period in seconds, which is 20 on
// every host. The hosts keep about an hour of them, the freshest figures there are, so a run's
// window of a minute holds three samples of each.
inline constexpr int32_t kRealTimeInterval = 20;

struct PerfQuerySpec {
  Mor entity;
  Time startTime{};
  Time endTime{};
  MetricIds metricId;
  int32_t intervalId = kRealTimeInterval;
};

struct PerfMetricIntSeries {
  PerfMetricId id;
  std::vector<int64_t> value;
};

// A sampleInfo whose timestamp is not an xsd:dateTime the readers take.
inline constexpr Time kUnknownTime = Time::min();

// One entity result of the normal format. The decoder hands each one over when its element
// ends and reuses the storage for the next.
struct PerfEntityMetric {
  Mor entity;
  std::vector<PerfMetricIntSeries> value;
  // The timestamps of its sampleInfo, in order: sample i of every series was taken at
  // sampleTimes[i].
  std::vector<Time> sampleTimes{};
};
using PerfSink = std::function<void(const PerfEntityMetric&)>;

// Asked when a request of a QueryPerf fails before any of its answer was read: given its specs,
// the failure and how often they were already sent again (0 at first), the specs to send in
// their place, or the error that ends the query.
using PerfRetry = std::function<Result<std::vector<PerfQuerySpec>>(
    std::span<const PerfQuerySpec> specs, const Error& error, int retries)>;

// The largest request a vCenter takes: it refuses one of more XML elements or more bytes of
// body unread. These are a default vCenter's limits.
struct RequestLimits {
  int64_t elements = 500000;
  int64_t bytes = 20000000;
};

}  // namespace vim
