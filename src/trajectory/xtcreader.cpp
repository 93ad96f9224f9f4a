/*
 * Reads XTC trajectories: opening walks the frame headers and records where each frame starts, and
 * reading loads one whole frame and unpacks it. Up to nine atoms are stored as plain floats, more
 * of them packed, and both paths end in ångström. The walk stops at the first frame that is
 * damaged or cut short, and the frames before it stay readable. The atom count comes from the
 * first frame and holds for all that are indexed.
 */
#include "bigendian.h"
#include "trajectoryfile.h"
#include "trajectoryreader.h"
#include "xtccodec.h"

namespace vask::trajectory {

namespace {

constexpr std::int32_t kMagic = 1995;
// magic, atoms, step, time, box (9), atoms again.
constexpr qint64 kHead = 56;
// After it, for more than nine atoms: precision, minint (3), maxint (3),
// smallidx, byte count of the packed coordinates.
constexpr qint64 kPackedHead = 92;
// More than any system simulated; a larger count is a damaged header.
constexpr std::int32_t kMostAtoms = 100'000'000;

class XtcReader final : public TrajectoryReader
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
        const qint64 at = m_offsets[std::size_t(index)];
        // Works for the last frame too, because m_offsets has one more entry than there are
        // frames.
        const qint64 size = m_offsets[std::size_t(index) + 1] - at;
        if (!m_file.readAt(at, size, m_buffer))
            return m_file.unreadable(index);
        const unsigned char* p = m_buffer.data();
        const std::int64_t count = std::int64_t(m_atoms) * 3;
        // The same limit decides the frame's layout in index(), so the two must change together.
        if (m_atoms <= 9) {
            for (std::int64_t k = 0; k < count; ++k)
                xyz[k] = readF32(p + kHead + 4 * k) * 10.0f;
            return std::nullopt;
        }
        XtcPacked packed = packedAt(p);
        packed.bytes = p + kPackedHead;
        // The byte count without its padding, so that running into the padding counts as running
        // out. index() has refused negative counts.
        packed.size = std::size_t(readI32(p + 88));
        if (auto bad = unpackXtc(packed, xyz))
            return QStringLiteral("%1: %2").arg(
                m_file.name(), damagedFrame(index, at, QString::fromStdString(*bad)));
        // From the file's nanometres to ångström, done in place after the unpacking has succeeded.
        for (std::int64_t k = 0; k < count; ++k)
            xyz[k] *= 10.0f;
        return std::nullopt;
    }

    qint64 frameStart(qint64 index) const override { return m_offsets[std::size_t(index)]; }

private:
    XtcPacked packedAt(const unsigned char* p) const
    {
        XtcPacked packed;
        // Taken from the member and not from p, so m_atoms has to be set before this is called.
        // The packed bytes and their size are left for read() to fill in.
        packed.atoms = m_atoms;
        packed.precision = readF32(p + 56);
        for (int d = 0; d < 3; ++d) {
            packed.minint[d] = readI32(p + 60 + 4 * d);
            packed.maxint[d] = readI32(p + 72 + 4 * d);
        }
        packed.smallidx = readI32(p + 84);
        return packed;
    }

    // One pass over the frames' headers, from one to the next by the sizes
    // they give; no coordinates are unpacked.
    std::optional<QString> index(const IndexProgress& progress)
    {
        unsigned char head[kPackedHead];
        qint64 at = 0;
        const qint64 end = m_file.size();
        while (at < end) {
            if (progress)
                progress(at, end);
            const qint64 frame = qint64(m_offsets.size());
            const qint64 left = end - at;
            // Reads as much as the longer head needs, if the file has it. A short frame, such as
            // one atom's 56 + 12 = 68 bytes, is followed here by the start of the next frame,
            // which is not looked at.
            const qint64 headSize = std::min(left, kPackedHead);
            if (left < kHead || !m_file.readAt(at, headSize, head)) {
                m_notes.leftoverBytes = left;
                break;
            }
            const auto damaged = [&](const QString& why) {
                m_notes.damaged = damagedFrame(frame, at, why);
            };
            if (readI32(head) != kMagic) {
                damaged(QStringLiteral("it does not start as an XTC frame does"));
                break;
            }
            const std::int32_t atoms = readI32(head + 4);
            // The count stands twice in the head, and both copies must agree.
            if (atoms < 1 || atoms > kMostAtoms || readI32(head + 52) != atoms) {
                damaged(QStringLiteral("its atom count (%1) is impossible").arg(atoms));
                break;
            }
            if (frame > 0 && atoms != m_atoms) {
                damaged(QStringLiteral("it has %1 atoms, the frames before it %2")
                            .arg(atoms)
                            .arg(m_atoms));
                break;
            }
            // Set before packedAt() below, which reads it.
            m_atoms = atoms;
            // The size of an unpacked frame: three atoms take 56 + 36 = 92 bytes. It is replaced
            // below when there are more than nine.
            qint64 size = kHead + 12 * qint64(atoms);
            if (atoms > 9) {
                if (left < kPackedHead) {
                    m_notes.leftoverBytes = left;
                    break;
                }
                const XtcPacked packed = packedAt(head);
                if (const auto bad = checkXtcHeader(packed)) {
                    damaged(QString::fromStdString(*bad));
                    break;
                }
                const std::int32_t bytes = readI32(head + 88);
                // Even unpacked, three coordinates of 32 bits and a run's
                // flags take less than 16 bytes an atom.
                if (bytes < 0 || bytes > 16 * qint64(atoms) + 64) {
                    damaged(QStringLiteral("its packed size (%1 bytes) is impossible for %2 atoms")
                                .arg(bytes)
                                .arg(atoms));
                    break;
                }
                // XDR fills opaque data up to a multiple of four: 101 packed bytes take 104, so
                // the frame is 92 + 104 = 196 bytes long. Without the padding the walk would miss
                // the next frame's start.
                size = kPackedHead + paddedTo4(bytes);
            }
            if (size > left) {
                // A run still writing: the frame is not all there yet.
                m_notes.leftoverBytes = left;
                break;
            }
            m_offsets.push_back(at);
            at += size;
        }
        m_frames = qint64(m_offsets.size());
        // Pushed after the frames are counted, as it is an end and not a start. On an early stop
        // `at` has not moved on, so it still marks the end of the last whole frame.
        m_offsets.push_back(at);
        if (m_frames == 0)
            return noWholeFrame(m_file.name(), QStringLiteral("XTC frame"), m_notes.damaged);
        return std::nullopt;
    }

    TrajectoryFile m_file;
    // Where each frame starts, and after the last where it ends.
    std::vector<qint64> m_offsets;
    // Holds one frame's raw bytes and is reused by each read.
    std::vector<unsigned char> m_buffer;
};

} // namespace

OpenedTrajectory openXtc(const QString& path, const IndexProgress& progress)
{
    return openReader<XtcReader>(path, progress);
}

} // namespace vask::trajectory
