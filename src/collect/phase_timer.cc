#include "collect/phase_timer.h"

namespace collect {

void PhaseTimer::next(int64_t& figure) {
  end_phase();
  m_figure = &figure;
}

void PhaseTimer::end_phase() {
  auto now = std::chrono::steady_clock::now();
  *m_figure += std::chrono::duration_cast<std::chrono::milliseconds>(now - m_start).count();
  m_start = now;
}

}  // namespace collect
