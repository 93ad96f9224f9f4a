#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace vask::trajectory {

// The coordinates of one XTC frame of more than nine atoms as the file
// keeps them: integers (coordinate × precision) packed to the fewest bits
// their range needs, close neighbours as small differences (xdrfile's
// xdr3dfcoord scheme).
struct XtcPacked
{
    int atoms = 0;
    float precision = 0;
    int minint[3] = {};
    int maxint[3] = {};
    int smallidx = 0;
    const unsigned char* bytes = nullptr;
    std::size_t size = 0;
};

// Whether the header's numbers can describe packed coordinates at all (a
// damaged frame is told before its bytes are read); the reason if not.
std::optional<std::string> checkXtcHeader(const XtcPacked& packed);

// Unpacks into xyz (3 × atoms floats, in the file's nanometres). The reason
// when the bytes run out or lead outside the atoms: a damaged frame, whose
// half-read coordinates are not to be drawn.
std::optional<std::string> unpackXtc(const XtcPacked& packed, float* xyz);

} // namespace vask::trajectory
