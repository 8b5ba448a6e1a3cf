// Argument checks of the exports: a missing pointer gives -13007 whose
// detail is exactly the location of the check; what the host stack does not
// offer gives -13847.
#include <gtest/gtest.h>

#include <functional>

#include "ExportTestSupport.h"

namespace exportstest {
namespace {

// One refused call: the name labels a failure, and the result is 64 bits wide so that every
// export's return type fits.
struct CheckRow {
    const char* name;
    std::function<int64_t()> call;
    int64_t result;  // the export's return value
};

TEST(ArgumentChecks, MissingPointersGiveInvalidArgumentWithTheLocationOnly) {
    // The other arguments are usable, so each row trips over one fault. The 7 is a marker that
    // shows whether a refused call wrote the handle.
    qvIpStackRef_t handle = 7;
    uint64_t size = 4;
    char buffer[8] = {};
    int64_t context = 0;
    const int32_t invalid = kelvrnipstackErrInvalidArgument;
    // The calls capture these locals by reference and run in the loop below, while the locals
    // still exist. Names such as "a" need not belong to a stack, because the pointer check comes
    // before any lookup.
    const CheckRow rows[] = {
        {"create without configuration", [&] { return qvIpStackCreate("a", nullptr, &handle); }, invalid},
        {"create without out handle", [&] { return qvIpStackCreate("a", "{}", nullptr); }, invalid},
        {"open without name", [&] { return qvIpStackOpen(nullptr, &handle); }, invalid},
        {"open without out handle", [&] { return qvIpStackOpen("a", nullptr); }, invalid},
        {"existing without name", [&] { return qvIpStackGetExistingSession(nullptr, &handle); }, invalid},
        {"existing without out handle", [&] { return qvIpStackGetExistingSession("a", nullptr); }, invalid},
        {"stack count", [&] { return qvIpStackGetNumberOfStacks(nullptr); }, invalid},
        {"socket count", [&] { return qvIpStackGetNumberOfSockets(nullptr); }, invalid},
        {"stack of socket", [&] { return qvIpStackGetIpStackFromSocket(1, nullptr); }, invalid},
        {"stack property size", [&] { return qvIpStackGetProperty(kHostStack, 1, buffer, nullptr); }, invalid},
        {"interface property size", [&] { return qvNetIfGetProperty(kHostStack, 1, 1, buffer, nullptr); }, invalid},
        {"set property of size 0", [&] { return qvNetIfSetProperty(kHostStack, 1, 1, buffer, 0); }, invalid},
        {"set property without data", [&] { return qvNetIfSetProperty(kHostStack, 1, 1, nullptr, 4); }, invalid},
        {"IPsec without address", [&] { return qvNetIfAddIPsecPolicy(kHostStack, 1, nullptr, 0, &context); }, invalid},
        {"IPsec without out context", [&] { return qvNetIfAddIPsecPolicy(kHostStack, 1, "a", 0, nullptr); }, invalid},
        {"IPsec start without context", [&] { return qvNetIfStartIPsecPolicy(kHostStack, 1, nullptr); }, invalid},
        {"IPC write without data", [&] { return qvIpStackTestIpcWrite(kHostStack, 0, nullptr, 4); }, invalid},
        {"IPC read without buffer", [&] { return qvIpStackTestIpcRead(kHostStack, 0, nullptr, 4, &size); }, invalid},
        {"IPC read without out size", [&] { return qvIpStackTestIpcRead(kHostStack, 0, buffer, 4, nullptr); }, invalid},
        {"information out", [&] { return qvIpStackGetInfo(kHostStack, 1, nullptr); }, invalid},
        {"getaddrinfo without list", [&] { return qvgetaddrinfo(kHostStack, "localhost", nullptr, nullptr, nullptr); },
         13880},
    };
    for (const CheckRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.call(), row.result);
        // The return value can differ from the status: getaddrinfo returns 13880, yet its status
        // carries the same invalid-argument code as the other rows.
        kelerr::Status last;
        nKELVRNIPSTACK_LIB_23_8::GetLastStatus(last);
        EXPECT_EQ(last.code, invalid);
        const nlohmann::json detail = LastDetail();
        // The four keys are error_constant, component, file and line; a fifth would mean that the
        // detail says more than the location.
        EXPECT_EQ(detail.size(), 4u) << detail.dump();
        // 0xFFFFCD31 read as a signed 32-bit number is -13007, since 0x32CF is 13007.
        EXPECT_EQ(detail.value("error_constant", ""), "((int32_t)0xFFFFCD31)");
        EXPECT_EQ(detail.value("component", ""), "kelvrnipstack");
        EXPECT_TRUE(detail.contains("file") && detail.contains("line"));
        // rfind with start 0 can match only at the front, so this tests for a prefix and rules out
        // an absolute path.
        EXPECT_EQ(detail.value("file", "").rfind("ipstack/", 0), 0u) << "a path inside the tree: " << detail.dump();
    }
    EXPECT_EQ(handle, 7) << "a refused call wrote the out handle";
}

TEST(ArgumentChecks, InformationVersionIsCheckedFirst) {
    // Two faults in one call, an unknown version and a null pointer, and the version's error wins.
    // With version 1 the same null gives the invalid-argument code, as the table above shows.
    // 0xFFFFCD2D is -13011.
    EXPECT_EQ(qvIpStackGetInfo(kHostStack, 2, nullptr), kelvrnipstackErrInfoVersion);
    EXPECT_EQ(LastDetail().value("error_constant", ""), "((int32_t)0xFFFFCD2D)");
}

// The arguments are complete here, so the refusals cannot come from the pointer checks.
TEST(ArgumentChecks, HostStackRefusesWhatItDoesNotOffer) {
    uint64_t size = 4;
    char buffer[8] = {};
    int64_t context = 5;
    const std::function<int32_t()> calls[] = {
        [&] { return qvIpStackGetProperty(kHostStack, 0x6004, buffer, &size); },
        [&] { return qvNetIfGetProperty(kHostStack, 1, 1, buffer, &size); },
        [&] { return qvNetIfSetProperty(kHostStack, 1, 1, buffer, 4); },
        [&] { return qvNetIfAddIPsecPolicy(kHostStack, 1, "10.0.0.1", 0, &context); },
        [&] { return qvNetIfStartIPsecPolicy(kHostStack, 1, &context); },
        [&] { return qvIpStackTestIpcWrite(kHostStack, 0, buffer, 4); },
        [&] { return qvIpStackTestIpcRead(kHostStack, 0, buffer, 4, &size); },
    };
    for (size_t i = 0; i < std::size(calls); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i](), kelvrnipstackErrNotSupported);
        // The last error number is positive, without the sign of the code that the call returned.
        EXPECT_EQ(qvgetlasterrornum(), 13847);
    }
    // A refusal must leave the caller's size and context as they were.
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(context, 5);
}

TEST(StackLifetime, HostStackIsFoundButNeverCountedOrCleared) {
    qvIpStackRef_t handle = 0;
    EXPECT_EQ(qvIpStackGetExistingSession("__osipstack__", &handle), 0);
    EXPECT_EQ(handle, kHostStack);
    EXPECT_EQ(qvIpStackGetExistingSession("not-opened-here", &handle), kelvrnipstackErrUnknownStack);
    // A failed lookup sets the handle to 0; it held kHostStack before. A call refused for a null
    // argument behaves differently and leaves the handle untouched.
    EXPECT_EQ(handle, 0);
    // Starts at -1 so that the 0 below must have been written by the call. It also needs a process
    // in which no other test still holds a stack.
    int32_t count = -1;
    EXPECT_EQ(qvIpStackGetNumberOfStacks(&count), 0);
    EXPECT_EQ(count, 0);
    // The host stack's handle gets the same answer as handle 0, which names no stack.
    EXPECT_EQ(qvIpStackClear(kHostStack), kelvrnipstackErrUnknownStack);
    EXPECT_EQ(qvIpStackClear(0), kelvrnipstackErrUnknownStack);
    EXPECT_EQ(qvIpStackFreeInfo(nullptr), 0);
    // The refused clears had set an error, so the 0 shows that qvIpStackFreeInfo resets the status
    // even for null. qvIpStackFreeAllStacksInfoStr does not do that.
    EXPECT_EQ(qvgetlasterrornum(), 0);
}

}  // namespace
}  // namespace exportstest
