#include "update/cut_off_point.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace update {

void CutOffPoint(const char* name) {
#ifdef TUVAK_UPDATE_CUT_OFF_POINTS
  const char* at = std::getenv("TUVAK_UPDATE_CUT_OFF");
  if (at && std::strcmp(at, name) == 0) std::raise(SIGKILL);
#else
  (void)name;
#endif
}

}  // namespace update
