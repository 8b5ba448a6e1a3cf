#include "database/xmldom/HugePageBlocks.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

namespace kelvorndb::xmlparse {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kPage = 4096;

std::size_t roundUp(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

// The mapped length of a block of `bytes`: whole huge pages for large blocks.
std::size_t mappedLength(std::size_t bytes) {
    return bytes >= kHugePage ? roundUp(bytes, kHugePage) : roundUp(bytes, kPage);
}

}  // namespace

void* HugePageBlocks::do_allocate(std::size_t bytes, std::size_t alignment) {
    if (bytes == 0 || alignment > kPage || bytes > SIZE_MAX - 2 * kHugePage) throw std::bad_alloc();
    const std::size_t length = mappedLength(bytes);
    const bool huge = length >= kHugePage;
    // A huge block maps one huge page more and trims the unaligned ends.
    const std::size_t mapped = huge ? length + kHugePage : length;
    void* start = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) throw std::bad_alloc();
    if (!huge) return start;
    const auto base = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t aligned = roundUp(base, kHugePage);
    if (aligned > base) ::munmap(start, aligned - base);
    const std::uintptr_t end = base + mapped;
    if (end > aligned + length) ::munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    // Advice only: without transparent huge pages the block keeps small pages.
    ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void HugePageBlocks::do_deallocate(void* block, std::size_t bytes, std::size_t) {
    ::munmap(block, mappedLength(bytes));
}

std::pmr::memory_resource* hugePageBlocks() {
    static HugePageBlocks instance;
    return &instance;
}

}  // namespace kelvorndb::xmlparse
