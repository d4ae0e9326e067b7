// TuvakChip: the card library. Its process-wide objects are made when the
// library is loaded; they are released (an open reader closed) with the
// library's static objects when it is unloaded.
#include "card/library_state.h"

namespace {
__attribute__((constructor)) void OnLoad() {
  try {
    chip::LoadCardLibrary();
  } catch (...) {
  }
}
}  // namespace
