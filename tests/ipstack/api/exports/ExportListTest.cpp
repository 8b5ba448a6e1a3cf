// The deliverable exports exactly the names of its list.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "kelvrnipstack.h"
#include "kelvrnipstackStatus.h"

#include "support/NetNamespace.h"

namespace exportstest {
namespace {

// Checks the built shared library from outside, first by its symbol table and then by loading it.
// The names that nm reports as defined dynamic symbols must equal those in exports.txt, so an
// export added or removed on one side only fails. The second test calls the library through
// pointers from dlsym and compares the last status of two threads.
TEST(ExportList, LibraryExportsExactlyTheListedNames) {
    std::string output;
    ASSERT_EQ(keltest::RunProgram({"/usr/bin/nm", "-D", "--defined-only", KEL_BINARY_DIR "/lib/libkelvrnipstack.so.1"},
                                  &output),
              0)
        << output;
    std::set<std::string> exported;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string value, type, name;
        // Takes the three columns address, type and name; a line with fewer is skipped.
        if (fields >> value >> type >> name) exported.insert(name);
    }
    std::set<std::string> listed;
    std::ifstream list(KEL_SOURCE_DIR "/ipstack/api/exports/exports.txt");
    for (std::string name; std::getline(list, name);)
        if (!name.empty() && name[0] != '#') listed.insert(name);
    EXPECT_EQ(exported, listed);
    // A lower bound, so that two empty sets cannot pass as equal.
    EXPECT_GE(listed.size(), 64u);
}

// Opened at run time, as the configuration expert binds it: the last status
// (initial-exec thread-local storage) loads and stays per thread.
TEST(ExportList, LibraryOpensAtRunTimeWithALastStatusPerThread) {
    void* library = ::dlopen(KEL_BINARY_DIR "/lib/libkelvrnipstack.so.1", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    // The pointer types come from the header's declarations, so the casts follow a changed
    // signature.
    auto socket = reinterpret_cast<decltype(&qvsocket)>(::dlsym(library, "qvsocket"));
    auto close = reinterpret_cast<decltype(&qvclose)>(::dlsym(library, "qvclose"));
    auto lastError = reinterpret_cast<decltype(&qvgetlasterrornum)>(::dlsym(library, "qvgetlasterrornum"));
    ASSERT_TRUE(socket != nullptr && close != nullptr && lastError != nullptr);
    constexpr int64_t kUnknown = 987654321;
    EXPECT_EQ(close(kUnknown), -1);
    EXPECT_EQ(lastError(), kelvrnipstackErrUnknownSocket);
    // Both start at 1, so a 0 afterwards must have been read in the other thread.
    int32_t otherBefore = 1, otherAfter = 1;
    std::thread other([&] {
        otherBefore = lastError();
        const int64_t id = socket(-2, QV_AF_INET, QV_SOCK_DGRAM, 0);
        EXPECT_GE(id, 1);
        EXPECT_EQ(close(id), 0);
        otherAfter = lastError();
        // Closing the same id twice fails and leaves an error in the other thread only; otherAfter
        // is read before this.
        EXPECT_EQ(close(id), -1);
    });
    // The thread runs code of the library and must end before dlclose.
    other.join();
    EXPECT_EQ(otherBefore, 0);
    EXPECT_EQ(otherAfter, 0);
    // The other thread's failure and successes left this thread's status alone.
    EXPECT_EQ(lastError(), kelvrnipstackErrUnknownSocket);
    ::dlclose(library);
}

}  // namespace
}  // namespace exportstest
