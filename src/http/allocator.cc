#include "http/allocator.h"

#include <malloc.h>

namespace talerwerk::http {

void KeepLargeBlocksOutOfTheHeap() {
  // Setting either value turns glibc's dynamic adjustment of both off.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
}

void ReturnFreedMemory() {
  malloc_trim(0);
}

}  // namespace talerwerk::http
