// Allocator settings.
#include "memory.hpp"

#include <boost/json/memory_resource.hpp>
#include <boost/json/monotonic_resource.hpp>

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>

namespace ornaki {

void tuneMemoryForLargeRegisters()
{
    // Registers reach ~10 MB of text and as much again parsed: serve such blocks from the heap and keep
    // up to 256 MB of freed memory for the next write.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}

namespace {

constexpr std::size_t HUGE_PAGE = 2 * 1024 * 1024;

// Blocks of a huge page or more are mapped on their own, aligned and marked for huge pages (the usual
// system setting grants them only to memory so marked); smaller ones come from the heap. Freed large blocks
// are kept, up to a bound, for the next register parsed or copied: reusing them costs no page fault and no
// zeroing, as the heap's own kept memory does for smaller blocks.
class HugeBlocks final : public boost::json::memory_resource
{
public:
    static constexpr std::size_t KEPT_BYTES = 256 * 1024 * 1024;

    HugeBlocks() = default;
    HugeBlocks(const HugeBlocks&) = delete;
    HugeBlocks& operator=(const HugeBlocks&) = delete;
    // Last to go, after every storage drawing from it (they hold it): only kept blocks are left.
    ~HugeBlocks() override
    {
        for (const auto& [length, block] : kept_)
            munmap(block, length);
    }

private:
    void* do_allocate(std::size_t bytes, std::size_t align) override
    {
        if (bytes < HUGE_PAGE)
            return ::operator new(bytes, std::align_val_t(align));
        std::size_t length = mappedLength(bytes);
        {
            std::lock_guard lock(mutex_);
            // A kept block of this length, or of up to twice it: a register parsed again asks for the same sizes.
            if (auto it = kept_.lower_bound(length); it != kept_.end() && it->first <= 2 * length) {
                void* block = it->second;
                keptBytes_ -= it->first;
                lengths_[block] = it->first;
                kept_.erase(it);
                return block;
            }
        }
        // One huge page more than needed, so the block can start on a huge page boundary.
        void* mapped = mmap(nullptr, length + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        auto start = reinterpret_cast<std::uintptr_t>(mapped);
        auto aligned = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
        if (aligned > start)
            munmap(mapped, aligned - start);
        if (std::uintptr_t end = start + length + HUGE_PAGE; end > aligned + length)
            munmap(reinterpret_cast<void*>(aligned + length), end - aligned - length);
        void* block = reinterpret_cast<void*>(aligned);
        madvise(block, length, MADV_HUGEPAGE); // advice only: fine if refused
        std::lock_guard lock(mutex_);
        lengths_[block] = length;
        return block;
    }
    // The size handed back is not always the one asked for (the monotonic resource gives its blocks back a
    // few bytes short): a block is known as mapped by its address alone, and the heap's are freed unsized.
    void do_deallocate(void* block, std::size_t, std::size_t align) override
    {
        std::unique_lock lock(mutex_);
        auto it = lengths_.find(block);
        if (it == lengths_.end()) {
            lock.unlock();
            return ::operator delete(block, std::align_val_t(align));
        }
        std::size_t length = it->second;
        lengths_.erase(it);
        if (keptBytes_ + length <= KEPT_BYTES) {
            kept_.emplace(length, block);
            keptBytes_ += length;
        } else {
            munmap(block, length);
        }
    }
    bool do_is_equal(const boost::json::memory_resource& other) const noexcept override { return this == &other; }

    static std::size_t mappedLength(std::size_t bytes) { return (bytes + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1); }

    std::mutex mutex_; // a store is built on one thread and used on another
    std::multimap<std::size_t, void*> kept_;
    std::unordered_map<void*, std::size_t> lengths_; // the mapped length of each block handed out
    std::size_t keptBytes_ = 0;
};

} // namespace

boost::json::storage_ptr hugeBlocks()
{
    return boost::json::make_shared_resource<HugeBlocks>();
}

boost::json::storage_ptr registerStorage(const boost::json::storage_ptr& blocks)
{
    return boost::json::make_shared_resource<boost::json::monotonic_resource>(std::size_t(1024), blocks);
}

} // namespace ornaki
