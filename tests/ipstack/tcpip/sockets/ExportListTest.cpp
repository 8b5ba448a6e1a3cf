/*
 * Examines the built library from outside with nm, ldd and dlopen, as a program loading it would
 * see it. The names nm reports and the text of the export list are both turned into sets, so order
 * and repeats do not count, while a name present on one side only fails the comparison.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <set>
#include <sstream>
#include <string>

#include "support/TestSupport.h"

namespace {

std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) lines.insert(line);
    return lines;
}

TEST(TcpipLibrary, ExportsExactlyTheListedNames) {
    int status = -1;
    const std::string out =
        keltest::runCommand(std::string("nm -D --defined-only -C ") + KEL_TCPIP_LIBRARY, &status);
    ASSERT_EQ(status, 0);
    std::set<std::string> exported;
    std::istringstream lines(out);
    std::string address, kind, name;
    while (lines >> address >> kind && std::getline(lines >> std::ws, name)) exported.insert(name);
    EXPECT_EQ(exported, Lines(keltest::readFile(KEL_TCPIP_EXPORTS)));
}

TEST(TcpipLibrary, NeedsOnlySystemLibraries) {
    int status = -1;
    const std::string out = keltest::runCommand(std::string("ldd ") + KEL_TCPIP_LIBRARY, &status);
    ASSERT_EQ(status, 0);
    for (const std::string& line : Lines(out)) {
        const bool system = line.find("linux-vdso") != std::string::npos ||
                            line.find("=> /lib/") != std::string::npos ||
                            line.find("=> /usr/lib/") != std::string::npos ||
                            line.find("ld-linux") != std::string::npos;
        EXPECT_TRUE(system) << line;
    }
}

TEST(TcpipLibrary, StartsTheKitAndKeepsItsInsidesHidden) {
    void* library = ::dlopen(KEL_TCPIP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    using Strerror = const char* (*)(int);
    auto strerror = reinterpret_cast<Strerror>(::dlsym(library, "fclStrerror"));
    ASSERT_NE(strerror, nullptr);
    EXPECT_STREQ(strerror(2024), "connection refused");
    // dlsym finds only names in the dynamic symbol table, so null here means the name stayed
    // internal.
    EXPECT_EQ(::dlsym(library, "fnsSocket"), nullptr);
    EXPECT_EQ(::dlsym(library, "lwip_socket"), nullptr);
    ::dlclose(library);
}

}  // namespace
