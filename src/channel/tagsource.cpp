/*
 * Turns random 32-bit values into short decimal tags, drawing again whenever the text would repeat
 * the one handed out just before.
 */
#include "tagsource.h"

#include "callline.h"

#include <chrono>
#include <random>

namespace vask {

TagSource::TagSource(BitSource bits)
    : m_bits(std::move(bits))
{}

TagSource TagSource::seededFromClock()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    std::seed_seq seed{static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32)};
    return TagSource(
        [engine = std::mt19937(seed)]() mutable { return static_cast<std::uint32_t>(engine()); });
}

float TagSource::tagFromBits(std::uint32_t bits)
{
    // Keeps the top 24 bits, which a float holds exactly: 0x80000000 gives 8388608 / 16777216 =
    // 0.5, and the largest stays below 1.
    return static_cast<float>(bits >> 8) * (1.0f / 16777216.0f);
}

QString TagSource::next()
{
    QString text;
    do {
        text = tagText(tagFromBits(m_bits()));
    } while (text == m_last);
    m_last = text;
    return text;
}

} // namespace vask
