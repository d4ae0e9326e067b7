/*
 * Yields the header's constant unless a test build finds a whole positive decimal number in the
 * environment, read afresh on each call.
 */
#include "platform/window_show_bound.h"

#include <cstdlib>

namespace platform {

std::chrono::milliseconds WindowShowBound() {
#ifdef TUVAK_WINDOW_SHOW_BOUND_SETTING
  if (const char* set = std::getenv("TUVAK_WINDOW_SHOW_BOUND_MS")) {
    char* end = nullptr;
    const long long ms = std::strtoll(set, &end, 10);
    if (end != set && *end == '\0' && ms > 0) return std::chrono::milliseconds(ms);
  }
#endif
  return kWindowShowBound;
}

}  // namespace platform
