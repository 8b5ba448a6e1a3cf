#include "database/xmldom/HugePageBlocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

using kelvorndb::xmlparse::hugePageBlocks;

constexpr std::size_t kHugePage = std::size_t{2} << 20;

TEST(HugePageBlocks, BlocksAreAlignedWritableToTheirEndAndReturned) {
    // Sizes below, at and above one huge page, and one that is not a page
    // multiple: the trimmed mapping must cover every byte asked for.
    const std::size_t sizes[] = {64, 4096 * 3 + 1, kHugePage, kHugePage + 1, 3 * kHugePage + 12345};
    for (std::size_t size : sizes) {
        void* block = hugePageBlocks()->allocate(size, 16);
        ASSERT_NE(block, nullptr) << size;
        const auto address = reinterpret_cast<std::uintptr_t>(block);
        EXPECT_EQ(address % (size >= kHugePage ? kHugePage : 4096), 0u) << size;
        auto* bytes = static_cast<unsigned char*>(block);
        std::memset(bytes, 0xA5, size);
        EXPECT_EQ(bytes[0], 0xA5) << size;
        EXPECT_EQ(bytes[size - 1], 0xA5) << size;
        hugePageBlocks()->deallocate(block, size, 16);
    }
}

TEST(HugePageBlocks, ImpossibleRequestsThrow) {
    // A size whose rounding to whole huge pages would wrap.
    volatile std::size_t wrapping = SIZE_MAX - 100;
    EXPECT_THROW((void)hugePageBlocks()->allocate(wrapping, 8), std::bad_alloc);
    EXPECT_THROW((void)hugePageBlocks()->allocate(64, 8192), std::bad_alloc);
}

}  // namespace
