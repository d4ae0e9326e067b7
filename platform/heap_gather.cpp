#include "platform/heap_gather.h"

#include <cstdlib>

namespace platform {

void GatherFreedBlocks() {
  // Above glibc's small sizes (1 KiB on 64 bits). Held in a volatile so
  // that the pair is not optimised away.
  void* volatile block = std::malloc(4096);
  std::free(block);
}

}  // namespace platform
