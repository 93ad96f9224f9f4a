/*
 * Finds the word at the cursor and works out what could stand there from the usage text of its
 * statement. completionSpot() splits the text into the statement, the words before the cursor and
 * the typed prefix; completionFor() looks up the usage, has expectedWords() follow its forms to
 * the kinds of word that may come next, and filters the matching lists or file names by the
 * prefix. commonPrefix() and replacementFor() then turn the candidates into text for the box.
 * Statement names are lower-cased on both sides of the lookup.
 */
#include "completion.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <set>

using namespace Qt::StringLiterals;

namespace vask {

namespace {

// What ends a statement in the box: its line breaks become semicolons.
bool endsStatement(QChar c)
{
    return c == u';' || c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator ||
           c == QChar::LineSeparator || c == QChar(0xfdd0) || c == QChar(0xfdd1);
}

// What ends a word outside quotes: a selection's parentheses and a list's
// commas too.
bool endsWord(QChar c)
{
    return c.isSpace() || endsStatement(c) || c == u'(' || c == u')' || c == u',' || c == u'"';
}

QStringList variantWords(const QVariant& value)
{
    QStringList out;
    for (const QVariant& word : value.toList())
        if (const QString text = word.toString(); !text.isEmpty())
            out << text;
    return out;
}

// Words of a statement as it reads them: runs outside quotes, a quoted
// name as one.
QStringList statementWords(QStringView text)
{
    QStringList out;
    QString word;
    bool quoted = false;
    for (const QChar c : text) {
        // The quote marks stay in the word, so "a b" comes out as one word with both marks, and an
        // unclosed quote runs to the end of the text.
        if (c == u'"')
            quoted = !quoted;
        if (!quoted && (c.isSpace() || c == u'(' || c == u')' || c == u',')) {
            if (!word.isEmpty())
                out << std::exchange(word, QString());
            continue;
        }
        word += c;
    }
    if (!word.isEmpty())
        out << word;
    return out;
}

// One piece of a usage after the statement's word.
struct UsageToken
{
    QString word;     // without brackets and commas
    qsizetype skipTo; // for an optional piece: the one after its group; else -1
};

// Splits a usage into its forms, each a list of pieces without the statement's word. For the
// statement load, "load FILE.vsk [as OBJECT]" gives FILE, as and OBJECT, where as has skipTo 3,
// the end of the form, since leaving it out leaves out OBJECT too.
QList<QList<UsageToken>> usageForms(const QString& usage, const QString& statement)
{
    QList<QList<UsageToken>> forms;
    static const QRegularExpression spaces(u"\\s+"_s);
    // A comma separates two forms only when the statement's word follows it: "hide SEL, hide all"
    // is two forms, while the comma in "align MOBILE, TARGET" stays inside one.
    const QRegularExpression another(u",\\s+(?="_s + QRegularExpression::escape(statement) +
                                     u"(\\s|$))"_s);
    for (const QString& alternative : usage.split(u" or "_s)) {
        for (const QString& form : alternative.split(another)) {
            const QStringList pieces = form.trimmed().split(spaces, Qt::SkipEmptyParts);
            // An alternative after " or " that does not begin with the statement's word is
            // dropped, not read as a continuation of the one before.
            if (pieces.isEmpty() ||
                pieces[0].chopped(pieces[0].endsWith(u',') ? 1 : 0) != statement)
                continue;
            QList<UsageToken> tokens;
            for (qsizetype i = 1; i < pieces.size(); ++i) {
                QString word = pieces[i];
                word.remove(u'[').remove(u']');
                while (word.endsWith(u','))
                    word.chop(1);
                if (const qsizetype dot = word.indexOf(u'.'); dot > 0 && word[0].isUpper())
                    word.truncate(dot); // FILE.vsk is a FILE
                qsizetype skipTo = -1;
                if (pieces[i].startsWith(u'[')) {
                    int depth = 0;
                    for (qsizetype j = i; j < pieces.size(); ++j) {
                        depth += int(pieces[j].count(u'[')) - int(pieces[j].count(u']'));
                        // Below zero counts as closed too: in "[A [B]]" the last piece closes its
                        // own group and the outer one.
                        if (depth <= 0) {
                            skipTo = j; // index among pieces; tokens are one behind
                            break;
                        }
                    }
                    // A bracket that is never closed makes the rest of the form optional.
                    if (skipTo < 0)
                        skipTo = pieces.size() - 1;
                }
                tokens.append({word, skipTo});
            }
            forms.append(tokens);
        }
    }
    return forms;
}

bool isPlaceholder(const QString& word)
{
    QString bare = word;
    bare.remove(u'"');
    // Capitals with at least one letter: the last test keeps out digits and signs, which are equal
    // to their own upper case.
    return !bare.isEmpty() && bare == bare.toUpper() && bare != bare.toLower();
}

// A selection, however the usage names its role (align MOBILE, TARGET).
bool isSelection(const QString& word)
{
    return word == u"SEL"_s || word == u"MOBILE"_s || word == u"TARGET"_s;
}

bool matches(const UsageToken& token, const QString& typed)
{
    // A placeholder takes any word, without a look at the lists, so an unknown colour still leads
    // on to the next piece.
    if (isPlaceholder(token.word))
        return true;
    // Only the typed word is lower-cased, so a literal matches only if the usage writes it in
    // lower case: on|off takes "ON".
    return token.word.split(u'|').contains(typed.toLower());
}

// Adds what one piece allows to what other places and forms have already added. A placeholder not
// named here adds nothing, and neither does a literal holding a quote mark.
void expect(ExpectedWords& out, const UsageToken& token)
{
    const QString& w = token.word;
    if (w == u"REP"_s)
        out.representation = true;
    else if (w == u"COLOUR"_s)
        out.colour = true;
    else if (isSelection(w))
        out.selection = true;
    else if (w == u"FILE"_s)
        out.file = true;
    else if (w == u"WORD"_s)
        out.help = true;
    else if (w == u"OBJECT"_s)
        out.object = true;
    else if (!isPlaceholder(w))
        for (const QString& literal : w.split(u'|'))
            if (!literal.isEmpty() && !literal.contains(u'"') && !out.literal.contains(literal))
                out.literal << literal;
}

QStringList startingWith(const QStringList& words, const QString& prefix,
                         Qt::CaseSensitivity sensitivity)
{
    QStringList out;
    for (const QString& word : words)
        if (word.startsWith(prefix, sensitivity))
            out << word;
    return out;
}

} // namespace

// Keys are lower-cased because completionSpot() hands over the statement in lower case. A list
// missing from the map comes out empty and simply offers nothing.
WordLists WordLists::fromVariant(const QVariantMap& map)
{
    WordLists out;
    const QVariantMap statements = map.value(u"statements"_s).toMap();
    for (auto it = statements.cbegin(); it != statements.cend(); ++it)
        out.statements.insert(it.key().toLower(), it.value().toString());
    out.representations = variantWords(map.value(u"representations"_s));
    out.colours = variantWords(map.value(u"colours"_s));
    out.selection = variantWords(map.value(u"selection"_s));
    out.names = variantWords(map.value(u"names"_s));
    out.objects = variantWords(map.value(u"objects"_s));
    out.help = variantWords(map.value(u"help"_s));
    return out;
}

// With the cursor at the end of "show all; hide cha", the statement starts at 9 and the word at
// 15: the prefix is "cha", the statement "hide", and no words stand before it.
CompletionSpot completionSpot(const QString& text, qsizetype cursor)
{
    cursor = std::clamp<qsizetype>(cursor, 0, text.size());
    CompletionSpot spot;
    qsizetype statementStart = 0;
    qsizetype quoteAt = -1;
    for (qsizetype i = 0; i < cursor; ++i) {
        const QChar c = text[i];
        // Quotes are counted from the start of the whole text, and a semicolon inside them does
        // not end the statement.
        if (c == u'"')
            quoteAt = quoteAt < 0 ? i : -1;
        else if (quoteAt < 0 && endsStatement(c))
            statementStart = i + 1;
    }
    spot.quoted = quoteAt >= 0;
    if (spot.quoted) {
        spot.start = quoteAt + 1;
        spot.end = cursor;
        // Stopping at the end of the statement too keeps an unclosed quote from taking in the
        // statements after it.
        while (spot.end < text.size() && text[spot.end] != u'"' && !endsStatement(text[spot.end]))
            ++spot.end;
    } else {
        spot.start = cursor;
        while (spot.start > statementStart && !endsWord(text[spot.start - 1]))
            --spot.start;
        spot.end = cursor;
        while (spot.end < text.size() && !endsWord(text[spot.end]))
            ++spot.end;
    }
    spot.prefix = text.mid(spot.start, cursor - spot.start);
    // The word at the cursor is left out, so while the first word is being typed the statement
    // stays empty and completionFor() offers statement names.
    const qsizetype wordsEnd = spot.quoted ? quoteAt : spot.start;
    QStringList words =
        statementWords(QStringView(text).mid(statementStart, wordsEnd - statementStart));
    if (!words.isEmpty()) {
        spot.statement = words.takeFirst().toLower();
        spot.before = words;
    }
    return spot;
}

// Follows every form at once, as a set of places, since the words so far may fit it in several
// ways. With "load FILE.vsk [as OBJECT]" and one word typed, place 0 leads to 1, and skipping the
// group adds 3, the end: "as" is offered. After "as" only place 2 is left, so an object is
// expected.
ExpectedWords expectedWords(const QString& usage, const QString& statement,
                            const QStringList& before)
{
    ExpectedWords out;
    for (const QList<UsageToken>& tokens : usageForms(usage, statement)) {
        // The places of the form the words so far may have reached; an
        // optional piece may be left out, a selection takes any number of words.
        std::set<qsizetype> at;
        const auto reach = [&tokens](std::set<qsizetype> places) {
            std::set<qsizetype> out;
            while (!places.empty()) {
                const qsizetype p = *places.begin();
                places.erase(places.begin());
                // Places already reached are not expanded again. Optional groups in a row chain:
                // from the first of "[a] [b]" both pieces and the end are reached.
                if (!out.insert(p).second)
                    continue;
                if (p < tokens.size() && tokens[p].skipTo >= 0)
                    places.insert(tokens[p].skipTo); // pieces index = tokens index + 1
            }
            return out;
        };
        at = reach({0});
        for (const QString& typed : before) {
            std::set<qsizetype> next;
            for (const qsizetype p : at) {
                // The form is used up here, so a further word drops this place.
                if (p >= tokens.size())
                    continue;
                // The word may be one of several in the selection or its last, so both places are
                // kept; at least one word is needed to move on.
                if (isSelection(tokens[p].word)) {
                    next.insert(p);
                    next.insert(p + 1);
                } else if (matches(tokens[p], typed)) {
                    next.insert(p + 1);
                }
            }
            at = reach(next);
        }
        for (const qsizetype p : at)
            if (p < tokens.size())
                expect(out, tokens[p]);
    }
    return out;
}

// For "maps/de" it lists the folder maps below the given one and returns names such as
// "maps/density.map", with the typed path in front so that they can replace the whole prefix.
// Prefixes that are absolute, start with ~ or hold a ".." part give none.
QStringList fileNames(const QString& folder, const QString& prefix)
{
    if (prefix.startsWith(u'/') || prefix.startsWith(u'~'))
        return {};
    const qsizetype slash = prefix.lastIndexOf(u'/');
    const QString sub = prefix.left(slash + 1);
    const QString start = prefix.mid(slash + 1);
    if (sub.split(u'/').contains(u".."_s))
        return {};
    QDir dir(folder + u'/' + sub);
    QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot;
    // Hidden entries are listed only once the dot has been typed.
    if (start.startsWith(u'.'))
        filters |= QDir::Hidden;
    QStringList out;
    for (const QFileInfo& entry : dir.entryInfoList(filters, QDir::Name)) {
        if (!entry.fileName().startsWith(start))
            continue;
        out << sub + entry.fileName() + (entry.isDir() ? u"/"_s : QString());
    }
    return out;
}

Completion completionFor(const CompletionSpot& spot, const WordLists& words,
                         const std::function<QStringList(const QString&)>& listFiles)
{
    Completion out;
    QStringList pool;
    if (spot.statement.isEmpty()) {
        // A quote at the start of a statement gets no candidates.
        if (!spot.quoted)
            pool = words.statements.keys();
    } else {
        const auto usage = words.statements.constFind(spot.statement);
        if (usage == words.statements.cend())
            return out;
        const ExpectedWords expected = expectedWords(*usage, spot.statement, spot.before);
        // File names come alone, even where another form allows other words: they are compared
        // with case and the lists without, and a Completion has one sensitivity.
        if (expected.file && listFiles) {
            out.candidates = listFiles(spot.prefix);
            out.sensitivity = Qt::CaseSensitive;
            return out;
        }
        // Inside quotes only file names are offered.
        if (spot.quoted)
            return out;
        if (expected.representation)
            pool += words.representations;
        if (expected.colour)
            pool += words.colours;
        if (expected.selection)
            pool += words.selection + words.names;
        if (expected.help)
            pool += words.help;
        if (expected.object)
            pool += words.objects;
        pool += expected.literal;
    }
    out.candidates = startingWith(pool, spot.prefix, Qt::CaseInsensitive);
    out.candidates.sort(Qt::CaseInsensitive);
    // A word can come from two lists, or from a list and a literal. Words that differ in case are
    // both kept.
    out.candidates.removeDuplicates();
    return out;
}

// The case of the first candidate is kept: "Red" and "reds" give "Red" without case and nothing
// with it. A single candidate comes back whole.
QString commonPrefix(const QStringList& candidates, Qt::CaseSensitivity sensitivity)
{
    if (candidates.isEmpty())
        return {};
    QString common = candidates.first();
    for (const QString& word : candidates) {
        qsizetype n = 0;
        while (n < common.size() && n < word.size() &&
               QStringView(common).mid(n, 1).compare(QStringView(word).mid(n, 1), sensitivity) == 0)
            ++n;
        common.truncate(n);
    }
    return common;
}

QString replacementFor(const CompletionSpot& spot, const QString& word, bool isFile, bool closed,
                       const QString& text)
{
    if (!isFile)
        return word;
    const bool folder = word.endsWith(u'/');
    // A folder's quote is left open so that the path can go on, and a closing quote already
    // standing after the word is not doubled.
    const bool closes = closed && !folder && !(spot.end < text.size() && text[spot.end] == u'"');
    if (spot.quoted)
        return word + (closes ? u"\""_s : QString());
    // Outside quotes a space would end the word, so the name gets quotes. "my maps/" gets only the
    // opening one, and the next completion then finds itself inside quotes.
    if (word.contains(u' '))
        return u'"' + word + (closed && !folder ? u"\""_s : QString());
    return word;
}

} // namespace vask
