#pragma once

#include <string>
#include <vector>

#include "vim/answer_reader.h"

namespace vim {

// The two readers of QueryPerf answers fill one entity result at a time and keep the storage of
// its series from one entity to the next. Empties `metric` for the next entity, its series
// going to `spare`.
void begin_entity(PerfEntityMetric& metric, std::vector<PerfMetricIntSeries>& spare);
// Adds an empty series to `metric`, from `spare` when it has one.
void begin_series(PerfEntityMetric& metric, std::vector<PerfMetricIntSeries>& spare);

// Reads a QueryPerfResponse in one pass without building trees: each PerfEntityMetric goes to
// the sink when its element ends, and its storage is reused for the next one, so memory stays
// flat however long the answer. Results of other formats are skipped.
class PerfHandler : public AnswerHandler {
 public:
  explicit PerfHandler(const PerfSink& sink) : m_sink(sink) {}

  bool start(int depth, const Element& element) override;
  void text(std::string_view data) override;
  bool end(int depth) override;
  bool leaf(std::string_view text) override;

 private:
  // Where character data goes.
  enum class Field { none, entity, counter_id, instance, sample, timestamp };

  bool end_field();
  bool add_sample(std::string_view text);

  const PerfSink& m_sink;
  PerfEntityMetric m_metric;
  std::vector<PerfMetricIntSeries> m_spare;  // series kept for their capacity
  bool m_in_entity = false;                  // inside a <returnval> of the normal format
  bool m_in_series = false;                  // inside one of its PerfMetricIntSeries
  bool m_in_id = false;                      // inside the series' <id>
  bool m_in_sample_info = false;             // inside one of its <sampleInfo>
  Field m_field = Field::none;
  std::string m_number;  // digits of the open counterId or sample, or the open timestamp
};

}  // namespace vim
