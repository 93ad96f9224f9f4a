#include "heaptrim.h"

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void keepLargeBlocksApart()
{
#if defined(__GLIBC__)
    // glibc's own starting threshold, fixed: setting it ends the raising.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

HeapTrim::HeapTrim(QObject* parent)
    : QObject(parent)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(1000);
    connect(&m_quiet, &QTimer::timeout, this, &HeapTrim::trim);
}

void HeapTrim::soon()
{
    m_quiet.start();
}

void HeapTrim::trim()
{
#if defined(__GLIBC__)
    // Every arena, not only the main one, and the whole free pages inside
    // them as well as those at their ends.
    malloc_trim(0);
#endif
}
