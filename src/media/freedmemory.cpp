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

} // namespace vask
