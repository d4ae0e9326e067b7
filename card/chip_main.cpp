// TuvakChip: the card library. Its process-wide objects are made when the
// library is loaded and released when it is unloaded.
#include "card/library_state.h"

namespace {
__attribute__((constructor)) void OnLoad() {
  try {
    chip::LoadCardLibrary();
  } catch (...) {
  }
}

__attribute__((destructor)) void OnUnload() {
  try {
    chip::UnloadCardLibrary();
  } catch (...) {
  }
}
}  // namespace
