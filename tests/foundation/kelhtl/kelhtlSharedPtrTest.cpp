/*
 * Checks how shared ownership ends: when the object is deleted, when the counting storage is
 * freed, and who cleans up on failure. Objects of a small counting type add one to a local counter
 * as they die, so each case can tell a missing delete from a double one. The cases go through
 * SharedPtr, except one that drives the storage's strong and weak counts by hand.
 */
#include "foundation/kelhtl/kelhtlSharedPtr.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using kelhtl::SharedPtr;
using kelhtl::internal::SharedPtrStorageIndirect;
using nKELAPAL000::tStatus;

struct Base {
    virtual ~Base() = default;
};

struct Counted : Base {
    explicit Counted(int* deaths) : deaths(deaths) {}
    ~Counted() override { ++*deaths; }
    // Points at a counter in the test body, which must outlive the object.
    int* deaths;
};

TEST(KelhtlSharedPtr, LastStrongReferenceDeletesThroughVirtualDestructor) {
    int deaths = 0;
    tStatus s;
    {
        SharedPtr<Base> first(new Counted(&deaths), s);
        ASSERT_TRUE(first);
        EXPECT_EQ(first.use_count(), 1u);
        SharedPtr<Base> second = first;
        EXPECT_EQ(first.use_count(), 2u);
        first.reset();
        EXPECT_EQ(deaths, 0);
        EXPECT_EQ(second.use_count(), 1u);
    }
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(s.code, 0);
}

TEST(KelhtlSharedPtr, WeakReferencesKeepOnlyTheStorage) {
    int deaths = 0;
    tStatus s;
    SharedPtrStorageIndirect* storage = SharedPtrStorageIndirect::Create(new Counted(&deaths), s);
    ASSERT_NE(storage, nullptr);
    storage->AddWeak();
    EXPECT_TRUE(storage->TryAddStrong());
    // Creation gives one strong reference and TryAddStrong a second, so the first release only
    // undoes the latter; the next one deletes the object while the weak reference keeps the
    // storage readable.
    storage->ReleaseStrong();
    storage->ReleaseStrong();
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(storage->Get(), nullptr);
    EXPECT_FALSE(storage->TryAddStrong());
    storage->ReleaseWeak();  // frees the storage (AddressSanitizer reports a leak otherwise)
}

TEST(KelhtlSharedPtr, FailureDeletesObjectAndReports) {
    int deaths = 0;
    tStatus failed;
    failed.SetCode(-52008, "vorn", "x", 1);
    // The constructor owns the raw pointer even when the status already holds an error: it deletes
    // the object, so the caller must not.
    SharedPtr<Counted> p(new Counted(&deaths), failed);
    EXPECT_FALSE(p);
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(failed.code, -52008);
}

TEST(KelhtlSharedPtr, ConcurrentCopies) {
    int deaths = 0;
    tStatus s;
    SharedPtr<Counted> shared(new Counted(&deaths), s);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Capturing by value gives each thread its own reference, and those are gone after the
        // joins, so the count must return to exactly 1.
        threads.emplace_back([shared] {
            for (int i = 0; i < 10000; ++i) {
                SharedPtr<Counted> copy = shared;
                (void)copy;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(shared.use_count(), 1u);
    shared.reset();
    EXPECT_EQ(deaths, 1);
}

}  // namespace
