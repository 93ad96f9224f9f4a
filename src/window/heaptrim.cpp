/*
 * Debounces heap trimming through one restartable timer.
 */
#include "heaptrim.h"

#include "freedmemory.h"

HeapTrim::HeapTrim(QObject* parent)
    : QObject(parent)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(1000);
    connect(&m_quiet, &QTimer::timeout, this, &HeapTrim::trim);
}

void HeapTrim::soon()
{
    // Restarts a running countdown: calls at 0 and 0.6 s trim once, at 1.6 s.
    m_quiet.start();
}

void HeapTrim::trim()
{
    vask::giveBackFreedMemory();
}
