#pragma once
// The upstream of the element-tree arenas: blocks straight from the system,
// those of 2 MiB or more aligned and marked for transparent huge pages. A
// large tree then costs one page fault per 2 MiB instead of one per 4 KiB,
// and a released tree goes back to the system at once.
#include <memory_resource>

namespace kelvorndb::xmlparse {

class HugePageBlocks final : public std::pmr::memory_resource {
private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override;
    void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override;
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

// The one instance (it holds no state).
std::pmr::memory_resource* hugePageBlocks();

}  // namespace kelvorndb::xmlparse
