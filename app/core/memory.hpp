// Process memory settings for an application that rewrites multi-megabyte registers: freed blocks are
// kept for reuse instead of being returned to the system and faulted in again at the next write.
#pragma once

#include <boost/json/storage_ptr.hpp>

namespace ornaki {

void tuneMemoryForLargeRegisters();

// A source of large blocks asked of the system in huge pages where it has them, so a register of tens of
// megabytes costs tens of page faults, not thousands; freed blocks are kept for reuse while it lives (each
// store has its own, shared by the registers parsed into it).
boost::json::storage_ptr hugeBlocks();
// Storage for a parsed register: a monotonic resource drawing its large blocks from `blocks`.
boost::json::storage_ptr registerStorage(const boost::json::storage_ptr& blocks);

} // namespace ornaki
