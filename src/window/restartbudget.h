#pragma once

#include <QtGlobal>

#include <deque>

// How often the viewer may be brought back by itself. A page that kills its
// renderer at once (a molecule too big for memory, replayed on every load)
// must not be reloaded in a tight loop: the third death within a minute
// stops the reloading until the user asks again.
class RestartBudget
{
public:
    static constexpr int deathsThatStop = 3;
    static constexpr qint64 windowMs = 60000;

    // Counts a death at nowMs (any steady clock); true if the viewer should
    // be reloaded, false once it is the third within the window.
    bool allowRestart(qint64 nowMs);
    // The user asked for the page again: the count starts afresh.
    void reset();

private:
    std::deque<qint64> m_deaths;
};
