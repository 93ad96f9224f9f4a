/*
 * Unpacks the coordinates of one XTC frame from a bit stream. Each group starts with an atom
 * stored in full within the frame's range, optionally followed by a run of atoms stored as small
 * differences, whose size adapts from group to group. checkXtcHeader() must pass before anything
 * is unpacked, since its limits keep table lookups and divisions valid; unpackXtc() calls it
 * itself. BitReader hands out the bits and remembers whether they ran out, which unpackXtc() asks
 * after each group.
 */
#include "xtccodec.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vask::trajectory {

namespace {

// The sizes of the small differences, by index: each about 2^(1/3) times the
// one before, so three of them fit in `index` bits.
constexpr int kMagicInts[] = {
    0,        0,        0,       0,       0,       0,       0,       0,       0,       8,
    10,       12,       16,      20,      25,      32,      40,      50,      64,      80,
    101,      128,      161,     203,     256,     322,     406,     512,     645,     812,
    1024,     1290,     1625,    2048,    2580,    3250,    4096,    5060,    6501,    8192,
    10321,    13003,    16384,   20642,   26007,   32768,   41285,   52015,   65536,   82570,
    104031,   131072,   165140,  208063,  262144,  330280,  416127,  524287,  660561,  832255,
    1048576,  1321122,  1664510, 2097152, 2642245, 3329021, 4194304, 5284491, 6658042, 8388607,
    10568983, 13316085, 16777216};
// The first index whose size is not zero. A lower one would make BitReader::three() divide by
// zero.
constexpr int kFirstIdx = 9;
// One past the last valid index, so checks against it use >=.
constexpr int kLastIdx = int(std::size(kMagicInts));

// Bits that hold any number below `size`.
int bitsFor(std::uint32_t size)
{
    int bits = 0;
    std::uint64_t num = 1;
    // Counts the bits of `size` itself, so a power of two gets one more than the numbers below it
    // need: 8 gives 4 bits, though 7 fits in 3. The file is packed with the same count, so a
    // tighter one would misread it.
    while (size >= num && bits < 32) {
        ++bits;
        num <<= 1;
    }
    return bits;
}

// Bits that hold any three numbers below sizes[0..2] taken as one mixed-radix
// number.
int bitsForThree(const std::uint32_t sizes[3])
{
    // The product of the sizes, least significant byte first. For 10, 10, 10 it is 1000, held as
    // 232 and 3; the top byte 3 needs 2 bits and the byte below it 8, so the result is 10.
    unsigned bytes[32] = {1};
    int count = 1;
    for (int i = 0; i < 3; ++i) {
        std::uint64_t carry = 0;
        int k = 0;
        for (; k < count; ++k) {
            carry = bytes[k] * std::uint64_t(sizes[i]) + carry;
            bytes[k] = unsigned(carry & 0xff);
            carry >>= 8;
        }
        while (carry != 0) {
            bytes[k++] = unsigned(carry & 0xff);
            carry >>= 8;
        }
        count = k;
    }
    int bits = 0;
    unsigned num = 1;
    --count;
    while (bytes[count] >= num) {
        ++bits;
        num *= 2;
    }
    return bits + count * 8;
}

// Reads bits most significant first. The low m_lastBits bits of m_last are those read but not yet
// handed out, 0 to 7 of them between calls; the bits above are leftovers that have to be masked
// off.
class BitReader
{
public:
    BitReader(const unsigned char* data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {}

    bool overrun() const { return m_overrun; }

    std::uint32_t bits(int count)
    {
        const std::uint32_t mask = count >= 32 ? 0xffffffffu : (1u << count) - 1;
        std::uint32_t num = 0;
        while (count >= 8) {
            m_last = m_last << 8 | next();
            num |= (m_last >> m_lastBits) << (count - 8);
            count -= 8;
        }
        if (count > 0) {
            // With 3 bits waiting and 5 wanted, a byte is added to make 11, and 11 - 5 = 6 stay
            // behind: the result is the 3 old bits followed by the top 2 of the new byte.
            if (m_lastBits < count) {
                m_lastBits += 8;
                m_last = m_last << 8 | next();
            }
            m_lastBits -= count;
            num |= (m_last >> m_lastBits) & ((1u << count) - 1);
        }
        return num & mask;
    }

    // Three numbers below sizes, packed together in `count` bits: one
    // number in mixed radix, its bytes least significant first.
    void three(int count, const std::uint32_t sizes[3], int out[3])
    {
        if (count <= 64) {
            // The whole number fits a machine word: two divisions instead of
            // a long division byte by byte.
            std::uint64_t num = 0;
            // With sizes 10, 10, 10 and 10 bits, the numbers 3, 4, 5 are stored as 345: a byte of
            // 89, then 2 bits holding 1, as 89 + 256 = 345. Dividing by 10 gives back 5, then 4,
            // and leaves 3.
            int shift = 0;
            for (; count > 8; count -= 8, shift += 8)
                num |= std::uint64_t(byte()) << shift;
            if (count > 0)
                num |= std::uint64_t(bits(count)) << shift;
            out[2] = int(num % sizes[2]);
            num /= sizes[2];
            out[1] = int(num % sizes[1]);
            out[0] = int(num / sizes[1]);
            return;
        }
        unsigned bytes[32] = {};
        int n = 0;
        while (count > 8) {
            bytes[n++] = bits(8);
            count -= 8;
        }
        if (count > 0)
            bytes[n++] = bits(count);
        // Long division from the top byte down: the quotient replaces the bytes for the next
        // round, and the remainder is the number wanted. What is left at the end is the first
        // number, in the lowest four bytes.
        for (int i = 2; i > 0; --i) {
            std::uint64_t num = 0;
            for (int j = n - 1; j >= 0; --j) {
                num = num << 8 | bytes[j];
                const std::uint64_t p = num / sizes[i];
                bytes[j] = unsigned(p);
                num -= p * sizes[i];
            }
            out[i] = int(num);
        }
        out[0] = int(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24);
    }

private:
    // bits(8), as most reads are.
    std::uint32_t byte()
    {
        m_last = m_last << 8 | next();
        return (m_last >> m_lastBits) & 0xff;
    }

    unsigned next()
    {
        // Past the end the stream yields zeros and sets a flag, so a group can be finished without
        // reading outside the data.
        if (m_at >= m_size) {
            m_overrun = true;
            return 0;
        }
        return m_data[m_at++];
    }

    const unsigned char* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
    int m_lastBits = 0;
    std::uint32_t m_last = 0;
    bool m_overrun = false;
};

} // namespace

std::optional<std::string> checkXtcHeader(const XtcPacked& packed)
{
    // Written as a negation so that a NaN, which fails every comparison, is refused too.
    if (!(packed.precision > 0) || !std::isfinite(packed.precision))
        return "its precision is not a positive number";
    for (int d = 0; d < 3; ++d) {
        if (packed.maxint[d] < packed.minint[d])
            return "its coordinate range runs backwards";
        // Subtracted in 64 bits, as two 32-bit ends can lie further apart than an int holds. The
        // limit also lets the range's size, one more than the difference, fit.
        if (std::int64_t(packed.maxint[d]) - packed.minint[d] >= 0x7fffffffLL)
            return "its coordinate range is wider than the format can hold";
    }
    if (packed.smallidx < kFirstIdx || packed.smallidx >= kLastIdx)
        return "its packing size is out of the format's range";
    return std::nullopt;
}

std::optional<std::string> unpackXtc(const XtcPacked& packed, float* xyz)
{
    if (auto bad = checkXtcHeader(packed))
        return bad;
    std::uint32_t sizes[3];
    int bitsEach[3] = {};
    int bitsAll = 0;
    for (int d = 0; d < 3; ++d)
        sizes[d] = std::uint32_t(std::int64_t(packed.maxint[d]) - packed.minint[d] + 1);
    // Ranges this wide are stored as three separate numbers. bitsAll then stays 0, which the loop
    // takes as the sign for it; bitsForThree() gives at least 1.
    if (sizes[0] > 0xffffff || sizes[1] > 0xffffff || sizes[2] > 0xffffff) {
        for (int d = 0; d < 3; ++d)
            bitsEach[d] = bitsFor(sizes[d]);
    } else {
        bitsAll = bitsForThree(sizes);
    }

    int smallidx = packed.smallidx;
    int smaller = kMagicInts[std::max(kFirstIdx, smallidx - 1)] / 2;
    int smallnum = kMagicInts[smallidx] / 2;
    std::uint32_t sizesmall[3];
    std::fill(std::begin(sizesmall), std::end(sizesmall), std::uint32_t(kMagicInts[smallidx]));

    BitReader in(packed.bytes, packed.size);
    const float scale = 1.0f / packed.precision;
    float* out = xyz;
    // Kept across groups: when a group's flag bit is 0, the run length of the group before it
    // applies again.
    int run = 0;
    int i = 0;
    while (i < packed.atoms) {
        int here[3];
        if (bitsAll == 0) {
            for (int d = 0; d < 3; ++d)
                here[d] = int(in.bits(bitsEach[d]));
        } else {
            in.three(bitsAll, sizes, here);
        }
        ++i;
        for (int d = 0; d < 3; ++d)
            here[d] += packed.minint[d];
        int prev[3] = {here[0], here[1], here[2]};

        int smallerStep = 0;
        if (in.bits(1) == 1) {
            // One number holds both the run, in coordinates, and the change of size: 17 gives 17 %
            // 3 = 2, so a run of 15 (five atoms) and a step of 2 - 1 = 1.
            run = int(in.bits(5));
            smallerStep = run % 3;
            run -= smallerStep;
            --smallerStep;
        }
        if (run > 0) {
            // Checked before the run is written, so that xyz is not filled beyond 3 × atoms
            // floats.
            if (i + run / 3 > packed.atoms)
                return "its packed coordinates hold more atoms than it says";
            for (int k = 0; k < run; k += 3) {
                int next[3];
                in.three(smallidx, sizesmall, next);
                ++i;
                // Differences are stored shifted by half their size to be non-negative: at size 8,
                // the stored 0 to 7 mean -4 to 3.
                for (int d = 0; d < 3; ++d)
                    next[d] += prev[d] - smallnum;
                if (k == 0) {
                    // The writer swaps the first two atoms of a run (a water's
                    // oxygen and first hydrogen pack smaller that way).
                    for (int d = 0; d < 3; ++d)
                        std::swap(next[d], prev[d]);
                    // After the swap, prev is the atom just unpacked and next the one stored in
                    // full, so the third atom's difference counts from the atom written first.
                    for (int d = 0; d < 3; ++d)
                        *out++ = float(prev[d]) * scale;
                } else {
                    for (int d = 0; d < 3; ++d)
                        prev[d] = next[d];
                }
                for (int d = 0; d < 3; ++d)
                    *out++ = float(next[d]) * scale;
            }
        } else {
            for (int d = 0; d < 3; ++d)
                *out++ = float(here[d]) * scale;
        }
        // Applied after the run, so the new size holds from the next group on. The range check has
        // to come before the table is indexed with it.
        smallidx += smallerStep;
        if (smallidx < kFirstIdx || smallidx >= kLastIdx)
            return "its packing size leaves the format's range";
        // Keeps smallnum at half the current size and smaller at half the one below: stepping down
        // from 16 to 12 takes them from 8 and 6 to 6 and 5.
        if (smallerStep < 0) {
            smallnum = smaller;
            smaller = smallidx > kFirstIdx ? kMagicInts[smallidx - 1] / 2 : 0;
        } else if (smallerStep > 0) {
            smaller = smallnum;
            smallnum = kMagicInts[smallidx] / 2;
        }
        std::fill(std::begin(sizesmall), std::end(sizesmall), std::uint32_t(kMagicInts[smallidx]));
        if (in.overrun())
            return "its packed coordinates end before its atoms do";
    }
    return std::nullopt;
}

} // namespace vask::trajectory
