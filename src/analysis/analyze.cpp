#include "analysis/analyze.h"

namespace chatbloomed {

Result<BloomedStats> analyze_messages(std::int32_t year) {
  BloomedStats stats;
  stats.year = year;
  return stats;
}

}  // namespace chatbloomed
