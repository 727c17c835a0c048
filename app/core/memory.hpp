// Process memory settings for an application that rewrites multi-megabyte registers: freed blocks are
// kept for reuse instead of being returned to the system and faulted in again at the next write.
#pragma once

namespace ornaki {

void tuneMemoryForLargeRegisters();

} // namespace ornaki
