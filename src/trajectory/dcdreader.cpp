/*
 * Reads DCD trajectories frame by frame at computed offsets. Opening a file runs header(), which
 * settles byte order, atom count and frame sizes, and then index(), which walks the file and
 * counts the frames whose records are framed properly. After that read() needs no table:
 * frameStart() works out where a frame lies, because all frames after the first have one size.
 * With fixed atoms, index() also keeps the first frame's coordinates, which read() fills in for
 * later frames.
 */
#include "bigendian.h"
#include "trajectoryfile.h"
#include "trajectoryreader.h"

namespace vask::trajectory {

namespace {

// Keeps the sizes in range: three floats for each of 100,000,000 atoms make 300,000,000 values,
// and a block of 400,000,000 bytes still fits its signed 32-bit marker.
constexpr std::int32_t kMostAtoms = 100'000'000;

// A CHARMM or NAMD DCD: Fortran records (each framed by its byte count
// before and after) in the byte order of the machine that wrote it. Each
// frame: a unit cell record (six doubles) where the header says so, then X,
// Y and Z as floats; with fixed atoms, the frames after the first hold only
// the free atoms.
class DcdReader final : public TrajectoryReader
{
public:
    std::optional<QString> open(const QString& path)
    {
        if (auto error = m_file.open(path))
            return error;
        // header() gives a bare reason, which is wrapped here with the file's name; the errors of
        // index() name the file themselves. The order matters, as index() steps by the sizes
        // header() sets.
        if (auto error = header())
            return QStringLiteral("%1 is not a DCD file vask reads: %2").arg(m_file.name(), *error);
        return index();
    }

    // `xyz` needs room for three floats for every atom, fixed ones included; they are written as
    // x, y, z atom by atom, though the file keeps each axis in a block of its own.
    std::optional<QString> read(qint64 index, float* xyz) override
    {
        // Every atom is in the first frame, and in all when none is fixed.
        const bool first = index == 0 || m_free.empty();
        const qint64 n = first ? m_atoms : qint64(m_free.size());
        const qint64 at = frameStart(index);
        const qint64 size = index == 0 ? m_firstBytes : m_laterBytes;
        if (!m_file.readAt(at, size, m_buffer))
            return m_file.unreadable(index);
        // The unit cell is stepped over: 48 bytes of doubles and two 4-byte markers.
        const unsigned char* p = m_buffer.data() + (m_cell ? 56 : 0);
        // One axis with its markers. For 10 atoms that is 48 bytes, so the X values start at p +
        // 4, Y at p + 52 and Z at p + 100. A fourth block, where there is one, is read with the
        // frame but not used.
        const qint64 block = 8 + 4 * n;
        // All atoms get their first-frame places, then the loop below overwrites the free ones.
        if (!m_free.empty() && !first)
            std::copy(m_fixed.begin(), m_fixed.end(), xyz);
        for (int d = 0; d < 3; ++d) {
            const unsigned char* values = p + d * block + 4;
            for (qint64 k = 0; k < n; ++k) {
                const qint64 atom = first ? k : m_free[std::size_t(k)];
                xyz[3 * atom + d] = readF32(values + 4 * k, m_big);
            }
        }
        return std::nullopt;
    }

    // The first frame may be larger than the rest. With a start of 200, a first frame of 1000
    // bytes and later ones of 400, frame 3 lies at 200 + 1000 + 2 * 400 = 2000.
    qint64 frameStart(qint64 index) const override
    {
        return index == 0 ? m_start : m_start + m_firstBytes + (index - 1) * m_laterBytes;
    }

private:
    std::int32_t i32(const unsigned char* p) const { return readI32(p, m_big); }

    // A record's length at `at`, checked against the one after it.
    std::optional<qint64> record(qint64 at)
    {
        unsigned char mark[4];
        if (!m_file.readAt(at, 4, mark))
            return std::nullopt;
        const qint64 length = i32(mark);
        unsigned char after[4];
        // A negative length is refused before it is used as an offset, and one reaching past the
        // end fails in readAt. The record's contents are not read here.
        if (length < 0 || !m_file.readAt(at + 4 + length, 4, after) || i32(after) != length)
            return std::nullopt;
        return length;
    }

    std::optional<QString> header()
    {
        unsigned char head[92];
        if (!m_file.readAt(0, 92, head))
            return QStringLiteral("it is shorter than a DCD header");
        // The first record is 84 bytes long, so its marker also tells the byte order: 84 read the
        // wrong way round is a very different number.
        if (readI32(head, false) == 84)
            m_big = false;
        else if (readI32(head, true) == 84)
            m_big = true;
        else
            return QStringLiteral("it does not start with a DCD header record");
        if (std::memcmp(head + 4, "CORD", 4) != 0 || i32(head + 88) != 84)
            return QStringLiteral("its header record is not a coordinate trajectory's");
        const unsigned char* control = head + 8;
        m_claimed = i32(control);
        const std::int32_t fixed = i32(control + 4 * 8);
        const bool charmm = i32(control + 4 * 19) != 0;
        // Both flags count only when word 19 is set; otherwise the frames are taken to hold just
        // X, Y and Z, whatever words 10 and 11 say.
        m_cell = charmm && i32(control + 4 * 10) != 0;
        m_fourth = charmm && i32(control + 4 * 11) != 0;

        qint64 at = 92;
        const auto titles = record(at);
        if (!titles)
            return QStringLiteral("its title record is damaged");
        // The titles are skipped unread. A record takes its length and 8 bytes of markers, so 164
        // bytes of titles move `at` from 92 to 264.
        at += 8 + *titles;
        const auto atomsRecord = record(at);
        unsigned char count[4];
        if (!atomsRecord || *atomsRecord != 4 || !m_file.readAt(at + 4, 4, count))
            return QStringLiteral("its atom count record is damaged");
        m_atoms = i32(count);
        if (m_atoms < 1 || m_atoms > kMostAtoms)
            return QStringLiteral("its atom count (%1) is impossible").arg(m_atoms);
        at += 12;
        if (fixed != 0) {
            // The header counts the fixed atoms, but the list names the free ones. A file with
            // every atom fixed is refused.
            const qint64 free = qint64(m_atoms) - fixed;
            const auto list = record(at);
            if (fixed < 0 || free < 1 || !list || *list != 4 * free)
                return QStringLiteral("its list of free atoms is damaged");
            std::vector<unsigned char> bytes;
            m_file.readAt(at + 4, 4 * free, bytes);
            m_free.resize(std::size_t(free));
            for (qint64 k = 0; k < free; ++k) {
                // The file numbers atoms from 1, m_free from 0. The range check keeps read() from
                // writing outside the caller's array.
                const std::int32_t atom = i32(bytes.data() + 4 * k) - 1;
                if (atom < 0 || atom >= m_atoms)
                    return QStringLiteral("its list of free atoms names atom %1 of %2")
                        .arg(atom + 1)
                        .arg(m_atoms);
                m_free[std::size_t(k)] = atom;
            }
            at += 8 + 4 * free;
        }
        m_start = at;
        m_firstBytes = frameBytes(m_atoms);
        m_laterBytes = frameBytes(m_free.empty() ? m_atoms : qint64(m_free.size()));
        return std::nullopt;
    }

    // `n` is the number of atoms stored in the frame, not always all of them. With a cell and no
    // fourth block, 10 atoms take 56 + 3 * 48 = 200 bytes, 4 free ones 56 + 3 * 24 = 128.
    qint64 frameBytes(qint64 n) const
    {
        return (m_cell ? 56 : 0) + (m_fourth ? 4 : 3) * (8 + 4 * n);
    }

    // Whether the frame's records are framed as they must be.
    bool whole(qint64 at, qint64 n)
    {
        if (m_cell) {
            const auto cell = record(at);
            if (!cell || *cell != 48)
                return false;
            at += 56;
        }
        for (int d = 0; d < (m_fourth ? 4 : 3); ++d, at += 8 + 4 * n) {
            const auto block = record(at);
            if (!block || *block != 4 * n)
                return false;
        }
        return true;
    }

    // Stops at the first frame that is cut short or badly framed; those before it stay readable.
    // Only record markers are read on the way, not coordinates.
    std::optional<QString> index()
    {
        const qint64 end = m_file.size();
        qint64 at = m_start;
        qint64 frames = 0;
        while (at < end) {
            const bool first = frames == 0;
            const qint64 size = first ? m_firstBytes : m_laterBytes;
            // Frames of 200 bytes from byte 276 in a file of 776 give two whole frames and 100
            // leftover bytes.
            if (at + size > end) {
                m_notes.leftoverBytes = end - at;
                break;
            }
            if (!whole(at, first || m_free.empty() ? m_atoms : qint64(m_free.size()))) {
                m_notes.damaged = damagedFrame(
                    frames, at, QStringLiteral("its records are not framed as a DCD frame's are"));
                break;
            }
            ++frames;
            at += size;
        }
        m_frames = frames;
        if (m_frames == 0)
            return QStringLiteral("%1 holds no whole DCD frame").arg(m_file.name());
        // Told only when the header promises more than was found, and not on top of a damaged
        // frame, which already explains the difference.
        if (m_claimed > m_frames && m_notes.damaged.isEmpty())
            m_notes.note = QStringLiteral("its header says %1 frames, the file holds %2")
                               .arg(m_claimed)
                               .arg(m_frames);
        if (!m_free.empty()) {
            // The fixed atoms stay where the first frame has them.
            m_fixed.resize(std::size_t(3 * m_atoms));
            // Works before m_fixed is filled because frame 0 holds every atom, so read() does not
            // copy from it.
            if (auto error = read(0, m_fixed.data()))
                return error;
        }
        return std::nullopt;
    }

    TrajectoryFile m_file;
    bool m_big = false;
    bool m_cell = false;
    bool m_fourth = false;
    std::int32_t m_claimed = 0;
    qint64 m_start = 0;
    qint64 m_firstBytes = 0;
    qint64 m_laterBytes = 0;
    // Zero-based, in the order of the file's values; empty when no atom is fixed.
    std::vector<std::int32_t> m_free;
    std::vector<float> m_fixed;
    // Reused from frame to frame to save allocations, so two reads on one reader must not overlap.
    std::vector<unsigned char> m_buffer;
};

} // namespace

OpenedTrajectory openDcd(const QString& path)
{
    return openReader<DcdReader>(path);
}

} // namespace vask::trajectory
