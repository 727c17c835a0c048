// Process memory settings for an application that rewrites multi-megabyte registers: freed blocks are
// kept for reuse instead of being returned to the system and faulted in again at the next write.
#pragma once

#include <boost/json/storage_ptr.hpp>

namespace ornaki {

void tuneMemoryForLargeRegisters();

// Storage for a parsed register: a monotonic resource whose large blocks are asked of the system in huge
// pages where it has them, so a register of tens of megabytes costs tens of page faults, not thousands.
boost::json::storage_ptr registerStorage();

} // namespace ornaki
