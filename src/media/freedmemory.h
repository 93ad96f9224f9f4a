#pragma once

namespace vask {

// Gives the memory this process has freed but glibc still keeps back to the
// system. glibc keeps what threads free in their malloc arenas, and a buffer
// under its mmap threshold (which rises to 32 MB once a buffer that large
// was freed) is taken from an arena too: the encoders' threads (libx264's
// and libvpx's several) and the engine's GPU thread (each picture's drawing
// buffers, 33 MB apiece at 3840 × 2160) left 150-200 MB of the window's
// memory unused but held after each picture or movie of full HD. Called once
// a picture or a movie is done, when nothing large is in use.
void giveBackFreedMemory();

// Before the engine starts: the C library's blocks of 128 KB and more each
// get pages of their own, given back as soon as they are freed. glibc
// otherwise raises that threshold each time such a block is freed, up to
// 32 MB, and from then on the engine's GPU thread (Mesa's buffers) takes
// them from its arena, where what is freed between the blocks still in use
// stays with the program: 6-7 MB of PSS with caffeine shown, and more after
// bigger molecules, that trimming does not give back (docs/performance.md,
// memory).
void keepLargeBlocksApart();

} // namespace vask
