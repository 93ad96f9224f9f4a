/*
 * Reads two text formats of maps, OpenDX and cube, into a Volume or a sentence saying why not.
 * Each reader walks the header line by line, keeping its place just past the last line taken, then
 * hands the rest of the text to a Numbers, which takes the values whatever their line breaks.
 * checkCounts must pass before values sets storage aside, and values must deliver the full count
 * before finish reorders it from z fastest to x fastest.
 */
#include "textvolumes.h"

#include "ccp4reader.h"

#include <QList>
#include <QLocale>

#include <charconv>
#include <cmath>

using namespace Qt::StringLiterals;

namespace vask {

namespace {

// One Bohr in Å; readCube multiplies the origin and the axes by it.
constexpr double kBohr = 0.529177210903;

// Numbers one after another in text, whatever the spaces and line breaks.
class Numbers
{
public:
    // Points into the caller's text without copying it, so the text must outlive this object.
    Numbers(const char* begin, const char* end)
        : m_at(begin)
        , m_end(end)
    {}
    // False both at the end of the text and at a word that is not a number; the place then stays
    // at that word, and later calls fail there too.
    bool next(double& value)
    {
        while (m_at < m_end &&
               (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r' || *m_at == ','))
            ++m_at;
        if (m_at == m_end)
            return false;
        const char* from = m_at;
        // from_chars takes a leading minus but not a plus.
        if (*from == '+')
            ++from;
        const auto got = std::from_chars(from, m_end, value);
        if (got.ec != std::errc())
            return false;
        // The number ends where from_chars stops, so 1.0-2.0 with no space between gives 1.0 and
        // then -2.0.
        m_at = got.ptr;
        return true;
    }
    const char* at() const { return m_at; }

private:
    const char* m_at;
    const char* m_end;
};

QList<QByteArray> fields(const QByteArray& line)
{
    return line.simplified().split(' ');
}

// Words beyond the wanted count are ignored. On failure out may be partly filled, so a caller must
// give up or set it again.
bool toNumbers(const QList<QByteArray>& words, int from, int count, double* out)
{
    if (words.size() < from + count)
        return false;
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        out[i] = words[from + i].toDouble(&ok);
        if (!ok || !std::isfinite(out[i]))
            return false;
    }
    return true;
}

QString number(long long n)
{
    return QLocale(QLocale::English).toString(n);
}

// Values given z fastest put x fastest, and the volume finished.
std::variant<Volume, QString> finish(Volume v, const std::vector<float>& zFastest)
{
    // Both callers give exactly nx × ny × nz values. In a 2 × 3 × 4 grid the second value is point
    // (0, 0, 1), and goes to index 0 + 2 × (0 + 3 × 1) = 6.
    const std::size_t nx = std::size_t(v.size[0]), ny = std::size_t(v.size[1]),
                      nz = std::size_t(v.size[2]);
    v.values.resize(zFastest.size());
    std::size_t n = 0;
    for (std::size_t i = 0; i < nx; ++i)
        for (std::size_t j = 0; j < ny; ++j)
            for (std::size_t k = 0; k < nz; ++k)
                v.values[i + nx * (j + ny * k)] = zFastest[n++];
    v.count = v.size;
    v.fileGrid = v.size;
    v.stats = statsOf(v.values.data(), v.values.size());
    return v;
}

std::optional<QString> checkCounts(const std::array<int, 3>& n)
{
    for (int a = 0; a < 3; ++a)
        if (n[a] < 1)
            return u"its grid has %1 points along an axis"_s.arg(n[a]);
    const long long points = (long long)n[0] * n[1] * n[2];
    if (points > kMaxVolumePoints)
        return u"it has %1 points, more than the %2 the viewer holds"_s.arg(number(points))
            .arg(number(kMaxVolumePoints));
    return std::nullopt;
}

std::variant<std::vector<float>, QString> values(Numbers& numbers, long long want)
{
    std::vector<float> out;
    out.reserve(std::size_t(want));
    double v;
    // Stops at the count, so text after the data, such as a DX file's closing attributes, is not
    // looked at.
    while ((long long)out.size() < want && numbers.next(v))
        out.push_back(float(v));
    if ((long long)out.size() < want)
        return u"it is cut short: it has %1 of the %2 values its grid needs"_s
            .arg(number((long long)out.size()))
            .arg(number(want));
    return out;
}

} // namespace

std::variant<Volume, QString> readDx(const QByteArray& text)
{
    Volume v;
    v.format = u"dx"_s;
    int deltas = 0;
    bool counts = false, origin = false;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype end = text.indexOf('\n', at);
        if (end < 0)
            end = text.size();
        const QByteArray line = text.mid(at, end - at).trimmed();
        at = end + 1;
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const auto words = fields(line);
        // Only the positions' counts are taken; the line of the grid's connections repeats them
        // and matches no branch here.
        if (line.startsWith("object") && line.contains("gridpositions")) {
            const qsizetype c = words.indexOf("counts");
            double n[3];
            if (c < 0 || !toNumbers(words, int(c) + 1, 3, n))
                return u"its grid positions give no counts"_s;
            v.size = {int(n[0]), int(n[1]), int(n[2])};
            counts = true;
        } else if (words[0] == "origin") {
            if (!toNumbers(words, 1, 3, v.origin.data()))
                return u"its origin is not three numbers"_s;
            origin = true;
        } else if (words[0] == "delta") {
            // The count is tested first, as a fourth delta would be written past the three axes.
            if (deltas == 3 || !toNumbers(words, 1, 3, v.axes[deltas].data()))
                return u"its deltas are not three lines of three numbers"_s;
            ++deltas;
        } else if (line.startsWith("object") && line.contains("class array")) {
            // The grid's lines may come in any order, but all must precede the data: reading ends
            // with this array, and its length follows from the counts.
            if (!counts || !origin || deltas != 3)
                return u"its data comes before the grid's counts, origin and three deltas"_s;
            if (const auto error = checkCounts(v.size))
                return *error;
            const qsizetype follows = line.indexOf("data follows");
            if (follows < 0)
                return u"its data is not in the file (vask reads data that follows its array's "
                       "line)"_s;
            Numbers numbers(text.constData() + at, text.constData() + text.size());
            auto got = values(numbers, (long long)v.size[0] * v.size[1] * v.size[2]);
            if (const auto* error = std::get_if<QString>(&got))
                return *error;
            return finish(std::move(v), std::get<std::vector<float>>(got));
        }
    }
    return u"it is not an OpenDX grid (no array of data follows a grid's counts)"_s;
}

std::variant<Volume, QString> readCube(const QByteArray& text)
{
    // Two comment lines, then the atom count and origin, then three axes.
    QList<QByteArray> lines;
    qsizetype at = 0;
    while (lines.size() < 6 && at < text.size()) {
        qsizetype end = text.indexOf('\n', at);
        if (end < 0)
            end = text.size();
        lines.append(text.mid(at, end - at));
        at = end + 1;
    }
    if (lines.size() < 6)
        return u"it is cut short before the grid's axes"_s;
    Volume v;
    v.format = u"cube"_s;
    double head[4];
    const auto first = fields(lines[2]);
    if (!toNumbers(first, 0, 4, head))
        return u"line 3 is not an atom count and an origin"_s;
    const long long atoms = std::llabs((long long)head[0]);
    double perPoint = 1;
    if (first.size() > 4 && !toNumbers(first, 4, 1, &perPoint))
        perPoint = 1;
    bool bohr = true;
    for (int a = 0; a < 3; ++a) {
        double axis[4];
        if (!toNumbers(fields(lines[3 + a]), 0, 4, axis))
            return u"line %1 is not a point count and an axis"_s.arg(4 + a);
        // The sign of a count tells the unit; its size is the number of points.
        v.size[a] = int(std::fabs(axis[0]));
        bohr = axis[0] > 0;
        for (int r = 0; r < 3; ++r)
            v.axes[a][r] = axis[1 + r];
    }
    if (const auto error = checkCounts(v.size))
        return *error;
    const double scale = bohr ? kBohr : 1;
    // Origin and steps are turned into Å alike: a step of 0.2 Bohr becomes about 0.1058 Å.
    for (int r = 0; r < 3; ++r) {
        v.origin[r] = head[1 + r] * scale;
        for (int a = 0; a < 3; ++a)
            v.axes[a][r] *= scale;
    }
    // The atoms are the molecule's (load reads them as such); a file of
    // orbitals (a negative count) lists their numbers after them.
    for (long long i = 0; i < atoms; ++i) {
        // One line for each atom is passed over, which leaves the place at the first value or at
        // the list of orbitals.
        const qsizetype end = text.indexOf('\n', at);
        if (end < 0)
            return u"it is cut short in its atoms"_s;
        at = end + 1;
    }
    Numbers numbers(text.constData() + at, text.constData() + text.size());
    int every = std::max(1, int(perPoint));
    if (head[0] < 0) {
        // The list starts with its length, which replaces the values per point. For 2 11 12, every
        // becomes 2, and the ids 11 and 12 are read only to get past them to the values.
        double orbitals;
        if (!numbers.next(orbitals) || orbitals < 1)
            return u"its list of orbitals is missing"_s;
        every = int(orbitals);
        for (int i = 0; i < every; ++i) {
            double id;
            if (!numbers.next(id))
                return u"its list of orbitals is cut short"_s;
        }
    }
    const long long want = (long long)v.size[0] * v.size[1] * v.size[2];
    // Each point holds `every` values; the first volume is the first of them.
    auto got = values(numbers, want * every);
    if (const auto* error = std::get_if<QString>(&got))
        return *error;
    auto& raw = std::get<std::vector<float>>(got);
    // A point's values lie together: with every at 2, items 0, 2 and 4 of raw are the first
    // volume's first three points.
    if (every > 1) {
        std::vector<float> firstOnly(static_cast<std::size_t>(want));
        for (long long i = 0; i < want; ++i)
            firstOnly[std::size_t(i)] = raw[std::size_t(i * every)];
        raw.swap(firstOnly);
    }
    return finish(std::move(v), raw);
}

} // namespace vask
