#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vask {

// The scripts executed from the script box, oldest first: at most `limit`,
// the oldest dropped, a script equal to the one before it kept once.
class CommandHistory
{
public:
    static constexpr int defaultLimit = 1000;
    // A longer script still runs but is not kept: a thousand pasted files
    // would make a history file of gigabytes that every start reads.
    static constexpr qsizetype longestEntry = 20000;

    explicit CommandHistory(int limit = defaultLimit);

    // False when the script is not kept: blank, too long, or the same as
    // the newest entry.
    bool add(const QString& script);
    // Entries as read from a file, oldest first, held to the same rules.
    void setEntries(const QStringList& entries);
    const QStringList& entries() const { return m_entries; }
    int limit() const { return m_limit; }

private:
    int m_limit;
    QStringList m_entries;
};

// Walking the history from the script box as console editors do: older
// and newer entries in turn, and past the newest what was being typed.
class HistoryRecall
{
public:
    // history: not owned, outlives this.
    explicit HistoryRecall(const CommandHistory& history);

    // What to show instead of `shown`, or nothing when there is no older
    // entry. The first step back skips an entry equal to what is shown (the
    // script just executed is still in the box).
    std::optional<QString> older(const QString& shown);
    // The next newer entry, past the newest the text that was being typed
    // when the walk began; nothing when not walking.
    std::optional<QString> newer();
    // Back to the text being typed, without giving it back: after an
    // execute or a change of the history.
    void reset();
    bool walking() const { return m_at >= 0; }

private:
    const CommandHistory& m_history;
    qsizetype m_at = -1; // the entry shown; -1 while typing
    QString m_typed;
};

} // namespace vask
