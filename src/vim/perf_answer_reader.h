#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vim/answer_reader.h"
#include "vim/perf_decoder.h"
#include "vim/perf_scanner.h"
#include "vim/perf_shape.h"

namespace vim {

// Decodes a QueryPerf answer with PerfScanner while the answer keeps to the shape it reads,
// and with expat (AnswerReader and PerfHandler) from where it does not: before the first
// entity result by handing expat all the bytes so far, later by handing it the open start tags
// and the bytes since the last entity result. Either way the sink sees the same entities and
// the outcome, error texts included, is the one expat's decoding gives. Answers with a status
// other than 200 (faults) go to expat whole.
class PerfAnswerReader : public AnswerDecoder {
 public:
  PerfAnswerReader(std::string_view url, const PerfSink& sink);

  void set_status(long status) override;
  bool feed(std::string_view chunk) override;
  bool failed() override { return m_general != nullptr && m_general->reader.failed(); }
  Result<void> finish() override;

  // True once expat has taken over (for tests).
  bool fell_back() const { return m_general != nullptr; }

 private:
  struct General {
    General(std::string_view url, const PerfSink& sink)
        : handler(sink), reader(url, perf_shape::kResponse, handler) {}
    PerfHandler handler;
    AnswerReader reader;
  };

  void fall_back();

  std::string m_url;
  const PerfSink& m_sink;
  long m_status = 0;
  PerfScanner m_scanner;
  // The bytes since the last entity result (since the start until the first), the scanner's
  // position in them, and the line breaks before them.
  std::string m_kept;
  size_t m_pos = 0;
  size_t m_lines = 0;
  bool m_past_entity = false;
  std::unique_ptr<General> m_general;  // expat, once it has taken over
};

}  // namespace vim
