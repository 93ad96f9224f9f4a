#pragma once

#include <bit>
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

// `count` big-endian floats into `out`, times `scale`; `in` may be `out`
// itself. Four at a time in the compiler's vector type: GCC at -O2 leaves a
// plain loop of __builtin_bswap32 scalar (one float a step, store-bound),
// and a byte shuffle needs SSSE3, which x86-64's baseline lacks, so the swap
// is spelt as shifts and masks, which SSE2 and NEON both have.
inline void bigEndianFloats(const unsigned char* in, float* out, std::int64_t count, float scale)
{
    std::int64_t k = 0;
    if constexpr (std::endian::native == std::endian::little) {
        using Words = std::uint32_t __attribute__((vector_size(16)));
        using Floats = float __attribute__((vector_size(16)));
        for (; k + 4 <= count; k += 4) {
            Words w;
            std::memcpy(&w, in + 4 * k, sizeof w);
            w = (w << 24) | ((w & 0xff00u) << 8) | ((w >> 8) & 0xff00u) | (w >> 24);
            Floats f;
            std::memcpy(&f, &w, sizeof f);
            f *= scale;
            std::memcpy(out + k, &f, sizeof f);
        }
    }
    for (; k < count; ++k)
        out[k] = readF32(in + 4 * k) * scale;
}

constexpr std::int64_t paddedTo4(std::int64_t bytes)
{
    return (bytes + 3) / 4 * 4;
}

} // namespace vask::trajectory
