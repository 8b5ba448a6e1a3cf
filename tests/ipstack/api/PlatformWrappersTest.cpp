// The client library's platform wrappers: bounded append, the recursive
// mutex and status-aware allocation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "ipstack/api/PlatformWrappers.h"

// Lets the allocation-failure test get null back under AddressSanitizer.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

using namespace nKELVRNIPSTACK_LIB_23_8;

// Calls the platform wrappers directly: appends into small buffers, locks a mutex with a second
// thread as the contender, and allocates at the extremes of size. A status goes into the append,
// creation and allocation calls, and one that already holds an error makes them do nothing.
TEST(BoundedAppendTest, KeepsTheWholeWithinTheSize) {
    struct Case {
        const char* start;
        const char* text;
        size_t size;
        const char* expected;
    };
    // The size counts the whole buffer with its terminator, not the room left. For "ab" in 5 that
    // leaves 5 - 1 - 2 = 2 characters, so "cdefgh" adds only "cd". The cut is silent: the status
    // stays 0.
    const Case cases[] = {
        {"", "abc", 8, "abc"},
        {"ab", "cd", 8, "abcd"},
        {"ab", "cdefgh", 5, "abcd"},  // four characters and the terminator
        {"abcd", "ef", 5, "abcd"},    // already full
        {"", "", 4, ""},
    };
    for (const Case& c : cases) {
        char buffer[16] = {};
        std::strcpy(buffer, c.start);
        tStatus status;
        BoundedAppend(buffer, c.text, c.size, status);
        EXPECT_STREQ(buffer, c.expected) << c.start << " + " << c.text << " in " << c.size;
        EXPECT_EQ(status.code, 0);
    }
}

TEST(BoundedAppendTest, LeavesABufferWithoutTerminatorOrANullTextAlone) {
    tStatus status;
    // No terminator lies within the size, so there is no end to append at.
    char full[4] = {'a', 'b', 'c', 'd'};
    BoundedAppend(full, "x", sizeof full, status);
    // Built with an explicit length because the array is not a C string.
    EXPECT_EQ(std::string(full, sizeof full), "abcd");
    char buffer[8] = "ab";
    BoundedAppend(buffer, nullptr, sizeof buffer, status);
    BoundedAppend(nullptr, "x", sizeof buffer, status);
    EXPECT_STREQ(buffer, "ab");
    tStatus failed;
    failed.code = kelapalerr_memoryFull;
    BoundedAppend(buffer, "cd", sizeof buffer, failed);
    EXPECT_STREQ(buffer, "ab");
}

TEST(RecursiveMutexTest, OwnerLocksAgainWhileOthersWait) {
    tStatus status;
    tRecursiveMutex* mutex = MutexCreate(status);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(MutexLock(*mutex), 0);
    EXPECT_EQ(MutexLock(*mutex), 0);
    int otherResult = 0;
    // The attempt comes from another thread because the owner's own trylock would succeed on a
    // recursive mutex. Joining at once makes the result ready to read.
    std::thread([&] { otherResult = pthread_mutex_trylock(&mutex->native); }).join();
    EXPECT_NE(otherResult, 0);
    EXPECT_EQ(MutexUnlock(*mutex), 0);
    // The lock was taken twice, so only this second unlock releases it to other threads.
    EXPECT_EQ(MutexUnlock(*mutex), 0);
    std::thread([&] {
        otherResult = pthread_mutex_trylock(&mutex->native);
        // The thread that got the lock must release it itself, and the mutex must be unlocked
        // before it is destroyed.
        if (otherResult == 0) pthread_mutex_unlock(&mutex->native);
    }).join();
    EXPECT_EQ(otherResult, 0);
    MutexDestroy(mutex);
}

TEST(RecursiveMutexTest, NothingIsMadeUnderAFailedStatus) {
    tStatus status;
    status.code = kelapalerr_invalidParameter;
    EXPECT_EQ(MutexCreate(status), nullptr);
    EXPECT_EQ(status.code, kelapalerr_invalidParameter);
    MutexDestroy(nullptr);
}

TEST(AllocateTest, GivesAtLeastOneByteAndNothingUnderAFailedStatus) {
    tStatus status;
    void* memory = Allocate(0, status);
    EXPECT_NE(memory, nullptr);
    // Even a zero-size allocation returns memory that has to be freed.
    Free(memory);
    tStatus failed;
    failed.code = kelapalerr_softwareFaultAPALInternalUseOnly;
    EXPECT_EQ(Allocate(16, failed), nullptr);
    EXPECT_EQ(failed.code, kelapalerr_softwareFaultAPALInternalUseOnly);
}

TEST(AllocateTest, ImpossibleSizeRecordsMemoryFullWithTheClientComponent) {
    tStatus status;
    EXPECT_EQ(Allocate(static_cast<size_t>(-1) / 2, status), nullptr);
    EXPECT_EQ(status.code, kelapalerr_memoryFull);
    // The length is bounded by the field because a name that fills it may have no terminator.
    EXPECT_EQ(std::string(status.component, strnlen(status.component, sizeof status.component)), "kelvrnips");
    // Matched as a substring, since the recorded path may have folders in front.
    EXPECT_NE(std::strstr(status.file, "PlatformWrappers.cpp"), nullptr);
}

}  // namespace
