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

} // namespace vask
