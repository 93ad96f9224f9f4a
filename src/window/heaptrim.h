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
