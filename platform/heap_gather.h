#pragma once
// Freed memory gathered while it is still in the caches.

namespace platform {

// glibc keeps small freed blocks on lists of their own and merges them only
// when a larger block is next asked for; after a long run of frees that
// merge walks every one of them, long out of the caches. Called after a
// batch of small frees, it has the merge done at once, on blocks just
// touched. With another allocator it is one small allocation and its free.
void GatherFreedBlocks();

}  // namespace platform
