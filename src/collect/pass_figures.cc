#include "collect/pass_figures.h"

namespace collect {

bool failed(const PassFigures& figures) {
  return !figures.counters_resolved || !figures.written || figures.skipped_datacenters > 0 ||
         figures.failed_sources > 0 || figures.label_reads_failed > 0;
}

}  // namespace collect
