#pragma once

#include <cstdint>
#include <cstring>

// The XDR encoding of GROMACS's files, and a DCD written on a big-endian
// machine: numbers most significant byte first.
namespace vask::trajectory {

inline std::uint32_t readU32(const unsigned char* p, bool big = true)
{
    if (big)
        return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
               std::uint32_t(p[3]);
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 |
           std::uint32_t(p[0]);
}

inline std::int32_t readI32(const unsigned char* p, bool big = true)
{
    return std::int32_t(readU32(p, big));
}

inline float readF32(const unsigned char* p, bool big = true)
{
    const std::uint32_t bits = readU32(p, big);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline double readF64(const unsigned char* p, bool big = true)
{
    const std::uint64_t high = readU32(big ? p : p + 4, big);
    const std::uint64_t low = readU32(big ? p + 4 : p, big);
    const std::uint64_t bits = high << 32 | low;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// `count` big-endian floats into `out`, times `scale`: a loop the compiler
// turns into byte shuffles of many at once.
inline void bigEndianFloats(const unsigned char* in, float* out, std::int64_t count, float scale)
{
    for (std::int64_t k = 0; k < count; ++k) {
        std::uint32_t bits;
        std::memcpy(&bits, in + 4 * k, 4);
        bits = __builtin_bswap32(bits);
        float value;
        std::memcpy(&value, &bits, 4);
        out[k] = value * scale;
    }
}

constexpr std::int64_t paddedTo4(std::int64_t bytes)
{
    return (bytes + 3) / 4 * 4;
}

} // namespace vask::trajectory
