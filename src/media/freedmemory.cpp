#include "freedmemory.h"

#include <malloc.h>

namespace vask {

void giveBackFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace vask
