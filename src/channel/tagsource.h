#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace vask {

// Draws the tags of one run. Every tag's text differs from the one before,
// so that the page can tell a re-sent script from the line it already ran.
class TagSource
{
public:
    // Gives 32 random bits a call; only the top 24 are used.
    using BitSource = std::function<std::uint32_t()>;

    explicit TagSource(BitSource bits);

    // A generator seeded once from the clock.
    static TagSource seededFromClock();

    // Single precision in [0, 1): 24 bits scaled by 2^-24, so 1.0f never
    // comes out (a float uniform distribution can round up to it).
    static float tagFromBits(std::uint32_t bits);

    // The text of the next tag.
    QString next();

private:
    BitSource m_bits;
    QString m_last;
};

} // namespace vask
