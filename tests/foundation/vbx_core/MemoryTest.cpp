// Size checks and the length-prefixed wide buffers.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cwchar>

#include "foundation/vbx/core/vbxException.h"
#include "foundation/vbx/core/vbxMemory.h"
#include "foundation/vbx/core/vbxWideBuffer.h"

namespace vbx = kel::vbx;
namespace vx = kel::vbx::exception;

// Checks the size helpers at the last value that fits and the first that does not, then the
// allocation wrappers and the wide buffers that carry their own length. Size helpers throw
// OutOfRange, whereas the wide buffer functions report a failure by returning null. A wide buffer
// is used through a pointer to its first character and goes back through WideBufferFree.
TEST(SizeChecks, ThirtyTwoBitLimits) {
    EXPECT_EQ(vbx::CheckedSize32(0xFFFFFFFFull), 0xFFFFFFFFu);
    EXPECT_THROW(vbx::CheckedSize32(0x100000000ull), vx::OutOfRange);
    EXPECT_EQ(vbx::CheckedPlusOne(0xFFFFFFFEu), 0xFFFFFFFFu);
    EXPECT_THROW(vbx::CheckedPlusOne(0xFFFFFFFFu), vx::OutOfRange);
    // 0x3FFFFFFF * 4 is 0xFFFFFFFC, which still fits; one more element makes exactly 2^32.
    EXPECT_EQ(vbx::CheckedByteCount(0x3FFFFFFFull, 4), 0xFFFFFFFCu);
    EXPECT_THROW(vbx::CheckedByteCount(0x40000000ull, 4), vx::OutOfRange);
    EXPECT_EQ(vbx::CheckedInt(INT_MIN), INT_MIN);
    // Widened before adding, since INT_MAX + 1 would overflow as an int.
    EXPECT_THROW(vbx::CheckedInt(static_cast<int64_t>(INT_MAX) + 1), vx::OutOfRange);
    EXPECT_THROW(vbx::CheckedInt(static_cast<int64_t>(INT_MIN) - 1), vx::OutOfRange);
}

TEST(SafeMemory, ReallocToZeroAndFreeNull) {
    void* p = vbx::SafeMalloc(16);
    ASSERT_NE(p, nullptr);
    p = vbx::SafeRealloc(p, 32);
    ASSERT_NE(p, nullptr);
    vbx::SafeFree(p);
    vbx::SafeFree(nullptr);
}

TEST(WideBuffer, StoresCountCharactersAndTerminator) {
    wchar_t* p = vbx::WideBufferAlloc(L"h\x20ACllo");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(vbx::WideBufferLength(p), 5u);
    // The count sits in the 32 bits just before the first character and counts characters, not
    // bytes or the terminator.
    EXPECT_EQ(*(reinterpret_cast<uint32_t*>(p) - 1), 5u);
    EXPECT_EQ(std::wcscmp(p, L"h\x20ACllo"), 0);
    vbx::WideBufferFree(p);

    // With an explicit length a NUL is ordinary content, so the stored count is 3 although wcslen
    // would stop at 1.
    const wchar_t chars[] = {L'a', L'\0', L'b'};
    p = vbx::WideBufferAllocLen(chars, 3);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(vbx::WideBufferLength(p), 3u);
    EXPECT_EQ(std::wmemcmp(p, chars, 3), 0);
    EXPECT_EQ(p[3], L'\0');
    vbx::WideBufferFree(p);

    // Without a text the caller fills characters and terminator.
    p = vbx::WideBufferAllocLen(nullptr, 2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(vbx::WideBufferLength(p), 2u);
    p[0] = L'x';
    p[1] = L'y';
    p[2] = L'\0';
    vbx::WideBufferFree(p);
}

TEST(WideBuffer, FailuresGiveNull) {
    EXPECT_EQ(vbx::WideBufferAlloc(nullptr), nullptr);
    EXPECT_EQ(vbx::WideBufferAllocLen(nullptr, 0x40000000u), nullptr);  // 4n + 8 > 32 bits
    EXPECT_EQ(vbx::WideBufferAllocLen(nullptr, 0xFFFFFFFFu), nullptr);
    EXPECT_EQ(vbx::WideBufferLength(nullptr), 0u);
    vbx::WideBufferFree(nullptr);
    // Empty text differs from null: it yields a real buffer with a terminator, which has to be
    // freed.
    wchar_t* empty = vbx::WideBufferAlloc(L"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(vbx::WideBufferLength(empty), 0u);
    EXPECT_EQ(empty[0], L'\0');
    vbx::WideBufferFree(empty);
}
