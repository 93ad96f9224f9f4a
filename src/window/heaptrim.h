#pragma once

#include <QObject>
#include <QTimer>

// Gives the C library's free heap pages back to the system once the viewer
// has been still for a moment. Most of the window's heap is the engine's
// GPU thread, where Mesa's software GL allocates and frees in bursts while
// a molecule is drawn for the first time; glibc keeps what was freed inside
// its per-thread arenas, so a window showing caffeine held some 4 MB it no
// longer used (docs/performance.md, memory). Only after a quiet second, so
// a burst of lines costs nothing.
// Before the engine starts: the C library's blocks of 128 KB and more each
// get pages of their own, given back as soon as they are freed. glibc
// otherwise raises that threshold each time such a block is freed, up to
// 32 MB, and from then on the engine's GPU thread (Mesa's buffers) takes
// them from its arena, where what is freed between the blocks still in use
// stays with the program: 6-7 MB of PSS with caffeine shown, and more after
// bigger molecules, that trimming does not give back (docs/performance.md,
// memory).
void keepLargeBlocksApart();

class HeapTrim : public QObject
{
    Q_OBJECT

public:
    explicit HeapTrim(QObject* parent = nullptr);

    // Something just ran: trims once nothing else has for a second.
    void soon();

private:
    void trim();

    QTimer m_quiet;
};
