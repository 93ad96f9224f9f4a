/*
 * Keeps the times of recent deaths, oldest first, so expired ones drop off the front.
 */
#include "restartbudget.h"

bool RestartBudget::allowRestart(qint64 nowMs)
{
    while (!m_deaths.empty() && nowMs - m_deaths.front() >= windowMs)
        m_deaths.pop_front();
    m_deaths.push_back(nowMs);
    return int(m_deaths.size()) < deathsThatStop;
}

void RestartBudget::reset()
{
    m_deaths.clear();
}
