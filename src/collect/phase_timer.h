#pragma once

#include <chrono>
#include <cstdint>

namespace collect {

// Times phases one after another on a clock that only moves forward: each phase's milliseconds
// are added to its figure when the next phase begins or the timer ends, so that a step that
// returns early has its last phase counted all the same.
class PhaseTimer {
 public:
  explicit PhaseTimer(int64_t& figure) : m_figure(&figure) {}
  PhaseTimer(const PhaseTimer&) = delete;
  PhaseTimer& operator=(const PhaseTimer&) = delete;
  ~PhaseTimer() { end_phase(); }

  // Ends the current phase and begins one counted in `figure`.
  void next(int64_t& figure);

 private:
  void end_phase();

  int64_t* m_figure;
  std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

}  // namespace collect
