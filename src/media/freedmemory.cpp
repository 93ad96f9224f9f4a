#include "freedmemory.h"

#include <malloc.h>

namespace vask {

void giveBackFreedMemory()
{
#if defined(__GLIBC__)
    // Every arena, not only the main one, and the whole free pages inside
    // them as well as those at their ends.
    malloc_trim(0);
#endif
}

void keepLargeBlocksApart()
{
#if defined(__GLIBC__)
    // glibc's own starting threshold, fixed: setting it ends the raising.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

} // namespace vask
