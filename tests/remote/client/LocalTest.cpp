// The local session's own edge cases, handle 0, the failure conversion, and
// the exported names of libkelvornc.so.1.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>

#include "RemoteClientFixture.h"
#include "foundation/status/kelerrStatus.h"
#include "remote/client/RemoteClientStatus.h"
#include "support/TestSupport.h"

namespace {

using remotetest::RemoteClientFixture;

TEST_F(RemoteClientFixture, VornPathFitsExactlyWithItsNul) {
    char path[512] = {};
    ASSERT_EQ(qvcGetVornPath(qvcLocalHandle, qvcPathKind_Vorn, sizeof path, path), 0);
    const std::string vorn = path;
    EXPECT_EQ(vorn, Root() + "/var/lib/kel-vorn/");
    ASSERT_EQ(qvcGetVornPath(qvcLocalHandle, qvcPathKind_DbCache, sizeof path, path), 0);
    EXPECT_EQ(std::string(path), vorn + "dbCache/");

    const auto length = static_cast<uint32_t>(vorn.size());
    // The size argument counts the closing NUL, the string's length does not. A path of 30
    // characters fits in 31 bytes and is refused with 30, and the refused call leaves the first
    // byte as it was.
    std::vector<char> exact(length + 1, 'x');
    EXPECT_EQ(qvcGetVornPath(qvcLocalHandle, qvcPathKind_Vorn, length + 1, exact.data()), 0);
    EXPECT_EQ(std::string(exact.data()), vorn);
    std::vector<char> short_(length, 'x');
    EXPECT_EQ(qvcGetVornPath(qvcLocalHandle, qvcPathKind_Vorn, length, short_.data()), kelvornErrPathBufferTooSmall);
    EXPECT_EQ(short_[0], 'x');
    // These four calls pin the order of the checks. An unsupported kind wins over a zero size and
    // a null buffer, and a zero size wins over null. With size 10 and null, the null pointer is
    // reported although the path is longer than 10 bytes, so null is looked at before the length.
    EXPECT_EQ(qvcGetVornPath(qvcLocalHandle, qvcPathKind_Vorn, 0, nullptr), kelvornErrPathBufferTooSmall);
    EXPECT_EQ(qvcGetVornPath(qvcLocalHandle, 7, sizeof path, path), kelvornErrFolderTypeNotSupported);
    EXPECT_EQ(qvcGetVornPath(qvcLocalHandle, 7, 0, nullptr), kelvornErrFolderTypeNotSupported);
    EXPECT_EQ(qvcGetVornPath(qvcLocalHandle, qvcPathKind_Vorn, 10, nullptr), kelvornErrPathNullPointer);
}

TEST_F(RemoteClientFixture, DatabaseListOfHandleZeroZeroFillsTheOutputs) {
    char aliases[16];
    char paths[8];
    // The filler is not zero, so the zeros expected below can only come from the failing call.
    std::memset(aliases, 0x55, sizeof aliases);
    std::memset(paths, 0x55, sizeof paths);
    uint32_t count = 77;
    EXPECT_EQ(qvcdbGetDatabaseList(0, sizeof aliases, aliases, sizeof paths, paths, &count), kelvornErrRemoteCall);
    // Built with an explicit length, the strings compare all 16 bytes instead of stopping at the
    // first NUL.
    EXPECT_EQ(std::string(aliases, sizeof aliases), std::string(sizeof aliases, '\0'));
    EXPECT_EQ(std::string(paths, sizeof paths), std::string(sizeof paths, '\0'));
    EXPECT_EQ(count, 0u);
    uint32_t aliasSize = 5;
    uint32_t pathSize = 5;
    EXPECT_EQ(qvcdbGetDatabaseListSizes(0, &aliasSize, &pathSize), kelvornErrRemoteCall);
    EXPECT_EQ(aliasSize, 0u);
    EXPECT_EQ(pathSize, 0u);
    // Null outputs and zero sizes are fine.
    EXPECT_EQ(qvcdbGetDatabaseList(qvcLocalHandle, 0, nullptr, 0, nullptr, nullptr),
              qvdbGetDatabaseList(nullptr, 1, aliases, 1, paths, &count));
}

TEST_F(RemoteClientFixture, CheckVersionOnTheLocalSession) {
    // The expected update is 0, so it starts at 9 to show that the call stores it.
    uint32_t major = 0, minor = 0, update = 9;
    EXPECT_EQ(qvcCheckVersion(qvcLocalHandle, &major, &minor, &update), 0);
    EXPECT_EQ(major, 23u);
    EXPECT_EQ(minor, 8u);
    EXPECT_EQ(update, 0u);
    EXPECT_EQ(qvcCheckVersion(qvcLocalHandle, &major, nullptr, &update), kelvornErrNullPointer);
}

TEST_F(RemoteClientFixture, LocalByteOutputsAreExactlyZeroOrOne) {
    uint8_t open = 0xAA;
    EXPECT_EQ(qvcdbIsDatabaseOpen(qvcLocalHandle, "NoSuchAlias", &open), 0);
    EXPECT_EQ(open, 0);
    // With a null output there is no fixed expected status; the local session must hand on what
    // the direct call answers.
    EXPECT_EQ(qvcdbIsDatabaseOpen(qvcLocalHandle, "NoSuchAlias", nullptr), qvhdndbIsDatabaseOpen("NoSuchAlias", nullptr));
    EXPECT_EQ(qvcStopSelfTest(qvcLocalHandle, 0x0100DEAD, nullptr), qvStopSelfTest(0x0100DEAD, nullptr));
}

// Handle 0 is never a session.
TEST(QvcExports, HandleZeroFailsEveryExport) {
    // Shared outputs that only give each call valid pointers, so that the handle is left as the
    // reason to fail. Their values are not looked at.
    uint32_t u = 0;
    uint8_t b = 0;
    char text[8] = {};
    const std::function<tApiStatus()> calls[] = {
        [&] { return qvcCheckVersion(0, &u, &u, &u); },
        [&] { return qvcSystemOpen(0, &u); },
        [&] { return qvcSystemClose(0, 1); },
        [&] { return qvcGetProperty(0, 1, 1, 4, &u); },
        [&] { return qvcGetPropertySize(0, 1, 1, &u); },
        [&] { return qvcSetProperty(0, 1, 1, 4, &u); },
        [&] { return qvcBlink(0, 1, 1); },
        [&] { return qvcGetVornPath(0, 4, sizeof text, text); },
        [&] { return qvcGetFileSignature64(0, 1, 0, "x", text, sizeof text); },
        [&] { return qvcdbOpenDatabase(0, "x", &u); },
        [&] { return qvcdbCloseDatabase(0, 1, 0); },
        [&] { return qvcdbGetProperty(0, 1, 1, 4, &u); },
        [&] { return qvcdbGetPropertySize(0, 1, 1, &u); },
        [&] { return qvcdbFindObject(0, 1, 1, "x", &u); },
        [&] { return qvcStartSelfTest(0, 1); },
        [&] { return qvcProgressSelfTest(0, 1, &u); },
        [&] { return qvcStopSelfTest(0, 1, &b); },
        [&] { return qvcdbGetDatabaseList(0, 1, text, 1, text, &u); },
        [&] { return qvcdbGetDatabaseListSizes(0, &u, &u); },
        [&] { return qvcdbIsDatabaseOpen(0, "x", &b); },
        [&] { return qvcDisconnect(0); },
    };
    // The index in the message is the call's position in the array above, counted from 0. The
    // array holds 21 calls; qvcConnect is absent because it takes no handle but gives one out.
    for (size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(calls[i](), kelvornErrRemoteCall) << "call " << i;
}

TEST(QvcExports, ExceptionsBecomeTheirStatusCodes) {
    // The conversion runs inside the handler because it works on the exception being handled at
    // that moment. A function that throws nothing gives 0, which none of the expectations below
    // accept.
    const auto convert = [](const std::function<void()>& raise) {
        try {
            raise();
        } catch (...) {
            return nVORNRAPIC100::StatusFromCurrentException();
        }
        return 0;
    };
    // The status given as the last argument comes back unchanged.
    EXPECT_EQ(convert([] { throw nVORNRAPIC100::cExceptionBase(29, 1, 26, kelvornErrPathNullPointer); }),
              kelvornErrPathNullPointer);
    EXPECT_EQ(convert([] {
                  kelerr::Status status;
                  status.SetCodeWithFileAndLine(0x3FF63001, "file", 3, "kelvornc");
                  throw kelerr::Exception(std::move(status));
              }),
              0x3FF63001);
    // Exceptions that carry no status of their own, even a thrown int, end in the general remote
    // call error.
    EXPECT_EQ(convert([] { throw std::runtime_error("other"); }), kelvornErrRemoteCall);
    EXPECT_EQ(convert([] { throw 5; }), kelvornErrRemoteCall);
}

// The deliverable exports exactly the listed names, and they work.
TEST(QvcExports, LibraryExportsExactlyTheQvcNames) {
    std::set<std::string> listed;
    std::ifstream list(KEL_KELVORNC_EXPORTS);
    for (std::string line; std::getline(list, line);)
        if (!line.empty() && line[0] != '#') listed.insert(line);
    // A list file that cannot be opened gives an empty set, which is caught here before the
    // comparison.
    ASSERT_EQ(listed.size(), 22u);
    int status = -1;
    const std::string out =
        keltest::runCommand("nm -D --defined-only '" + std::string(KEL_KELVORNC_PATH) + "'", &status);
    ASSERT_EQ(status, 0);
    std::set<std::string> exported;
    std::istringstream lines(out);
    // Each line of nm has an address, a type and a name. Undefined symbols have no address and
    // would shift these columns, which is why the command leaves them out.
    for (std::string address, type, name; lines >> address >> type >> name;) exported.insert(name);
    // Comparing whole sets catches a missing name as well as an extra one.
    EXPECT_EQ(exported, listed);

    void* library = ::dlopen(KEL_KELVORNC_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    using tConnect = tApiStatus (*)(const char*, uint32_t*);
    using tCheckVersion = tApiStatus (*)(uint32_t, uint32_t*, uint32_t*, uint32_t*);
    // Looked up through the library's handle, so the calls below go to the loaded library's
    // exports and not to functions linked into the test.
    auto connect = reinterpret_cast<tConnect>(::dlsym(library, "qvcConnect"));
    auto checkVersion = reinterpret_cast<tCheckVersion>(::dlsym(library, "qvcCheckVersion"));
    ASSERT_NE(connect, nullptr);
    ASSERT_NE(checkVersion, nullptr);
    uint32_t handle = 0;
    // Connecting to "localhost" yields the local session, so no server is started for this test.
    EXPECT_EQ(connect("localhost", &handle), 0);
    EXPECT_EQ(handle, qvcLocalHandle);
    uint32_t major = 0, minor = 0, update = 0;
    EXPECT_EQ(checkVersion(handle, &major, &minor, &update), 0);
    // 23 * 100 + 8 = 2308, major and minor in one comparison.
    EXPECT_EQ(major * 100 + minor, 2308u);
    ::dlclose(library);
}

}  // namespace
