#include "vim/perf_decoder.h"

#include "util/text.h"
#include "vim/date_time.h"
#include "vim/perf_shape.h"

namespace vim {

using perf_shape::kCounterId;
using perf_shape::kEntity;
using perf_shape::kEntityMemberDepth;
using perf_shape::kEntityResult;
using perf_shape::kEntityResultDepth;
using perf_shape::kEntityResultType;
using perf_shape::kIdMemberDepth;
using perf_shape::kInstance;
using perf_shape::kSample;
using perf_shape::kSampleInfo;
using perf_shape::kSeries;
using perf_shape::kSeriesId;
using perf_shape::kSeriesMemberDepth;
using perf_shape::kSeriesType;
using perf_shape::kTimestamp;

namespace {

enum class Parse { ok, junk, range };

// An xsd:long or xsd:int into `out`; a failure says whether the text was no integer or one out
// of range.
template <class Int>
Parse read_integer(std::string_view s, Int& out) {
  auto value = util::parse_integer<Int>(s);
  if (value) {
    out = *value;
    return Parse::ok;
  }
  return value.error() == util::IntegerError::out_of_range ? Parse::range : Parse::junk;
}

std::string shown(std::string_view s) {
  constexpr size_t kMax = 40;
  return "\"" + std::string(s.substr(0, kMax)) + (s.size() > kMax ? "...\"" : "\"");
}

std::string number_error(Parse parsed, std::string_view element, std::string_view text) {
  std::string what = parsed == Parse::range ? "integer out of range in <" : "not an integer in <";
  return what + std::string(element) + ">: " + shown(text);
}

}  // namespace

void begin_entity(PerfEntityMetric& metric, std::vector<PerfMetricIntSeries>& spare) {
  for (PerfMetricIntSeries& s : metric.value) spare.push_back(std::move(s));
  metric.value.clear();
  metric.sampleTimes.clear();
  metric.entity.type.clear();
  metric.entity.value.clear();
}

void begin_series(PerfEntityMetric& metric, std::vector<PerfMetricIntSeries>& spare) {
  if (spare.empty()) {
    metric.value.emplace_back();
    return;
  }
  PerfMetricIntSeries& s = metric.value.emplace_back(std::move(spare.back()));
  spare.pop_back();
  s.id.counterId = 0;
  s.id.instance.clear();
  s.value.clear();
}

bool PerfHandler::start(int depth, const Element& element) {
  if (m_field != Field::none) {
    return bad_answer("unexpected <" + std::string(element.name) + "> inside a value of QueryPerf");
  }
  switch (depth) {
    case kEntityResultDepth:
      if (element.is(kEntityResult)) {
        std::string_view type = element.xsi_type;
        m_in_entity = type.empty() || type == kEntityResultType;
        if (m_in_entity) begin_entity(m_metric, m_spare);
      }
      break;
    case kEntityMemberDepth:
      if (!m_in_entity) break;
      if (element.is(kSeries)) {
        std::string_view type = element.xsi_type;
        m_in_series = type.empty() || type == kSeriesType;
        if (m_in_series) {
          begin_series(m_metric, m_spare);
          deliver_leaves(kSample);  // nearly all of the answer's elements
        }
      } else if (element.is(kEntity)) {
        m_metric.entity.type.assign(element.ref_type);
        m_metric.entity.value.clear();
        m_field = Field::entity;
      } else if (element.is(kSampleInfo)) {
        // Its time until its timestamp says otherwise; the last timestamp counts.
        m_in_sample_info = true;
        m_metric.sampleTimes.push_back(kUnknownTime);
      }
      break;
    case kSeriesMemberDepth:
      if (m_in_sample_info && element.is(kTimestamp)) {
        m_field = Field::timestamp;
        m_number.clear();
        break;
      }
      if (!m_in_series) break;
      if (element.is(kSample)) {
        m_field = Field::sample;
        m_number.clear();
      } else if (element.is(kSeriesId)) {
        m_in_id = true;
      }
      break;
    case kIdMemberDepth:
      if (!m_in_id) break;
      if (element.is(kCounterId)) {
        m_field = Field::counter_id;
        m_number.clear();
      } else if (element.is(kInstance)) {
        m_metric.value.back().id.instance.clear();
        m_field = Field::instance;
      }
      break;
    default:
      break;
  }
  return true;
}

void PerfHandler::text(std::string_view data) {
  switch (m_field) {
    case Field::none:
      return;
    case Field::entity:
      m_metric.entity.value.append(data);
      return;
    case Field::instance:
      m_metric.value.back().id.instance.append(data);
      return;
    case Field::counter_id:
    case Field::sample:
    case Field::timestamp:
      m_number.append(data);
      return;
  }
}

bool PerfHandler::leaf(std::string_view text) { return add_sample(text); }

bool PerfHandler::add_sample(std::string_view text) {
  int64_t sample = 0;
  Parse parsed = read_integer(text, sample);
  m_metric.value.back().value.push_back(sample);
  return parsed == Parse::ok || bad_answer(number_error(parsed, kSample, text));
}

bool PerfHandler::end_field() {
  Field field = m_field;
  m_field = Field::none;
  if (field == Field::sample) return add_sample(m_number);
  if (field == Field::timestamp) {
    m_metric.sampleTimes.back() = parse_date_time(m_number).value_or(kUnknownTime);
    return true;
  }
  if (field != Field::counter_id) return true;
  Parse parsed = read_integer(m_number, m_metric.value.back().id.counterId);
  return parsed == Parse::ok || bad_answer(number_error(parsed, kCounterId, m_number));
}

bool PerfHandler::end(int depth) {
  // Nothing opens inside a field, so an end while one is open is the field's own.
  if (m_field != Field::none) return end_field();
  switch (depth) {
    case kEntityResultDepth:
      if (m_in_entity) m_sink(m_metric);
      m_in_entity = false;
      break;
    case kEntityMemberDepth:
      m_in_series = false;
      m_in_sample_info = false;
      break;
    case kSeriesMemberDepth:
      m_in_id = false;
      break;
    default:
      break;
  }
  return true;
}

}  // namespace vim
