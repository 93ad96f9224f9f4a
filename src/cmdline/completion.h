#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace vask {

// The words the page completes from (page/language/words.js): each
// statement's usage, and lists of words by kind.
struct WordLists
{
    QHash<QString, QString> statements; // word -> usage ("style REP [SEL]")
    QStringList representations;
    QStringList colours;
    QStringList selection;
    QStringList names;   // given with select
    QStringList objects; // molecules, maps, meshes and surfaces, as delete takes them
    QStringList help;

    static WordLists fromVariant(const QVariantMap& map);
    bool isEmpty() const { return statements.isEmpty(); }
};

// The word the cursor stands in (or just after) and its place in its
// statement.
struct CompletionSpot
{
    qsizetype start = 0; // where the word begins (after an opening quote)
    qsizetype end = 0;   // where it ends, the cursor or past it
    QString prefix;      // its part before the cursor
    bool quoted = false; // inside double quotes
    // The statement's word in lower case; empty when the word being
    // completed is the statement's own.
    QString statement;
    // The statement's words between its own and the one being completed.
    QStringList before;
};
CompletionSpot completionSpot(const QString& text, qsizetype cursor);

// What may stand at a place in a statement, read from its usage: the
// placeholders REP, COLOUR, SEL, FILE, WORD and OBJECT for the kinds of words, and
// words in lower case (on|off, add) as they are.
struct ExpectedWords
{
    bool representation = false;
    bool colour = false;
    bool selection = false;
    bool file = false;
    bool help = false;
    bool object = false;
    QStringList literal;
};
// usage: the statement's ("load FILE [add]", forms joined by " or " or ", ");
// before: the words typed after the statement's own.
ExpectedWords expectedWords(const QString& usage, const QString& statement,
                            const QStringList& before);

// File and folder names for a FILE that begins with `prefix`, relative to
// `folder`: the folder's (and, after a "/", its subfolders') entries, folders
// with a trailing "/". Nothing for an absolute name or one that climbs out
// with "..".
QStringList fileNames(const QString& folder, const QString& prefix);

struct Completion
{
    QStringList candidates; // sorted, each as it is to be written
    Qt::CaseSensitivity sensitivity = Qt::CaseInsensitive;
};
// listFiles(prefix): see fileNames.
Completion completionFor(const CompletionSpot& spot, const WordLists& words,
                         const std::function<QStringList(const QString&)>& listFiles);

// The longest beginning all candidates share, spelled as the first one.
QString commonPrefix(const QStringList& candidates, Qt::CaseSensitivity sensitivity);

// The text to put in place of the spot's word for a chosen word: a file name
// with spaces gets the quotes it needs, and a whole quoted file name its
// closing quote (`closed`: the word is complete, not a common beginning).
QString replacementFor(const CompletionSpot& spot, const QString& word, bool isFile, bool closed,
                       const QString& text);

} // namespace vask
