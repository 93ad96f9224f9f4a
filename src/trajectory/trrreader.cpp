/*
 * Reads TRR trajectories: opening walks the file from header to header and notes where each
 * frame's positions lie, and reading goes straight to that place. parseHeader() judges one header
 * and gives its sizes or a reason, and index() turns these into the frame table and the notes.
 * Frames without positions are stepped over and get no index. Positions come out as floats in
 * ångström, whether the file holds single or double precision.
 */
#include "bigendian.h"
#include "trajectoryfile.h"
#include "trajectoryreader.h"

#include <array>

namespace vask::trajectory {

namespace {

constexpr std::int32_t kMagic = 1993;
// magic, the version string's two lengths and its 12 bytes ("GMX_trn_file").
constexpr qint64 kVersionBytes = 24;
// ir, e, box, vir, pres, top, sym, x, v, f sizes; atoms, step, nre.
constexpr int kInts = 13;
// 24 + 52 + 16 = 92 bytes, for a header whose two closing reals are doubles; with floats it is 84.
constexpr qint64 kMostHead = kVersionBytes + 4 * kInts + 2 * 8;
constexpr std::int32_t kMostAtoms = 100'000'000;

struct TrrHeader
{
    qint64 headBytes = 0;
    qint64 dataBytes = 0; // box, vir, pres, x, v, f
    qint64 xAt = 0;       // from the frame's start; 0 when it has no positions
    int real = 0;         // 4 or 8
    std::int32_t atoms = 0;
};

// The header's numbers, or why they cannot be a TRR frame's.
std::variant<TrrHeader, QString> parseHeader(const unsigned char* p, qint64 available)
{
    // An empty reason means that the file ends inside the header, which index() counts as leftover
    // bytes and not as damage.
    if (available < kVersionBytes + 4 * kInts)
        return QString();
    if (readI32(p) != kMagic)
        return QStringLiteral("it does not start as a TRR frame does");
    if (readI32(p + 4) != 13 || readI32(p + 8) != 12)
        return QStringLiteral("its version string is not GROMACS's");
    std::array<std::int32_t, kInts> n;
    for (int k = 0; k < kInts; ++k)
        n[std::size_t(k)] = readI32(p + kVersionBytes + 4 * k);
    const std::int32_t box = n[2], vir = n[3], pres = n[4], x = n[7], v = n[8], f = n[9];
    TrrHeader h;
    h.atoms = n[10];
    if (h.atoms < 1 || h.atoms > kMostAtoms)
        return QStringLiteral("its atom count (%1) is impossible").arg(h.atoms);
    // The size of a real (float or double) follows from any block there is.
    const qint64 vec = 3 * qint64(h.atoms);
    // A box of 36 bytes gives 36 / 9 = 4; positions of 2400 bytes for 100 atoms give 2400 / 300 =
    // 8. The division drops remainders, so a box of 37 bytes also gives 4 and is caught by the
    // exact comparisons below.
    if (box)
        h.real = box / 9;
    else if (x)
        h.real = int(x / vec);
    else if (v)
        h.real = int(v / vec);
    else if (f)
        h.real = int(f / vec);
    if (h.real != 4 && h.real != 8)
        return QStringLiteral("its block sizes fit neither single nor double precision");
    for (const std::int32_t matrix : {box, vir, pres})
        if (matrix != 0 && matrix != 9 * h.real)
            return QStringLiteral("a box or pressure block has the wrong size");
    for (const std::int32_t vectors : {x, v, f})
        if (vectors != 0 && vectors != vec * h.real)
            return QStringLiteral("its coordinate blocks do not fit its %1 atoms").arg(h.atoms);
    h.headBytes = kVersionBytes + 4 * kInts + 2 * h.real;
    // Widened at the first term, so that several large blocks are added up in 64 bits.
    h.dataBytes = qint64(box) + vir + pres + x + v + f;
    // In single precision, with a 36-byte box and no vir or pres, positions start at 84 + 36 =
    // 120.
    if (x)
        h.xAt = h.headBytes + box + vir + pres;
    return h;
}

class TrrReader final : public TrajectoryReader
{
public:
    std::optional<QString> open(const QString& path, const IndexProgress& progress)
    {
        if (auto error = m_file.open(path))
            return error;
        return index(progress);
    }

    std::optional<QString> read(qint64 index, float* xyz) override
    {
        const Frame& frame = m_index[std::size_t(index)];
        const qint64 count = 3 * qint64(m_atoms);
        if (frame.real == 4) {
            // Floats in the file take exactly the room xyz has, so the raw bytes are read into xyz
            // itself and converted in place; the factor 10 takes nanometres to ångström.
            auto* bytes = reinterpret_cast<unsigned char*>(xyz);
            if (!m_file.readAt(frame.x, count * 4, bytes))
                return m_file.unreadable(index);
            bigEndianFloats(bytes, xyz, count, 10.0f);
            return std::nullopt;
        }
        // Doubles need twice the room of xyz, so they go through a buffer that is kept between
        // reads.
        if (!m_file.readAt(frame.x, count * 8, m_buffer))
            return m_file.unreadable(index);
        const unsigned char* p = m_buffer.data();
        for (qint64 k = 0; k < count; ++k)
            xyz[k] = float(readF64(p + 8 * k) * 10.0);
        return std::nullopt;
    }

    qint64 frameStart(qint64 index) const override { return m_index[std::size_t(index)].start; }

private:
    std::optional<QString> index(const IndexProgress& progress)
    {
        unsigned char head[kMostHead];
        qint64 at = 0;
        const qint64 end = m_file.size();
        qint64 without = 0;
        while (at < end) {
            if (progress)
                progress(at, end);
            const qint64 left = end - at;
            // Counts the frames without positions too, so a damaged frame is named by its place in
            // the file and not by its index in m_index.
            const qint64 frame = qint64(m_index.size()) + without;
            m_file.readAt(at, std::min(left, kMostHead), head);
            const auto parsed = parseHeader(head, left);
            if (const auto* why = std::get_if<QString>(&parsed)) {
                if (why->isEmpty())
                    m_notes.leftoverBytes = left;
                else
                    m_notes.damaged = damagedFrame(frame, at, *why);
                break;
            }
            const TrrHeader& h = std::get<TrrHeader>(parsed);
            // m_atoms is 0 until a header has been accepted, so the first frame sets the count
            // that the later ones must match.
            if (m_atoms != 0 && h.atoms != m_atoms) {
                m_notes.damaged =
                    damagedFrame(frame, at,
                                 QStringLiteral("it has %1 atoms, the frames before it %2")
                                     .arg(h.atoms)
                                     .arg(m_atoms));
                break;
            }
            m_atoms = h.atoms;
            const qint64 size = h.headBytes + h.dataBytes;
            // The header is whole but its data runs past the end of the file; the frames already
            // found stay usable.
            if (size > left) {
                m_notes.leftoverBytes = left;
                break;
            }
            // Frames of only velocities or forces have nothing to show.
            if (h.xAt)
                m_index.push_back({at, at + h.xAt, h.real});
            else
                ++without;
            at += size;
        }
        m_frames = qint64(m_index.size());
        if (without)
            m_notes.note =
                QStringLiteral("%1 frames without positions were passed over").arg(without);
        if (m_frames == 0)
            return noWholeFrame(m_file.name(), QStringLiteral("TRR frame with positions"),
                                m_notes.damaged);
        return std::nullopt;
    }

    struct Frame
    {
        qint64 start;
        qint64 x;
        int real;
    };

    TrajectoryFile m_file;
    std::vector<Frame> m_index;
    std::vector<unsigned char> m_buffer;
};

} // namespace

OpenedTrajectory openTrr(const QString& path, const IndexProgress& progress)
{
    return openReader<TrrReader>(path, progress);
}

} // namespace vask::trajectory
