// Allocator settings.
#include "memory.hpp"

#include <malloc.h>

namespace ornaki {

void tuneMemoryForLargeRegisters()
{
    // Registers reach ~10 MB of text and as much again parsed: serve such blocks from the heap and keep
    // up to 256 MB of freed memory for the next write.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}

} // namespace ornaki
