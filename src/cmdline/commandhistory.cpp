/*
 * Keeps a bounded list of executed scripts and walks it by index. Each entry, typed or read from a
 * file, goes in through add(), and HistoryRecall only reads the list, setting the typed text aside
 * when a walk begins.
 */
#include "commandhistory.h"

#include <utility>

namespace vask {

CommandHistory::CommandHistory(int limit)
    : m_limit(limit > 0 ? limit : 1)
{}

bool CommandHistory::add(const QString& script)
{
    if (script.trimmed().isEmpty() || script.size() > longestEntry)
        return false;
    if (!m_entries.isEmpty() && m_entries.constLast() == script)
        return false;
    m_entries.append(script);
    if (m_entries.size() > m_limit)
        m_entries.remove(0, m_entries.size() - m_limit);
    return true;
}

void CommandHistory::setEntries(const QStringList& entries)
{
    m_entries.clear();
    for (const QString& entry : entries)
        add(entry);
}

HistoryRecall::HistoryRecall(const CommandHistory& history)
    : m_history(history)
{}

std::optional<QString> HistoryRecall::older(const QString& shown)
{
    const QStringList& entries = m_history.entries();
    qsizetype next;
    if (m_at < 0) {
        next = entries.size() - 1;
        if (next >= 0 && entries[next] == shown)
            --next;
    } else {
        // The history may have shrunk since the last step, so the index is held to its size before
        // stepping back.
        next = qMin(m_at, entries.size()) - 1;
    }
    if (next < 0)
        return std::nullopt;
    // Saved only once an older entry is known to exist: a first step that finds none leaves the
    // walk unstarted.
    if (m_at < 0)
        m_typed = shown;
    m_at = next;
    return entries[next];
}

std::optional<QString> HistoryRecall::newer()
{
    if (m_at < 0)
        return std::nullopt;
    const QStringList& entries = m_history.entries();
    if (++m_at < entries.size())
        return entries[m_at];
    m_at = -1;
    return std::exchange(m_typed, QString());
}

void HistoryRecall::reset()
{
    m_at = -1;
    m_typed.clear();
}

} // namespace vask
