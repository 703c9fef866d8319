#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "vim/answer_shape.h"
#include "vim/namespaces.h"
#include "vim/types.h"

namespace vim {

// How far a construct of the answer could be read: whole, not yet (its bytes so far are fine),
// or not by PerfScanner.
enum class ScanOutcome { ok, more, bad };

struct ScannedAttribute {
  std::string_view name;
  std::string_view value;
};

// A start tag as PerfScanner reads it; the views point into the answer's bytes.
struct ScannedTag {
  std::string_view name;
  ScannedAttribute attributes[answer_shape::kMaxOuterAttributes];
  int count = 0;
  bool empty = false;  // <name/>
};

// Reads a QueryPerf answer of the shape vCenter writes straight from its bytes, many times
// faster than a general XML parser: the envelope, body and response, the entity results with
// their entity, sample times, series, counter ids, instances and samples (other elements are
// checked and skipped). What it accepts it checks as a conforming parser would: tags, matching
// end tags, attribute quoting, the predefined entities and character references, UTF-8, names,
// bound prefixes, nothing but blanks after the root. Anything else (comments, CDATA, DOCTYPE,
// processing instructions, other encodings, '\r', namespace declarations or prefixed names
// below the response, non-ASCII names, deep nesting, a fault, samples in another form, an
// unexpected attribute) makes it stop, and the general parser reads on (perf_answer_reader).
class PerfScanner {
 public:
  enum class Step {
    more,     // all bytes so far are fine; the next ones are needed
    entity,   // an entity result was read and given to the sink; `pos` is right after it
    stopped,  // something this reader does not take, at or after `pos`
  };

  explicit PerfScanner(const PerfSink& sink) : m_sink(sink) {}

  // Reads on from `pos` in `data`, which holds the bytes from an earlier `pos` on (and from
  // the answer's start until the first entity has been read).
  Step scan(std::string_view data, size_t& pos);
  // True once the envelope has ended.
  bool complete() const { return m_place == Place::epilog; }
  // The open start tags of the envelope, body and response, for a general parser to go on
  // after an entity. `lines` line breaks go inside the last tag, so that the line numbers that
  // parser reports stay those of the answer.
  std::string replay(size_t lines) const;

 private:
  enum class Place {
    start,           // nothing read yet
    prolog,          // before the envelope
    envelope,        // inside the envelope, before the body
    body,            // inside the body, before the response
    response,        // between entity results
    entity,          // inside an entity result
    series,          // inside one of its series
    id,              // inside the series' id
    after_response,  // the response has ended
    after_body,      // the body has ended
    epilog,          // the envelope has ended
  };
  // An element of the answer's fixed shape (kElements): its local name, the place inside it,
  // and where its end tag leads.
  struct ShapeElement {
    std::string_view name;
    Place inside;
    Place after_end;
  };
  // Its index in kElements.
  static constexpr int kNone = -1;
  static constexpr int kEnvelope = 0;
  static constexpr int kBody = 1;
  static constexpr int kResponse = 2;
  static constexpr int kEntityResult = 3;
  static constexpr int kSeries = 4;
  static constexpr int kSeriesId = 5;
  static const ShapeElement kElements[];
  // At a place: the element read into from it, and the one it is inside.
  struct Transition {
    Place at;
    int opens;
    int closes;
  };
  static const Transition kTransitions[];
  // The start and end tag of an integer leaf as vCenter writes them.
  struct LeafTags {
    std::string_view open;
    std::string_view close;
  };

  const Transition& transition() const;
  ScanOutcome enter(const char*& p, const char* after, const ScannedTag& tag);
  ScanOutcome leave(const char*& p, const char* end);
  ScanOutcome step(const char*& p, const char* end);
  ScanOutcome read_declaration(const char*& p, const char* end);
  ScanOutcome open_outer(const char*& p, const char* end);
  ScanOutcome in_response(const char*& p, const char* end);
  ScanOutcome in_entity(const char*& p, const char* end);
  ScanOutcome in_series(const char*& p, const char* end);
  ScanOutcome in_id(const char*& p, const char* end);
  template <class Int>
  ScanOutcome read_integer_leaf(const char*& p, const char* end, const LeafTags& tags, Int& out);
  ScanOutcome read_text_leaf(const char*& p, const char* end, const ScannedTag& tag,
                             const char* after, std::string& out);
  ScanOutcome read_sample_info(const char*& p, const char* end, const ScannedTag& tag,
                               const char* after);
  ScanOutcome skip_element(const char*& p, const char* end, const ScannedTag& tag,
                           const char* after);
  bool declare(const ScannedTag& tag, int level);
  bool typed_as(const ScannedTag& tag, std::string_view type);
  void deliver();

  const PerfSink& m_sink;
  Place m_place = Place::start;
  bool m_entity_done = false;
  Namespaces m_namespaces;     // declared on the envelope, body and response
  std::string m_open_tags[3];  // those three start tags as read, line breaks made blanks
  std::string m_names[3];      // their names, for their end tags
  PerfEntityMetric m_metric;
  std::vector<PerfMetricIntSeries> m_spare;  // series kept for their capacity
};

}  // namespace vim
